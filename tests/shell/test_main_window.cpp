// The main window as the operator meets it: the tab layout, the window's
// sizing, the look, the incidents signal, the sleep in the notification area
// and the menus.
#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QTreeView>
#include <functional>

#include "core/incidents.h"
#include "core/look.h"
#include "core/options_state.h"
#include "core/twips.h"
#include "core/unattended.h"
#include "database/base_open.h"
#include "dialogs/frm_about.h"
#include "dialogs/lib_utilisateurs.h"
#include "dialogs/msgbox.h"
#include "ftp/ftp_panels.h"
#include "options/frm_setup.h"
#include "platform/winapi/registry.h"
#include "platform/winapi/systray.h"
#include "shell_fixture.h"
#include "system/ini.h"
#include "tasks/tableur.h"
#include "views/frm_semainier.h"
#include "views/frm_systray.h"
#include <QScopeGuard>

namespace dz::test {
namespace {

// Joins the lines with newlines, because a failed comparison or a << message prints one
// std::string more readably than a QStringList.
std::string S(const QStringList& l) {
    return l.join(QLatin1Char('\n')).toStdString();
}

// Runs the event loop until the condition holds (a pane shows a burst of
// events once its interval has passed); false if it never does.
bool Attendre(const std::function<bool()>& condition) {
    // Polls rather than sleeping, since the widgets under test only change while events are being
    // processed.
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        // The limit is looked at only after the condition has failed, so a condition that already
        // holds returns true at once without running any event. The ten seconds are only a ceiling
        // for slow machines.
        if (t.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Reads the text from the view's own model, so it gives what the operator sees, which may lag
// behind the lists the tasks write to. A cell without data reads as an empty string.
QString Texte(const QTreeView* liste, int ligne, int colonne) {
    return liste->model()->index(ligne, colonne).data().toString();
}

// Holds the main window and stands in for the operator at message boxes: each box's text is kept
// in boites_ and answered with reponse_, so no test blocks on a real dialog.
class MainWindowTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        f_ = &MainWindow();
        // The answer is read when the box opens, not when the hook is installed, so a test can
        // change reponse_ between two clicks.
        SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            return reponse_;
        });
    }
    // The strip at a given size, laid out on the tab with that tag.
    void Disposer(const QString& tag, qint32 Wm, qint32 Hm) {
        // The layout does nothing while this flag is false, as the test of the task tabs shows, so
        // it has to be set before the strip is laid out.
        OptionsChargees = true;
        PlacerTwips(f_->SftTabsMain, 60, 0, Wm, Hm);
        for (int i = 0; i < f_->SftTabsMain->count(); ++i)
            if (f_->SftTabsMain->tabTag(i) == tag) f_->SftTabsMain->setCurrentIndex(i);
        // Called outright because choosing the tab that is already current signals no change, and
        // the new size would then go unnoticed.
        ResizeCurrentOngletMain();
    }
    // A position and size in twips, compared field by field, so a test can record a place and
    // check later that nothing moved.
    struct Place {
        qint32 l, t, w, h;
        bool operator==(const Place&) const = default;
    };
    static Place De(const QWidget* c) {
        return {LeftTwips(c), TopTwips(c), WidthTwips(c), HeightTwips(c)};
    }
    // The tables report their place through their own accessors; this overload lets EXPECT_PLACE
    // take them and ordinary widgets alike.
    static Place De(FpSpread& g) { return {g.Left(), g.Top(), g.Width(), g.Height()}; }

    // Set from the reference that MainWindow() returns; the fixture does not own the window and
    // must not delete it.
    Frm_Main* f_ = nullptr;
    QStringList boites_;
    // Yes by default; a test that wants a refusal sets vbNo before the click and puts vbYes back
    // afterwards.
    qint32 reponse_ = vbYes;
};

// A macro rather than a function, so a failure is reported at the test's own line and names the
// widget as written there. The four sides are checked separately, so one run shows all that are
// wrong.
#define EXPECT_PLACE(c, L, T, W, H)                          \
    do {                                                     \
        const auto p = De(c);                                \
        EXPECT_EQ(p.l, L) << #c;                             \
        EXPECT_EQ(p.t, T) << #c;                             \
        EXPECT_EQ(p.w, W) << #c;                             \
        EXPECT_EQ(p.h, H) << #c;                             \
    } while (false)

TEST_F(MainWindowTest, FiveTabsInOrderWithTheirTags) {
    QStringList onglets, tags;
    for (int i = 0; i < f_->SftTabsMain->count(); ++i) {
        onglets << f_->SftTabsMain->tabText(i);
        tags << f_->SftTabsMain->tabTag(i);
    }
    EXPECT_EQ(onglets, (QStringList{"Download", "Upload", "Vididav", "Activité", "Incidents"}));
    // The tags differ from the captions: the "Vididav" tab is tagged "SX" and "Activité" loses its
    // accent. Disposer finds tabs by tag, so a changed tag would leave it on the wrong tab.
    EXPECT_EQ(tags, (QStringList{"Download", "Upload", "SX", "Activite", "Incidents"}));
    EXPECT_EQ(f_->SftTabsDL->count(), 5);
    EXPECT_EQ(f_->SftTabsUL->tabText(4), QStringLiteral("05"));
    EXPECT_EQ(f_->ListeULFTPFiles[3]->parentWidget(), f_->SftTabsUL->page(3));
    EXPECT_EQ(f_->CommandIncidentsPurge[0]->text(), QStringLiteral("Purger"));
}

