/*
 * Checks what LookFenetre does to a window under two values of StyleLook, kStyleSkin and
 * kStyleSimple. The first test builds a new Fenetre for each style, records colours before the
 * call, then compares palettes, style sheets, texts and the current tab after it. The second draws
 * a small tab widget into an image and samples pixels, since a gradient or a thin line does not
 * show in a palette. The last passes no window and reads the recorded error source. StyleLook is
 * global, so each pass sets it before calling LookFenetre.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/errors.h"
#include "core/look.h"
#include "shell/frm_main.h"
#include "support/fixture.h"

namespace dz::test {
namespace {

// One window with a control of every kind the look knows, and some it must
// leave alone.
struct Fenetre {
    // Must stay the first member: the initialisers below run in declaration order and take its
    // address as parent. Its destruction deletes the controls.
    QWidget window;
    QTabWidget* tabs = new QTabWidget(&window);
    QTabWidget* noTabs = new QTabWidget(&window);
    QLabel* dots = new QLabel(QStringLiteral("..."), &window);
    QLabel* fourDots = new QLabel(QStringLiteral("...."), &window);
    QLabel* blankDots = new QLabel(QStringLiteral(" ..."), &window);
    QLineEdit* text = new QLineEdit(&window);
    QLineEdit* shadowText = new QLineEdit(&window);
    QCheckBox* check = new QCheckBox(&window);
    QRadioButton* option = new QRadioButton(&window);
    QGroupBox* frame = new QGroupBox(&window);
    QGroupBox* myFrame = new QGroupBox(&window);
    QLabel* insideMyFrame = new QLabel(QStringLiteral("x"), myFrame);
    QFrame* windowPicture = new QFrame(&window);
    QFrame* redPicture = new QFrame(&window);
    QComboBox* combo = new QComboBox(&window);
    QListWidget* list = new QListWidget(&window);
    QTreeWidget* listView = new QTreeWidget(&window);
    QProgressBar* progress = new QProgressBar(&window);
    QPushButton* command = new QPushButton(QStringLiteral("OK"), &window);
    QPushButton* sftButton = new QPushButton(QStringLiteral("Sft"), &window);
    QTableWidget* sheet = new QTableWidget(3, 3, &window);
    QSpinBox* spin = new QSpinBox(&window);

    Fenetre() {
        tabs->addTab(new QWidget, QStringLiteral("Un"));
        tabs->addTab(new QWidget, QStringLiteral("Deux"));
        // Leaves the second page in front, so that the return to index 0 checked later can only
        // come from the look.
        tabs->setCurrentIndex(1);
        // This field already has the palette's Dark colour as its Base and must keep it under both
        // styles, whereas the plain text field turns to kCouleurSaisie under the skin.
        setBase(shadowText, QApplication::palette().color(QPalette::Dark));
        // The property carries a control type that the Qt class cannot tell: sftButton and command
        // are both QPushButton, yet only the tagged one may change colour.
        myFrame->setProperty(kProprieteTypeControle, QStringLiteral("MyFrame"));
        sftButton->setProperty(kProprieteTypeControle, QStringLiteral("SftButton"));
        for (QFrame* f : {windowPicture, redPicture})
            f->setProperty(kProprieteTypeControle, QStringLiteral("PictureBox"));
        // One picture has the system's Base colour behind it and the other red: the skin turns the
        // first grey and must leave the second alone.
        setWindowRole(windowPicture, QApplication::palette().color(QPalette::Base));
        setWindowRole(redPicture, Qt::red);
        combo->setEditable(true);
    }
    static void setBase(QWidget* w, const QColor& c) {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, c);
        w->setPalette(p);
    }
    static void setWindowRole(QWidget* w, const QColor& c) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, c);
        w->setPalette(p);
    }
};

// The colour the control fills its background with.
QColor fond(const QWidget* w) {
    return w->palette().color(w->backgroundRole());
}
QColor baseRole(const QWidget* w) {
    return w->palette().color(QPalette::Base);
}

// Whether a control is drawn through a style sheet.
bool SousFeuille(const QWidget* w) {
    // QStyleSheetStyle is private to Qt, so its name is compared instead of casting to it. A sheet
    // set on a parent gives the same answer.
    return qstrcmp(w->style()->metaObject()->className(), "QStyleSheetStyle") == 0;
}

using LookTest = DozerorTest;

TEST_F(LookTest, EachKindOfControlTakesTheLookOfTheStyle) {
    const QColor grey(182, 182, 182);
    const QColor systemWindow = QApplication::palette().color(QPalette::Base);
    const QColor shadow = QApplication::palette().color(QPalette::Dark);
    for (const qint32 style : {kStyleSkin, kStyleSimple}) {
        SCOPED_TRACE(style);
        const bool skin = style == kStyleSkin;
        const QColor background = skin ? grey : systemWindow;
        StyleLook = style;
        Fenetre f;
        // Taken before the look is applied: where a control must stay as it was, the expected
        // value is what it had, not a fixed colour.
        const QPalette commandBefore = f.command->palette();
        const QPalette sheetBefore = f.sheet->palette();
        const QColor frameBefore = fond(f.frame);
        const QColor textBefore = baseRole(f.text);
        LookFenetre(&f.window);
        f.window.show();  // polished by the sheet, the colours must hold

        // Only the controls the look styles carry a style sheet: one over the
        // window would be copied into each control under it.
        EXPECT_EQ(f.window.styleSheet(), QString());
        for (QWidget* plain : std::initializer_list<QWidget*>{f.text, f.check, f.combo, f.listView, f.command, f.sheet,
                                                             f.tabs->widget(0)})
            EXPECT_FALSE(SousFeuille(plain)) << plain->metaObject()->className();
        for (QWidget* styled : std::initializer_list<QWidget*>{f.tabs->tabBar(), f.progress, f.myFrame})
            EXPECT_TRUE(SousFeuille(styled)) << styled->metaObject()->className();
        EXPECT_EQ(f.tabs->currentIndex(), 0);
        EXPECT_EQ(f.noTabs->currentIndex(), -1);
        // Only a text of exactly three dots is blanked; a fourth dot or a leading space keeps the
        // label as it was.
        EXPECT_EQ(f.dots->text(), QString());
        EXPECT_EQ(f.fourDots->text(), QStringLiteral("...."));
        EXPECT_EQ(f.blankDots->text(), QStringLiteral(" ..."));

        // The framed panel gets its whole first pass in both styles.
        EXPECT_EQ(fond(f.myFrame), background);
        EXPECT_TRUE(f.myFrame->font().bold());
        EXPECT_EQ(f.myFrame->font().family(), QStringLiteral("Arial"));

        EXPECT_EQ(fond(f.check), background);
        EXPECT_EQ(fond(f.option), background);
        EXPECT_EQ(fond(f.frame), skin ? grey : frameBefore);
        EXPECT_EQ(fond(f.windowPicture), skin ? grey : systemWindow);
        EXPECT_EQ(fond(f.redPicture), QColor(Qt::red));
        EXPECT_EQ(baseRole(f.text), skin ? kCouleurSaisie : textBefore);
        EXPECT_EQ(baseRole(f.shadowText), shadow);
        // Under the simple style these are expected to have the same Base colour as the untouched
        // text field, so textBefore serves for them too.
        for (QWidget* input : std::initializer_list<QWidget*>{f.combo, f.list, f.listView})
            EXPECT_EQ(baseRole(input), skin ? kCouleurSaisie : textBefore)
                << input->metaObject()->className();
        EXPECT_EQ(f.sftButton->palette().color(QPalette::Button),
                  skin ? MainWindow().palette().color(QPalette::Window)
                       : commandBefore.color(QPalette::Button));

        // Never touched: command buttons, spreadsheets, the parts of a spin box.
        EXPECT_FALSE(f.command->testAttribute(Qt::WA_SetPalette));
        EXPECT_EQ(f.command->palette(), commandBefore);
        EXPECT_FALSE(f.sheet->testAttribute(Qt::WA_SetPalette));
        EXPECT_EQ(f.sheet->palette(), sheetBefore);
        // A spin box holds a QLineEdit of its own, which a search of the window by class would
        // also find; it must not be coloured as a text field.
        for (QLineEdit* part : f.spin->findChildren<QLineEdit*>())
            EXPECT_FALSE(part->testAttribute(Qt::WA_SetPalette));
    }
}

TEST_F(LookTest, TheChosenTabIsDrawnInTheColoursOfTheStyle) {
    for (const qint32 style : {kStyleSkin, kStyleSimple}) {
        SCOPED_TRACE(style);
        StyleLook = style;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* tabs = new QTabWidget;
        layout->addWidget(tabs);
        tabs->addTab(new QWidget, QStringLiteral("Premier onglet"));
        tabs->addTab(new QWidget, QStringLiteral("Second"));
        // Starts on the second tab: the look brings the first one forward, and that is the tab
        // sampled below.
        tabs->setCurrentIndex(1);
        LookFenetre(&window);
        window.resize(400, 300);
        window.show();
        const QImage image = tabs->tabBar()->grab().toImage();
        const QRect r = tabs->tabBar()->tabRect(0);
        // Four pixels in from the tab's left side at mid height, so that the fill is read and not
        // the edge.
        const QColor c = image.pixelColor(r.left() + 4, r.center().y());
        if (style == kStyleSkin) {
            EXPECT_GT(c.blue(), c.red() + 40) << c.name().toStdString();  // the blue gradient
        } else {
            // Two steps of tolerance: 78 to 82 passes.
            EXPECT_NEAR(c.red(), 80, 2) << c.name().toStdString();
            EXPECT_NEAR(c.blue(), 80, 2);
        }
        // The pages framed by a thin dark line.
        const QImage pages = tabs->grab().toImage();
        // The outermost pixel columns must be exactly this grey, so a frame that is absent or
        // drawn further in fails on either side.
        EXPECT_EQ(pages.pixelColor(0, tabs->height() / 2), QColor(80, 80, 80));
        EXPECT_EQ(pages.pixelColor(tabs->width() - 1, tabs->height() / 2), QColor(80, 80, 80));
    }
}

TEST_F(LookTest, NoWindowIsAReportedFailure) {
    LookFenetre(nullptr);
    EXPECT_EQ(DerniereSourceErreur, QStringLiteral("Lib_Look:LookFenetre"));
}

}  // namespace
}  // namespace dz::test
