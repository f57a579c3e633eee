// The general options: everything of the main settings file outside the FTP
// presets, the UDP channels and the conversion effects.
#include <algorithm>

#include "core/errors.h"
#include "core/folders.h"
#include "core/identity.h"
#include "core/options_state.h"
#include "core/settings_files.h"
#include "core/text.h"
#include "options/control_values.h"
#include "options/options_store.h"
#include "system/folders.h"
#include "system/ini.h"
#include "system/sysinfo.h"

namespace dz {

namespace {

const char* const kCleQuestions[] = {"TraceLogFTP", "DLEventPoste", "DLDontCheckSizeDate",
                                     "DLMAJVUVEx35"};
const char* const kCleVersions[] = {"Rubrique", "Information", "Musique", "Emission",
                                    "Annonce",  "Chronique",   "Speak",   "TTS"};
const char* const kDefautVersions[] = {"1", "1", "0", "1", "1", "0", "1", "1"};

// Entries of the uptime list: k x 7 days, as many as the system can count.
constexpr int kJoursPoste64Bits = 142;
constexpr int kJoursPoste32Bits = 14;

// 0 restart, 1 reboot, 2 close and reopen the base, 3 nothing.
constexpr qint32 kDernierErrReseau = 3;
constexpr qint32 kErrReseauReouverture = 2;

QString L(const char* Texte) {
    return QString::fromLatin1(Texte);
}

std::function<void()>& Hook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

qint32 NbEntreesJoursPoste() {
    return OS64Bits ? kJoursPoste64Bits : kJoursPoste32Bits;
}

void SetOptionsGeneralHook(std::function<void()> Suivi) {
    Hook() = std::move(Suivi);
}

void ChargerOptionsGeneral() {
    const QString tag = QStringLiteral("FrmSetup:InitSettings");
    ModeleGeneral& g = StockOptions.General;
    QString fichier;
    Guarded(tag, 1, [&] { fichier = NomFichierSettings(QString(), QStringLiteral(".Ini")); });
    auto lire = [&](const char* section, const QString& cle, const QString& defaut) {
        return LectureIni(fichier, L(section), cle, defaut);
    };
    auto lireNombre = [&](const char* section, const char* cle, const char* defaut) {
        return ValeurOption(lire(section, L(cle), L(defaut)));
    };

    Guarded(tag, 2, [&] { g.SoundCard = lireNombre("SoundCard", "Active", "1"); });
    Guarded(tag, 2, [&] { g.Launch = lireNombre("Windows", "Launch", "0"); });
    for (size_t i = 0; i < g.Questions.size(); ++i)
        Guarded(tag, 3,
                [&] { g.Questions[i] = lireNombre("Comportement", kCleQuestions[i], "0"); });
    Guarded(tag, 4, [&] {
        g.ErrReseau =
            std::clamp<qint32>(lireNombre("Comportement", "ErrReseau", "0"), 0, kDernierErrReseau);
    });
    Guarded(tag, 5, [&] {
        // This installation always closes and reopens the base, whatever the
        // file said, and the file says so from now on.
        if (!ForcerErrReseauReouverture || g.ErrReseau == kErrReseauReouverture) return;
        g.ErrReseau = kErrReseauReouverture;
        EcrireOption(fichier, QStringLiteral("Comportement"), QStringLiteral("ErrReseau"),
                     QString::number(kErrReseauReouverture));
    });
    for (size_t i = 0; i < g.MAJVersion.size(); ++i)
        Guarded(tag, 6, [&] {
            g.MAJVersion[i] = lireNombre("MAJ_Version", kCleVersions[i], kDefautVersions[i]);
        });
    Guarded(tag, 7, [&] { g.FormatVersion = lireNombre("MAJ_Version", "Format", "0"); });
    Guarded(tag, 8,
            [&] { g.EmailsAdresses = lire("Emails", QStringLiteral("Adresses"), QString()); });
    Guarded(tag, 8, [&] { g.SMTPS = lireNombre("Emails", "SMTPS", "0"); });
    Guarded(tag, 9, [&] {
        if (!g.EmailsAdresses.trimmed().isEmpty()) return;
        g.EmailsAdresses =
            LectureIni(NomFichierSettings(QStringLiteral("_Mail"), QStringLiteral(".Ini")),
                       QStringLiteral("From"), QStringLiteral("Mail"), QString());
    });
    Guarded(tag, 11, [&] { g.NbJoursReboot = lireNombre("Windows", "NbJoursReboot", "5"); });
    for (size_t i = 0; i < g.Email.size(); ++i)
        Guarded(tag, 12, [&] {
            g.Email[i] = ValeurOption(lire("Emails", QStringLiteral("Err_%1").arg(i), L("0")));
        });
    Guarded(tag, 12, [&] { g.NatureSortie = lireNombre("General_Out", "Pipe_00_Nature", "0"); });
    Guarded(tag, 13, [&] {
        const QString defaut = CheckRep(DossierLocal.at(0)) + QStringLiteral("Downloads\\");
        g.DossierSX = lire("DL_SX", QStringLiteral("Dossier"), defaut);
    });
    // The downloads land there: the folder is made as soon as it is known.
    Guarded(tag, 13, [&] {
        if (!g.DossierSX.trimmed().isEmpty()) VerificationEtCreationRepertoire(g.DossierSX, true);
    });
    Guarded(tag, 13, [] {
        if (Hook()) Hook()();
    });
    Guarded(tag, 14, [] { PublierOptionsGenerales(); });
    Guarded(tag, 14, [] { ModifOptionsGeneral = false; });
}

void SauverOptionsGeneral() {
    const QString tag = QStringLiteral("FrmSetup:SaveSettings");
    const ModeleGeneral& g = StockOptions.General;
    QString fichier;
    Guarded(tag, 1, [&] { fichier = NomFichierSettings(QString(), QStringLiteral(".Ini")); });
    bool complet = true;
    auto ecrire = [&](qint32 ligne, const char* section, const QString& cle,
                      const QString& valeur) {
        if (!Guarded(tag, ligne, [&] { EcrireOption(fichier, L(section), cle, valeur); }))
            complet = false;
    };
    auto nombre = [](qint32 n) { return QString::number(n); };

    ecrire(1, "Windows", L("Launch"), nombre(g.Launch));
    for (size_t i = 0; i < g.Questions.size(); ++i)
        ecrire(2, "Comportement", L(kCleQuestions[i]), nombre(g.Questions[i]));
    for (size_t i = 0; i < g.MAJVersion.size(); ++i)
        ecrire(3, "MAJ_Version", L(kCleVersions[i]), nombre(g.MAJVersion[i]));
    ecrire(3, "MAJ_Version", L("Format"), nombre(g.FormatVersion));
    ecrire(4, "SoundCard", L("Active"), nombre(g.SoundCard));
    // No choice, no key: the file keeps what it said.
    if (g.ErrReseau >= 0) ecrire(5, "Comportement", L("ErrReseau"), nombre(g.ErrReseau));
    // A greyed box is no sound card either: the output keys stay as the
    // audio set-up left them.
    if (g.SoundCard == 1) {
        ecrire(6, "General_Out", L("Pipe_00_Nature"), nombre(g.NatureSortie));
        ecrire(6, "DirectX_Player_00", L("Device"), nombre(PipesOut.at(0).SelectedDevice));
    }
    ecrire(7, "Emails", L("Adresses"), g.EmailsAdresses);
    ecrire(7, "Emails", L("SMTPS"), nombre(g.SMTPS));
    for (size_t i = 0; i < g.Email.size(); ++i)
        ecrire(8, "Emails", QStringLiteral("Err_%1").arg(i), nombre(g.Email[i]));
    ecrire(9, "DL_SX", L("Dossier"), g.DossierSX);
    ecrire(10, "Windows", L("NbJoursReboot"), nombre(g.NbJoursReboot));
    // A key left unwritten keeps the group marked, so the next save or the
    // question at the end of the program tries again.
    Guarded(tag, 11, [&] {
        if (complet) ModifOptionsGeneral = false;
    });
}

}  // namespace dz