TEST_F(MainWindowTest, TheTaskTabsFollowTheStripAndNothingMovesBeforeTheOptions) {
    // The flag is forced to false, since an earlier step may have set it. The strip gets its new
    // size, yet the resize below must leave the table where it was and the button bar disabled.
    OptionsChargees = false;
    PlacerTwips(f_->SftTabsMain, 60, 0, 15000, 9135);
    const Place avant = De(fpSpreadDL());
    ResizeCurrentOngletMain();
    EXPECT_TRUE(De(fpSpreadDL()) == avant);
    EXPECT_FALSE(f_->PictureButtonsDLCSSD->isEnabled());

    const double largeurAvant = fpSpreadDL().ColWidth(3);
    Disposer(QStringLiteral("Download"), 15000, 9135);
    // W = 15000 - 7120, H = 9135 - 450; two thirds and one third of H.
    EXPECT_PLACE(fpSpreadDL(), 0, 360, 7880, 5790);
    EXPECT_PLACE(fpSpreadDLDetail(), 0, 6150, 7880, 2895);
    // The right-hand column starts where the table ends, at 7880, and keeps a fixed width of 7000.
    // Below the 495 high bar, the property grid starts at 360 + 495 = 855 and ends at 855 + 8190 =
    // 9045, level with the detail table (6150 + 2895).
    EXPECT_PLACE(f_->PictureButtonsDLCSSD, 7880, 360, 7000, 495);
    EXPECT_PLACE(f_->PropertyGridDL, 7880, 855, 7000, 8190);
    EXPECT_TRUE(f_->PictureButtonsDLCSSD->isEnabled());
    EXPECT_NE(fpSpreadDL().ColWidth(3), largeurAvant) << "the label column takes the width";

    // A strip too small for its margins: nothing negative.
    Disposer(QStringLiteral("Upload"), 7000, 400);
    // Here 7000 - 7120 = -120 and 400 - 450 = -50, both held at 0. The button bar keeps its fixed
    // 7000 by 495, and only the sizes derived from the strip collapse.
    EXPECT_PLACE(fpSpreadUL(), 0, 360, 0, 0);
    EXPECT_PLACE(f_->PictureButtonsULCSSD, 0, 360, 7000, 495);
    EXPECT_PLACE(f_->PropertyGridUL, 0, 855, 7000, 0);
}

TEST_F(MainWindowTest, TheModulesActivityAndIncidentsTabsFollowTheStrip) {
    Disposer(QStringLiteral("SX"), 15000, 9135);
    // PW = (15000 - 210) / 5, PH = 9135 - 900.
    for (int i = 0; i < 5; ++i) {
        // PW is 2958 and the step is 2958 + 30 = 2988, so the last frame starts at 60 + 4 * 2988 =
        // 12012 and ends at 14970, 30 short of the strip's edge. The list inside leaves 60 on each
        // side (2958 - 120) and 420 at the top (8235 - 420).
        EXPECT_PLACE(f_->MyFrameSX[size_t(i)], 60 + i * 2988, 420, 2958, 8235);
        EXPECT_PLACE(f_->ListeSX[size_t(i)], 60, 420, 2838, 7815);
    }
    // The row of buttons sits 60 below the frames: 420 + 8235 + 60 = 8715. The width is read back
    // from the button because it depends on the font.
    EXPECT_PLACE(f_->CommandDLSXArchiver, 60, 8715, WidthTwips(f_->CommandDLSXArchiver), 375);
    // The buttons line up from the right, each as wide as its text needs
    // (never narrower than the design's 1095 / 495).
    EXPECT_EQ(LeftTwips(f_->CommandDLSX[0]), 13875 + 1095 - WidthTwips(f_->CommandDLSX[0]));
    for (size_t k = 1; k < 4; ++k)
        EXPECT_EQ(LeftTwips(f_->CommandDLSX[k]),
                  LeftTwips(f_->CommandDLSX[k - 1]) - WidthTwips(f_->CommandDLSX[k]) - 60);
    EXPECT_GE(WidthTwips(f_->CommandDLSX[1]), 1095);
    EXPECT_GE(WidthTwips(f_->CommandDLSX[3]), 495);
    EXPECT_EQ(TopTwips(f_->CommandDLSX[3]), 8715);
    // The folder field takes what is left between its fixed start at 1260 and the leftmost button,
    // less a gap of 60, so wider button captions make it narrower.
    EXPECT_PLACE(f_->TexteDossierSX, 1260, 8730, LeftTwips(f_->CommandDLSX[3]) - 1260 - 60, 315);
    EXPECT_EQ(LeftTwips(f_->ComboDLSX), 13980);
    EXPECT_EQ(TopTwips(f_->ComboDLSX), 450);

    // The pages are picked before the layout, because only the page shown in each strip is laid
    // out. Download page 0 is then off screen, and its place is recorded to prove that it stays
    // put.
    f_->SftTabsDL->setCurrentIndex(3);
    f_->SftTabsUL->setCurrentIndex(2);
    const Place page0 = De(f_->ListeDLFTPFiles[0]);
    Disposer(QStringLiteral("Activite"), 15000, 9135);
    // (9135 - 660) / 2 = 4237.5, stored even.
    EXPECT_PLACE(f_->MyFrameDL, 60, 420, 14880, 4238);
    EXPECT_PLACE(f_->MyFrameUL, 60, 4718, 14880, 4238);
    EXPECT_PLACE(f_->SftTabsDL, 60, 420, 13365, 3758);
    // QH = 3758 / 3 - 480, rounded.
    EXPECT_PLACE(f_->ListeDL[0], 13545, 780, 1275, 773);
    EXPECT_PLACE(f_->ListeDL[1], 13545, 1613, 1275, 773);
    EXPECT_PLACE(f_->ListeUL[2], 13545, 2446, 1275, 773);
    EXPECT_EQ(LeftTwips(f_->CheckULStoppe), 13545);
    // Each launch list says which it is, not only in its tooltip (where the
    // caption shows: WindowLayoutTest).
    for (const auto* listes : {&f_->ListeDL, &f_->ListeUL})
        for (int i = 0; i < 3; ++i) {
            auto* titre = (*listes)[size_t(i)]->findChild<QLabel*>(QStringLiteral("Titre"));
            ASSERT_NE(titre, nullptr);
            EXPECT_EQ(titre->text(), (QStringList{QStringLiteral("File haute"), QStringLiteral("File basse"),
                                                  QStringLiteral("En cours")}[i]));
        }
    // The list fills the strip down to its status line: 3758 - top - status - 180.
    const qint32 liste = 3758 - TopTwips(f_->ListeDLFTPFiles[3]) - HeightTwips(f_->LabelDLStatus[3]) - 180;
    // Makes sure the expected height is a real one; the equalities below would prove little if the
    // list had collapsed to nothing.
    EXPECT_GT(liste, 1500);
    EXPECT_EQ(HeightTwips(f_->ListeDLFTPFiles[3]), liste);
    // The status line sits 60 under the list and so ends 120 above the strip's bottom, since 180
    // was set aside in the sum above.
    EXPECT_EQ(TopTwips(f_->LabelDLStatus[3]), TopTwips(f_->ListeDLFTPFiles[3]) + liste + 60);
    EXPECT_TRUE(De(f_->ListeDLFTPFiles[0]) == page0) << "pages not shown keep their places";
    EXPECT_EQ(HeightTwips(f_->ListeULFTPFiles[2]), liste) << "upload pages as download pages";
    // Switching a page strip lays its new page out.
    f_->SftTabsUL->setCurrentIndex(4);
    // No call to ResizeCurrentOngletMain here: the change of page alone has to bring the height up
    // to date.
    EXPECT_EQ(HeightTwips(f_->ListeULFTPFiles[4]), liste);

    Disposer(QStringLiteral("Incidents"), 15000, 9135);
    // The list ends at 405 + 8055 = 8460 and the purge button starts 80 lower. The button's right
    // edge is held at 15000 - 210 = 14790, whatever width its text needs.
    EXPECT_PLACE(f_->ListeIncidents[0], 60, 405, 14805, 8055);
    EXPECT_PLACE(f_->CommandIncidentsPurge[0], 15000 - WidthTwips(f_->CommandIncidentsPurge[0]) - 210,
                 8540, WidthTwips(f_->CommandIncidentsPurge[0]), 375);
}

