/*
 * Builds the rows of the module lists: a label, a package file name and the server folder that
 * holds it. LignesListeModules picks one of three builders by list number, and the main, beta and
 * archive lists share one builder that differs by folder alone. Rows are made afresh on each call
 * from fixed names and a year, without network access. Groups are divided by rows that carry
 * kSeparateurModules and no file.
 */
#include "shell/module_catalogue.h"

#include "core/text.h"

namespace dz {

namespace {

// The maker's release server keeps the current packages in one folder, the
// betas and the archives of each year beside it.
const QString kDossierCourant = QStringLiteral("/Vididav/SX3/");
const QString kDossierBeta = QStringLiteral("/Vididav/SX3/Beta/");
const QString kDossierArchives = QStringLiteral("/Vididav/SX3/Archives/2013/");
const QString kPrefixePaquetAnnuel = QStringLiteral("SX3_Package_");

// Gives 31 rows: the eight main modules, a separator and 22 numbered utilities. The file name is
// the label plus ".zip", so renaming a label here also changes the file that is asked for.
std::vector<LigneModule> ModulesPrincipaux(const QString& dossier) {
    static const char* const kPrincipaux[] = {"SX3_Vuvirev",           "SX3_Halvern",
                                              "SX3_Dozeror",           "SX3_Tesmond",
                                              "SX3_Titrage_Shoutcast", "SX3_Titrage_Icecast",
                                              "SX3_Titrage_Creacast",  "SX3_Titrage_LesIndes"};
    std::vector<LigneModule> lignes;
    for (const char* nom : kPrincipaux) {
        const QString n = QString::fromLatin1(nom);
        lignes.push_back({n, n + QStringLiteral(".zip"), dossier});
    }
    lignes.push_back({kSeparateurModules, QString(), QString()});
    for (int i = 1; i <= 22; ++i) {
        // Padded to two digits, so 1 gives SX3_Utilitaire_01 and 22 gives SX3_Utilitaire_22.
        const QString n = QStringLiteral("SX3_Utilitaire_") + N2S(i, 2, QStringLiteral("0"));
        lignes.push_back({n, n + QStringLiteral(".zip"), dossier});
    }
    return lignes;
}

// Three fixed setup programs and a separator, then one yearly package from 2009 up to and
// including annee. With 2011 that adds three rows, the last being SX3_Package_2011.exe; a year
// before 2009 adds none.
std::vector<LigneModule> Composants(int annee) {
    std::vector<LigneModule> lignes{
        {QStringLiteral("Composants Vididav"), QStringLiteral("SX3_Composants.exe"),
         kDossierCourant},
        {QStringLiteral("Composants Vididav (mise à jour)"),
         QStringLiteral("SX3_Composants_MAJ.exe"), kDossierCourant},
        {QStringLiteral("Composants Vididav (complets)"),
         QStringLiteral("SX3_Composants_Complets.exe"), kDossierCourant},
        {kSeparateurModules, QString(), QString()},
    };
    for (int y = 2009; y <= annee; ++y) {
        const QString a = N2S(y, 4, QStringLiteral("0"));
        lignes.push_back({QStringLiteral("Package ") + a,
                          kPrefixePaquetAnnuel + a + QStringLiteral(".exe"), kDossierCourant});
    }
    return lignes;
}

std::vector<LigneModule> Divers() {
    std::vector<LigneModule> lignes;
    // The labels hold accented letters, so the text is read as UTF-8; reading it as Latin-1 would
    // garble them.
    auto ajouter = [&](const char* libelle, const char* fichier, const char* dossier) {
        lignes.push_back(
            {QString::fromUtf8(libelle), QString::fromUtf8(fichier), QString::fromUtf8(dossier)});
    };
    ajouter("Données: Artistes", "SX3_Data_Artistes.zip", "/Vididav/Divers/Data/");
    ajouter("Données: Catégories", "SX3_Data_Categories.zip", "/Vididav/Divers/Data/");
    ajouter("Données: Jingles de démonstration", "SX3_Data_Jingles.zip", "/Vididav/Divers/Data/");
    lignes.push_back({kSeparateurModules, QString(), QString()});
    ajouter("Pilotes: Cartes son", "SX3_Pilotes_Son.zip", "/Vididav/Divers/Pilotes/");
    ajouter("Pilotes: Consoles", "SX3_Pilotes_Consoles.zip", "/Vididav/Divers/Pilotes/");
    lignes.push_back({kSeparateurModules, QString(), QString()});
    ajouter("Outils: Convertisseur", "SX3_Outil_Convertisseur.zip", "/Vididav/Divers/Outils/");
    ajouter("Outils: Visionneuse de log", "SX3_Outil_Log.zip", "/Vididav/Divers/Outils/");
    lignes.push_back({kSeparateurModules, QString(), QString()});
    ajouter("Plug-ins: Effets", "SX3_Plugins_Effets.zip", "/Vididav/Divers/Plugins/");
    ajouter("Plug-ins: Encodeurs", "SX3_Plugins_Encodeurs.zip", "/Vididav/Divers/Plugins/");
    return lignes;
}

}  // namespace

// A number outside 0 to 4 gives an empty list, not an error. Annee matters for list 1 alone.
std::vector<LigneModule> LignesListeModules(int Liste, int Annee) {
    switch (Liste) {
        case 0:
            return ModulesPrincipaux(kDossierCourant);
        case 1:
            return Composants(Annee);
        case 2:
            return Divers();
        case 3:
            return ModulesPrincipaux(kDossierBeta);
        case 4:
            return ModulesPrincipaux(kDossierArchives);
        default:
            return {};
    }
}

// Empties the shared ModuleCatalogue. The row builders above do not use it, so their results stay
// the same after a reset.
void ResetModuleCatalogueState() {
    ModuleCatalogue.clear();
}

}  // namespace dz
