// The general options: everything of the options window outside the FTP
// presets, the UDP channels and the conversion effects.
#include <algorithm>

#include "core/errors.h"
#include "core/folders.h"
#include "core/identity.h"
#include "core/options_state.h"
#include "core/settings_files.h"
#include "core/text.h"
#include "options/control_values.h"
#include "options/frm_setup.h"
#include "shell/frm_main.h"
#include "sound/pipes.h"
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

QString L(const char* Texte) {
    return QString::fromLatin1(Texte);
}

}  // namespace

void FrmSetup::InitSettings() {
    const QString tag = QStringLiteral("FrmSetup:InitSettings");
    QString fichier;
    Guarded(tag, 1, [&] { fichier = NomFichierSettings(QString(), QStringLiteral(".Ini")); });
    auto lire = [&](const char* section, const QString& cle, const QString& defaut) {
        return LectureIni(fichier, L(section), cle, defaut);
    };
    auto lireNombre = [&](const char* section, const char* cle, const char* defaut) {
        return ValeurOption(lire(section, L(cle), L(defaut)));
    };

    Guarded(tag, 2, [&] { FixerCase(CheckSoundCard, lireNombre("SoundCard", "Active", "1")); });
    Guarded(tag, 2, [&] { FixerCase(CheckLaunch, lireNombre("Windows", "Launch", "0")); });
    for (size_t i = 0; i < CheckQuestions.size(); ++i)
        Guarded(tag, 3, [&] {
            FixerCase(CheckQuestions[i], lireNombre("Comportement", kCleQuestions[i], "0"));
        });
    Guarded(tag, 4, [&] {
        const qint32 n = lireNombre("Comportement", "ErrReseau", "0");
        ChoisirBouton(OptionErrReseau,
                      std::clamp<qint32>(n, 0, qint32(OptionErrReseau.size()) - 1));
    });
    Guarded(tag, 5, [&] {
        // This installation always closes and reopens the base, whatever the
        // file said, and the file says so from now on.
        if (!ForcerErrReseauReouverture || OptionErrReseau[2]->isChecked()) return;
        ChoisirBouton(OptionErrReseau, 2);
        EcrireOption(fichier, QStringLiteral("Comportement"), QStringLiteral("ErrReseau"),
                     QStringLiteral("2"));
    });
    for (size_t i = 0; i < CheckMAJVersion.size(); ++i)
        Guarded(tag, 6, [&] {
            FixerCase(CheckMAJVersion[i],
                      lireNombre("MAJ_Version", kCleVersions[i], kDefautVersions[i]));
        });
    Guarded(tag, 7,
            [&] { FixerIndexListe(ComboFormatVersion, lireNombre("MAJ_Version", "Format", "0")); });
    Guarded(tag, 8, [&] {
        TexteEmailsAdresses->setText(lire("Emails", QStringLiteral("Adresses"), QString()));
    });
    Guarded(tag, 8, [&] { FixerCase(CheckSMTPS, lireNombre("Emails", "SMTPS", "0")); });
    Guarded(tag, 9, [&] {
        if (!TexteEmailsAdresses->text().trimmed().isEmpty()) return;
        TexteEmailsAdresses->setText(
            LectureIni(NomFichierSettings(QStringLiteral("_Mail"), QStringLiteral(".Ini")),
                       QStringLiteral("From"), QStringLiteral("Mail"), QString()));
    });
    Guarded(tag, 10, [&] {
        ComboNbJourPoste->clear();
        const int nb = OS64Bits ? kJoursPoste64Bits : kJoursPoste32Bits;
        for (int k = 1; k <= nb; ++k)
            ComboNbJourPoste->addItem(N2S(k * 7, 3, QStringLiteral("0")) + QStringLiteral(" J"));
        // The list chooses its first entry when filled; the stored index decides.
        ComboNbJourPoste->setCurrentIndex(-1);
    });
    Guarded(tag, 11, [&] {
        FixerIndexListe(ComboNbJourPoste, lireNombre("Windows", "NbJoursReboot", "5"));
    });
    for (size_t i = 0; i < CheckEmail.size(); ++i)
        Guarded(tag, 12, [&] {
            FixerCase(CheckEmail[i],
                      ValeurOption(lire("Emails", QStringLiteral("Err_%1").arg(i), L("0"))));
        });
    Guarded(tag, 13, [&] {
        const QString defaut = CheckRep(DossierLocal.at(0)) + QStringLiteral("Downloads\\");
        MainWindow().TexteDossierSX->setText(lire("DL_SX", QStringLiteral("Dossier"), defaut));
    });
    Guarded(tag, 14, [] { ModifOptionsGeneral = false; });
}