TEST_F(MainWindowTest, TheWindowSizesItsStripAndTheSynchronisationButton) {
    OptionsChargees = true;
    f_->resize(800, 600);
    f_->show();
    QApplication::processEvents();
    // Sizes are in twips, 15 to the pixel. They come from the window's real frame and not from the
    // 800 by 600 asked for, because the platform adds its borders and may adjust the size.
    const qint32 W = f_->frameGeometry().width() * 15;
    const qint32 H = f_->frameGeometry().height() * 15;
    // Setting the variable moves nothing by itself, so Form_Resize is called by hand after each
    // change. The height set aside is 780 with SansSkin at 0 and 810 with it at 1.
    SansSkin = 0;
    f_->Form_Resize();
    EXPECT_EQ(HeightTwips(f_->SftTabsMain), H - 780 - TopTwips(f_->SftTabsMain));
    EXPECT_EQ(WidthTwips(f_->SftTabsMain), W - 150 - 60);
    // 840 at design, wider when its text needs it.
    const qint32 synchro = WidthTwips(f_->SftButtonSynchro);
    EXPECT_GE(synchro, 840);
    EXPECT_EQ(LeftTwips(f_->SftButtonSynchro), W - synchro - 120);
    EXPECT_EQ(TopTwips(f_->SftButtonSynchro), 0);
    SansSkin = 1;
    f_->Form_Resize();
    EXPECT_EQ(HeightTwips(f_->SftTabsMain), H - 810 - TopTwips(f_->SftTabsMain));
    // Smaller than its margins: the strip shrinks to nothing, never below.
    f_->setMinimumSize(1, 1);
    // The minimum size had to be lowered first, or Qt would hold the window at its old minimum and
    // the margins would never exceed it.
    f_->resize(8, 8);
    QApplication::processEvents();
    const qint32 w = f_->frameGeometry().width() * 15;
    const qint32 h = f_->frameGeometry().height() * 15;
    EXPECT_EQ(HeightTwips(f_->SftTabsMain), std::max(0, h - 810));
    EXPECT_EQ(WidthTwips(f_->SftTabsMain), std::max(0, w - 210));
    // Confirms that the window really got smaller than its margins, so that the zero height above
    // came from the limit.
    EXPECT_LT(h, 810);
    f_->showMaximized();
    QApplication::processEvents();
    // Not every platform honours showMaximized, so the check runs only when the window says it is
    // maximised. The button then keeps 150 from the right edge instead of 120.
    if (f_->isMaximized()) {
        f_->Form_Resize();
        EXPECT_EQ(LeftTwips(f_->SftButtonSynchro),
                  f_->frameGeometry().width() * 15 - synchro - 150);
    }
}

TEST_F(MainWindowTest, TheLookIsChosenFromTheSuitesKeyAndTheScreen) {
    // Each row gives the two stored values before the call (null for absent), the look expected,
    // and the stored values afterwards. "17" without the "Ok" mark is put back to 15 and marked;
    // with the mark it is kept, though the look used is 20. An absent style is stored as "15".
    const struct {
        const char* style;
        const char* bis;
        qint32 look;
        const char* styleApres;
        const char* bisApres;
    } cas[] = {
        {nullptr, nullptr, 15, "15", ""},
        {"17", nullptr, 15, "15", "Ok"},
        {"17", "Ok", 20, "17", "Ok"},
        {"3", nullptr, 20, "3", ""},
        {"15", nullptr, 15, "15", ""},
        {"abc", nullptr, 20, "abc", ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.style ? c.style : "(none)");
        // Emptying the registry file keeps one case's values from leaking into the next, which
        // matters for the rows that write only one value or none.
        writeFile(QStringLiteral("Settings/Registry.ini"), "");
        if (c.style) Reg_SetValue(reg::HKEY_LOCAL_MACHINE, kCleLook, "Style", c.style, 1);
        if (c.bis) Reg_SetValue(reg::HKEY_LOCAL_MACHINE, kCleLook, "StyleBis", c.bis, 1);
        qint32 style = -1;
        InitGeneralLook(style);
        EXPECT_EQ(StyleLook, c.look);
        // Look 15 is the one case that leaves SansSkin at 0; the other looks in the table set it
        // to 1, which also changes the strip's height in Form_Resize.
        EXPECT_EQ(SansSkin, c.look == 15 ? 0 : 1);
        QString v;
        Reg_GetValue(reg::HKEY_LOCAL_MACHINE, kCleLook, "Style", v);
        EXPECT_EQ(v, QString::fromLatin1(c.styleApres));
        // Cleared so that a read which finds nothing cannot leave the style's text in v and pass
        // for StyleBis.
        v.clear();
        Reg_GetValue(reg::HKEY_LOCAL_MACHINE, kCleLook, "StyleBis", v);
        EXPECT_EQ(v, QString::fromLatin1(c.bisApres));
    }
    // Only 120 dpi enlarges, by 120 / 96 = 1.25. 144 dpi stays at 1.0 and not at 1.5, so the
    // factor is not simply the ratio. Both values are exact in binary, hence the plain equality.
    for (auto [dpi, facteur] : {std::pair{120.0, 1.25f}, {96.0, 1.0f}, {144.0, 1.0f}}) {
        SetDpiEcranForTests(dpi);
        qint32 style = 20;
        InitGeneralLook(style);
        EXPECT_EQ(FacteurDPI, facteur) << dpi;
        EXPECT_EQ(StyleLook, 20);
    }
}

