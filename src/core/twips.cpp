#include "core/twips.h"

#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "core/window_helpers.h"

namespace dz {

namespace {

const char* const kNoms[] = {"TwipsLeft", "TwipsTop", "TwipsWidth", "TwipsHeight"};
enum { kLeft, kTop, kWidth, kHeight };

qint32 Lire(const QWidget* c, int quoi) {
    const QVariant v = c->property(kNoms[quoi]);
    if (v.isValid()) return v.toInt();
    const QRect g = c->geometry();
    const int px = quoi == kLeft ? g.x() : quoi == kTop ? g.y() : quoi == kWidth ? g.width() : g.height();
    return px * kTwipsParPixel;
}

void Appliquer(QWidget* c) {
    c->setGeometry(PixelsDeTwips(Lire(c, kLeft)), PixelsDeTwips(Lire(c, kTop)),
                   std::max(0, PixelsDeTwips(Lire(c, kWidth))),
                   std::max(0, PixelsDeTwips(Lire(c, kHeight))));
}

void Ecrire(QWidget* c, int quoi, qint32 twips) {
    // The other three keep what the control shows now.
    for (int i = 0; i < 4; ++i)
        if (!c->property(kNoms[i]).isValid()) c->setProperty(kNoms[i], Lire(c, i));
    c->setProperty(kNoms[quoi], twips);
    Appliquer(c);
}

}  // namespace

int PixelsDeTwips(double Twips) {
    return int(std::nearbyint(Twips / kTwipsParPixel));
}

qint32 LeftTwips(const QWidget* c) {
    return Lire(c, kLeft);
}
qint32 TopTwips(const QWidget* c) {
    return Lire(c, kTop);
}
qint32 WidthTwips(const QWidget* c) {
    return Lire(c, kWidth);
}
qint32 HeightTwips(const QWidget* c) {
    return Lire(c, kHeight);
}

void SetLeftTwips(QWidget* c, qint32 t) {
    Ecrire(c, kLeft, t);
}
void SetTopTwips(QWidget* c, qint32 t) {
    Ecrire(c, kTop, t);
}
void SetWidthTwips(QWidget* c, qint32 t) {
    Ecrire(c, kWidth, t);
}
void SetHeightTwips(QWidget* c, qint32 t) {
    Ecrire(c, kHeight, t);
}

void PlacerTwips(QWidget* c, qint32 l, qint32 t, qint32 w, qint32 h) {
    c->setProperty(kNoms[kLeft], l);
    c->setProperty(kNoms[kTop], t);
    c->setProperty(kNoms[kWidth], w);
    c->setProperty(kNoms[kHeight], h);
    Appliquer(c);
}

}  // namespace dz