void FrmSetup::SaveSettings() {
    const QString tag = QStringLiteral("FrmSetup:SaveSettings");
    QString fichier;
    Guarded(tag, 1, [&] { fichier = NomFichierSettings(QString(), QStringLiteral(".Ini")); });
    bool complet = true;
    auto ecrire = [&](qint32 ligne, const char* section, const QString& cle, auto valeur) {
        if (!Guarded(tag, ligne, [&] { EcrireOption(fichier, L(section), cle, valeur()); }))
            complet = false;
    };
    auto nombre = [](qint32 n) { return QString::number(n); };

    ecrire(1, "Windows", L("Launch"), [&] { return nombre(ValeurCase(CheckLaunch)); });
    for (size_t i = 0; i < CheckQuestions.size(); ++i)
        ecrire(2, "Comportement", L(kCleQuestions[i]),
               [&] { return nombre(ValeurCase(CheckQuestions[i])); });
    for (size_t i = 0; i < CheckMAJVersion.size(); ++i)
        ecrire(3, "MAJ_Version", L(kCleVersions[i]),
               [&] { return nombre(ValeurCase(CheckMAJVersion[i])); });
    ecrire(3, "MAJ_Version", L("Format"),
           [&] { return nombre(ComboFormatVersion->currentIndex()); });
    ecrire(4, "SoundCard", L("Active"), [&] { return nombre(ValeurCase(CheckSoundCard)); });
    qint32 reseau = -1;
    Guarded(tag, 5, [&] { reseau = BoutonChoisi(OptionErrReseau); });
    if (reseau >= 0) ecrire(5, "Comportement", L("ErrReseau"), [&] { return nombre(reseau); });
    // A greyed box is no sound card either: the output keys stay as the
    // audio set-up left them.
    bool carteSon = false;
    Guarded(tag, 6, [&] { carteSon = ValeurCase(CheckSoundCard) == 1; });
    if (carteSon) {
        ecrire(6, "General_Out", L("Pipe_00_Nature"),
               [&] { return nombre(ComboNatureTrancheOut.at(0)->currentIndex()); });
        ecrire(6, "DirectX_Player_00", L("Device"),
               [&] { return nombre(PipesOut.at(0).SelectedDevice); });
    }
    ecrire(7, "Emails", L("Adresses"), [&] { return TexteEmailsAdresses->text(); });
    ecrire(7, "Emails", L("SMTPS"), [&] { return nombre(ValeurCase(CheckSMTPS)); });
    for (size_t i = 0; i < CheckEmail.size(); ++i)
        ecrire(8, "Emails", QStringLiteral("Err_%1").arg(i),
               [&] { return nombre(ValeurCase(CheckEmail[i])); });
    ecrire(9, "DL_SX", L("Dossier"), [&] { return MainWindow().TexteDossierSX->text(); });
    ecrire(10, "Windows", L("NbJoursReboot"),
           [&] { return nombre(ComboNbJourPoste->currentIndex()); });
    // A key left unwritten keeps the group marked, so the next save or the
    // question at the end of the program tries again.
    Guarded(tag, 11, [&] {
        if (complet) ModifOptionsGeneral = false;
    });
}

}  // namespace dz
