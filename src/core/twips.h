// A control's place in twips, relative to its container, as the windows'
// designs and layouts give it. The exact values are kept on the control; the
// widget shows them at the nearest pixel (15 twips to a pixel). A control
// never placed this way reads its pixel geometry in twips.
#pragma once

#include <QtGlobal>

class QWidget;

namespace dz {

qint32 LeftTwips(const QWidget* Controle);
qint32 TopTwips(const QWidget* Controle);
qint32 WidthTwips(const QWidget* Controle);
qint32 HeightTwips(const QWidget* Controle);

void SetLeftTwips(QWidget* Controle, qint32 Twips);
void SetTopTwips(QWidget* Controle, qint32 Twips);
// A negative size shows as 0.
void SetWidthTwips(QWidget* Controle, qint32 Twips);
void SetHeightTwips(QWidget* Controle, qint32 Twips);
void PlacerTwips(QWidget* Controle, qint32 Left, qint32 Top, qint32 Width, qint32 Height);

// Pixels a label's, button's, check box's or frame's text needs in the
// control's font, margins included (0 for other controls).
int LargeurTextePixels(const QWidget* Controle);
// A control narrower than its text in the font in use grows to fit it: the
// designs measured their widths in another font.
void ElargirAuTexte(QWidget* Controle);
// A header section never narrower than its text.
int LargeurEnTete(const QWidget* Vue, const QString& Texte, int Pixels);

// Twips to pixels, the half going to the even neighbour.
int PixelsDeTwips(double Twips);

}  // namespace dz
