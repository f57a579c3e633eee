/*
 * Checks how window positions are written to and read back from an ini section, how on-top windows
 * give way to a dialog, and how the busy pointer and null windows are handled. Positions travel as
 * text in twips, 15 to the pixel, under keys built from the window's object name, the side and an
 * optional suffix. The fixture reads and writes that same ini section directly, so saving and
 * restoring are each checked against the stored text. The on-top test depends on call order:
 * windows are registered first, then lowered, then raised.
 */
#include <QApplication>
#include <QScreen>
#include <QWidget>

#include "core/errors.h"
#include "core/settings_files.h"
#include "core/window_helpers.h"
#include "support/fixture.h"
#include "system/ini.h"

namespace dz::test {
namespace {

class WindowHelpersTest : public DozerorTest {
  protected:
    QString positions() {
        return NomFichierSettings(QStringLiteral("_Positions"), QStringLiteral(".Ini"));
    }
    // ASSERT_TRUE leaves only this helper when the write fails; the calling test runs on.
    void store(const QString& key, const QString& value) {
        ASSERT_TRUE(EcritureIni(positions(), QStringLiteral("FrmPos"), key, value));
    }
    // The default "none" tells a missing key from a stored number in a failed comparison.
    QString stored(const QString& key) {
        return LectureIni(positions(), QStringLiteral("FrmPos"), key, QStringLiteral("none"));
    }
    // Full screen height, not the area free of panels: 800 px gives 12000 twips.
    static qint32 screenTwips() {
        return QGuiApplication::primaryScreen()->geometry().height() * kTwipsParPixel;
    }
};

TEST_F(WindowHelpersTest, AStoredPositionIsKeptReachable) {
    const qint32 screen = screenTwips();
    // The top is judged with the window's height: -5000 + 4005 = -995 falls short of 100 twips and
    // gives 0, while -5000 + 6000 = 1000 is enough, and -5000 / 15 is cut to -333. The two
    // negative lefts bracket the limit on that side: -15000 is kept, -25000 goes back to 0.
    const struct {
        const char* left;  // nullptr: no key
        const char* top;
        qint32 heightTwips;
        qint32 expectedLeftPx;
        qint32 expectedTopPx;
    } cases[] = {
        {nullptr, nullptr, 3000, 0, 0},       {"1500", "750", 3000, 100, 50},
        {"1500 twips", "x750", 3000, 100, 0},  // the leading number only
        {"0", "-5000", 4005, 0, 0},            // would show less than 100 twips
        {"0", "-5000", 6000, 0, -333},         // shows enough of itself
        {"-25000", "0", 3000, 0, 0},          {"-15000", "0", 3000, -1000, 0},
        {"900000", "0", 3000, 60000, 0},  // beyond the right edge: left as stored
    };
    for (const auto& c : cases) {
        ResetProgramState();
        if (c.left) store(QStringLiteral("FrmTest_Left"), QString::fromLatin1(c.left));
        if (c.top) store(QStringLiteral("FrmTest_Top"), QString::fromLatin1(c.top));
        QWidget w;
        w.setObjectName(QStringLiteral("FrmTest"));
        // The size must be set before the call, since the height decides whether a negative top is
        // kept.
        w.resize(200, c.heightTwips / kTwipsParPixel);
        PositionFeuille(&w, QString());
        EXPECT_EQ(w.pos(), QPoint(c.expectedLeftPx, c.expectedTopPx))
            << (c.left ? c.left : "-") << " " << (c.top ? c.top : "-") << " " << c.heightTwips;
    }

    // A top below the screen's bottom edge comes back to half its height.
    ResetProgramState();
    // On a screen of 12000 twips, 15000 is stored and the window lands at 6000 twips, 400 px.
    store(QStringLiteral("FrmTest_Top"), QString::number(screen + 3000));
    QWidget w;
    w.setObjectName(QStringLiteral("FrmTest"));
    PositionFeuille(&w, QString());
    EXPECT_EQ(w.y(), screen / 2 / kTwipsParPixel);
    store(QStringLiteral("FrmTest_Top"), QString::number(screen));
    PositionFeuille(&w, QString());
    EXPECT_EQ(w.y(), screen / kTwipsParPixel);  // the edge itself stays
}

TEST_F(WindowHelpersTest, PositionsAreSavedInTwipsUnlessTheWindowIsMaximisedOrMinimised) {
    QWidget w;
    w.setObjectName(QStringLiteral("FrmSetup"));
    w.move(100, 50);
    PositionFeuilleSauvegarde(&w, QString());
    EXPECT_EQ(stored(QStringLiteral("FrmSetup_Left")), QStringLiteral("1500"));
    EXPECT_EQ(stored(QStringLiteral("FrmSetup_Top")), QStringLiteral("750"));

    // These windows share the first one's name, hence its keys: a save would replace 1500 with 300
    // * 15 = 4500.
    for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowMinimized}) {
        QWidget other;
        other.setObjectName(QStringLiteral("FrmSetup"));
        other.move(300, 300);
        other.setWindowState(state);
        PositionFeuilleSauvegarde(&other, QString());
        EXPECT_EQ(stored(QStringLiteral("FrmSetup_Left")), QStringLiteral("1500"));
        EXPECT_EQ(stored(QStringLiteral("FrmSetup_Top")), QStringLiteral("750"));
    }

