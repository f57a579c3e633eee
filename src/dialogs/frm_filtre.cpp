/*
 * Builds the two modal help windows on file-name codes from tables of text lines. FrmFiltre does
 * the work: its constructor turns the table into labels, indents them, and sizes and places the
 * window; FrmFiltreDL and FrmFiltreUL supply just names, tables and sizes. Modale() creates a
 * window, waits in exec() and deletes it. Button and Escape both go through close(), so
 * closeEvent() saves the position through Form_Unload().
 */
#include "dialogs/frm_filtre.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "core/errors.h"
#include "core/look.h"
#include "core/twips.h"
#include "core/window_helpers.h"

namespace dz {

namespace {

const QString kCaption = QStringLiteral("Explication sur les filtres de nom de fichier");
const QString kTitre =
    QStringLiteral("Caractères spéciaux dans le nom de fichier ou des extensions:");
// The line of element 12 in FrmFiltreDL is aligned under the "HH:" of this text. If that code is
// reworded here, its marker there must follow.
const QString kCodes = QStringLiteral(
    "YYYY: Année     MM: Mois (de 01 à 12)     DD: Jour (de 01 à 31)    HH: Heure (de 00 à 23)");
const QString kSemaine =
    QStringLiteral("WW: N° de semaine (de 01 à 53)     JJ: N° de jour dans la semaine (de 1 à 7)");
const QString kAnglais = QStringLiteral(
    "Il faut utiliser une codification standard à l'anglaise: YYYY pour l'année par exemple");
const QString kListe = QStringLiteral("Liste des codes utilisables:");
const QString kExemple =
    QStringLiteral("Exemple: <YYYY_MM_DD>.mp3 donnera le nom 2013_10_25.mp3 pour le 25/10/2013");

QFont Arial(qreal points) {
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(points);
    return f;
}

template <class Fenetre>
void Modale(QWidget* Proprietaire) {
    // On the heap: the owner may go (the program closing) while it is open.
    QPointer<Fenetre> f = new Fenetre(Proprietaire);
    // Runs its own event loop until the dialog is hidden, and in that time the owner may delete
    // the dialog.
    f->exec();
    // The pointer is null if the owner already destroyed the dialog, and deleting null does
    // nothing.
    delete f.data();
}

}  // namespace

FrmFiltre::FrmFiltre(QWidget* Proprietaire, const QString& Nom, const QString& Module,
                     const std::vector<LigneAide>& Lignes, int LargeurTwips, int HauteurTwips)
    : QDialog(Proprietaire), module_(Module + QLatin1Char(':')) {
    setObjectName(Nom);
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);

    // Table order is display order, not element order, so the largest number is sought first.
    // FrmFiltreDL goes up to 12 and gets 13 entries; a number missing from a table would leave a
    // null entry. Element numbers must not be negative.
    int plusGrand = 0;
    for (const LigneAide& l : Lignes) plusGrand = std::max(plusGrand, l.Element);
    Label.assign(size_t(plusGrand + 1), nullptr);
    // Final indent in pixels by element, kept so that a line aligned under another can start from
    // where that one really begins.
    std::map<int, int> retraits;
    auto* tout = new QVBoxLayout(this);
    tout->setSpacing(8);
    for (const LigneAide& l : Lignes) {
        auto* label = new QLabel(l.Texte);
        label->setObjectName(QStringLiteral("Label%1").arg(l.Element));
        // Several texts contain < and >, which automatic format detection could take for markup
        // and hide.
        label->setTextFormat(Qt::PlainText);
        QFont police = Arial(l.Element == 0 ? 9.75 : 8.25);
        if (l.Element == 0) {
            police.setBold(true);
            police.setUnderline(true);
        }
        label->setFont(police);
        Label[size_t(l.Element)] = label;
        // The fixed indent: 420 twips give 28 pixels, 900 give 60. It also serves as fallback when
        // the marker is not found.
        int retrait = l.Gauche / kTwipsParPixel;
        // The line referred to must come earlier in the table, since its label, font and indent
        // are needed here. For element 12 the indent is the 60 pixels of element 6 plus the width
        // of its text before "HH:"; without the marker it would be 4920 twips, 328 pixels.
        if (l.Sous >= 0 && Label[size_t(l.Sous)]) {
            const QLabel* dessus = Label[size_t(l.Sous)];
            const qsizetype at = dessus->text().indexOf(l.Repere);
            if (at >= 0)
                retrait = retraits[l.Sous] +
                          dessus->fontMetrics().horizontalAdvance(dessus->text().left(at));
        }
        retraits[l.Element] = retrait;
        auto* ligne = new QHBoxLayout;
        ligne->addSpacing(retrait);
        ligne->addWidget(label);
        ligne->addStretch();
        tout->addLayout(ligne);
        // The heading stands apart from the lines it introduces.
        if (l.Element == 0) tout->addSpacing(8);
    }
    tout->addStretch();
    CommandFermer = new QPushButton(QStringLiteral("Fermer"));
    CommandFermer->setObjectName(QStringLiteral("CommandFermer"));
    CommandFermer->setMinimumSize(915 / kTwipsParPixel, 375 / kTwipsParPixel);
    auto* bas = new QHBoxLayout;
    bas->addStretch();
    bas->addWidget(CommandFermer);
    tout->addLayout(bas);
    connect(CommandFermer, &QPushButton::clicked, this, [this] { CommandFermer_Click(); });

