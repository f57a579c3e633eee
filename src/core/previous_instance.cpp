#include "core/previous_instance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/dates.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/options_state.h"
#include "core/state.h"
#include "dialogs/msgbox.h"
#include "platform/winapi/paths.h"
#include "system/clock.h"

namespace dz {

namespace {

const QString kTag = QStringLiteral("Lib_Public:TesterPrevInstance");
constexpr qint32 kEssaisFermeture = 10;
constexpr qint32 kPasAttenteVerrouMs = 100;

int& DescripteurVerrou() {
    static int fd = -1;
    return fd;
}

QString& ErreurVerrou() {
    static QString texte;
    return texte;
}

QString Utilisateur() {
    const uid_t uid = ::geteuid();
    const passwd* p = ::getpwuid(uid);
    return QStringLiteral("%1 (uid %2)").arg(p ? QString::fromLocal8Bit(p->pw_name) : QStringLiteral("?")).arg(uid);
}

// The lock cannot be made at all (a folder this user may not write, a
// read-only disk): no other copy is to blame, and waiting changes nothing.
// Always false: this copy does not hold the lock.
bool EchecVerrou(const QString& chemin, int erreur) {
    const QString dossier = QFileInfo(chemin).absolutePath();
    ErreurVerrou() = QStringLiteral("the application folder cannot be written: %1 (%2) by user %3: give that "
                                    "user the right to write there, or set DOZEROR_HOME to a folder it can write")
                         .arg(dossier, QString::fromLocal8Bit(std::strerror(erreur)), Utilisateur());
    return false;
}

// True when this copy holds the lock now, false while another copy holds it.
bool EssayerVerrou() {
    if (DescripteurVerrou() >= 0) return true;
    const QString chemin = FichierVerrouApplication();
    ErreurVerrou().clear();
    if (!QDir().mkpath(QFileInfo(chemin).absolutePath())) {
        // The folder's parent said no: the error is the parent's.
        const QString parent = QFileInfo(QFileInfo(chemin).absolutePath()).absolutePath();
        return EchecVerrou(QFileInfo(chemin).absolutePath(),
                           ::access(QFile::encodeName(parent).constData(), W_OK) != 0 ? errno : EACCES);
    }
    const QByteArray nom = QFile::encodeName(chemin);
    // Close-on-exec: the programs this copy starts (the launcher among them)
    // must not keep the lock after it ends.
    const int fd = ::open(nom.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return EchecVerrou(chemin, errno);
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int erreur = errno;
        ::close(fd);
        if (erreur == EWOULDBLOCK) return false;
        return EchecVerrou(chemin, erreur);
    }
    DescripteurVerrou() = fd;
    // Who holds it, for whoever looks at the file.
    if (::ftruncate(fd, 0) == 0) {
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        [[maybe_unused]] const ssize_t ecrit = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
    }
    return true;
}

qint64 PidDetenteur() {
    QFile f(FichierVerrouApplication());
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return f.readLine().trimmed().toLongLong();
}

bool AvertirEtRenoncer() {
    Guarded(kTag, 5, [&] {
        const QString texte =
            QStringLiteral(
                "Application encore chargée en mémoire.\r\n\r\n"
                "Veuillez la quitter avant de relancer une autre instance de cette "
                "application.\r\n\r\nHeure du problème: ") +
            Date2StringEx(Maintenant(), FormatDate + QLatin1Char(' ') + FormatHeure);
        const QString titre = CaptionPrincipale;
        QString ligne = texte;
        ligne.replace(QStringLiteral("\r\n\r\n"), QStringLiteral(" "))
            .replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        TraceLog(QStringLiteral("Err: PrevInstance: ") + ligne);
        EcrireTamponsLog();
        // Nobody may be at the screen of a station: the copy must end all the
        // same, its reason in the log.
        MsgBox(texte, vbOKOnly | vbCritical, titre, DelaiBoitePrevInstanceMs);
    });
    Guarded(kTag, 5, [&] { EcrireTamponsLog(); });
    return false;
}

bool ChercherAutreCopie() {
    for (qint32 essai = 1; essai <= kEssaisFermeture; ++essai) {
        if (FermetureEnCours) return false;
        Guarded(kTag, 6, [&] { QCoreApplication::processEvents(); });
        bool trouvee = true;
        Guarded(kTag, 6, [&] { trouvee = AutreInstanceActive(); });
        if (!trouvee) return true;
        Guarded(kTag, 6, [&] {
            TraceLogEncadre(-1, -1, -1,
                            QStringLiteral("Err: PrevInstance found in Windows memory. "
                                           "Prev-Instance try to kill |Hwnd:") +
                                QString::number(PidDetenteur()),
                            QStringLiteral("="), false);
        });
        Guarded(kTag, 6, [&] { EcrireTamponsLog(); });
        // The program only ever ends its own process: the other copy is
        // asked nothing, and this one gives up after its tries.
    }
    return false;
}

}  // namespace

QString FichierVerrouApplication() {
    return platform::MapPath(DossierApplication + QStringLiteral("Settings\\SX3_Dozeror.lock"));
}

bool AutreInstanceActive() {
    return !EssayerVerrou();
}

bool TesterPrevInstance(QWidget* /*Feuille*/, bool FermerAutreInstance, qint32 AttenteMs) {
    if (FermetureEnCours) return false;

    bool relance = true;
    Guarded(kTag, 2, [&] {
        relance = LigneDeCommande.contains(QStringLiteral("/Base=Current"), Qt::CaseInsensitive);
    });
    if (relance) return true;

    bool autre = true;
    Guarded(kTag, 3, [&] { autre = AutreInstanceActive(); });
    if (!autre) return true;
    if (!ErreurVerrou().isEmpty()) {
        TraceLog(QStringLiteral("Err: Start: ") + ErreurVerrou());
        Guarded(kTag, 3, [] { EcrireTamponsLog(); });
        return false;
    }

    if (AttenteMs > 0) {
        Guarded(kTag, 4, [&] { WaitOnDuration(AttenteMs); });
        if (FermetureEnCours) return false;
        autre = true;
        Guarded(kTag, 4, [&] { autre = AutreInstanceActive(); });
        if (!autre) return true;
    }

    return FermerAutreInstance ? ChercherAutreCopie() : AvertirEtRenoncer();
}

bool PrendreVerrouApplication(qint32 AttenteMs) {
    const QString tag = QStringLiteral("Lib_Public:PrendreVerrouApplication");
    const qint64 debut = TickCountMs();
    for (;;) {
        bool pris = false;
        if (!Guarded(tag, 1, [&] { pris = EssayerVerrou(); })) return false;
        if (pris) return true;
        if (!ErreurVerrou().isEmpty()) return false;
        const qint64 reste = qint64(AttenteMs) - (TickCountMs() - debut);
        if (reste <= 0 || FermetureEnCours || QuitterConfirme) return false;
        WaitOnDuration(qint32(std::min<qint64>(kPasAttenteVerrouMs, reste)));
    }
}

QString VerrouImpossible() {
    return ErreurVerrou();
}

bool VerrouApplicationTenu() {
    return DescripteurVerrou() >= 0;
}

void RelacherVerrouApplication() {
    if (DescripteurVerrou() < 0) return;
    ::close(DescripteurVerrou());
    DescripteurVerrou() = -1;
}

void ResetPreviousInstanceState() {
    RelacherVerrouApplication();
    ErreurVerrou().clear();
    DelaiBoitePrevInstanceMs = kDelaiBoitePrevInstanceMs;
}

}  // namespace dz
