/*
 * Gives a window's controls one of two looks, the skin or the simple one, through palettes, small
 * style sheets and a tab frame style. InitGeneralLook settles StyleLook from its argument or the
 * registry, derives SansSkin and FacteurDPI, then passes the main window, if there is one, to
 * LookFenetre. LookFenetre gathers the controls under a window, treats the marked frames first,
 * then sends each control to StylerControle under the type name that TypeControle finds. StyleLook
 * is shared state read at each call, so it must be set before a window is styled.
 */
#include "core/look.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeView>

#include "core/errors.h"
#include "core/text.h"
#include "core/window_helpers.h"
#include "platform/tabs/sft_tabs.h"
#include "platform/winapi/registry.h"
#include "system/ini.h"

namespace dz {

namespace {

const QString kTagLook = QStringLiteral("Lib_Look:LookFenetre");
constexpr qint32 kErrObjetAbsent = 91;

// The look's rules go to the controls they style, never to a whole window: a
// style sheet over a window makes every control under it carry its own copy
// of the rules (megabytes for the task editors' rows alone).
const QString kFeuilleCadre = QStringLiteral(
    "*[TypeControle=\"MyFrame\"] { color: black; font: bold 8pt \"Arial\";"
    " border: 1px solid rgb(80, 80, 80); }\n"
    "QGroupBox[TypeControle=\"MyFrame\"] { margin-top: 14px; }\n"
    "QGroupBox[TypeControle=\"MyFrame\"]::title { subcontrol-origin: margin; left: 0px;"
    " padding: 0px 4px; background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,"
    " stop: 0 rgb(252, 252, 254), stop: 1 rgb(80, 80, 80)); }\n");

const QString kFeuilleProgression = QStringLiteral("QProgressBar { border: none; }\n");

const QString kFeuilleSkin = QStringLiteral(
    "QTabBar::tab { padding: 3px 10px; border: 1px solid rgb(160, 160, 160);"
    " background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,"
    " stop: 0 rgb(225, 225, 225), stop: 1 rgb(182, 182, 182)); }\n"
    "QTabBar::tab:selected { font-weight: bold;"
    " background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,"
    " stop: 0 rgb(195, 221, 245), stop: 1 rgb(119, 190, 242)); }\n");

// Unselected tabs take their colours from the palette here and so follow the desktop, while the
// skin's tabs have fixed ones.
const QString kFeuilleSimple = QStringLiteral(
    "QTabBar { font-family: \"Arial\"; }\n"
    "QTabBar::tab { padding: 3px 10px; border: 1px solid palette(mid);"
    " background: palette(button); }\n"
    "QTabBar::tab:selected { font-weight: bold; color: white; background: rgb(80, 80, 80); }\n");

const QColor kCouleurBord(80, 80, 80);

// The pages of a tab control framed by a thin dark line. A style of the
// control alone: its pages keep the application's style.
class CadreDesPages : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_FrameTabWidget) return QProxyStyle::drawPrimitive(element, option, painter, widget);
        // The painter is the caller's: its pen and brush are put back after the frame.
        painter->save();
        painter->setPen(kCouleurBord);
        painter->setBrush(Qt::NoBrush);
        // With a one pixel pen, drawRect covers one pixel more than the rectangle's width and
        // height: 100 by 50 would paint 101 by 51. Taking 1 off the right and bottom keeps these
        // two lines inside the control.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

// One style serves all the tab controls, since QWidget::setStyle takes no ownership. The
// application owns it as parent; the QPointer turns null when it is destroyed, so a later call
// builds a new one instead of using a dead pointer.
QStyle* StylePages() {
    static QPointer<QStyle> style;
    if (!style) {
        // QProxyStyle takes ownership of the style it wraps, so it gets a fresh instance of the
        // same name, not the application's own style object.
        style = new CadreDesPages(QStyleFactory::create(QApplication::style()->name()));
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

// The parts a composite control is built of are not controls of the window.
bool PartieDeControle(const QWidget* w, const QWidget* fenetre) {
    // The walk starts at the parent, so a combo box itself is kept while the line edit inside it
    // is left out, however deep it sits.
    for (const QWidget* p = w->parentWidget(); p && p != fenetre; p = p->parentWidget()) {
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p) ||
            qobject_cast<const QAbstractItemView*>(p))
            return true;
    }
    return false;
}

QColor Couleur(const QWidget* w, QPalette::ColorRole role) {
    return w->palette().color(role);
}

void PoserCouleur(QWidget* w, QPalette::ColorRole role, const QColor& c) {
    QPalette p = w->palette();
    // Without a colour group, setColor changes the active, inactive and disabled colours together,
    // so a disabled control shows the same colour.
    p.setColor(role, c);
    w->setPalette(p);
}

// The colour a control fills its background with (buttons, check boxes among
// them, fill with their button colour).
void PoserFond(QWidget* w, const QColor& c) {
    PoserCouleur(w, w->backgroundRole(), c);
    w->setAutoFillBackground(true);
}

// The desktop's colours that stand for the system colours the controls held.
QColor CouleurSystemeFenetre() {
    return QApplication::palette().color(QPalette::Base);
}
QColor CouleurSystemeOmbre() {
    return QApplication::palette().color(QPalette::Dark);
}

void Onglets(QWidget* onglets, bool skin, const QColor& fond) {
    QTabBar* barre = nullptr;
    if (auto* t = qobject_cast<QTabWidget*>(onglets)) {
        // Styling also selects the first page: doing it again on a window in use leaves the page
        // the user was on.
        t->setCurrentIndex(0);
        t->setStyle(StylePages());
        barre = t->tabBar();
    }
    if (auto* t = qobject_cast<SftTabs*>(onglets)) {
        t->setCurrentIndex(0);
        barre = t->tabBar();
    }
    // The bar is still null when a control is marked "SftTabs" but is of neither class; such a
    // control can only get the background.
    if (barre) barre->setStyleSheet(StyleLook == kStyleSkin ? kFeuilleSkin : kFeuilleSimple);
    if (!skin) PoserFond(onglets, fond);
}

// Types without a branch, such as "DTPicker", "Slider" or the empty name, are left untouched. Most
// branches act for the skin only; tabs, check boxes, option buttons, labels and progress bars are
// also changed in the simple look.
void StylerControle(QWidget* c, const QString& type, bool skin, const QColor& fond) {
    if (type == QLatin1String("SftTabs")) {
        Onglets(c, skin, fond);
    } else if (type == QLatin1String("SftButton")) {
        if (skin)
            PoserCouleur(c, QPalette::Button,
                         FenetrePrincipale() ? Couleur(FenetrePrincipale(), QPalette::Window)
                                             : QGuiApplication::palette().color(QPalette::Window));
    } else if (type == QLatin1String("Frame")) {
        if (skin) PoserFond(c, fond);
    } else if (type == QLatin1String("CheckBox") || type == QLatin1String("OptionButton")) {
        PoserFond(c, fond);
    } else if (type == QLatin1String("PictureBox")) {
        // Only a picture still on the desktop's base colour is repainted, so one given a colour of
        // its own keeps it.
        if (skin && Couleur(c, c->backgroundRole()) == CouleurSystemeFenetre()) PoserFond(c, fond);
    } else if (type == QLatin1String("TextBox")) {
        // A field whose base is the desktop's dark colour keeps it instead of the input colour.
        if (skin && Couleur(c, QPalette::Base) != CouleurSystemeOmbre())
            PoserCouleur(c, QPalette::Base, kCouleurSaisie);
    } else if (type == QLatin1String("ListView") || type == QLatin1String("ListBox") ||
               type == QLatin1String("ComboBox")) {
        if (skin) PoserCouleur(c, QPalette::Base, kCouleurSaisie);
    } else if (type == QLatin1String("Label")) {
        if (skin) c->setAutoFillBackground(false);
        // The cast is unchecked: whatever is marked "Label" must really be a QLabel.
        auto* label = static_cast<QLabel*>(c);
        // A text of exactly "..." is emptied in both looks; "Name..." stays.
        if (label->text() == QLatin1String("...")) label->clear();
    } else if (type == QLatin1String("MyFrame")) {
        if (skin) PoserFond(c, fond);
    } else if (type == QLatin1String("ProgressBar")) {
        c->setStyleSheet(kFeuilleProgression);
    }
}

}  // namespace

