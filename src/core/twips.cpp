/*
 * Keeps a control's place as four dynamic properties in twips and derives its pixel geometry from
 * them, so rounding never feeds back into the stored values. Reads go through Lire, which falls
 * back on the widget's geometry for a value never stored. Ecrire changes one value and PlacerTwips
 * all four; both finish in Appliquer, which moves the widget. The text measures work in pixels,
 * and ElargirAuTexte carries the result back into twips.
 */
#include "core/twips.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "core/window_helpers.h"
#include "platform/tabs/sft_tabs.h"

namespace dz {

namespace {

// Where the container's coordinates start above its corner (a tab strip's
// page starts below the tabs, its controls are placed from the strip's top).
qint32 OrigineHaut(const QWidget* c) {
    // A parent without the property gives an invalid QVariant, which reads as 0: no offset.
    const QWidget* parent = c->parentWidget();
    return parent ? parent->property(kProprieteOrigineTwips).toInt() : 0;
}

// Indexed by the enum below, so both must stay in the same order.
const char* const kNoms[] = {"TwipsLeft", "TwipsTop", "TwipsWidth", "TwipsHeight"};
enum { kLeft, kTop, kWidth, kHeight };

qint32 Lire(const QWidget* c, int quoi) {
    const QVariant v = c->property(kNoms[quoi]);
    // A stored value wins over the geometry: a resize made directly on the widget does not show
    // here.
    if (v.isValid()) return v.toInt();
    const QRect g = c->geometry();
    const int px = quoi == kLeft ? g.x() : quoi == kTop ? g.y() : quoi == kWidth ? g.width() : g.height();
    // Adds the origin that Appliquer takes off, so a top read here and written back leaves the
    // control where it is.
    return px * kTwipsParPixel + (quoi == kTop ? OrigineHaut(c) : 0);
}

// Only the pixels are held at 0: a negative size stays in the property and is read back negative.
void Appliquer(QWidget* c) {
    c->setGeometry(PixelsDeTwips(Lire(c, kLeft)), PixelsDeTwips(Lire(c, kTop) - OrigineHaut(c)),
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

int LargeurTextePixels(const QWidget* c) {
    const QFontMetrics fm = c->fontMetrics();
    auto sansRaccourci = [](QString t) {
        // A doubled "&" is a literal one; it is set aside so that removing the shortcut marks
        // spares it: "R&&D &Co" gives "R&D Co".
        t.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        t.remove(QLatin1Char('&'));
        t.replace(QLatin1Char('\x01'), QLatin1Char('&'));
        return t;
    };
    if (auto* l = qobject_cast<const QLabel*>(c)) {
        if (l->text().isEmpty() || l->wordWrap()) return 0;
        const QMargins m = l->contentsMargins();
        return fm.horizontalAdvance(sansRaccourci(l->text())) + m.left() + m.right() +
               2 * l->frameWidth() + 2 * l->margin();
    }
    if (qobject_cast<const QCheckBox*>(c) || qobject_cast<const QRadioButton*>(c))
        return static_cast<const QAbstractButton*>(c)->text().isEmpty() ? 0 : c->sizeHint().width();
    if (auto* b = qobject_cast<const QPushButton*>(c)) {
        if (b->text().isEmpty()) return 0;
        const int icone = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        return fm.horizontalAdvance(sansRaccourci(b->text())) +
               2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) + icone;
    }
    if (auto* g = qobject_cast<const QGroupBox*>(c))
        return g->title().isEmpty() ? 0 : fm.horizontalAdvance(sansRaccourci(g->title())) + 16;
    return 0;
}

void ElargirAuTexte(QWidget* c) {
    // Only ever widens, the left edge staying put: 83 pixels of text need 1245 twips, so a width
    // of 1200 becomes 1245.
    const qint32 besoin = LargeurTextePixels(c) * kTwipsParPixel;
    if (besoin > WidthTwips(c)) SetWidthTwips(c, besoin);
}

int LargeurEnTete(const QWidget* vue, const QString& texte, int pixels) {
    const int marge = 2 * vue->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, vue);
    return std::max(pixels, vue->fontMetrics().horizontalAdvance(texte) + marge);
}

int PixelsDeTwips(double Twips) {
    // In the default rounding mode 22.5 twips (1.5 pixels) and 37.5 (2.5) both give 2.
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
    // All four are stored before the single Appliquer, so the widget never takes a half-updated
    // place.
    c->setProperty(kNoms[kLeft], l);
    c->setProperty(kNoms[kTop], t);
    c->setProperty(kNoms[kWidth], w);
    c->setProperty(kNoms[kHeight], h);
    Appliquer(c);
}

}  // namespace dz