TEST_F(MainWindowTest, AnIncidentMarksTheWindowUntilItIsSeenOrPurged) {
    FrmMainChargee = true;
    const int onglet = 4;
    // Two incidents in a row: the list grows to two entries, but the caption must carry "Err: "
    // once and not twice.
    TraceLog(0, -1, -1, QStringLiteral("Err: one"), true);
    TraceLog(0, -1, -1, QStringLiteral("Err: two"), true);
    EXPECT_EQ(f_->windowTitle(), QStringLiteral("Err: ") + f_->CaptionNormale());
    EXPECT_TRUE(f_->TimerFlash.isActive());
    EXPECT_EQ(f_->TimerFlash.interval(), 100);
    EXPECT_TRUE(f_->SftTabsMain->highlighted(onglet));
    EXPECT_EQ(f_->ListeIncidents[0]->count(), 2);
    // The flash marks the caption every other tick; boxes keep the caption.
    const QString caption = f_->windowTitle();
    // The tick is called directly rather than waiting for the 100 ms timer, so the test knows
    // exactly which of the two captions is due.
    f_->TimerFlash_Timer();
    EXPECT_EQ(f_->windowTitle(), QStringLiteral("* ") + caption);
    // CaptionPrincipale keeps the text without the star, so whatever uses it does not change with
    // the flash.
    EXPECT_EQ(CaptionPrincipale, caption);
    f_->TimerFlash_Timer();
    EXPECT_EQ(f_->windowTitle(), caption);

    // Seeing the tab stops the flash; the list and the mark stay.
    f_->SftTabsMain->setCurrentIndex(onglet);
    EXPECT_FALSE(f_->TimerFlash.isActive());
    EXPECT_EQ(f_->windowTitle(), f_->CaptionNormale());
    EXPECT_TRUE(f_->SftTabsMain->highlighted(onglet));
    EXPECT_EQ(f_->ListeIncidents[0]->count(), 2);

    // Refused first, then accepted: a No must leave both entries in place, and only the Yes
    // empties the list, clears the tab's mark and goes back to the first tab.
    reponse_ = vbNo;
    f_->CommandIncidentsPurge[0]->click();
    EXPECT_EQ(boites_.value(0), QStringLiteral("Voulez-vous purger la liste des incidents ?"));
    EXPECT_EQ(f_->ListeIncidents[0]->count(), 2);
    reponse_ = vbYes;
    f_->CommandIncidentsPurge[0]->click();
    EXPECT_EQ(f_->ListeIncidents[0]->count(), 0);
    EXPECT_FALSE(f_->SftTabsMain->highlighted(onglet));
    EXPECT_EQ(f_->SftTabsMain->currentIndex(), 0);

    // Offscreen the caption is marked but nothing flashes for nobody.
    SansEcran = true;
    TraceLog(0, -1, -1, QStringLiteral("Err: three"), true);
    // Put back straight after the one incident that needs it, because the flag is global and would
    // alter the steps that follow.
    SansEcran = false;
    EXPECT_EQ(f_->windowTitle(), QStringLiteral("Err: ") + f_->CaptionNormale());
    EXPECT_FALSE(f_->TimerFlash.isActive());

    // Zones beyond the first are made hidden.
    f_->CreationZonesIncidents(3);
    // The argument is the total wanted, not the number to add: the existing zone counts as the
    // first, and two more are made.
    ASSERT_EQ(f_->ListeIncidents.size(), 3u);
    EXPECT_TRUE(f_->ListeIncidents[2]->isHidden());
    EXPECT_FALSE(f_->ListeIncidents[0]->isHidden());
}

// Starts with a notification area reported as present and two windows on screen, so that going to
// sleep has more than the main window to hide and bring back.
class SleepTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        systray::SetHotePresentForTests(true);
        f_->show();
        OptionsWindow().show();
        QApplication::processEvents();
    }
};

TEST_F(SleepTest, SleepHidesEveryWindowAndAfficherBringsThemBackMainWindowFirst) {
    f_->Mnu01Veille->trigger();
    EXPECT_TRUE(EnVeille);
    EXPECT_TRUE(TrayActif);
    EXPECT_FALSE(f_->isVisible());
    EXPECT_FALSE(OptionsWindow().isVisible());
    EXPECT_TRUE(systray::IconeAffichee());
    EXPECT_EQ(systray::TipIcone(), QStringLiteral("Vididav: Dozeror"));
    FrmSysTray& tray = SysTrayWindow();
    // The windows are remembered in the order they will be shown again, so the main window has to
    // come first in the list.
    EXPECT_EQ(tray.ListeFrm.value(0), f_);
    EXPECT_TRUE(tray.ListeFrm.contains(&OptionsWindow()));

    // Only the right button opens the menu.
    systray::ClicIconeForTests(false);
    systray::ClicIconeForTests(false, true);
    EXPECT_FALSE(tray.MnuFlottant->isVisible());
    systray::ClicIconeForTests(true);
    EXPECT_TRUE(tray.MnuFlottant->isVisible());
    // Closed by hand so that the open menu does not stay in the way of the steps that follow.
    tray.MnuFlottant->hide();

    // "A propos..." shows its window over the hidden main window and leaves
    // the program asleep.
    tray.MnuAbout->trigger();
    ASSERT_TRUE(FrmAboutOuverte());
    EXPECT_TRUE(FrmAboutOuverte()->isVisible());
    EXPECT_EQ(FrmAboutOuverte()->parentWidget(), f_);
    EXPECT_TRUE(EnVeille);
    EXPECT_FALSE(f_->isVisible());

    // An incident while asleep changes the icon's tip, shows nothing.
    FrmMainChargee = true;
    TraceLog(0, -1, -1, QStringLiteral("Err: while asleep"), true);
    EXPECT_EQ(systray::TipIcone(), QStringLiteral("Vididav: Dozeror (Incidents...)"));
    // While asleep, the error window is the one attached to the icon, though neither it nor the
    // main window is brought to the screen by this incident.
    EXPECT_EQ(systray::FenetreAccrochee(), &FrmError());
    EXPECT_FALSE(f_->isVisible());

    // The order the windows come back in.
    struct Ordre : QObject {
        QStringList vues;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show) vues << o->objectName();
            return false;
        }
    } ordre;
    // Installed only now, after the windows were hidden, so the Show events from SetUp are not
    // counted.
    f_->installEventFilter(&ordre);
    OptionsWindow().installEventFilter(&ordre);
    tray.MnuAfficher->trigger();
    EXPECT_EQ(ordre.vues.value(0), QStringLiteral("Frm_Main"));
    // Exactly two events for two windows: a third would mean that one of them was shown twice,
    // which the operator would see as a flicker.
    EXPECT_EQ(ordre.vues.size(), 2) << S(ordre.vues);
    f_->removeEventFilter(&ordre);
    OptionsWindow().removeEventFilter(&ordre);
    EXPECT_TRUE(f_->isVisible());
    EXPECT_TRUE(OptionsWindow().isVisible());
    EXPECT_FALSE(EnVeille);
    EXPECT_FALSE(TrayActif);
    EXPECT_FALSE(systray::IconeAffichee());
    // The list has to be empty again, or the next sleep would start with windows remembered from
    // this one.
    EXPECT_TRUE(tray.ListeFrm.isEmpty());
}