// The property set on a control wins over its class, even when it holds an empty text, which
// exempts the control from StylerControle. Without it the class decides, derived classes included:
// a QListWidget is a "ListBox".
QString TypeControle(const QWidget* Controle) {
    if (!Controle) return QString();
    const QVariant marque = Controle->property(kProprieteTypeControle);
    if (marque.isValid()) return marque.toString();
    if (qobject_cast<const QTabWidget*>(Controle) || qobject_cast<const SftTabs*>(Controle))
        return QStringLiteral("SftTabs");
    if (qobject_cast<const QGroupBox*>(Controle)) return QStringLiteral("Frame");
    if (qobject_cast<const QCheckBox*>(Controle)) return QStringLiteral("CheckBox");
    if (qobject_cast<const QRadioButton*>(Controle)) return QStringLiteral("OptionButton");
    if (qobject_cast<const QLineEdit*>(Controle) || qobject_cast<const QTextEdit*>(Controle) ||
        qobject_cast<const QPlainTextEdit*>(Controle))
        return QStringLiteral("TextBox");
    if (qobject_cast<const QTreeView*>(Controle)) return QStringLiteral("ListView");
    if (qobject_cast<const QListView*>(Controle)) return QStringLiteral("ListBox");
    if (qobject_cast<const QDateTimeEdit*>(Controle)) return QStringLiteral("DTPicker");
    if (qobject_cast<const QComboBox*>(Controle)) return QStringLiteral("ComboBox");
    if (qobject_cast<const QSlider*>(Controle)) return QStringLiteral("Slider");
    if (qobject_cast<const QProgressBar*>(Controle)) return QStringLiteral("ProgressBar");
    // A label showing a picture gets no type, so its background and text are not touched.
    if (const auto* label = qobject_cast<const QLabel*>(Controle))
        return label->pixmap().isNull() ? QStringLiteral("Label") : QString();
    // Command buttons, spreadsheets, images and plain containers keep their looks.
    return QString();
}