    // A window without a name is stored under its class.
    QWidget unnamed;
    unnamed.move(2, 3);
    PositionFeuilleSauvegarde(&unnamed, QString());
    EXPECT_EQ(stored(QStringLiteral("QWidget_Left")), QStringLiteral("30"));
}

TEST_F(WindowHelpersTest, ABlankSuffixIsNoSuffixAndOthersAreUsedUntrimmed) {
    QWidget w;
    w.setObjectName(QStringLiteral("FrmChrono"));
    w.move(10, 20);
    PositionFeuilleSauvegarde(&w, QStringLiteral("   "));
    EXPECT_EQ(stored(QStringLiteral("FrmChrono_Left")), QStringLiteral("150"));
    w.move(40, 60);
    PositionFeuilleSauvegarde(&w, QStringLiteral(" B"));
    // The suffix follows an underscore with its leading space kept, so this save leaves the
    // unsuffixed key at 150.
    EXPECT_EQ(stored(QStringLiteral("FrmChrono_Left_ B")), QStringLiteral("600"));
    EXPECT_EQ(stored(QStringLiteral("FrmChrono_Left")), QStringLiteral("150"));

    QWidget back;
    back.setObjectName(QStringLiteral("FrmChrono"));
    PositionFeuille(&back, QStringLiteral(" B"));
    EXPECT_EQ(back.pos(), QPoint(40, 60));
    // No key ends in "_B", so the window is moved to 0, 0 rather than left at 40, 60.
    PositionFeuille(&back, QStringLiteral("B"));  // another key
    EXPECT_EQ(back.pos(), QPoint(0, 0));
    PositionFeuille(&back, QString());
    EXPECT_EQ(back.pos(), QPoint(10, 20));
}

// The tag carries the state: "1" is on top, "0" ordinary, "-1" lowered while a dialog is up. Only
// a visible window tagged "1" is lowered, and the "-1" marks it for raising afterwards.
TEST_F(WindowHelpersTest, TopMostWindowsAreLoweredForADialogAndRaisedAfter) {
    QWidget shown, hidden, ordinary;
    shown.show();
    ordinary.show();
    AfficherAuDessus(&shown, true);
    AfficherAuDessus(&hidden, true);
    AfficherAuDessus(&ordinary, false);
    EXPECT_TRUE(shown.isVisible());
    EXPECT_FALSE(hidden.isVisible());
    EXPECT_EQ(TagFenetre(&shown), QStringLiteral("1"));
    EXPECT_EQ(TagFenetre(&ordinary), QStringLiteral("0"));
    auto onTop = [](const QWidget& w) { return bool(w.windowFlags() & Qt::WindowStaysOnTopHint); };
    EXPECT_TRUE(onTop(shown));

    AfficherMessageBoxOuInputBox(true);
    EXPECT_EQ(TagFenetre(&shown), QStringLiteral("-1"));
    EXPECT_FALSE(onTop(shown));
    // Qt hides a widget when its window flags change, so a lowered window has to be shown again.
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(TagFenetre(&hidden), QStringLiteral("1"));
    EXPECT_TRUE(onTop(hidden));
    EXPECT_EQ(TagFenetre(&ordinary), QStringLiteral("0"));

    AfficherMessageBoxOuInputBox(false);
    EXPECT_EQ(TagFenetre(&shown), QStringLiteral("1"));
    EXPECT_TRUE(onTop(shown));
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(TagFenetre(&hidden), QStringLiteral("1"));
    // Raising must not bring up a window that was hidden before the dialog.
    EXPECT_FALSE(hidden.isVisible());
    EXPECT_EQ(TagFenetre(&ordinary), QStringLiteral("0"));
    EXPECT_FALSE(onTop(ordinary));
}

TEST_F(WindowHelpersTest, TheBusyPointerChangesOnlyTheGivenWindow) {
    QWidget busy, other;
    SablierOn(&busy);
    EXPECT_EQ(busy.cursor().shape(), Qt::WaitCursor);
    // Qt sets this attribute once a widget is given a cursor of its own.
    EXPECT_FALSE(other.testAttribute(Qt::WA_SetCursor));
    SablierOff(&busy);
    EXPECT_EQ(busy.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(WindowHelpersTest, NoWindowIsAReportedFailure) {
    PositionFeuille(nullptr, QString());
    // The failure is read from a global that holds the latest source, so each call is checked
    // before the next overwrites it.
    EXPECT_EQ(DerniereSourceErreur, QStringLiteral("Lib_Public:PositionFeuille"));
    SablierOn(nullptr);
    EXPECT_EQ(DerniereSourceErreur, QStringLiteral("Lib_Public:SablierOn"));
}

}  // namespace
}  // namespace dz::test