TEST_F(SleepTest, WithoutANotificationAreaTheWindowIsMinimisedAndComesBack) {
    // Undoes the fixture's setting, since SleepTest reports a notification area by default.
    systray::SetHotePresentForTests(false);
    const qsizetype avant = LignesRecentes().size();
    f_->MiseEnVeilleForcee();
    EXPECT_TRUE(EnVeille);
    EXPECT_TRUE(TrayActif) << "boxes go to the log meanwhile";
    EXPECT_TRUE(f_->isMinimized());
    // The options window stays up here, unlike the sleep in the notification area: with no icon to
    // call it back, only the main window is minimised.
    EXPECT_TRUE(OptionsWindow().isVisible());
    // Only lines logged since the count was taken are searched, and there must be exactly one, so
    // the fallback is reported without repeating itself.
    EXPECT_EQ(LignesRecentes().mid(avant).filter(QStringLiteral("Sleep:")).size(), 1);
    f_->showNormal();
    // Two rounds of events, so that work queued while the first handles the restored window is
    // also done before the flags are read.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(EnVeille);
    EXPECT_FALSE(TrayActif);
    EXPECT_FALSE(f_->isMinimized());
}

TEST_F(MainWindowTest, TheMenuBarHoldsItsEntriesInOrderWithTheirShortcuts) {
    // The whole bar is flattened into one text: titles at the margin, entries indented by two
    // spaces, separators as "-", shortcuts in brackets. A single comparison then covers names,
    // order, separators and keys, so adding or moving an entry means updating the expected text.
    QStringList lignes;
    for (QAction* menu : f_->menuBar()->actions()) {
        lignes << menu->text();
        for (QAction* a : menu->menu()->actions())
            lignes << QStringLiteral("  ") + (a->isSeparator() ? QStringLiteral("-") : a->text()) +
                          (a->shortcut().isEmpty() ? QString()
                                                   : QStringLiteral(" [") + a->shortcut().toString() +
                                                         QLatin1Char(']'));
    }
    // Each title marks the letter that opens it with Alt.
    EXPECT_EQ(S(lignes), "&Fichier\n  Utilisateur en cours\n  Changer d'utilisateur...\n  -\n"
                         "  Charger la liste des downloads\n  Charger la liste des uploads\n  -\n"
                         "  Recherche... [Ctrl+F]\n  -\n  Mettre en veille\n  -\n"
                         "  Options... [Ctrl+O]\n  -\n  Log technique... [Ctrl+F2]\n  -\n"
                         "  Quitter [Ctrl+Q]\n"
                         "&Affichage\n  Horloge...\n  -\n  Prochain download...\n  Prochain upload...\n"
                         "  -\n  Sélection multiple des lignes\n  -\n  Semainier...\n"
                         "&?\n  Historique des révisions...\n"
                         "  Vérifier la dernière version disponible...\n"
                         "  Liste des composants Vididav installés...\n  -\n  A propos...");
}

TEST_F(MainWindowTest, SearchOptionsCalendarAndTheSynchronisationToggle) {
    // Ctrl+F reaches the search of the table shown, and nothing elsewhere.
    QStringList recherches;
    // The input box returns a null string, as if the operator had given no text, so no search
    // starts; the recorded title is enough to show that the box was reached.
    SetInputBoxForTests([&](const QString&, const QString& titre) {
        recherches << titre;
        return QString();
    });
    f_->SftTabsMain->setCurrentIndex(4);
    f_->Mnu01Recherche->trigger();
    EXPECT_TRUE(recherches.isEmpty());
    f_->SftTabsMain->setCurrentIndex(1);
    f_->Mnu01Recherche->trigger();
    EXPECT_EQ(recherches, QStringList{QStringLiteral("Recherche")});

    // "Options..." shows the window, then hides it with its edits kept.
    f_->Mnu01Options->trigger();
    ASSERT_TRUE(OptionsWindow().isVisible());
    // The first line edit found will do: the point is that hiding and showing the window keeps
    // whatever was typed.
    QLineEdit* texte = OptionsWindow().findChild<QLineEdit*>();
    ASSERT_NE(texte, nullptr);
    texte->setText(QStringLiteral("edited"));
    f_->Mnu01Options->trigger();
    EXPECT_FALSE(OptionsWindow().isVisible());
    f_->Mnu01Options->trigger();
    EXPECT_EQ(texte->text(), QStringLiteral("edited"));

    f_->Mnu02Semainier->trigger();
    EXPECT_TRUE(f_->Mnu02Semainier->isChecked());
    ASSERT_NE(SemainierOuvert(), nullptr);
    EXPECT_TRUE(SemainierOuvert()->isVisible());
    f_->Mnu02Semainier->trigger();
    EXPECT_FALSE(f_->Mnu02Semainier->isChecked());
    // Null rather than merely hidden: unchecking the entry ends the calendar window, while
    // "Options..." only hides its own.
    EXPECT_EQ(SemainierOuvert(), nullptr);

    // Releasing the synchronisation asks; No presses it again.
    SetSftButtonSynchroEnabled(true);
    SetSftButtonSynchroPressed(true);
    ASSERT_TRUE(f_->SftButtonSynchro->isChecked());
    reponse_ = vbNo;
    // click() releases the checkable button before the question is put, so after a No the program
    // has to press it again, and the log line says True although nothing has changed in the end.
    f_->SftButtonSynchro->click();
    EXPECT_EQ(boites_.last(), QStringLiteral("Voulez-vous ne plus synchroniser les bases ?"));
    EXPECT_TRUE(f_->SftButtonSynchro->isChecked());
    EXPECT_EQ(LignesRecentes().last(), QStringLiteral("Synchro data set to : True"));
    reponse_ = vbYes;
    f_->SftButtonSynchro->click();
    EXPECT_FALSE(f_->SftButtonSynchro->isChecked());
    EXPECT_EQ(LignesRecentes().last(), QStringLiteral("Synchro data set to : False"));
    // The count is kept because the last box would still be the question asked earlier; only an
    // unchanged number shows that pressing opened none.
    const qsizetype boites = boites_.size();
    f_->SftButtonSynchro->click();
    EXPECT_EQ(boites_.size(), boites) << "pressing it asks nothing";
    EXPECT_EQ(LignesRecentes().last(), QStringLiteral("Synchro data set to : True"));
}

