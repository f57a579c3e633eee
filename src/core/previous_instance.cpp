#include "core/previous_instance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// The same in a few words, for the line that says why the program stopped.
QString& RaisonVerrou() {
    static QString texte;
    return texte;
}

QString NomUtilisateur(uid_t uid) {
    const passwd* p = ::getpwuid(uid);
    return p ? QString::fromLocal8Bit(p->pw_name) : QString::number(uid);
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
    RaisonVerrou() = QStringLiteral("the application folder cannot be written");
    ErreurVerrou() = QStringLiteral("the application folder cannot be written: %1 (%2) by user %3: give that "
                                    "user the right to write there, or set DOZEROR_HOME to a folder it can write")
                         .arg(dossier, QString::fromLocal8Bit(std::strerror(erreur)), Utilisateur());
    return false;
}

// The lock file is there but this user may not open it to write (left by a
// copy started by hand as another user): a copy that holds it is another
// copy; a lock nobody holds is said as such, with its owner and what to do.
// Always false: this copy does not hold the lock.
bool VerrouEtranger(const QString& chemin, int erreur, uid_t proprietaire) {
    const QByteArray nom = QFile::encodeName(chemin);
    // flock needs no right to write: a read-only descriptor tells whether a
    // live copy holds the lock.
    const int fd = ::open(nom.constData(), O_RDONLY | O_CLOEXEC);
    bool tenu = false;
    if (fd >= 0) {
        int r;
        do {
            r = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (r != 0 && errno == EINTR);
        tenu = r != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        if (tenu) return false;
    }
    const QString proprio = NomUtilisateur(proprietaire);
    const QString moi = NomUtilisateur(::geteuid());
    if (proprietaire == ::geteuid()) {
        // This user's own file, made read-only (by hand, or a copy from a
        // read-only medium): the folder is not to blame.
        struct stat etat {};
        const mode_t mode = ::stat(nom.constData(), &etat) == 0 ? etat.st_mode & 07777 : 0;
        RaisonVerrou() = QStringLiteral("the lock file is read-only");
        ErreurVerrou() =
            QStringLiteral("the lock file %1 is user %2's but read-only (mode %3), so it may not write it (%4); ")
                .arg(chemin, Utilisateur(), QString::number(mode, 8).rightJustified(4, QLatin1Char('0')),
                     QString::fromLocal8Bit(std::strerror(erreur))) +
            (fd >= 0 ? QStringLiteral("no copy of the program holds it: ")
                     : QStringLiteral("once no copy of the program runs, ")) +
            QStringLiteral("make it writable (chmod u+w %1) or remove it (rm %1)").arg(chemin);
        return false;
    }
    RaisonVerrou() = QStringLiteral("the lock file is user %1's").arg(proprio);
    ErreurVerrou() =
        QStringLiteral("the lock file %1 belongs to user %2 and user %3 may not write it (%4); ")
            .arg(chemin, proprio, Utilisateur(), QString::fromLocal8Bit(std::strerror(erreur))) +
        (fd >= 0 ? QStringLiteral("no copy of the program holds it: ")
                 : QStringLiteral("it cannot be read either, so whether a copy of the program holds it is "
                                  "unknown: once none runs, ")) +
        QStringLiteral("remove it (rm %1) or give it to %2 (chown %2 %1)").arg(chemin, moi);
    return false;
}

// True when this copy holds the lock now, false while another copy holds it.
bool EssayerVerrou() {
    if (DescripteurVerrou() >= 0) return true;
    const QString chemin = FichierVerrouApplication();
    ErreurVerrou().clear();
    RaisonVerrou().clear();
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
    if (fd < 0) {
        const int erreur = errno;
        struct stat etat {};
        if ((erreur == EACCES || erreur == EPERM) && ::lstat(nom.constData(), &etat) == 0 &&
            (etat.st_uid != ::geteuid() || (S_ISREG(etat.st_mode) && (etat.st_mode & S_IWUSR) == 0)))
            return VerrouEtranger(chemin, erreur, etat.st_uid);
        return EchecVerrou(chemin, erreur);
    }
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
        // Which copy and where, then the box's own words (said once: the
        // box that follows repeats them).
        TraceLog(QStringLiteral("Err: PrevInstance: ") + AutreCopieEnMots());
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

qint64 PidDetenteur() {
    QFile f(FichierVerrouApplication());
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return f.readLine(32).trimmed().toLongLong();
}

QString AutreCopieEnMots() {
    const qint64 pid = PidDetenteur();
    const QString dossier = QFileInfo(FichierVerrouApplication()).absolutePath();
    // The lock lies in Settings/ of the application folder.
    return QStringLiteral("another copy runs on this application folder, ") + QFileInfo(dossier).absolutePath() +
           QStringLiteral(" (") + (pid > 0 ? QStringLiteral("PID %1, ").arg(pid) : QString()) +
           QStringLiteral("as its lock file says: ") + FichierVerrouApplication() + QLatin1Char(')');
}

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

QString VerrouImpossibleEnBref() {
    return RaisonVerrou();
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
    RaisonVerrou().clear();
    DelaiBoitePrevInstanceMs = kDelaiBoitePrevInstanceMs;
}

}  // namespace dz