    const QString load = module_ + QStringLiteral("Form_Load");
    Guarded(load, 1, [this] { LookFenetre(this); });
    Guarded(load, 2, [&] {
        // Widened before sizeHint() is read, so that the window's size takes the button into
        // account.
        CommandFermer->setMinimumWidth(
            std::max(CommandFermer->minimumWidth(), LargeurTextePixels(CommandFermer)));
        setFixedSize(QSize(LargeurTwips / kTwipsParPixel, HauteurTwips / kTwipsParPixel)
                         .expandedTo(sizeHint()));
    });
    // Comes after the size is fixed, so the window is placed with its final dimensions.
    Guarded(load, 3, [this] { PositionFeuille(this, QString()); });
}

void FrmFiltre::CommandFermer_Click() {
    Guarded(module_ + QStringLiteral("CommandFermer_Click"), 1, [this] { close(); });
}

void FrmFiltre::reject() {
    // Escape ends it as its close button does.
    close();
}

// Accepting the event lets close() hide the dialog, which ends exec(). QDialog::closeEvent() is
// left out because it would call reject(), and that calls close() again.
void FrmFiltre::closeEvent(QCloseEvent* event) {
    Form_Unload();
    event->accept();
}

// The flag makes the save happen once, even if a dialog receives more than one close event.
void FrmFiltre::Form_Unload() {
    if (dechargee_) return;
    dechargee_ = true;
    Guarded(module_ + QStringLiteral("Form_Unload"), 1,
            [this] { PositionFeuilleSauvegarde(this, QString()); });
}

// Failures are reported under "FrmFiltre" although the window is named FrmFiltreDL. The first
// number of an entry is its index in Label; the place in the list sets the place on screen. The
// design size is 498 by 356 pixels.
FrmFiltreDL::FrmFiltreDL(QWidget* Proprietaire)
    : FrmFiltre(
          Proprietaire, QStringLiteral("FrmFiltreDL"), QStringLiteral("FrmFiltre"),
          {
              {0, 60, kTitre},
              {1, 420, QStringLiteral("*: Aucun ou plusieurs caractères")},
              {2, 420, QStringLiteral("?: Tout caractère unique")},
              {4, 420,
               QStringLiteral("[Liste]: Tout caractère unique compris dans la chaine Liste")},
              {5, 420,
               QStringLiteral("[!Liste]: Tout caractère unique non compris dans la chaine Liste")},
              {10, 420,
               QStringLiteral("Si vous souhaitez millésimer le nom du fichier il faut mettre le "
                              "nom entre < et >")},
              {9, 900, kAnglais},
              {7, 900, kListe},
              {6, 900, kCodes},
              {12, 4920, QStringLiteral("HHx: Heure suivante x (de 1 à 12)"), 6,
               QStringLiteral("HH:")},
              {3, 900,
               QStringLiteral("DDDD: Jour (de lundi à dimanche)    DDD: Jour (de lun à dim)")},
              {11, 900, kSemaine},
              {8, 900, kExemple},
          },
          7470, 5340) {}

// No entry refers to another line, so the indents are all fixed ones. The design size is 491 by
// 212 pixels.
FrmFiltreUL::FrmFiltreUL(QWidget* Proprietaire)
    : FrmFiltre(Proprietaire, QStringLiteral("FrmFiltreUL"), QStringLiteral("FrmFiltreUL"),
                {
                    {0, 60, kTitre},
                    {1, 420,
                     QStringLiteral("Si vous souhaitez millésimer le nom du fichier il faut mettre "
                                    "le nom entre < et>")},
                    {2, 420, kAnglais},
                    {4, 420, kListe},
                    {5, 420, kCodes},
                    {6, 420, kSemaine},
                    {3, 420, kExemple},
                },
                7365, 3180) {}

void AfficherFrmFiltreDL(QWidget* Proprietaire) {
    Modale<FrmFiltreDL>(Proprietaire);
}

void AfficherFrmFiltreUL(QWidget* Proprietaire) {
    Modale<FrmFiltreUL>(Proprietaire);
}

}  // namespace dz