TEST_F(MainWindowTest, TheChangeOfUserEndsTheProgramWhenNoAllowedUserLogsIn) {
    const struct {
        const char* what;
        bool obligatoire;
        QStringList logins;  // one per run of the user tool: login|button|rights
        bool quitte;
        // How many times the user tool must have run: a refused login brings it up again, while an
        // empty one or the "Fermer" button ends the attempts.
        int outils;
    } cas[] = {
        // Those that keep the program first: the others unload the window.
        {"not required", false, {""}, false, 1},
        {"an allowed user", true, {"ana||" + QString(27, '1')}, false, 1},
        {"refused, then allowed", true,
         {"bob||" + QString(27, '0'), "ana||" + QString(27, '1')}, false, 2},
        {"no login", true, {""}, true, 1},
        {"closed with Fermer", true, {"ana|Fermer|" + QString(27, '1')}, true, 1},
        {"refused, then nobody", true, {"bob||" + QString(27, '0'), ""}, true, 2},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.what);
        int n = 0;
        // Both flags are global and a case that quits leaves them changed, so each case starts
        // with them cleared.
        QuitterConfirme = false;
        FermetureEnCours = false;
        const QStringList logins = c.logins;
        // The user program leaves its user in the registry, as the real one does.
        SetUsersForTests([&] { return c.obligatoire; },
                         [&] {
                             // Each run takes the next login. "ana||111..." splits into the user,
                             // an empty button and the rights; an empty text gives empty values
                             // for all three. A run beyond the list counts as no login but still
                             // raises n, so one run too many fails the check.
                             const QStringList p = logins.value(n++).split(QLatin1Char('|'));
                             const QStringList noms{QStringLiteral("SX_User"), QStringLiteral("SX_User_Button"),
                                                    QStringLiteral("SX_User_Droits")};
                             for (int i = 0; i < noms.size(); ++i)
                                 reg::SetValue(reg::HKEY_LOCAL_MACHINE, kCleUtilisateur, noms[i], reg::REG_SZ,
                                               p.value(i));
                         });
        // The hooks refer to this case's local variables. The guard is declared after them, so it
        // runs first and removes the hooks before those variables go.
        const auto remiseUsers = qScopeGuard([] { SetUsersForTests(nullptr, nullptr); });
        Mnu01User_Click();
        EXPECT_EQ(QuitterConfirme, c.quitte);
        EXPECT_EQ(f_->EstDecharge(), c.quitte);
        EXPECT_EQ(n, c.outils);
    }
}

