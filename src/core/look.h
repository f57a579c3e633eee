// The program's look: colours, borders and tab styles given to every window's
// controls by their kind, in the skinned or the plain style.
#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace dz {

inline constexpr qint32 kStyleSkin = 15;
inline constexpr qint32 kStyleSimple = 20;
// Chosen once at start-up, before any window is styled: 15 or 20.
inline qint32 StyleLook = kStyleSkin;
// 1 when the look runs without its skin (style 20), 0 with it.
inline qint32 SansSkin = 0;
// 1.25 on a screen of 120 logical pixels per inch, 1.0 on any other.
inline float FacteurDPI = 1.0f;

// The suite's look key (HKEY_LOCAL_MACHINE) and its values "Style" and
// "StyleBis".
inline const QString kCleLook = QStringLiteral("Software\\Veltrane\\Vididav\\Look");

// Chooses the look once at start-up: Style -1 reads it from the suite's key
// (missing: 15, written; 17 converted once to 15, "StyleBis" marking it; any
// other value than 15: 20), any other value is taken as it is. Sets
// StyleLook and SansSkin, styles the main window and measures FacteurDPI.
void InitGeneralLook(qint32& Style);

// The screen's horizontal logical DPI; tests give their own (0: the screen's).
void SetDpiEcranForTests(double Dpi);

// A window names a control's kind where its Qt class does not tell it:
// "MyFrame" (framed panel with a header), "SftButton" (themed button),
// "PictureBox".
inline constexpr char kProprieteTypeControle[] = "TypeControle";

// The pale yellow of input controls in the skinned style.
inline const QColor kCouleurSaisie{255, 239, 178};

// The kind a control is styled as ("TextBox", "SftTabs", "Label", ...); empty
// for the controls the look never touches.
QString TypeControle(const QWidget* Controle);

// The style's background: a fixed grey when skinned, the desktop's window
// background otherwise.
QColor CouleurFondLook(qint32 Style);

// Gives the window's controls the look of StyleLook, each control found now
// its own part of it; the window's own style sheet is left as it is.
void LookFenetre(QWidget* Fenetre);

void ResetLookState();

}  // namespace dz
