// The conversion effects: silence cut and normalisation, which the newer
// converter applies at each conversion.
#include "core/errors.h"
#include "core/options_state.h"
#include "core/settings_files.h"
#include "options/control_values.h"
#include "options/options_store.h"
#include "system/ini.h"

namespace dz {

namespace {
// Same order as ModeleEffets::Niveaux, target level then fixed gain; the load and the save both
// pair key k with level k, so the two must change together.
const char* const kCleNiveaux[] = {"ValeurDesiree", "ValeurFixe"};
}  // namespace

// Each key has its own guard: one that cannot be read leaves the model's former value in place,
// and the keys after it are still loaded.
void ChargerEffets() {
    const QString tag = QStringLiteral("FrmSetup:InitSettingsConvert");
    ModeleEffets& e = StockOptions.Effets;
    QString fichier;
    Guarded(tag, 1, [&] { fichier = NomFichierSettings(QString(), QStringLiteral(".Ini")); });
    const QString cut = QStringLiteral("Effet_Cut");
    const QString norm = QStringLiteral("Effet_Normalisation");
    auto lire = [&](const QString& section, const char* cle, const QString& defaut) {
        return LectureIni(fichier, section, QString::fromLatin1(cle), defaut);
    };
    // The default is passed as text, so it goes through the same conversion as a stored value.
    auto nombre = [&](const QString& section, const char* cle, const char* defaut) {
        return ValeurOption(lire(section, cle, QString::fromLatin1(defaut)));
    };

    Guarded(tag, 1, [&] { e.CutActif = nombre(cut, "Active", "0"); });
    Guarded(tag, 1, [&] { e.CutDebut = nombre(cut, "Debut", "0"); });
    Guarded(tag, 1, [&] { e.CutFin = nombre(cut, "Fin", "0"); });
    // The two thresholds and ValeurMax stay text and are not converted to numbers, so the save
    // writes them back as they were read or typed.
    Guarded(tag, 2, [&] { e.CutSeuil[0] = lire(cut, "SeuildB", QStringLiteral("-50")); });
    Guarded(tag, 2, [&] { e.CutSeuil[1] = lire(cut, "SeuilDuree", QStringLiteral("100")); });
    Guarded(tag, 3, [&] { e.Silence = nombre(cut, "Silence", "0"); });
    Guarded(tag, 4, [&] { e.NormalisationActif = nombre(norm, "Active", "0"); });
    Guarded(tag, 5, [&] { e.Nature = nombre(norm, "Nature", "0"); });
    for (size_t k = 0; k < e.Niveaux.size(); ++k)
        Guarded(tag, 6, [&] {
            // The level held now serves as the default: with -3 in the model and no key in the
            // file, "-3" is converted back to -3. A fresh model therefore gives 0.
            e.Niveaux[k] = ValeurOption(lire(norm, kCleNiveaux[k], QString::number(e.Niveaux[k])));
        });
    Guarded(tag, 7, [&] { e.ValeurMax = lire(norm, "ValeurMax", QStringLiteral("8")); });
}

// Writes the model as it stands, with no range check, to the settings file the load reads.
void SauverEffets() {
    const QString tag = QStringLiteral("FrmSetup:SaveSettingsConvert");
    const ModeleEffets& e = StockOptions.Effets;
    QString fichier;
    Guarded(tag, 1, [&] { fichier = NomFichierSettings(QString(), QStringLiteral(".Ini")); });
    bool complet = true;
    auto ecrire = [&](qint32 ligne, const QString& section, const char* cle,
                      const QString& valeur) {
        // A failed key is only noted and the remaining ones are still written; a single failure is
        // enough to keep the change flag set.
        if (!Guarded(tag, ligne,
                     [&] { EcrireOption(fichier, section, QString::fromLatin1(cle), valeur); }))
            complet = false;
    };
    auto nombre = [](qint32 n) { return QString::number(n); };
    const QString cut = QStringLiteral("Effet_Cut");
    const QString norm = QStringLiteral("Effet_Normalisation");

    ecrire(1, cut, "Active", nombre(e.CutActif));
    ecrire(1, cut, "Debut", nombre(e.CutDebut));
    ecrire(1, cut, "Fin", nombre(e.CutFin));
    ecrire(1, cut, "SeuildB", e.CutSeuil[0]);
    ecrire(1, cut, "SeuilDuree", e.CutSeuil[1]);
    // No choice, no key: the file keeps what it said.
    if (e.Silence >= 0) ecrire(2, cut, "Silence", nombre(e.Silence));
    ecrire(3, norm, "Active", nombre(e.NormalisationActif));
    if (e.Nature >= 0) ecrire(4, norm, "Nature", nombre(e.Nature));
    // Both levels are written whatever the normalisation chosen, so changing the choice later
    // finds the other level intact.
    for (size_t k = 0; k < e.Niveaux.size(); ++k)
        ecrire(5, norm, kCleNiveaux[k], nombre(e.Niveaux[k]));
    ecrire(5, norm, "ValeurMax", e.ValeurMax);
    // A key left unwritten keeps the group marked, so the next save or the
    // question at the end of the program tries again.
    Guarded(tag, 6, [&] {
        if (complet) ModifOptionsEffets = false;
    });
}

}  // namespace dz
