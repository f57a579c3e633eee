// The conversion effects: silence cut and normalisation, which the newer
// converter applies at each conversion.
#include "core/errors.h"
#include "core/options_state.h"
#include "core/settings_files.h"
#include "options/control_values.h"
#include "options/frm_setup.h"
#include "sound/converter_detect.h"
#include "system/ini.h"

namespace dz {

namespace {
const char* const kCleCurseurs[] = {"ValeurDesiree", "ValeurFixe"};
}  // namespace

void FrmSetup::InitSettingsConvert() {
    const QString tag = QStringLiteral("FrmSetup:InitSettingsConvert");
    QString fichier;
    Guarded(tag, 1, [&] { fichier = NomFichierSettings(QString(), QStringLiteral(".Ini")); });
    const QString cut = QStringLiteral("Effet_Cut");
    const QString norm = QStringLiteral("Effet_Normalisation");
    auto lire = [&](const QString& section, const char* cle, const QString& defaut) {
        return LectureIni(fichier, section, QString::fromLatin1(cle), defaut);
    };
    auto nombre = [&](const QString& section, const char* cle, const char* defaut) {
        return ValeurOption(lire(section, cle, QString::fromLatin1(defaut)));
    };

    Guarded(tag, 1, [&] { FixerCase(CheckEffectActif[0], nombre(cut, "Active", "0")); });
    Guarded(tag, 1, [&] { FixerCase(CheckEffetCutDebut, nombre(cut, "Debut", "0")); });
    Guarded(tag, 1, [&] { FixerCase(CheckEffetCutFin, nombre(cut, "Fin", "0")); });
    Guarded(tag, 2,
            [&] { TexteEffetCutSeuil[0]->setText(lire(cut, "SeuildB", QStringLiteral("-50"))); });
    Guarded(tag, 2, [&] {
        TexteEffetCutSeuil[1]->setText(lire(cut, "SeuilDuree", QStringLiteral("100")));
    });
    Guarded(tag, 3, [&] { ChoisirBouton(OptionEffetTrim, nombre(cut, "Silence", "0")); });
    Guarded(tag, 4, [&] { FixerCase(CheckEffectActif[1], nombre(norm, "Active", "0")); });
    Guarded(tag, 5, [&] { ChoisirBouton(OptionEffetNormalise, nombre(norm, "Nature", "0")); });
    for (size_t k = 0; k < SliderEffetNormalisation.size(); ++k)
        Guarded(tag, 6, [&] {
            QSlider* curseur = SliderEffetNormalisation[k];
            FixerCurseur(curseur, ValeurOption(lire(norm, kCleCurseurs[k],
                                                    QString::number(curseur->value()))));
        });
    Guarded(tag, 7, [&] {
        TexteEffetNormalisationMax->setText(lire(norm, "ValeurMax", QStringLiteral("8")));
    });
}

void FrmSetup::InitRegisterConvert() {
    const QString tag = QStringLiteral("FrmSetup:InitRegisterConvert");
    bool trouve = false;
    bool version13 = false;
    Guarded(tag, 1, [&] {
        QString chemin;
        trouve = ConvertSonDetermineVersion(version13, chemin, false);
    });
    // Only the command-line converter applies the effects: with the older
    // one alone they are switched off here, in the controls only; the file
    // keeps them until the group is saved.
    if (!trouve || version13) return;
    Guarded(tag, 4, [&] { FrameEffetCut->setEnabled(false); });
    Guarded(tag, 4, [&] { FrameEffetNormalisation->setEnabled(false); });
    for (QCheckBox* actif : CheckEffectActif) Guarded(tag, 4, [&] { actif->setEnabled(false); });
    for (QCheckBox* actif : CheckEffectActif) Guarded(tag, 4, [&] { FixerCase(actif, 0); });
}

void FrmSetup::SaveSettingsConvert() {
    const QString tag = QStringLiteral("FrmSetup:SaveSettingsConvert");
    QString fichier;
    Guarded(tag, 1, [&] { fichier = NomFichierSettings(QString(), QStringLiteral(".Ini")); });
    bool complet = true;
    auto ecrire = [&](qint32 ligne, const QString& section, const char* cle, auto valeur) {
        if (!Guarded(tag, ligne,
                     [&] { EcrireOption(fichier, section, QString::fromLatin1(cle), valeur()); }))
            complet = false;
    };
    auto nombre = [](qint32 n) { return QString::number(n); };
    const QString cut = QStringLiteral("Effet_Cut");
    const QString norm = QStringLiteral("Effet_Normalisation");

    ecrire(1, cut, "Active", [&] { return nombre(ValeurCase(CheckEffectActif[0])); });
    ecrire(1, cut, "Debut", [&] { return nombre(ValeurCase(CheckEffetCutDebut)); });
    ecrire(1, cut, "Fin", [&] { return nombre(ValeurCase(CheckEffetCutFin)); });
    ecrire(1, cut, "SeuildB", [&] { return TexteEffetCutSeuil[0]->text(); });
    ecrire(1, cut, "SeuilDuree", [&] { return TexteEffetCutSeuil[1]->text(); });
    qint32 trim = -1;
    Guarded(tag, 2, [&] { trim = BoutonChoisi(OptionEffetTrim); });
    if (trim >= 0) ecrire(2, cut, "Silence", [&] { return nombre(trim); });
    ecrire(3, norm, "Active", [&] { return nombre(ValeurCase(CheckEffectActif[1])); });
    qint32 nature = -1;
    Guarded(tag, 4, [&] { nature = BoutonChoisi(OptionEffetNormalise); });
    if (nature >= 0) ecrire(4, norm, "Nature", [&] { return nombre(nature); });
    for (size_t k = 0; k < SliderEffetNormalisation.size(); ++k)
        ecrire(5, norm, kCleCurseurs[k],
               [&] { return nombre(SliderEffetNormalisation[k]->value()); });
    ecrire(5, norm, "ValeurMax", [&] { return TexteEffetNormalisationMax->text(); });
    // A key left unwritten keeps the group marked, so the next save or the
    // question at the end of the program tries again.
    Guarded(tag, 6, [&] {
        if (complet) ModifOptionsEffets = false;
    });
}

}  // namespace dz
