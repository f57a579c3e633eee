// The 20 FTP server presets of the "_Internet" settings file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "core/errors.h"
#include "core/options_state.h"
#include "core/settings_files.h"
#include "options/control_values.h"
#include "options/options_store.h"
#include "platform/winapi/paths.h"
#include "system/ini.h"

namespace dz {

namespace {

constexpr mode_t kProprietaireSeul = S_IRUSR | S_IWUSR;

// The presets keep their passwords in clear, as the stored files always
// did: only the owner may read the file. A missing file is made empty with
// those rights when Creer, so the first write never leaves it readable by
// others; the INI writer keeps the rights of the file it replaces.
void ProtegerFichierInternet(const QString& Fichier, bool Creer) {
    const QByteArray chemin = QFile::encodeName(platform::MapPath(Fichier));
    struct stat st {};
    if (::stat(chemin.constData(), &st) == 0) {
        // Only the group's and others' rights go: an owner who made the file
        // read-only meant it.
        if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IRWXG | S_IRWXO)) == 0) return;
        if (::chmod(chemin.constData(), st.st_mode & (07000 | S_IRWXU)) != 0)
            Fail(ErrPathAccess, QStringLiteral("Unable to restrict the access to ") + Fichier);
        return;
    }
    if (!Creer) return;
    const int fd =
        ::open(chemin.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kProprietaireSeul);
    // A missing folder is made by the first write, whose rights are
    // restricted once the writes are done.
    if (fd >= 0) ::close(fd);
}

QString SectionServeur(size_t Ligne) {
    return QStringLiteral("ServeurFTP_%1").arg(Ligne);
}

}  // namespace

void ChargerServeursFTP() {
    const QString tag = QStringLiteral("FrmSetup:InitSettingsInternet");
    QString fichier;
    Guarded(tag, 1, [&] {
        fichier = NomFichierSettings(QStringLiteral("_Internet"), QStringLiteral(".Ini"));
    });
    Guarded(tag, 1, [&] { ProtegerFichierInternet(fichier, false); });
    for (size_t i = 0; i < StockOptions.ServeursFTP.size(); ++i) {
        ModeleServeurFTP& s = StockOptions.ServeursFTP[i];
        const QString section = SectionServeur(i);
        auto lire = [&](const char* cle, const char* defaut) {
            return LectureIni(fichier, section, QString::fromLatin1(cle),
                              QString::fromLatin1(defaut));
        };
        bool enUsage = false;
        Guarded(tag, 2, [&] {
            s.Serveur = lire("Serveur", "");
            enUsage = s.EnUsage();
        });
        if (!enUsage) {
            // The row's other keys are not read: its other values stay as they are.
            Guarded(tag, 3, [&] { s.Cnx = 0; });
            continue;
        }
        Guarded(tag, 4, [&] { s.NoPort = lire("NoPort", "21"); });
        Guarded(tag, 4, [&] { s.User = lire("User", ""); });
        Guarded(tag, 4, [&] { s.PW = lire("PW", ""); });
        Guarded(tag, 4, [&] { s.Cnx = ValeurOption(lire("Cnx", "0")); });
        Guarded(tag, 4, [&] { s.Dossier = lire("Dossier", ""); });
        Guarded(tag, 4, [&] { s.Retry = ValeurOption(lire("Retry", "1")); });
        Guarded(tag, 4, [&] { s.SSL = ValeurOption(lire("SecuriteSSL", "0")); });
        Guarded(tag, 4, [&] { s.SSH = ValeurOption(lire("SecuriteSSH", "0")); });
    }
    Guarded(tag, 5, [] { ModifOptionsFTP = false; });
}

void SauverServeursFTP() {
    const QString tag = QStringLiteral("FrmSetup:SaveSettingsInternet");
    QString fichier;
    Guarded(tag, 1, [&] {
        fichier = NomFichierSettings(QStringLiteral("_Internet"), QStringLiteral(".Ini"));
    });
    bool complet = true;
    if (!Guarded(tag, 1, [&] { ProtegerFichierInternet(fichier, true); })) complet = false;
    for (size_t i = 0; i < StockOptions.ServeursFTP.size(); ++i) {
        const ModeleServeurFTP& s = StockOptions.ServeursFTP[i];
        const QString section = SectionServeur(i);
        auto ecrire = [&](const char* cle, const QString& valeur) {
            if (!Guarded(tag, 2,
                         [&] { EcrireOption(fichier, section, QString::fromLatin1(cle), valeur); }))
                complet = false;
        };
        auto nombre = [](qint32 n) { return QString::number(n); };
        ecrire("Serveur", s.Serveur);
        ecrire("NoPort", s.NoPort);
        ecrire("User", s.User);
        ecrire("PW", s.PW);
        ecrire("Cnx", nombre(s.Cnx));
        ecrire("Dossier", s.Dossier);
        ecrire("Retry", nombre(s.Retry));
        ecrire("SecuriteSSL", nombre(s.SSL));
        ecrire("SecuriteSSH", nombre(s.SSH));
    }
    if (!Guarded(tag, 3, [&] { ProtegerFichierInternet(fichier, false); })) complet = false;
    // A key left unwritten keeps the group marked, so the next save or the
    // question at the end of the program tries again.
    Guarded(tag, 3, [&] {
        if (complet) ModifOptionsFTP = false;
    });
}

}  // namespace dz