// Any style other than the skin gives the desktop's base colour. The skin's grey is the one its
// unselected tabs end on.
QColor CouleurFondLook(qint32 Style) {
    return Style == kStyleSkin ? QColor(182, 182, 182) : CouleurSystemeFenetre();
}

void LookFenetre(QWidget* Fenetre) {
    const bool skin = StyleLook == kStyleSkin;
    QColor fond;
    Guarded(kTagLook, 1, [&] { fond = CouleurFondLook(StyleLook); });

    QList<QWidget*> controles;
    Guarded(kTagLook, 1, [&] {
        // A null window becomes error 91 here, ahead of findChildren, which needs a real object.
        if (!Fenetre)
            Fail(kErrObjetAbsent, QStringLiteral("Object variable or With block variable not set"));
        for (QWidget* w : Fenetre->findChildren<QWidget*>()) {
            // Dialogs and other windows parented to this one are skipped, and need a call of their
            // own.
            if (!w->isWindow() && !PartieDeControle(w, Fenetre)) controles.append(w);
        }
    });

    for (QWidget* c : controles) {
        // No class test in TypeControle returns "MyFrame", so only controls marked by the property
        // get here.
        if (TypeControle(c) != QLatin1String("MyFrame")) continue;
        Guarded(kTagLook, 2, [&] {
            c->setStyleSheet(kFeuilleCadre);
            PoserCouleur(c, QPalette::WindowText, Qt::black);
            PoserFond(c, fond);
        });
    }

    for (QWidget* c : controles) {
        Guarded(kTagLook, 3, [&] { StylerControle(c, TypeControle(c), skin, fond); });
    }
}

namespace {
double& DpiTests() {
    static double dpi = 0;
    return dpi;
}
}  // namespace

// A value above 0 replaces the screen's at the next InitGeneralLook; 0 or less goes back to the
// screen.
void SetDpiEcranForTests(double Dpi) {
    DpiTests() = Dpi;
}

// A Style of -1 means read the registry; another value is used as given and not stored. Style
// itself is never written: the result is in StyleLook.
void InitGeneralLook(qint32& Style) {
    const QString tag = QStringLiteral("Lib_Look:InitGeneralLook");
    const auto racine = reg::HKEY_LOCAL_MACHINE;
    Guarded(tag, 1, [&] {
        if (Style != -1) {
            StyleLook = Style;
            // This leaves the lambda only; the steps after it still run.
            return;
        }
        QString texte;
        Reg_GetValue(racine, kCleLook, QStringLiteral("Style"), texte);
        if (NombreEnTete(texte) == 17.0) {
            QString bis;
            Reg_GetValue(racine, kCleLook, QStringLiteral("StyleBis"), bis);
            // A stored 17 is replaced by 15 when StyleBis is blank, and StyleBis is set so that a
            // 17 found later takes the other branch. There the text of StyleBis stands in for
            // Style.
            if (bis.trimmed().isEmpty()) {
                Reg_SetValue(racine, kCleLook, QStringLiteral("StyleBis"), QStringLiteral("Ok"), 1);
                Reg_SetValue(racine, kCleLook, QStringLiteral("Style"), QStringLiteral("15"), 1);
                Reg_GetValue(racine, kCleLook, QStringLiteral("Style"), texte);
            } else {
                texte = bis;
            }
        }
        if (texte.trimmed().isEmpty()) {
            StyleLook = kStyleSkin;
            // The default is stored too, so the next start finds a value.
            Reg_SetValue(racine, kCleLook, QStringLiteral("Style"), QStringLiteral("15"), 1);
        } else {
            StyleLook = qint32(NombreEnTete(texte));
        }
    });
    // From here on StyleLook has one of two values, whatever number was passed or stored.
    if (StyleLook != kStyleSkin) StyleLook = kStyleSimple;
    // The skin is the look's style sheet, given to the main window.
    SansSkin = StyleLook == kStyleSkin ? 0 : 1;
    // Must follow the settling of StyleLook, which LookFenetre reads for its colours and sheets.
    Guarded(tag, 2, [] {
        if (QWidget* f = FenetrePrincipale()) LookFenetre(f);
    });
    Guarded(tag, 3, [] {
        double dpi = DpiTests();
        // The screen is asked only without a test value and with a GUI application; otherwise dpi
        // stays 0 and the factor is 1.
        if (dpi <= 0 && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            if (const QScreen* ecran = QGuiApplication::primaryScreen()) dpi = ecran->logicalDotsPerInchX();
        // Only 120 dpi after rounding is scaled, 120 / 96 being 1.25: 119.6 gives 1.25, while 96
        // and 144 both give 1.
        FacteurDPI = qRound(dpi) == 120 ? 1.25f : 1.0f;
    });
}

// Resets the variables only; controls already styled and the registry keep what they have.
void ResetLookState() {
    StyleLook = kStyleSkin;
    SansSkin = 0;
    FacteurDPI = 1.0f;
    DpiTests() = 0;
}

}  // namespace dz
