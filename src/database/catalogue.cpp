/*
 * Fills the in-memory catalogue that the rest of the database code looks up by file number. The
 * constant table holds one row per known file, and InitGeneralData copies each row into the slot
 * of the shared DescriptionFichierBTR array that bears its number, building the file's name on the
 * way. New_Code, for one, takes the length of key 0 from that array, so the copy must have run
 * before such a lookup. Until then, and again after ResetCatalogueState, the slots hold empty
 * strings and zeros.
 */
#include "database/catalogue.h"

#include "core/errors.h"

namespace dz {

namespace {

const QString kTag = QStringLiteral("Lib_Data_BTrieve_2:InitGeneralData");

// Positions count from 1, so {11, 10, 1027} covers bytes 11 to 20 of the record. The attributes
// are a sum: 1027 is 1024 + 3, a key with duplicates compared without regard to case.
struct Segment {
    int position;
    int longueur;
    int attributs;
};

// The table is constexpr, which a QString member would not allow, so the text stays a plain
// pointer until InitGeneralData converts it. A row with only a number and a description still
// gives its file a name; its length, page size and key count stay 0.
struct Entree {
    int numero;
    const char* description;  // UTF-8
    char parStation;          // 0 where the suite's value is not known here
    int longueur;
    int page;
    // Counts keys, not segments, and has to be kept in step with the segment list by hand. File 20
    // lists 5 segments for 4 keys: {46, 1, 19} carries 16 + 3, so it forms one key with the {16,
    // 20, 3} that follows.
    int nbCles;
    // The segments of all keys follow one another in key order, at most 8 in total. Slots a row
    // leaves out are zero.
    std::array<Segment, kNbSegmentsBTR> segments;
};

// Attribute values: 2 modifiable unique, 3 modifiable with duplicates, +16
// another segment follows, +1024 compared without regard to case.
constexpr Entree kEntrees[] = {
    {0, "Paramétrage", 'N', 1000, 1024, 1, {{{1, 10, 2}}}},
    {1, "Commerciaux", 0, 0, 0, 0, {}},
    {2, "Secteurs d'activité", 0, 0, 0, 0, {}},
    {3, "Clients", 0, 0, 0, 0, {}},
    {4, "Produits", 0, 0, 0, 0, {}},
    {5, "Entêtes des contrats", 0, 0, 0, 0, {}},
    {6, "Entêtes des spots", 0, 0, 0, 0, {}},
    {7, "Dates de programmation des passages des spots", 0, 0, 0, 0, {}},
    {9, "Paramétrage (Backup)", 0, 0, 0, 0, {}},
    {10, "Publicité: Données programmées", 0, 0, 0, 0, {}},
    {11, "Gestion des droits des utilisateurs", 0, 0, 0, 0, {}},
    {12, "Publicité: Système Tiers: Campagnes", 0, 0, 0, 0, {}},
    {13, "Publicité: Système Tiers: Spots", 0, 0, 0, 0, {}},
    {14, "Publicité: Système Tiers: Messages", 0, 0, 0, 0, {}},
    {15, "Publicité: Système Tiers: Produits", 0, 0, 0, 0, {}},
    {16, "Publicité: Système Tiers: Clients", 0, 0, 0, 0, {}},
    {17, "V 3.4 Planification", 0, 0, 0, 0, {}},
    {19, "Télé: Système Tiers: NinSight", 0, 0, 0, 0, {}},
    {20,
     "Artistes",
     'O',
     300,
     1024,
     4,
     {{{1, 5, 2}, {6, 10, 3}, {16, 20, 1027}, {46, 1, 19}, {16, 20, 3}}}},
    {21,
     "Voix, Groupe, Sonorité, Catégorie, ...",
     'O',
     980,
     1024,
     2,
     {{{1, 10, 2}, {1, 5, 1043}, {11, 10, 1027}}}},
    {22,
     "Morceaux",
     'O',
     900,
     2048,
     6,
     {{{1, 8, 2}, {9, 5, 3}, {19, 5, 3}, {64, 5, 3}, {69, 5, 3}, {24, 20, 1027}}}},
    {23,
     "Piles de morceaux par sujet",
     'O',
     100,
     512,
     3,
     {{{1, 8, 3}, {9, 11, 3}, {9, 5, 19}, {51, 20, 1027}}}},
    {24,
     "Piles de morceaux par catégorie",
     'O',
     100,
     512,
     3,
     {{{1, 8, 3}, {9, 11, 3}, {9, 5, 19}, {51, 20, 1027}}}},
    {25, "Priorités", 'O', 250, 512, 1, {{{1, 10, 2}}}},
    {26,
     "Table des morceaux pour le magnétophone",
     'O',
     150,
     512,
     4,
     {{{1, 8, 3}, {9, 19, 3}, {28, 14, 3}, {42, 39, 1027}}}},
    {27, "Conducteur publicité", 0, 0, 0, 0, {}},
    {28, "Evénements musicaux réellement diffusés", 0, 0, 0, 0, {}},
    {29,
     "Morceaux (Clés complémentaires)",
     'O',
     100,
     512,
     3,
     {{{1, 18, 3}, {1, 10, 1043}, {19, 20, 1027}, {11, 8, 3}}}},
    {30, "Squelette des horloges", 0, 0, 0, 0, {}},
    {31, "Pointeurs de start, stop, loop, ...", 'O', 50, 512, 1, {{{1, 11, 2}}}},
    {32, "Renseignements complémentaires sur les morceaux", 'O', 250, 1024, 1, {{{1, 10, 2}}}},
    {33, "Historique des artistes et groupes programmés", 0, 0, 0, 0, {}},
    {34, "Historique des morceaux programmés", 0, 0, 0, 0, {}},
    {35,
     "Historique des événements programmés",
     'O',
     400,
     1024,
     3,
     {{{1, 19, 2}, {253, 6, 3}, {1, 10, 19}, {14, 6, 3}}}},
    {36, "Base de référence pour les titres", 0, 0, 0, 0, {}},
    {37,
     "V 3.4 Informations sur les sons",
     'N',
     500,
     1024,
     3,
     {{{1, 8, 2}, {9, 12, 3}, {21, 12, 3}}}},
    {38, "V 3.4 Dozeror", 'N', 900, 1024, 2, {{{1, 8, 2}, {9, 40, 3}}}},
    {39, "V 3.4 Dozeror: Détail des imports/exports", 'N', 300, 2048, 1, {{{1, 68, 2}}}},
    {40, "V 3.4 Morceaux non diffusés", 'O', 900, 1024, 2, {{{1, 8, 3}, {9, 14, 3}}}},
    {41, "V 3.4 Convert Entête", 'N', 900, 2048, 3, {{{1, 10, 2}, {11, 50, 1027}, {61, 14, 1027}}}},
    {42, "V 3.4 Convert Détail", 'N', 900, 2048, 1, {{{1, 20, 2}}}},
    {43, "V 3.4 Podcast: Emission", 'O', 4000, 4096, 2, {{{1, 8, 2}, {9, 60, 1027}}}},
    {44,
     "V 3.4 Podcast: Articles des Emissions",
     'O',
     4000,
     4096,
     3,
     {{{1, 8, 2}, {9, 21, 3}, {30, 60, 1027}}}},
    {45, "V 3.4 Podcast: Images des Emissions ou des Articles", 'O', 4000, 4096, 1, {{{1, 8, 2}}}},
    {46, "V 3.4 Equivalence entre les morceaux", 'N', 512, 1024, 1, {{{1, 5, 2}}}},
    {47, "V 3.4 Historique de Diffusion: Codes et Libellés", 'O', 4082, 4096, 1, {{{1, 11, 2}}}},
    {48, "V 3.4 Table des titres", 'O', 100, 512, 2, {{{1, 8, 2}, {9, 43, 3}}}},
    {49, "V 3.4 Historique de Diffusion: Ecarts", 'O', 450, 512, 1, {{{1, 8, 2}}}},
    {50,
     "V.2019 Echanges Données Vididav",
     'N',
     400,
     512,
     3,
     {{{1, 8, 2}, {9, 12, 1027}, {21, 12, 1027}}}},
    {53, "V.2017 Player: Conducteur musical", 'O', 500, 1024, 2, {{{1, 16, 2}, {17, 8, 3}}}},
    {65, "V 2021 Synchronisation de base: Entête", 'N', 500, 1024, 2, {{{1, 18, 2}, {19, 36, 2}}}},
};

}  // namespace

void InitGeneralData() {
    for (const Entree& e : kEntrees) {
        // One entry that cannot be written must not keep the others out.
        Guarded(kTag, e.numero, [&] {
            // at() throws for a number above 70 instead of writing outside the array, so a file
            // with a higher number also needs a larger kNbFichiersBTR.
            DescriptionFichier& d = DescriptionFichierBTR.at(size_t(e.numero));
            d.Description = QString::fromUtf8(e.description);
            // File 20 becomes VUVE020, seven characters, and one blank brings it to eight.
            d.Nom =
                QStringLiteral("VUVE%1").arg(e.numero, 3, 10, QLatin1Char('0')).leftJustified(8);
            // The zero case needs its own branch: a QString built from a zero character has length
            // 1 and would not count as empty.
            d.ParStation = e.parStation ? QString(QLatin1Char(e.parStation)) : QString();
            d.LongueurEnregistrement = e.longueur;
            d.TaillePage = e.page;
            d.NbCles = e.nbCles;
            // Copies all eight slots, unused ones included, so a second run leaves nothing behind
            // from earlier contents.
            for (size_t k = 0; k < d.Segments.size(); ++k)
                d.Segments[k] = {e.segments[k].position, e.segments[k].longueur,
                                 e.segments[k].attributs};
        });
    }
}

// From here on LongueurCle0 gets 0 for any file, and keys are no longer padded, until
// InitGeneralData runs again.
void ResetCatalogueState() {
    DescriptionFichierBTR = {};
}

}  // namespace dz
