// The layout of the main window: the tab strip follows the window, the
// controls of the current tab follow the strip. All values are twips, every
// stored value rounded to the nearest (halves to even) and kept from going
// negative where a size could.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeView>
#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "core/options_state.h"
#include "core/twips.h"
#include "core/look.h"
#include "core/window_helpers.h"
#include "shell/frm_main.h"
#include "tasks/tableur.h"

namespace dz {

namespace {

// Tag that goes with the step number to Guarded for each step below; loops reuse one number for
// all their turns, so the number names the kind of step and not the item.
const QString kTagResize = QStringLiteral("Lib_Resize:ResizeCurrentOngletMain");

qint32 Arrondi(double v) {
    return qint32(std::nearbyint(v));
}

// Used on sizes computed by subtraction, which would drop below zero in a small window.
qint32 Positif(qint32 v) {
    return std::max<qint32>(v, 0);
}

// Each step on its own: a failing one is reported and the next goes on.
template <class F>
void Pas(qint32 ligne, F&& f) {
    Guarded(kTagResize, ligne, std::forward<F>(f));
}

// Task table over its history on the left, button bar over property editor in a column on the
// right. Later steps read back what earlier ones set, so the order matters. With H = 9000 the
// table gets 6000 from 360, the history starts at 6360 with 3000, and both columns end at 9360.
void OngletTaches(FpSpread& taches, FpSpread& historique, QWidget* barre, QWidget* editeur,
                  void (*tableur)(qint16, bool, bool), void (*tableurDetail)(qint16, bool, bool),
                  qint32 W, qint32 H) {
    constexpr qint32 T = 360;
    constexpr qint32 L = 0;
    constexpr qint32 E = 7000;
    Pas(10, [&] { taches.SetTop(T); });
    Pas(11, [&] { taches.SetLeft(L); });
    Pas(12, [&] { taches.SetWidth(W); });
    // Two thirds here and one third in step 17: rounded apart, the two still add up to H (100
    // gives 67 and 33).
    Pas(13, [&] { taches.SetHeight(Arrondi(2.0 * H / 3.0)); });
    Pas(14, [&] { historique.SetTop(taches.Height() + T); });
    Pas(15, [&] { historique.SetLeft(L); });
    Pas(16, [&] { historique.SetWidth(W); });
    Pas(17, [&] { historique.SetHeight(Arrondi(H / 3.0)); });
    Pas(18, [&] { SetTopTwips(barre, T); });
    Pas(19, [&] { SetLeftTwips(barre, taches.Width() + taches.Left()); });
    Pas(20, [&] { SetWidthTwips(barre, E); });
    Pas(21, [&] { barre->setEnabled(true); });
    Pas(22, [&] { SetTopTwips(editeur, HeightTwips(barre) + T); });
    Pas(23, [&] { SetLeftTwips(editeur, taches.Width() + taches.Left()); });
    Pas(24, [&] { SetWidthTwips(editeur, E); });
    // The editor takes what the bar leaves of H, so its bottom meets that of the history.
    Pas(25, [&] { SetHeightTwips(editeur, Positif(H - HeightTwips(barre))); });
    // Sheets are numbered from 1. Both loops run over the task table's count, after the sizes are
    // set, and each sheet is its own step so that one failing does not stop the others.
    const int feuilles = taches.SheetCount();
    for (int s = 1; s <= feuilles; ++s) Pas(26, [&] { tableur(qint16(s), false, true); });
    for (int s = 1; s <= feuilles; ++s) Pas(27, [&] { tableurDetail(qint16(s), false, true); });
}

// The file list and status of the current FTP page fill the page strip; the
// list takes the page's width, the progress bar ends the status line.
void PageFtp(SftTabs* pages, const std::array<QTreeView*, 5>& fichiers,
             const std::array<QLabel*, 5>& statuts,
             const std::array<Frm_Main::PanneauVue, 5>& panneaux) {
    // The index is -1 when no page is current; the arrays hold five entries, so anything outside 0
    // to 4 is left alone.
    const int p = pages->currentIndex();
    if (p < 0 || p > 4) return;
    QTreeView* liste = fichiers[size_t(p)];
    QLabel* statut = statuts[size_t(p)];
    QWidget* progression = panneaux[size_t(p)].Progression;
    Pas(60, [&] {
        // The 180 is the gap of 60 above the status line plus 120 below it. With pages 6000 high,
        // the list at 420 and a status of 300, the list gets 5100 and the status runs from 5580 to
        // 5880.
        SetHeightTwips(liste, Positif(HeightTwips(pages) - TopTwips(liste) - HeightTwips(statut) - 180));
    });
    Pas(61, [&] { SetTopTwips(statut, HeightTwips(liste) + TopTwips(liste) + 60); });
    // Without a progress bar the list and the status keep the widths they have.
    if (!progression) return;
    Pas(62, [&] {
        // The list's width comes first because its right edge places the bar, and the bar's left
        // edge then bounds the status. Pages 8000 wide, a list and status at 60 and a bar of 2000
        // give a list of 7880, a bar at 5940 and a status of 5760.
        SetWidthTwips(liste, Positif(WidthTwips(pages) - LeftTwips(liste) - 60));
        const qint32 droite = LeftTwips(liste) + WidthTwips(liste);
        PlacerTwips(progression, Positif(droite - WidthTwips(progression)), TopTwips(statut),
                    WidthTwips(progression), HeightTwips(statut));
        SetWidthTwips(statut, Positif(LeftTwips(progression) - LeftTwips(statut) - 120));
    });
}

// Places the check box and three lists in a column 120 to the right of the page strip, whose size
// must already be set.
void File(SftTabs* pages, QCheckBox* stoppe, const std::array<QListView*, 3>& listes, qint32 QH) {
    const qint32 x = WidthTwips(pages) + LeftTwips(pages) + 120;
    Pas(50, [&] { SetLeftTwips(stoppe, x); });
    for (int i = 0; i < 3; ++i) {
        QListView* l = listes[size_t(i)];
        Pas(51, [&] {
            SetLeftTwips(l, x);
            // The first list hangs from the strip's top, each other one 60 below the list before
            // it, so the loop must go upwards through the array.
            const qint32 haut = i == 0 ? TopTwips(pages) + 360
                                       : TopTwips(listes[size_t(i - 1)]) +
                                             HeightTwips(listes[size_t(i - 1)]) + 60;
            SetTopTwips(l, haut);
            SetHeightTwips(l, QH);
        });
    }
}

}  // namespace

// Lays out the current tab only, so a tab hidden during a resize keeps its old layout until it is
// switched to. Does nothing before the options are loaded and the main window exists. A tag that
// matches no branch moves nothing.
void ResizeCurrentOngletMain() {
    if (!OptionsChargees || !MainWindowExiste()) return;
    Frm_Main& f = MainWindow();
    SftTabs* strip = f.SftTabsMain;
    Pas(1, [&] {
        if (strip->currentIndex() < 0) strip->setCurrentIndex(0);
    });
    qint32 Wm = 0;
    qint32 Hm = 0;
    QString tag;
    Pas(2, [&] {
        Wm = WidthTwips(strip);
        Hm = HeightTwips(strip);
        // Read last: if a measure fails before it, the tag stays empty and no branch runs on zero
        // sizes.
        tag = strip->tabTag(strip->currentIndex());
    });
    // The 7000 is the right column's width, E in OngletTaches; change both together. A strip of
    // 20000 gives 12880, and the column ends at 19880.
    const qint32 W = Positif(Wm - 120 - 7000);
    const qint32 H = Positif(Hm - 450);

    if (tag == QLatin1String("Download")) {
        OngletTaches(fpSpreadDL(), fpSpreadDLDetail(), f.PictureButtonsDLCSSD, f.PropertyGridDL,
                     InitGeneralTableurDL, InitGeneralTableurDLDetail, W, H);
    } else if (tag == QLatin1String("Upload")) {
        OngletTaches(fpSpreadUL(), fpSpreadULDetail(), f.PictureButtonsULCSSD, f.PropertyGridUL,
                     InitGeneralTableurUL, InitGeneralTableurULDetail, W, H);
    } else if (tag == QLatin1String("SX")) {
        const int N = int(f.MyFrameSX.size());
        // Divided as a double, then rounded. With five frames and a strip of 15210 each is 3000
        // wide; they start at 60, 3090, 6120, 9150 and 12180, and the last ends 30 before the
        // edge.
        const qint32 PW = Positif(Arrondi(double(Wm - 210) / N));
        const qint32 PH = Positif(Hm - 660 - 240);
        const qint32 LW = Positif(PW - 120);
        const qint32 LH = Positif(PH - 420);
        qint32 x = 60;
        for (int i = 0; i < N; ++i) {
            QGroupBox* cadre = f.MyFrameSX[size_t(i)];
            Pas(30, [&] { PlacerTwips(cadre, x, 420, PW, PH); });
            Pas(31, [&] {
                SetHeightTwips(f.ListeSX[size_t(i)], LH);
                SetWidthTwips(f.ListeSX[size_t(i)], LW);
            });
            // Advances by the width the frame really has, so a frame whose placing failed does not
            // overlap the next through an assumed PW.
            x = WidthTwips(cadre) + x + 30;
        }
        QGroupBox* premier = f.MyFrameSX[0];
        QGroupBox* dernier = f.MyFrameSX[size_t(N - 1)];
        Pas(32, [&] {
            SetTopTwips(f.CommandDLSXArchiver, HeightTwips(premier) + TopTwips(premier) + 60);
            SetLeftTwips(f.CommandDLSXArchiver, 60);
        });
        Pas(33, [&] {
            SetTopTwips(f.CommandDLSX[0], TopTwips(f.CommandDLSXArchiver));
            // The first button ends flush with the last frame; the loop below chains the others
            // leftwards from it, each reading the one before.
            SetLeftTwips(f.CommandDLSX[0],
                         WidthTwips(dernier) + LeftTwips(dernier) - WidthTwips(f.CommandDLSX[0]));
        });
        for (size_t k = 1; k < 4; ++k)
            Pas(34, [&] {
                SetTopTwips(f.CommandDLSX[k], TopTwips(f.CommandDLSX[k - 1]));
                SetLeftTwips(f.CommandDLSX[k], LeftTwips(f.CommandDLSX[k - 1]) -
                                                   WidthTwips(f.CommandDLSX[k]) - 60);
            });
        Pas(35, [&] {
            SetTopTwips(f.TexteDossierSX, HeightTwips(premier) + TopTwips(premier) + 75);
            SetLeftTwips(f.TexteDossierSX, 1260);
            // Fills the room up to the leftmost button, so it has to come after the button loop.
            SetWidthTwips(f.TexteDossierSX,
                          Positif(LeftTwips(f.CommandDLSX[3]) - LeftTwips(f.TexteDossierSX) - 60));
        });
        Pas(36, [&] {
            // Index 4 is fixed, so this branch needs at least five frames whatever N is. The combo
            // sits over that frame's top right corner, 15 inside its edge.
            QGroupBox* cinquieme = f.MyFrameSX[4];
            SetTopTwips(f.ComboDLSX, TopTwips(cinquieme) + 30);
            SetLeftTwips(f.ComboDLSX, WidthTwips(cinquieme) + LeftTwips(cinquieme) -
                                          WidthTwips(f.ComboDLSX) - 15);
        });
    } else if (tag == QLatin1String("Activite")) {
        const qint32 AW = Positif(Wm - 120);
        // The 660 is 420 above the first frame, 60 between the two and 180 below. A height of 9660
        // gives 4500 each: 420 to 4920, then 4980 to 9480.
        const qint32 AH = Positif(Arrondi((Hm - 660) / 2.0));
        Pas(40, [&] {
            SetWidthTwips(f.MyFrameDL, AW);
            SetWidthTwips(f.MyFrameUL, AW);
        });
        Pas(41, [&] {
            SetTopTwips(f.MyFrameDL, 420);
            SetHeightTwips(f.MyFrameDL, AH);
            SetTopTwips(f.MyFrameUL, HeightTwips(f.MyFrameDL) + TopTwips(f.MyFrameDL) + 60);
            SetHeightTwips(f.MyFrameUL, AH);
        });
        // Both halves take their sizes from the download side; the width left out is that of the
        // list column and its margins. Read only after the frames are sized.
        const qint32 SW = Positif(WidthTwips(f.MyFrameDL) - WidthTwips(f.ListeDL[0]) - 240);
        const qint32 SH = Positif(HeightTwips(f.MyFrameDL) - 480);
        Pas(42, [&] {
            for (SftTabs* s : {f.SftTabsDL, f.SftTabsUL}) {
                SetHeightTwips(s, SH);
                SetWidthTwips(s, SW);
            }
        });
        // A third of the strip's height less 480, which makes room for the 360 above the first
        // list and the gaps. A strip of 6000 gives lists of 1520.
        const qint32 QH = Positif(Arrondi(HeightTwips(f.SftTabsDL) / 3.0 - 480));
        File(f.SftTabsDL, f.CheckDLStoppe, f.ListeDL, QH);
        File(f.SftTabsUL, f.CheckULStoppe, f.ListeUL, QH);
        // The upload pages are laid out like the download pages, all five.
        PageFtp(f.SftTabsDL, f.ListeDLFTPFiles, f.LabelDLStatus, f.PanneauxDL);
        PageFtp(f.SftTabsUL, f.ListeULFTPFiles, f.LabelULStatus, f.PanneauxUL);
    } else if (tag == QLatin1String("Incidents")) {
        QListWidget* liste = f.ListeIncidents.at(0);
        QPushButton* purge = f.CommandIncidentsPurge[0];
        Pas(70, [&] { SetWidthTwips(liste, Positif(Wm - 195)); });
        Pas(71, [&] { SetHeightTwips(liste, Positif(Hm - 960 - 120)); });
        Pas(72, [&] {
            // Placed from the list's new height, so it follows step 71.
            SetTopTwips(purge, HeightTwips(liste) + TopTwips(liste) + 80);
            SetLeftTwips(purge, Wm - WidthTwips(purge) - 210);
        });
    }
}

void Frm_Main::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void Frm_Main::Form_Resize() {
    const QString tag = QStringLiteral("Frm_Main:Form_Resize");
    // A minimised window has no useful size to lay out; the controls keep their last places.
    if (isMinimized()) return;
    // The window's outer size, as its margins were measured.
    const qint32 largeur = frameGeometry().width() * kTwipsParPixel;
    const qint32 hauteur = frameGeometry().height() * kTwipsParPixel;
    Guarded(tag, 1, [&] {
        // Height kept free below the strip, which depends on the SansSkin setting.
        const qint32 marge = SansSkin == 1 ? 810 : 780;
        SetHeightTwips(SftTabsMain, Positif(hauteur - marge - TopTwips(SftTabsMain)));
    });
    Guarded(tag, 2, [&] {
        SetTopTwips(SftButtonSynchro, 0);
        SetLeftTwips(SftButtonSynchro,
                     largeur - WidthTwips(SftButtonSynchro) - (isMaximized() ? 150 : 120));
    });
    Guarded(tag, 3, [&] {
        SetWidthTwips(SftTabsMain, Positif(largeur - 150 - LeftTwips(SftTabsMain)));
    });
    // Last, because the tab's layout starts from the strip's height and width set in steps 1 and
    // 3.
    Guarded(tag, 4, [] { ResizeCurrentOngletMain(); });
}

// The tab now shown may have missed resizes while hidden, so it is laid out first. Showing the
// incidents then ends the title's flashing.
void Frm_Main::SftTabsMain_Switched() {
    const QString tag = QStringLiteral("Frm_Main:SftTabsMain_Switched");
    Guarded(tag, 1, [] { ResizeCurrentOngletMain(); });
    Guarded(tag, 2, [&] {
        // Compares the visible title, not the tag used for the layout: changing that text would
        // leave the flashing on. The return leaves only this guarded step.
        if (SftTabsMain->tabText(SftTabsMain->currentIndex()) != QLatin1String("Incidents")) return;
        TimerFlash.stop();
        setWindowTitle(CaptionNormale());
    });
}

// PageFtp lays out only the page in front, so a page newly shown needs its own pass.
void Frm_Main::SftTabsDL_Switched() {
    Guarded(QStringLiteral("Frm_Main:SftTabsDL_Switched"), 1, [] { ResizeCurrentOngletMain(); });
}

// Same need for the upload pages; the pass covers the whole current main tab, not just this strip.
void Frm_Main::SftTabsUL_Switched() {
    Guarded(QStringLiteral("Frm_Main:SftTabsUL_Switched"), 1, [] { ResizeCurrentOngletMain(); });
}

}  // namespace dz
