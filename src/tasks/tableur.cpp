/*
 * Builds the four task tables (download, upload and the history of each) on first request, then
 * sets their look, columns and widths. Styler goes through a table's sheets, applies the common
 * look and calls the table's own layout function. That function ends in InitTable, which reads a
 * static column table and can let Etirer give the spare width to one column. The order inside
 * matters: the common look covers all cells, so the column settings must come after it. Column
 * numbers are a contract with the code that reads the cells, whatever place a column is shown at.
 */
#include "tasks/tableur.h"

#include <QGuiApplication>
#include <QPalette>
#include <cmath>
#include <memory>

#include "core/errors.h"
#include "core/text.h"

namespace dz {

namespace {

const QString kTagStyle = QStringLiteral("Lib_Tableur:InitGeneralTableur");
// Both sizes are in twips, 1440 to the inch: the first is kept off the table's width before it is
// shared out, the second is the floor of the stretched column.
constexpr int kMargeEtirement = 330;
constexpr qint32 kLargeurMinimaleEtiree = 3600;

// kAucune means that no alignment is written at all. The check box columns use it, and so do the
// upload columns without a header.
enum Alignement { kAucune = -1, kGauche = 0, kDroite = 1, kCentre = 2 };

// One column of a table. Its number is not stored: it is the place in the array plus one, so an
// entry inserted in the middle shifts every later column and breaks the code that reads cells by
// number.
struct ColonneTableur {
    const char16_t* Entete;  // nullptr: no header text
    bool CaseACocher;
    double Largeur;  // 0: the table's default width is kept
    Alignement Align;
    // A hidden column still holds values that are read: the next-run flag is in hidden column 20
    // of the downloads and 21 of the uploads, and the frequency code is hidden beside its visible
    // text.
    bool Cachee;
};

// Columns in their order, from column 1: the engines read the cells by these
// numbers.
const ColonneTableur kColonnesDL[86] = {
    {u"Id", false, 5, kGauche, false},
    {u"Batch", true, 4, kAucune, false},
    {u"Libellé", false, 50, kGauche, false},
    {u"Actif", true, 4, kAucune, false},
    {u"Permanent", true, 4, kAucune, false},
    {u"Date début", false, 8, kCentre, false},
    {u"Date fin", false, 8, kCentre, false},
    {u"Poste", false, 8, kGauche, false},
    {u"Fréquence", false, 4, kGauche, true},
    {u"Fréquence", false, 10, kGauche, false},
    {u"Année", false, 4, kCentre, false},
    {u"Mois", false, 4, kCentre, true},
    {u"Mois", false, 7, kCentre, false},
    {u"Semaine", false, 4, kCentre, true},
    {u"Semaine", false, 6, kCentre, false},
    {u"Jour", false, 3, kCentre, false},
    {u"HH:MM", false, 7, kCentre, false},
    {u"Priorité", false, 4, kGauche, true},
    {u"Priorité", false, 5, kGauche, false},
    {u"Prochain Download", true, 4, kAucune, true},
    {u"Prochain Download", false, 13, kCentre, false},
    {u"Exclusion", false, 4, kGauche, true},
    {u"Exclusion", false, 20, kGauche, true},
    {u"Date minimale", false, 8, kCentre, false},
    {u"Date minimale", false, 4, kGauche, true},
    {u"Date minimale", false, 8, kGauche, false},
    {nullptr, false, 0, kGauche, true},
    {u"Nature", false, 8, kGauche, false},
    {u"Serveur", false, 30, kGauche, false},
    {u"NoPort", false, 5, kDroite, false},
    {u"User", false, 5, kGauche, false},
    {u"PW", false, 4, kGauche, true},
    {u"Active", true, 5, kAucune, false},
    {u"Retry", false, 4, kDroite, false},
    {u"TimeOut", false, 6, kDroite, false},
    {u"Secure SSL", true, 5, kAucune, false},
    {u"Secure SSH", true, 5, kAucune, false},
    {u"Convert", true, 5, kAucune, false},
    {u"s48", true, 5, kAucune, false},
    {u"Dossier FTP", false, 30, kGauche, false},
    {u"Fichier FTP", false, 30, kGauche, false},
    {u"Parties", true, 5, kAucune, false},
    {u"Partie", true, 2, kAucune, false},
    {u"Partie", true, 2, kAucune, false},
    {u"Partie", true, 2, kAucune, false},
    {u"Partie", true, 2, kAucune, false},
    {u"Partie", true, 2, kAucune, false},
    {u"Partie", true, 2, kAucune, false},
    {u"Partie", true, 2, kAucune, false},
    {u"Partie", true, 2, kAucune, false},
    {u"Partie", true, 2, kAucune, false},
    {u"Partie", true, 2, kAucune, false},
    {u"Ecra/Dupl/Down", false, 11, kCentre, false},
    {u"Morceau à écraser", false, 8, kGauche, false},
    {u"Morceau à écraser", false, 40, kGauche, false},
    {u"Morceau à dupliquer", false, 8, kGauche, false},
    {u"Morceau à dupliquer", false, 40, kGauche, false},
    {u"Dossier Download", false, 40, kGauche, false},
    {u"Dupliquer si Nouveau Son", true, 4, kAucune, false},
    {u"Normaliser", true, 8, kAucune, false},
    {u"Normalisation Auto", true, 12, kAucune, false},
    {u"Valeur Normalisation", false, 14, kDroite, false},
    {u"FadeIn", false, 8, kDroite, false},
    {u"StartNext", false, 8, kDroite, false},
    {u"Règles", false, 2, kCentre, false},
    {u"Règles", false, 2, kCentre, false},
    {u"Règles", false, 2, kCentre, false},
    {u"Règles", false, 2, kCentre, false},
    {u"Règles", false, 2, kCentre, false},
    {u"Règles", false, 2, kCentre, false},
    {u"Règles", false, 2, kCentre, false},
    {u"Règles", false, 2, kCentre, false},
    {u"Règles", false, 2, kCentre, false},
    {u"Règles", false, 2, kCentre, false},
    {u"BlocNote", true, 4, kAucune, false},
    {u"BlocNote", true, 4, kAucune, false},
    {u"Suppr. Player", true, 4, kAucune, false},
    {u"Suppr. Player Date Taille", true, 4, kAucune, false},
    {u"Suppr. Fichier", true, 4, kAucune, false},
    {u"Suppr. Fichier Date Taille", true, 4, kAucune, false},
    {u"Suppr. Player Fichier Absent", true, 4, kAucune, false},
    {u"Suppr. Fichier Fichier Absent", true, 4, kAucune, false},
    {u"Remplacer Son", true, 4, kAucune, false},
    {u"Supprimer Son Id", false, 8, kGauche, false},
    {u"Supprimer Son Lib", false, 40, kGauche, false},
    {u"StartNext", false, 4, kCentre, false},
};
// Column 9, "Mode", has no counterpart in the download table, so the timing cells after it stand
// one number higher here: the frequency code is 10 instead of 9, the next run 22 instead of 21.
// Columns 37 to 92 have no header or width and are hidden, but they keep their numbers.
const ColonneTableur kColonnesUL[92] = {
    {u"Id", false, 5, kGauche, false},
    {u"Batch", true, 4, kAucune, false},
    {u"Libellé", false, 50, kGauche, false},
    {u"Actif", true, 4, kAucune, false},
    {u"Permanent", true, 4, kAucune, false},
    {u"Date début", false, 8, kCentre, false},
    {u"Date fin", false, 8, kCentre, false},
    {u"Poste", false, 8, kGauche, false},
    {u"Mode", false, 4, kCentre, false},
    {u"Fréquence", false, 4, kGauche, true},
    {u"Fréquence", false, 10, kGauche, false},
    {u"Année", false, 4, kCentre, false},
    {u"Mois", false, 4, kCentre, true},
    {u"Mois", false, 7, kCentre, false},
    {u"Semaine", false, 4, kCentre, true},
    {u"Semaine", false, 6, kCentre, false},
    {u"Jour", false, 3, kCentre, false},
    {u"HH:MM", false, 7, kCentre, false},
    {u"Priorité", false, 4, kGauche, true},
    {u"Priorité", false, 5, kGauche, false},
    {u"Prochain Upload", true, 4, kAucune, true},
    {u"Prochain Upload", false, 13, kCentre, false},
    {u"Exclusion", false, 4, kGauche, true},
    {u"Exclusion", false, 20, kGauche, true},
    {u"Serveur", false, 30, kGauche, false},
    {u"NoPort", false, 5, kDroite, false},
    {u"User", false, 5, kGauche, false},
    {u"PW", false, 4, kGauche, true},
    {u"Active", true, 5, kAucune, false},
    {u"Retry", false, 4, kDroite, false},
    {u"TimeOut", false, 6, kDroite, false},
    {u"Secure SSL", true, 5, kAucune, false},
    {u"Secure SSH", true, 5, kAucune, false},
    {u"Convert", true, 5, kAucune, false},
    {u"Dossier FTP", false, 30, kGauche, false},
    {u"Fichier FTP", false, 30, kGauche, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
    {nullptr, false, 0, kAucune, true},
};

// The history tables' columns; column 5 is named after the direction.
const ColonneTableur kColonnesDetail[kNbColonnesDetail] = {
    {u"Id", false, 5, kGauche, false},
    {u"Fichier", false, 50, kGauche, false},
    {u"Date du fichier", false, 13, kCentre, false},
    {u"Taille du fichier", false, 10, kDroite, false},
    {nullptr, false, 13, kCentre, false},
    {u"Durée", false, 5, kDroite, false},
    {u"Mode", false, 5, kCentre, false},
    {u"Status", false, 5, kDroite, false},
    {u"Commentaires", false, 20, kGauche, false},
    {u"Morceau", false, 8, kGauche, false},
    {u"Titre", false, 25, kGauche, false},
    {u"Version", false, 15, kGauche, false},
    {u"Catégorie", false, 20, kGauche, false},
};

// Values that must show whole, whatever the font: the widest text of the
// column, beside its width in characters.
struct Echantillon {
    int Colonne;
    const char16_t* Texte;
};
// Samples are measured, never shown as values, so only their length and shape matter: six digits
// for a number, a full date, a full date with seconds.
constexpr const char16_t* kNumero = u"000000";
constexpr const char16_t* kDate = u"2026-12-31";
constexpr const char16_t* kDateHeure = u"2026-12-31 23:59:59";
// The numbers follow the column tables: 6 and 7 are the validity dates, 21 the next run with its
// time, 24 the minimal date. They must be changed together with kColonnesDL.
const Echantillon kEchantillonsDL[] = {{1, kNumero}, {6, kDate}, {7, kDate}, {21, kDateHeure}, {24, kDate}};
// The next run is at 22 here, and there is no minimal date column to measure.
const Echantillon kEchantillonsUL[] = {{1, kNumero}, {6, kDate}, {7, kDate}, {22, kDateHeure}};
// Columns 3 and 5 hold the file's date and the transfer's date, both with a time.
const Echantillon kEchantillonsDetail[] = {{1, kNumero}, {3, kDateHeure}, {5, kDateHeure}};
// The next run shows right after the label, on screen on the narrowest
// screens; the engines still read it at its own column.
constexpr int kColonneProchainDL = 21;
// Must stay equal to the place of the visible "Prochain Upload" entry in kColonnesUL, not of the
// hidden flag just before it.
constexpr int kColonneProchainUL = 22;
// The label is column 3, so place 4 is the one right beside it.
constexpr int kPlaceProchain = 4;

// The array's size is deduced from the argument, so a sample added to one of the lists above is
// taken in with no count to update.
template <size_t N>
void Echantillons(FpSpread& t, const Echantillon (&liste)[N], const QString& tag) {
    for (const Echantillon& e : liste)
        Guarded(tag, 6, [&] { t.SetColMinText(e.Colonne, QString::fromUtf16(e.Texte)); });
}

// The four tables live and die together, so a reference to one of them is valid only until
// DetruireTableurs.
struct Tables {
    FpSpread dl, dlDetail, ul, ulDetail;
};

// The holder is separate from Les so that DetruireTableurs can empty it without first creating the
// tables.
std::unique_ptr<Tables>& Instance() {
    static std::unique_ptr<Tables> tables;
    return tables;
}

// Creates the tables on the first call and again on the first call after DetruireTableurs. New
// ones have only their names and check box setting: InitGeneralTableur must run again before they
// have columns and a look.
Tables& Les() {
    if (!Instance()) {
        Instance() = std::make_unique<Tables>();
        Instance()->dl.setObjectName(QStringLiteral("fpSpreadDL"));
        Instance()->dlDetail.setObjectName(QStringLiteral("fpSpreadDLDetail"));
        Instance()->ul.setObjectName(QStringLiteral("fpSpreadUL"));
        Instance()->ulDetail.setObjectName(QStringLiteral("fpSpreadULDetail"));
        // A click on a task's check box is the task lists' to act on: the
        // batch mark and the stored "Actif" flag.
        Instance()->dl.SetCheckBoxToggles(false);
        Instance()->ul.SetCheckBoxToggles(false);
    }
    return *Instance();
}

// Translates the alignment to the grid's constant. kAucune would come out as left, which is why
// InitTable tests for it before calling.
int AlignementGrille(Alignement a) {
    switch (a) {
        case kDroite:
            return SpreadConstants::TypeHAlignRight;
        case kCentre:
            return SpreadConstants::TypeHAlignCenter;
        default:
            return SpreadConstants::TypeHAlignLeft;
    }
}

// Gives the stretching column what the table's width leaves to it: at least
// 3600 twips. The other columns count with their widths, hidden or not, up
// to the last column that takes part.
void Etirer(FpSpread& t, int colonneEtiree, int derniereColonne, const QString& tag) {
    // Column 0, the row header, takes room too, so the sum starts with its width.
    qint32 total = 0;
    Guarded(tag, 7, [&] { total = FpSpread::ColWidthToTwips(t.ColWidth(0)); });
    for (int c = 1; c <= derniereColonne; ++c) {
        // The stretching column's current width is left out: counted in, it would shrink its own
        // share at each new layout.
        if (c == colonneEtiree) continue;
        Guarded(tag, 7, [&] { total += FpSpread::ColWidthToTwips(t.ColWidth(c)); });
    }
    qint32 libre = 0;
    Guarded(tag, 7, [&] {
        // What remains after the margin and the other columns. With a width of 20000 and 15000
        // taken, 20000 - 330 - 15000 leaves 4670 twips. With 17000 taken only 2670 would remain,
        // so the column gets 3600 and the table becomes wider than its frame. The result is
        // divided back into column width units, since the sum was made in twips.
        libre = qint32(std::nearbyint(double(t.Width()) - kMargeEtirement - total));
        CheckValiditeValeurMin(libre, kLargeurMinimaleEtiree);
        t.SetColWidth(colonneEtiree, double(libre) / FpSpread::TwipsPerColWidthUnit);
    });
}

// Lays out a table from its column table; the upload table writes headers
// and widths only for its first `avecEntete` columns.
void InitTable(FpSpread& t, const ColonneTableur* colonnes, int nbColonnes, int avecEntete,
               int colonneEtiree, int derniereEtirement, qint16 NoFeuille, bool Initialiser,
               bool Etirer_, const QString& tag) {
    // The sheet is chosen first because the calls below do not name one.
    Guarded(tag, 1, [&] { t.SetSheet(NoFeuille); });
    Guarded(tag, 2, [&] { t.SetMaxCols(nbColonnes); });
    for (int c = 1; c <= avecEntete; ++c) {
        const char16_t* entete = colonnes[c - 1].Entete;
        // A column without a header text is passed over, so a text already there stays. The
        // history tables rely on it for column 5, which is named by their caller.
        if (!entete) continue;
        Guarded(tag, 4, [&] { t.SetText(c, 0, QString::fromUtf16(entete)); });
    }
    if (Initialiser) {
        // Taking the row count to zero drops the listed tasks, so they must be loaded again
        // afterwards. Without Initialiser the rows and the current column widths are kept, while
        // headers, cell types and hidden flags are written again.
        Guarded(tag, 5, [&] { t.SetMaxRows(0); });
        for (int c = 1; c <= avecEntete; ++c) {
            const double largeur = colonnes[c - 1].Largeur;
            // A width of 0 in the column table means "not set here", not a column of no width.
            if (largeur <= 0) continue;
            Guarded(tag, 5, [&] { t.SetColWidth(c, largeur); });
        }
    }
    // Row -1 stands for all rows, so each column chosen below is set as a whole, rows loaded later
    // included.
    Guarded(tag, 6, [&] { t.SetRow(-1); });
    for (int c = 1; c <= nbColonnes; ++c) {
        const ColonneTableur& col = colonnes[c - 1];
        Guarded(tag, 6, [&] {
            t.SetCol(c);
            t.SetCellType(col.CaseACocher ? SpreadConstants::CellTypeCheckBox
                                          : SpreadConstants::CellTypeEdit);
            // Left alone for kAucune, so that a check box keeps the grid's own placing.
            if (col.Align != kAucune) t.SetTypeHAlign(AlignementGrille(col.Align));
            t.SetColHidden(col.Cachee);
        });
    }
    // Comes last because it adds up the widths set above. When they were not reset, it works from
    // the widths the columns have now.
    if (Etirer_) Etirer(t, colonneEtiree, derniereEtirement, tag);
}

// Common layout of the two history tables, which differ only in the title of column 5. The file
// name, column 2, is the one that stretches, and all the columns count in the sum.
void InitTableDetail(FpSpread& t, const QString& enteteColonne5, qint16 NoFeuille, bool Initialiser,
                     bool Etirer_, const QString& tag) {
    Echantillons(t, kEchantillonsDetail, tag);
    InitTable(t, kColonnesDetail, kNbColonnesDetail, kNbColonnesDetail, 2, kNbColonnesDetail,
              NoFeuille, Initialiser, Etirer_, tag);
    // Row 0 is the header row. InitTable has chosen the sheet by now and has skipped this column,
    // whose entry has no text.
    Guarded(tag, 4, [&] { t.SetText(5, 0, enteteColonne5); });
}

// The style every table shares: one sheet, the orange back colour, read-only
// text cells, one row selected at a time, the alternating row colours.
void Styler(FpSpread& t, void (*miseEnPage)(qint16, bool, bool), bool Initialiser, bool Etirer_) {
    Guarded(kTagStyle, 1, [&] { t.SetSheetCount(1); });
    // Starts at 1 so that the loop still handles the first sheet if the count below is not
    // obtained.
    int nbFeuilles = 1;
    Guarded(kTagStyle, 3, [&] { nbFeuilles = t.SheetCount(); });
    // The text colour comes from the application's palette at this moment and is used for odd and
    // even rows alike; only the backgrounds alternate.
    const QColor texte = QGuiApplication::palette().color(QPalette::WindowText);
    for (int f = 1; f <= nbFeuilles; ++f) {
        Guarded(kTagStyle, 3, [&] { t.SetSheet(f); });
        Guarded(kTagStyle, 3, [&] {
            // Column -1 with row -1 selects the whole sheet, so the colour and cell type set next
            // apply to all its cells.
            t.SetCol(-1);
            t.SetRow(-1);
        });
        Guarded(kTagStyle, 4, [&] { t.SetBackColor(kCouleurFondTableur); });
        // Makes every cell a text cell, check boxes included. The layout call at the end of the
        // loop gives the check box columns their type back, so it must not move above this line.
        Guarded(kTagStyle, 4, [&] { t.SetCellType(SpreadConstants::CellTypeEdit); });
        Guarded(kTagStyle, 4, [&] { t.SetSelectionMode(SpreadConstants::SelModeSingleRow); });
        Guarded(kTagStyle, 4, [&] { t.SetMultiSelect(false); });
        Guarded(kTagStyle, 5, [&] { t.SetRow(0); });
        Guarded(kTagStyle, 5, [&] {
            t.SetOddEvenRowColor(kCouleurLignePaire, texte, kCouleurLigneImpaire, texte);
        });
        Guarded(kTagStyle, 5, [&] { t.SetBorderStyle(SpreadConstants::BorderStyleFixedSingle); });
        // Passes the two switches on unchanged: Initialiser empties the table and resets its
        // widths, Etirer_ shares out the spare width.
        Guarded(kTagStyle, 6, [&] { miseEnPage(qint16(f), Initialiser, Etirer_); });
    }
    // Leaves the first sheet current, since later calls on the table act on the sheet chosen last.
    Guarded(kTagStyle, 7, [&] { t.SetSheet(1); });
}

}  // namespace

// The unnamed argument is ignored: any value gives the same single table. The same goes for the
// three functions below.
FpSpread& fpSpreadDL(int) {
    return Les().dl;
}
FpSpread& fpSpreadUL(int) {
    return Les().ul;
}
FpSpread& fpSpreadDLDetail(int) {
    return Les().dlDetail;
}
FpSpread& fpSpreadULDetail(int) {
    return Les().ulDetail;
}

// Lays out all four tables and creates them if needed. With Initialiser true every one of them
// loses its rows, the history tables included.
void InitGeneralTableur(bool Initialiser, bool Etirer_) {
    Styler(fpSpreadDL(), InitGeneralTableurDL, Initialiser, Etirer_);
    Styler(fpSpreadDLDetail(), InitGeneralTableurDLDetail, Initialiser, Etirer_);
    Styler(fpSpreadUL(), InitGeneralTableurUL, Initialiser, Etirer_);
    Styler(fpSpreadULDetail(), InitGeneralTableurULDetail, Initialiser, Etirer_);
}

void InitGeneralTableurDL(qint16 NoFeuille, bool Initialiser, bool Etirer_) {
    const QString tag = QStringLiteral("Lib_Tableur:InitGeneralTableurDL");
    Echantillons(fpSpreadDL(), kEchantillonsDL, tag);
    Guarded(tag, 6, [] { fpSpreadDL().SetColDisplayPosition(kColonneProchainDL, kPlaceProchain); });
    // The label, column 3, takes the spare width, and every column up to the last is subtracted
    // from it, hidden ones too.
    InitTable(fpSpreadDL(), kColonnesDL, kNbColonnesDL, kNbColonnesDL, 3, kNbColonnesDL, NoFeuille,
              Initialiser, Etirer_, tag);
}

void InitGeneralTableurUL(qint16 NoFeuille, bool Initialiser, bool Etirer_) {
    const QString tag = QStringLiteral("Lib_Tableur:InitGeneralTableurUL");
    Echantillons(fpSpreadUL(), kEchantillonsUL, tag);
    Guarded(tag, 6, [] { fpSpreadUL().SetColDisplayPosition(kColonneProchainUL, kPlaceProchain); });
    // Only the first 36 columns get a header and a width, though all of them get a cell type and a
    // hidden flag. The stretching sum stops at kDerniereColonneVisibleUL, so the hidden columns
    // after it take nothing from the label's share.
    InitTable(fpSpreadUL(), kColonnesUL, kNbColonnesUL, 36, 3, kDerniereColonneVisibleUL, NoFeuille,
              Initialiser, Etirer_, tag);
}

void InitGeneralTableurDLDetail(qint16 NoFeuille, bool Initialiser, bool Etirer_) {
    InitTableDetail(fpSpreadDLDetail(), QStringLiteral("Date de l'import"), NoFeuille, Initialiser,
                    Etirer_, QStringLiteral("Lib_Tableur:InitGeneralTableurDLDetail"));
}

void InitGeneralTableurULDetail(qint16 NoFeuille, bool Initialiser, bool Etirer_) {
    InitTableDetail(fpSpreadULDetail(), QStringLiteral("Date de l'export"), NoFeuille, Initialiser,
                    Etirer_, QStringLiteral("Lib_Tableur:InitGeneralTableurULDetail"));
}

// Destroys the four tables at a chosen moment instead of at static destruction. References
// obtained earlier dangle from here on, and calling any accessor afterwards builds new, empty
// tables. Calling it twice, or before any table exists, does nothing.
void DetruireTableurs() {
    Instance().reset();
}

}  // namespace dz