TEST_F(MainWindowTest, TheTenFtpPanelsShowTheSlotsModelAndWriteEditsBack) {
    for (const bool upload : {false, true})
        for (int i = 0; i < 5; ++i) {
            // The same checks serve both directions; the flag picks the download or the upload
            // half, giving ten panels over the two loops.
            const auto& v = (upload ? f_->PanneauxUL : f_->PanneauxDL)[size_t(i)];
            SCOPED_TRACE(i);
            EXPECT_EQ(v.NoPort->text(), QStringLiteral("21"));
            EXPECT_EQ(v.Timeout->text(), QStringLiteral("60"));
            EXPECT_EQ(v.MotDePasse->echoMode(), QLineEdit::Password);
            EXPECT_FALSE(v.SecureSSL->isChecked());
            EXPECT_TRUE(v.Id->isHidden());
            EXPECT_EQ((upload ? f_->CommandULFTPConnect : f_->CommandDLFTPConnect)[size_t(i)]->text(),
                      QStringLiteral("Connecter"));
            EXPECT_FALSE((upload ? f_->CommandULFTPUp : f_->CommandDLFTPUp)[size_t(i)]->isEnabled());
            EXPECT_EQ((upload ? f_->LabelULStatus : f_->LabelDLStatus)[size_t(i)]->text(), QStringLiteral("..."));
            // Page captions are numbered from one on two digits: index 0 reads "01" and index 4
            // reads "05".
            EXPECT_EQ((upload ? f_->SftTabsUL : f_->SftTabsDL)->tabText(i),
                      QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        }
    PanneauUL[2].CaptionConnect = QStringLiteral("Déconnecter");
    PanneauUL[2].TexteOnglet = QStringLiteral("03: Connecté");
    PanneauUL[2].ParentActif = true;
    ListeULFTPFiles[2].Lignes = {{"a.mp3", "        1", "-rw-r--r--", "2024-01-01 00:00:00", "u", "g", ""}};
    // The fields above are written straight into the slot's model, as a task does; this signal is
    // what tells the panel of upload slot 2 to read them again.
    SignalPanneaux().Signaler(true, 2);
    EXPECT_EQ(f_->CommandULFTPConnect[2]->text(), QStringLiteral("Déconnecter"));
    EXPECT_TRUE(f_->CommandULFTPUp[2]->isEnabled());
    EXPECT_EQ(f_->SftTabsUL->tabText(2), QStringLiteral("03: Connecté"));
    // A single change is shown at once.
    ASSERT_EQ(f_->ListeULFTPFiles[2]->model()->rowCount(), 1);
    EXPECT_EQ(Texte(f_->ListeULFTPFiles[2], 0, 2), QStringLiteral("-rw-r--r--"));
    f_->PanneauxDL[4].Serveur->setText(QStringLiteral("ftp.radio.test"));
    // setText does not emit textEdited, which Qt keeps for changes made by the user, so the signal
    // is sent by hand to stand for typing.
    emit f_->PanneauxDL[4].Serveur->textEdited(QStringLiteral("ftp.radio.test"));
    EXPECT_EQ(PanneauDL[4].Serveur, QStringLiteral("ftp.radio.test"));
}

TEST_F(MainWindowTest, ThePanelsControlsReachTheSlotsHandlers) {
    QTreeView* liste = f_->ListeDLFTPFiles[1];
    PreparerSlotFtp(ListeDLFTPFiles[1], ListingAnalyseDL[1], ListingBrutDL[1], TriListeFtpDL[1]);
    // Given out of order on purpose, so that the sort by size below has two rows to swap.
    ListeDLFTPFiles[1].Lignes = {{"b.mp3", "        2", "-rw-r--r--"}, {"a.mp3", "        1", "-rw-r--r--"}};
    SignalPanneaux().Signaler(false, 1);
    // Checked without waiting: a lone signal is shown at once, and only bursts are held back.
    ASSERT_EQ(liste->model()->rowCount(), 2);
    EXPECT_TRUE(liste->uniformRowHeights());
    // The mask leaves out the vertical alignment bits that share the same value, so only right
    // alignment is tested.
    EXPECT_EQ(liste->model()->index(0, 1).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
              Qt::AlignRight);

    // A header click sorts the model, which the list shows at once, with
    // the order's mark on the column.
    emit liste->header()->sectionClicked(1);
    EXPECT_EQ(Texte(liste, 0, 0), QStringLiteral("a.mp3"));
    EXPECT_EQ(TriListeFtpDL[1].Colonne, 1);
    EXPECT_TRUE(liste->header()->isSortIndicatorShown());
    EXPECT_EQ(liste->header()->sortIndicatorSection(), 1);
    EXPECT_EQ(liste->header()->sortIndicatorOrder(), Qt::AscendingOrder);

    // The selected row is the model's; a double-click enters it (a file here).
    liste->setCurrentIndex(liste->model()->index(1, 0));
    EXPECT_EQ(PanneauDL[1].LigneSelectionnee, 1);
    emit liste->doubleClicked(liste->model()->index(1, 0));
    EXPECT_EQ(PanneauDL[1].Statut, QStringLiteral("Err: b.mp3 n'est pas un dossier"));
    EXPECT_EQ(f_->LabelDLStatus[1]->text(), PanneauDL[1].Statut);
    EXPECT_EQ(liste->currentIndex().row(), 1) << "a status change keeps the selection";

    // The typed folder goes into the model; the stop button of a free slot
    // has nothing to stop.
    f_->PanneauxDL[1].DossierDistant->setText(QStringLiteral("/x"));
    emit f_->PanneauxDL[1].DossierDistant->textEdited(QStringLiteral("/x"));
    EXPECT_EQ(PanneauDL[1].DossierDistant, QStringLiteral("/x"));
    f_->CommandULFTPConnect[4]->click();
    // The whole list is compared, so this also proves that no earlier step of the test opened a
    // box.
    EXPECT_EQ(boites_, QStringList{"Aucun Upload en cours"});
}

// A download task writes each file's status into the list and signals the
// panel each time: the pane repaints those rows only, a burst at most twice,
// and the operator's row stays selected; a list that lost rows is shown anew.
TEST_F(MainWindowTest, AStatusChangeRepaintsItsRowAndKeepsTheSelection) {
    QTreeView* liste = f_->ListeDLFTPFiles[2];
    auto& lignes = ListeDLFTPFiles[2].Lignes;
    PreparerSlotFtp(ListeDLFTPFiles[2], ListingAnalyseDL[2], ListingBrutDL[2], TriListeFtpDL[2]);
    for (int i = 0; i < 500; ++i)
        lignes.push_back({QStringLiteral("f%1.mp3").arg(i, 3, 10, QLatin1Char('0')),
                          QStringLiteral("        1"), QStringLiteral("-rw-r--r--"),
                          QStringLiteral("2026-03-21 10:00:00"), QStringLiteral("u"),
                          QStringLiteral("g"), QString()});
    f_->MontrerListesFtp();
    // Measured once the lists have been shown, to be compared after the reset at the end of the
    // test.
    const int largeurNom = liste->columnWidth(0);
    ASSERT_GT(largeurNom, 0);
    SignalPanneaux().Signaler(false, 2);
    ASSERT_TRUE(Attendre([&] { return liste->model()->rowCount() == 500; }));
    int resets = 0;
    QStringList changes;
    // The connections live as long as this object. It is declared after the two counters, so it
    // goes before them and no signal can reach a counter that no longer exists.
    QObject contexte;
    // Connected only after the 500 rows have appeared, so the reset of that first filling is not
    // counted.
    QObject::connect(liste->model(), &QAbstractItemModel::modelReset, &contexte, [&] { ++resets; });
    QObject::connect(liste->model(), &QAbstractItemModel::dataChanged, &contexte,
                     [&](const QModelIndex& a, const QModelIndex& b) {
                         changes << QStringLiteral("%1-%2").arg(a.row()).arg(b.row());
                     });
    // Row 7 lies among the 50 rows about to change, so a repaint that disturbed the selection
    // would show here.
    liste->setCurrentIndex(liste->model()->index(7, 0));
    ASSERT_EQ(PanneauDL[2].LigneSelectionnee, 7);

    for (int i = 0; i < 50; ++i) {
        lignes[size_t(i)][6] = QStringLiteral("Téléchargé");
        SignalPanneaux().Signaler(false, 2);
    }
    // Row 49 is the last one written, so once its status is visible the whole burst has been
    // shown.
    ASSERT_TRUE(Attendre([&] { return Texte(liste, 49, 6) == QStringLiteral("Téléchargé"); }));
    EXPECT_EQ(resets, 0);
    EXPECT_GE(changes.size(), 1);
    // Fifty signals give at most two repaints: one at once and one when the interval has passed,
    // for instance 0-0 and then 1-49. Together they have to start at row 0 and end at row 49.
    EXPECT_LE(changes.size(), 2) << S(changes);
    EXPECT_EQ(changes.first().section(QLatin1Char('-'), 0, 0), QStringLiteral("0")) << S(changes);
    EXPECT_EQ(changes.last().section(QLatin1Char('-'), 1, 1), QStringLiteral("49")) << S(changes);
    // All 500 rows are read, so a status spilling past row 49 would be caught too.
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(Texte(liste, i, 6), i < 50 ? QStringLiteral("Téléchargé") : QString()) << i;
    EXPECT_EQ(liste->currentIndex().row(), 7);
    EXPECT_EQ(PanneauDL[2].LigneSelectionnee, 7);

    // The selection of a run leaves rows out: the list shows the rows left.
    lignes.erase(lignes.begin() + 100, lignes.end());
    // The slot's own selection is cleared along with the rows, and the list has to follow it:
    // after the reset no row is current, rather than row 7 being chosen again.
    PanneauDL[2].LigneSelectionnee = -1;
    SignalPanneaux().Signaler(false, 2);
    ASSERT_TRUE(Attendre([&] { return liste->model()->rowCount() == 100; }));
    // Losing rows costs one reset and no more; the fifty status changes before it added none.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(liste->currentIndex().row(), -1);
    EXPECT_EQ(Texte(liste, 99, 0), QStringLiteral("f099.mp3"));
    EXPECT_EQ(liste->columnWidth(0), largeurNom) << "the columns keep their widths";
}

// Showings are spaced out, so a click can land on rows the list has left
// since: the slot gets the row of the entry the operator saw, or none.
TEST_F(MainWindowTest, AClickOnRowsNotYetShownAgainChoosesTheEntryItShows) {
    QTreeView* liste = f_->ListeDLFTPFiles[1];
    auto& lignes = ListeDLFTPFiles[1].Lignes;
    PreparerSlotFtp(ListeDLFTPFiles[1], ListingAnalyseDL[1], ListingBrutDL[1], TriListeFtpDL[1]);
    for (int i = 0; i < 20; ++i)
        lignes.push_back({QStringLiteral("f%1.mp3").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("        1"),
                          QStringLiteral("-rw-r--r--"), QStringLiteral("2026-03-21 10:00:00"), QString(), QString(),
                          QString()});
    f_->MontrerListesFtp();
    SignalPanneaux().Signaler(false, 1);
    ASSERT_TRUE(Attendre([&] { return liste->model()->rowCount() == 20; }));
    // Finds the present row of a name in the slot's list, or -1 if it is gone. It looks the list
    // up at each call, so it follows the reversal and the removal below.
    auto ligneDe = [&](const QString& nom) {
        for (size_t r = 0; r < lignes.size(); ++r)
            if (lignes[r].value(0) == nom) return int(r);
        return -1;
    };
    // The list turned round and f05 gone; the view may still show the old
    // order for a moment.
    std::reverse(lignes.begin(), lignes.end());
    // Once reversed, f19 is at row 0 and f05 at row 19 - 5 = 14. Removing it leaves 19 rows, and
    // the names after it move up by one.
    lignes.erase(lignes.begin() + 14);
    ASSERT_EQ(ligneDe(QStringLiteral("f05.mp3")), -1);
    SignalPanneaux().Signaler(false, 1);
    // The name is read from the view just before the click, so the check holds whichever order is
    // on screen: f02 in the old order, now at row 16 of the list, or f17 in the new one, at row 2.
    const QString montree = Texte(liste, 2, 0);
    liste->setCurrentIndex(liste->model()->index(2, 0));
    EXPECT_EQ(PanneauDL[1].LigneSelectionnee, ligneDe(montree)) << montree.toStdString();
    // Neither f02 nor f17 was removed, so a real row is required; without this, two values of -1
    // would agree and pass.
    ASSERT_GE(PanneauDL[1].LigneSelectionnee, 0);
    // In the old order row 5 is f05, the entry that was removed, and the slot must get -1 rather
    // than the row of a neighbour. In the new order it is f14, at row 5.
    const QString cinquieme = Texte(liste, 5, 0);
    liste->setCurrentIndex(liste->model()->index(5, 0));
    EXPECT_EQ(PanneauDL[1].LigneSelectionnee, ligneDe(cinquieme)) << cinquieme.toStdString();
    // Once shown again, the rows are the list's own.
    ASSERT_TRUE(Attendre([&] { return liste->model()->rowCount() == 19; }));
    liste->setCurrentIndex(liste->model()->index(3, 0));
    EXPECT_EQ(PanneauDL[1].LigneSelectionnee, 3);
    EXPECT_EQ(Texte(liste, 3, 0), QStringLiteral("f16.mp3"));
}

TEST_F(MainWindowTest, TheSoundEnginesEventsLeaveTheirStateLines) {
    audio::AudioEngine& e = f_->Amp3dj1(0);
    EXPECT_TRUE(f_->PictureAmpDJuMeter[0]->isHidden());
    // One event and the single log line it must leave. The text is also the trace label, so a
    // failing case can be told by its line.
    struct Cas {
        std::function<void()> evenement;
        const char* ligne;  // "" for none
    };
    // The engine's signals are emitted by hand, so the window's handlers run without any sound
    // being played. A stream of -1 passes silently, while 4 is reported as out of range; the pipe
    // is checked in the same way when a sound ends.
    const Cas cas[] = {
        {[&] { emit e.SoundLoaded(0, -1, 0); }, ""},
        {[&] { emit e.SoundLoaded(0, 4, 0); }, "Err: NoStream Out of range: 4 |Sub: Frm_Main:Amp3dj1_SoundLoaded"},
        {[&] { emit e.SoundLoaded(0, 1, 0); }, "Sound loaded |Sub: Frm_Main:Amp3dj1_SoundLoaded"},
        {[&] { emit e.SoundDone(1, 0); }, "Err: NoPipe Out of range: 1 |Sub: Frm_Main:Amp3dj1_SoundDone"},
        {[&] { emit e.SoundDone(0, 2); }, "Sound done |Sub: Lib_DirectX:DirectXOutSoundDone"},
        {[&] { emit e.SoundPaused(0, 7); }, "Sound paused |Sub: Frm_Main:Amp3dj1_SoundPaused"},
        {[&] { emit e.SoundPlayingBis(0, 3); }, "Sound playing |Sub: Frm_Main:Amp3dj1_SoundPlaying"},
        {[&] { emit e.SoundClosed(0, 1); }, ""},
        {[&] { emit e.TriggerReached(0, 2, 0); }, ""},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.ligne);
        const qsizetype avant = LignesRecentes().size();
        c.evenement();
        // Only the lines added by this event are kept, and the list is compared whole, so an extra
        // line fails the case as surely as a missing one.
        const QStringList l = LignesRecentes().mid(avant);
        EXPECT_EQ(l, *c.ligne ? QStringList{QString::fromUtf8(c.ligne)} : QStringList{});
    }
}

}  // namespace
}  // namespace dz::test
