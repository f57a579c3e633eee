#include "core/window_guard.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QHash>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QShortcut>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "core/errors.h"
#include "core/window_helpers.h"
#include "platform/winapi/window_frame.h"

namespace dz {

namespace {
// How far a centred box may stand from where it was asked before it is put
// back: the place asked lies within half a pixel of the owner's middle, so a
// box left that far off stands within 3 px of it, however the middle is
// rounded. A frame's extents guessed otherwise by Qt than drawn by the
// manager give such gaps.
constexpr int kEcartTolere = 2;

// A window the desktop frames: neither the main window nor a popup (menu,
// tooltip, calendar), which never has a title bar.
bool FenetreSecondaire(const QWidget* w) {
    if (!w || !w->isWindow() || w == FenetrePrincipale()) return false;
    switch (w->windowType()) {
        case Qt::Popup:
        case Qt::ToolTip:
        case Qt::SplashScreen:
        case Qt::Desktop:
        case Qt::SubWindow:
            return false;
        default:
            return true;
    }
}

bool Montree(const QWidget* w) {
    return w && w->isVisible() && !w->isMinimized() && w->windowHandle();
}

// A notice: a window that comes up by itself and takes no focus (a run's
// notice in the screen's corner). It belongs to the main window whatever the
// user has open: some managers focus a new window that belongs to the active
// one. Nothing the user opens belongs to it.
bool Avis(const QWidget* w) {
    return w && w->isWindow() && w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

// The windows a user can own another with: the main window and the framed
// secondary ones.
bool Proprietaire(const QWidget* w) {
    return Montree(w) && !Avis(w) && (w == FenetrePrincipale() || FenetreSecondaire(w));
}

// What the user did last: each click, key, shortcut and activation counts
// one, and names the window it went to. A window shown since the last one
// was opened by that same act.
quint64& Sequence() {
    static quint64 s = 0;
    return s;
}
QPointer<QWidget>& Entree() {
    static QPointer<QWidget> e;
    return e;
}
// The secondary window last shown, and the act that showed it. A window
// opened and at once followed by its box (a connection refused at once) is
// not yet active when the box shows: the manager activates it later, the
// busier the machine the later.
QPointer<QWidget>& Derniere() {
    static QPointer<QWidget> d;
    return d;
}
quint64& SequenceDerniere() {
    static quint64 s = 0;
    return s;
}

// The window an act went to: a menu or a shortcut counts for the window it
// belongs to (a tool window hands the main window's shortcuts on); nullptr
// when none is shown.
QWidget* FenetreDe(QObject* o) {
    QWidget* w = nullptr;
    if (auto* action = qobject_cast<QAction*>(o)) {
        for (QObject* a : action->associatedObjects())
            if (auto* aw = qobject_cast<QWidget*>(a); aw && !qobject_cast<QMenu*>(aw) && Montree(aw->window())) {
                w = aw;
                break;
            }
        if (!w)
            for (QObject* a : action->associatedObjects())
                if (auto* menu = qobject_cast<QMenu*>(a)) w = menu;
    } else if (auto* raccourci = qobject_cast<QShortcut*>(o)) {
        w = qobject_cast<QWidget*>(raccourci->parent());
    } else if (o->isWidgetType()) {
        w = static_cast<QWidget*>(o);
    }
    // A menu's window is the one its bar or its owner lies in.
    for (int n = 0; w && n < 16; ++n) {
        QWidget* f = w->window();
        if (f->windowType() != Qt::Popup) return Proprietaire(f) ? f : nullptr;
        w = f->parentWidget();
    }
    return nullptr;
}

// Whether `c` belongs to `w`, directly or through others.
bool Appartient(const QWindow* c, const QWindow* w) {
    for (int n = 0; c && n < 32; c = c->transientParent(), ++n)
        if (c == w) return true;
    return false;
}

// The window a new one belongs to: the one shown by the same act just
// before it (a window and its box), else the one the user acted in (the main
// window for its menus and shortcuts), else the active one, else the main
// window; never the window itself nor one that belongs to it.
QWindow* Ouvreur(QWidget* w) {
    auto valable = [w](QWidget* c) {
        return c && c != w && Proprietaire(c) && !Appartient(c->windowHandle(), w->windowHandle());
    };
    if (SequenceDerniere() == Sequence() && valable(Derniere())) return Derniere()->windowHandle();
    for (QWidget* c : {Entree().data(), QApplication::activeWindow(), FenetrePrincipale()})
        if (valable(c)) return c->windowHandle();
    return nullptr;
}

// The window it belongs to, written for Qt and for the window manager
// (which reads it again on a shown window).
void DonnerA(QWidget* w, QWindow* proprietaire) {
    QWindow* fenetre = w->windowHandle();
    if (!fenetre) return;
    if (fenetre->transientParent() != proprietaire) fenetre->setTransientParent(proprietaire);
    // Qt writes it for dialogs and tool windows only, and only as it maps
    // them.
    if (w->isVisible()) platform::EcrireProprietaire(fenetre, proprietaire);
}

// A window shown belongs to the widget it was made for, when that one shows;
// otherwise to its opener.
void Attribuer(QWidget* w) {
    if (Avis(w)) {
        QWidget* principale = FenetrePrincipale();
        DonnerA(w, Montree(principale) ? principale->windowHandle() : nullptr);
        return;
    }
    QWidget* parent = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    DonnerA(w, parent && Proprietaire(parent) ? parent->windowHandle() : Ouvreur(w));
}

// A window hidden or closed owns nothing more: what belonged to it goes to
// its own owner when shown, else to the main window.
void Reattribuer(QWidget* cachee) {
    QWindow* ancien = cachee->windowHandle();
    if (!ancien) return;
    const QWidgetList fenetres = QApplication::topLevelWidgets();
    for (QWidget* t : fenetres) {
        if (t == cachee || !Montree(t) || t->windowHandle()->transientParent() != ancien) continue;
        QWindow* nouveau = nullptr;
        QWidget* principale = FenetrePrincipale();
        for (QWindow* c : {ancien->transientParent(),
                           Montree(principale) ? principale->windowHandle() : nullptr})
            if (c && c != t->windowHandle() && c->isVisible() && !Appartient(c, t->windowHandle())) {
                nouveau = c;
                break;
            }
        DonnerA(t, nouveau);
    }
}

// Where the windows' cut texts are written as they show and change, for a
// test that judges what a user sees; empty: nowhere.
const QString& FichierRapport() {
    static const QString f = qEnvironmentVariable("DOZEROR_WINDOW_REPORT");
    return f;
}

// What the user and the window manager asked of the windows (keys, close
// requests) and what the windows did (closed, hidden), in the same file:
// a test that finds a window still open says whether the program was asked
// to close it. Its lines begin with "=".
void Journal(const QString& quoi, quintptr fenetre, const QString& detail) {
    QFile f(FichierRapport());
    if (!f.open(QIODevice::Append | QIODevice::Text)) return;
    QString d = detail;
    d.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    f.write(QStringLiteral("=\t%1\t%2\t%3\t%4\n")
                .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")), quoi)
                .arg(fenetre)
                .arg(d)
                .toUtf8());
}

// A rectangle as the journal writes it.
QString Texte(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Where a window stands and how large it is about to be.
struct Mesure {
    QRect client;   // its area on the screen, at the size Qt gave it
    QRect cadre;    // with the manager's frame around it
    QRect serveur;  // its area as the X server holds it; null when unread
    bool encadree = false;  // framed by the manager
    bool visible = false;   // framed and on the screen
};

// The window's area and frame on the screen. Its size is Qt's: a window
// the manager has framed is resized by the manager, which the X server
// shows only once the manager has done it (the busier the machine the
// later), so the server may still hold the size before. Its place and the
// frame's extents are the X server's once the manager has framed it, else
// Qt's with the main window's frame around it (the same manager draws
// both).
// The frames' extents last read while the X server held the size Qt gave
// the window, by X window: a manager resizing a frame sizes the frame and
// the window inside it one after the other.
QHash<quintptr, QMargins>& Extents() {
    static QHash<quintptr, QMargins> e;
    return e;
}

// How far a frame reaches out of the window it holds, on each side.
QMargins Marges(const QRect& client, const QRect& cadre) {
    return {client.left() - cadre.left(), client.top() - cadre.top(), cadre.right() - client.right(),
            cadre.bottom() - client.bottom()};
}

Mesure Mesurer(QWidget* w) {
    Mesure m;
    platform::CadreFenetre x;
    const bool lu = w->windowHandle() && platform::LireCadre(w->windowHandle(), x);
    if (lu) m.serveur = x.client;
    if (lu && x.encadree) {
        m.encadree = true;
        m.visible = x.visible;
        m.client = QRect(x.client.topLeft(), w->size());
        QMargins marges = Marges(x.client, x.cadre);
        const quintptr id = quintptr(w->internalWinId());
        if (x.client.size() == w->size())
            Extents().insert(id, marges);
        else if (const auto e = Extents().constFind(id); e != Extents().cend())
            marges = *e;
        else  // read in the middle of a resize: the sides and the bottom as thick as the left border
            marges = {marges.left(), marges.top(), marges.left(), marges.left()};
        m.cadre = m.client.marginsAdded(marges);
        return m;
    }
    m.client = w->geometry();
    QMargins marges;
    if (const QRect qc = w->frameGeometry(); qc != m.client) {
        marges = Marges(m.client, qc);
    } else if (QWidget* p = FenetrePrincipale(); p && p != w && Montree(p)) {
        platform::CadreFenetre px;
        QRect pg = p->geometry(), pc = p->frameGeometry();
        if (platform::LireCadre(p->windowHandle(), px) && px.encadree) {
            pg = px.client;
            pc = px.cadre;
        }
        marges = Marges(pg, pc);
    }
    m.cadre = m.client.marginsAdded(marges);
    return m;
}

// The frame of the window a window belongs to, as the X server holds it
// when it can be read; false when it belongs to none shown.
bool CadreProprietaire(QWidget* w, QRect& cadre, quintptr& id) {
    const QWindow* p = w->windowHandle() ? w->windowHandle()->transientParent() : nullptr;
    if (!p || !p->isVisible()) return false;
    platform::CadreFenetre px;
    cadre = platform::LireCadre(p, px) ? px.cadre : p->frameGeometry();
    id = quintptr(p->winId());
    return true;
}

// The places a shown window's frame was asked to take or seen at, in this
// showing: a move there later is a place from before (sent late by the
// toolkit or the manager), not the user's.
QHash<QWidget*, QList<QPoint>>& Places() {
    static QHash<QWidget*, QList<QPoint>> p;
    return p;
}
void NoterPlace(QWidget* w, QPoint p) {
    QList<QPoint>& l = Places()[w];
    if (!l.contains(p)) l << p;
}
bool PlaceConnue(QWidget* w, QPoint p) {
    for (const QPoint& q : Places().value(w))
        if (std::abs(q.x() - p.x()) <= 3 && std::abs(q.y() - p.y()) <= 3) return true;
    return false;
}
// The windows seen at rest where the program wanted them (on the screen,
// whole in the work area, where the toolkit thinks them), with their
// frame's size then; a move the program asks since unsettles them.
QHash<QWidget*, QSize>& AuRepos() {
    static QHash<QWidget*, QSize> r;
    return r;
}

// Moves the window so that its frame stands at that place, kept whole in
// the desktop's work area (the screen less its panels); too large a frame
// keeps its caption on the screen: its top left. Returns where the frame
// was asked to stand. `ecart`: how far from where Qt thinks it the window
// stood after the last move settled, asked the other way.
QPoint Placer(QWidget* w, const QRect& client, const QRect& cadre, QPoint voulu, QPoint ecart = {}) {
    const QScreen* ecran = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!ecran) return cadre.topLeft();
    const QRect zone = ecran->availableGeometry();
    voulu.setX(std::max(zone.left(), std::min(voulu.x(), zone.right() + 1 - cadre.width())));
    voulu.setY(std::max(zone.top(), std::min(voulu.y(), zone.bottom() + 1 - cadre.height())));
    const QPoint place = client.topLeft() + (voulu - cadre.topLeft());
    // Already there on the X server, and for Qt too: Qt sends its own idea
    // of the place with the window's next resize, and a busy machine may
    // have handed it a place from before (an event the manager sent as it
    // framed the window).
    if (place == client.topLeft() && w->geometry().topLeft() == place) return voulu;
    // A top-level widget's position is its frame's as Qt knows the frame:
    // the client goes where asked whatever Qt's idea of the frame.
    const QPoint marges = w->geometry().topLeft() - w->pos();
    const QPoint cible = place - ecart;
    NoterPlace(w, cadre.topLeft());
    NoterPlace(w, w->geometry().topLeft() - (client.topLeft() - cadre.topLeft()));
    NoterPlace(w, voulu);
    AuRepos().remove(w);
    // Qt asks nothing of a window it thinks already there: a move it asked
    // and the manager dropped or undid is asked again.
    if (w->geometry().topLeft() == cible) w->move(cible - marges + QPoint(1, 0));
    w->move(cible - marges);
    return voulu;
}

// What the journal says of a window's measure.
QString Texte(QWidget* w, const Mesure& m) {
    return QStringLiteral("Qt %1, server %2%3, frame used %4")
        .arg(Texte(w->geometry()), m.serveur.isNull() ? QStringLiteral("unread") : Texte(m.serveur),
             m.visible    ? QStringLiteral(" on screen")
             : m.encadree ? QStringLiteral(" framed")
                          : QString(),
             Texte(m.cadre));
}

// Moves the window so that its whole frame, caption and close button
// included, lies in the work area.
void DansLeBureau(QWidget* w) {
    const Mesure m = Mesurer(w);
    const QPoint place = Placer(w, m.client, m.cadre, m.cadre.topLeft());
    if (place != m.cadre.topLeft() && !FichierRapport().isEmpty() && w->internalWinId())
        Journal(QStringLiteral("kept in the work area"), quintptr(w->internalWinId()),
                QStringLiteral("%1, frame asked at %2,%3").arg(Texte(w, m)).arg(place.x()).arg(place.y()));
}

// A text with its shortcut's mark removed, as a control shows it.
QString SansRaccourci(QString t) {
    t.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    t.remove(QLatin1Char('&'));
    return t.replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// The pixels a text of one or more lines needs.
int Largeur(const QFontMetrics& fm, const QString& t) {
    int l = 0;
    for (const QString& ligne : t.split(QLatin1Char('\n'))) l = std::max(l, fm.horizontalAdvance(ligne));
    return l;
}

// The pixels a line edit has for its text: the box less its frame, its
// margins and the 2 pixels it keeps of its own on each side.
int PlaceDeLigne(const QLineEdit* e) {
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = e->rect();
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    const QMargins marges = e->textMargins();
    return e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).width() - marges.left() -
           marges.right() - 4;
}

// A table's column titles, and the row titles it shows: a title wider than
// its column, or than the row titles' band.
void Entetes(const QHeaderView* h, const std::function<void(const QString&, int, int)>& juger) {
    const QAbstractItemModel* m = h->model();
    if (!m) return;
    const QFontMetrics fm = h->fontMetrics();
    const int marge = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    const bool colonnes = h->orientation() == Qt::Horizontal;
    int premier = 0, dernier = h->count() - 1;
    if (!colonnes) {
        // Only the rows on the screen: a table may hold thousands.
        premier = std::max(0, h->visualIndexAt(0));
        const int fin = h->visualIndexAt(h->viewport()->height() - 1);
        dernier = fin < 0 ? h->count() - 1 : fin;
    }
    for (int v = premier; v <= dernier; ++v) {
        const int s = h->logicalIndex(v);
        if (s < 0 || h->isSectionHidden(s) || h->sectionSize(s) <= 0) continue;
        const QString texte = m->headerData(s, h->orientation(), Qt::DisplayRole).toString();
        if (texte.isEmpty()) continue;
        int besoin = Largeur(fm, texte) + marge;
        if (h->isSortIndicatorShown() && h->sortIndicatorSection() == s)
            besoin += h->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, h) + marge / 2;
        juger(texte, colonnes ? h->sectionSize(s) : h->width(), besoin);
    }
}

// A surface that draws nothing and keeps the font of the first text drawn
// on it: the font a style gives a control's part in one of its states (a
// style sheet's selected tab is bold, the others are not).
class PoliceDuTexte : public QPaintDevice {
  public:
    explicit PoliceDuTexte(const QWidget* w) : dpiX_(w->logicalDpiX()), dpiY_(w->logicalDpiY()) {}
    QPaintEngine* paintEngine() const override { return &moteur_; }
    std::optional<QFont> police() const { return moteur_.police; }

  protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
            case PdmHeight:
                return 4000;
            case PdmWidthMM:
            case PdmHeightMM:
                return 4000 * 254 / 960;
            case PdmNumColors:
                return 1 << 24;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmPhysicalDpiX:
                return dpiX_;
            case PdmDpiY:
            case PdmPhysicalDpiY:
                return dpiY_;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return int(devicePixelRatioFScale());
            default:
                return 0;
        }
    }

  private:
    struct Moteur : QPaintEngine {
        Moteur() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        void drawTextItem(const QPointF&, const QTextItem& t) override {
            if (!police) police = t.font();
        }
        Type type() const override { return QPaintEngine::User; }
        std::optional<QFont> police;
    };
    int dpiX_, dpiY_;
    mutable Moteur moteur_;
};

// The metrics of a tab's title as the bar's style draws it in the tab's
// state; the bar's own when the style draws no text.
QFontMetrics MetriquesOnglet(const QTabBar* t, const QStyleOptionTab& opt) {
    PoliceDuTexte surface(t);
    {
        QPainter p(&surface);
        p.setFont(t->font());
        t->style()->drawControl(QStyle::CE_TabBarTabLabel, &opt, &p, t);
    }
    if (const std::optional<QFont> f = surface.police()) return QFontMetrics(*f, t);
    return t->fontMetrics();
}

// The texts of a strip's tabs: each tab's title in the place the style
// leaves it, in the font its state is drawn with, and each tab whole in the
// strip (not past its edge).
void Onglets(const QTabBar* t, const std::function<void(const QString&, int, int)>& juger) {
    const bool vertical = t->shape() == QTabBar::RoundedWest || t->shape() == QTabBar::RoundedEast ||
                          t->shape() == QTabBar::TriangularWest || t->shape() == QTabBar::TriangularEast;
    for (int i = 0; i < t->count(); ++i) {
        if (!t->isTabVisible(i) || t->tabText(i).isEmpty()) continue;
        const QString texte = SansRaccourci(t->tabText(i));
        QStyleOptionTab opt;
        opt.initFrom(t);
        opt.rect = t->tabRect(i);
        opt.text = t->tabText(i);
        opt.shape = t->shape();
        opt.icon = t->tabIcon(i);
        opt.iconSize = t->iconSize();
        opt.documentMode = t->documentMode();
        if (!t->isTabEnabled(i)) opt.state &= ~QStyle::State_Enabled;
        if (i == t->currentIndex()) opt.state |= QStyle::State_Selected;
        opt.position = t->count() == 1 ? QStyleOptionTab::OnlyOneTab
                       : i == 0         ? QStyleOptionTab::Beginning
                       : i == t->count() - 1 ? QStyleOptionTab::End
                                             : QStyleOptionTab::Middle;
        if (const QWidget* b = t->tabButton(i, QTabBar::LeftSide)) opt.leftButtonSize = b->size();
        if (const QWidget* b = t->tabButton(i, QTabBar::RightSide)) opt.rightButtonSize = b->size();
        const QRect r = t->style()->subElementRect(QStyle::SE_TabBarTabText, &opt, t);
        const QRect vu = opt.rect.intersected(t->rect());
        const int besoin = MetriquesOnglet(t, opt).horizontalAdvance(texte);
        const int place = vertical ? r.height() : r.width();
        const int long_ = vertical ? opt.rect.height() : opt.rect.width();
        const int montre = vertical ? vu.height() : vu.width();
        // A tab past the strip's edge shows that much of itself.
        juger(texte, montre < long_ ? place - (long_ - montre) : place, besoin);
    }
}

}  // namespace

QStringList OngletsCoupes(const QTabBar* barre) {
    QStringList coupes;
    if (!barre) return coupes;
    Onglets(barre, [&](const QString& texte, int place, int besoin) {
        if (besoin > place) coupes << QStringLiteral("QTabBar \"%1\" %2<%3").arg(texte).arg(place).arg(besoin);
    });
    return coupes;
}

QStringList TextesCoupes(QWidget* fenetre) {
    QStringList coupes;
    if (!fenetre) return coupes;
    const QList<QWidget*> enfants = fenetre->findChildren<QWidget*>();
    for (QWidget* c : enfants) {
        if (!c->isVisible() || c->window() != fenetre || c->width() <= 0) continue;
        // Named after the control the user sees: the field of a list or of
        // a number is theirs.
        const QWidget* controle = c;
        const auto juger = [&](const QString& texte, int place, int besoin) {
            if (besoin > place)
                coupes << QStringLiteral("%1 \"%2\" %3<%4")
                              .arg(QString::fromLatin1(controle->metaObject()->className()), texte)
                              .arg(place)
                              .arg(besoin);
        };
        if (auto* h = qobject_cast<QHeaderView*>(c)) {
            Entetes(h, juger);
            continue;
        }
        // A cell's editor is as wide as the column the user left it.
        bool cellule = false;
        for (QWidget* p = c->parentWidget(); p && p != fenetre && !cellule; p = p->parentWidget())
            cellule = qobject_cast<QAbstractItemView*>(p) != nullptr;
        if (cellule) continue;
        const QFontMetrics fm = c->fontMetrics();
        if (auto* l = qobject_cast<QLabel*>(c)) {
            if (l->wordWrap() || l->text().isEmpty() ||
                (l->textFormat() != Qt::PlainText && Qt::mightBeRichText(l->text())))
                continue;
            const QString texte = l->buddy() ? SansRaccourci(l->text()) : l->text();
            const int retrait = l->indent() >= 0 ? l->indent()
                                : l->frameWidth() > 0 ? fm.horizontalAdvance(QLatin1Char('x')) / 2
                                                      : 0;
            juger(texte, l->contentsRect().width() - 2 * l->margin() - retrait, Largeur(fm, texte));
        } else if (auto* b = qobject_cast<QAbstractButton*>(c)) {
            if (b->text().isEmpty()) continue;
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            const int icone = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
            QStyle::SubElement contenu;
            if (qobject_cast<QCheckBox*>(b))
                contenu = QStyle::SE_CheckBoxContents;
            else if (qobject_cast<QRadioButton*>(b))
                contenu = QStyle::SE_RadioButtonContents;
            else if (qobject_cast<QPushButton*>(b))
                contenu = QStyle::SE_PushButtonContents;
            else
                continue;
            const QString texte = SansRaccourci(b->text());
            juger(texte, b->style()->subElementRect(contenu, &opt, b).width() - icone, Largeur(fm, texte));
        } else if (auto* e = qobject_cast<QLineEdit*>(c)) {
            // The field of an editable list, a number or a date: the value
            // as it shows there.
            QWidget* p = e->parentWidget();
            if (qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractSpinBox*>(p)) controle = p;
            if (e->displayText().isEmpty()) continue;
            juger(e->displayText(), PlaceDeLigne(e), Largeur(fm, e->displayText()));
        } else if (auto* liste = qobject_cast<QComboBox*>(c)) {
            // The entry shown in the field beside the arrow; an editable
            // list's field is its line edit.
            if (liste->isEditable() || liste->currentText().isEmpty()) continue;
            QStyleOptionComboBox opt;
            opt.initFrom(liste);
            opt.editable = false;
            opt.frame = liste->hasFrame();
            opt.currentText = liste->currentText();
            opt.currentIcon = liste->itemIcon(liste->currentIndex());
            opt.iconSize = liste->iconSize();
            const QRect champ =
                liste->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, liste);
            const int icone = opt.currentIcon.isNull() ? 0 : opt.iconSize.width() + 4;
            // The style draws the entry a pixel in from each side.
            juger(liste->currentText(), champ.width() - icone - 2, fm.horizontalAdvance(liste->currentText()));
        } else if (auto* g = qobject_cast<QGroupBox*>(c)) {
            if (g->title().isEmpty()) continue;
            QStyleOptionGroupBox opt;
            opt.initFrom(g);
            opt.text = g->title();
            opt.lineWidth = 1;
            opt.textAlignment = g->alignment();
            opt.features = g->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
            opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            if (g->isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
            const QRect titre =
                g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
            // The frame keeps as much room right of its title as left of
            // it and its tick box.
            const QRect debut = g->isCheckable() ? g->style()->subControlRect(QStyle::CC_GroupBox, &opt,
                                                                               QStyle::SC_GroupBoxCheckBox, g)
                                                 : titre;
            const QString texte = SansRaccourci(g->title());
            juger(texte, g->width() - std::max(0, debut.left()) - std::max(0, titre.left()),
                  fm.horizontalAdvance(texte));
        } else if (auto* t = qobject_cast<QTabBar*>(c)) {
            Onglets(t, juger);
        }
    }
    return coupes;
}

namespace {

// The window's tab strips in sight, so that a test can show each page with
// a click: each strip as "<id>|<depth>|<current>", then each tab as
// "<text>~<x>~<y>~<width>~<height>" on the screen; strips joined by " ## ".
// The depth counts the widgets above the strip: a strip in another's page
// lies deeper.
QString BarresDOnglets(QWidget* fenetre) {
    QStringList barres;
    for (QTabBar* t : fenetre->findChildren<QTabBar*>()) {
        if (!t->isVisible() || t->window() != fenetre || t->count() == 0) continue;
        int profondeur = 0;
        for (const QWidget* p = t->parentWidget(); p && p != fenetre; p = p->parentWidget()) ++profondeur;
        QStringList champs{QString::number(quintptr(t)), QString::number(profondeur),
                           QString::number(t->currentIndex())};
        for (int i = 0; i < t->count(); ++i) {
            QString texte = SansRaccourci(t->tabText(i));
            texte.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('|'), QLatin1Char('/'));
            texte.replace(QLatin1Char('~'), QLatin1Char('-')).replace(QStringLiteral("##"), QStringLiteral("#"));
            const QRect r = t->tabRect(i);
            const QPoint g = t->mapToGlobal(r.topLeft());
            champs << QStringLiteral("%1~%2~%3~%4~%5")
                          .arg(t->isTabVisible(i) && t->isTabEnabled(i) ? texte : QString())
                          .arg(g.x())
                          .arg(g.y())
                          .arg(r.width())
                          .arg(r.height());
        }
        barres << champs.join(QLatin1Char('|'));
    }
    return barres.join(QStringLiteral(" ## "));
}

void Rapporter(QWidget* fenetre) {
    if (!Montree(fenetre)) return;
    QFile f(FichierRapport());
    if (!f.open(QIODevice::Append | QIODevice::Text)) return;
    const QStringList coupes = TextesCoupes(fenetre);
    QString titre = fenetre->windowTitle();
    titre.replace(QLatin1Char('\t'), QLatin1Char(' '));
    f.write(QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                .arg(fenetre->winId())
                .arg(titre)
                .arg(coupes.size())
                .arg(coupes.join(QStringLiteral(" | ")), BarresDOnglets(fenetre))
                .toUtf8());
}

QString Decrire(QWidget* w) {
    if (!w) return QStringLiteral("(none)");
    QWidget* f = w->window();
    return QStringLiteral("%1 \"%2\" of %3 \"%4\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
             QString::fromLatin1(f->metaObject()->className()), f->windowTitle());
}

// Every secondary window belongs to its opener, so that any window manager
// keeps it above that window (a click on the main window no longer hides
// the options), and opens with its frame whole on the desktop. Managers
// frame a window after it is mapped, the busier the machine the later, and
// some (icewm) take the asked position as the client's: the frame is
// checked again as the manager moves it and for a while after.
class GardeFenetres : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::KeyPress:
            case QEvent::Shortcut:
            case QEvent::WindowActivate:
                Acte(o, e->type());
                if (!FichierRapport().isEmpty()) JournalActe(o, e);
                return false;
            default:
                break;
        }
        if (!o->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(o);
        if (!FichierRapport().isEmpty() &&
            (e->type() == QEvent::Show ||
             ((e->type() == QEvent::Resize || e->type() == QEvent::Move) && w->isWindow())))
            RapportPlusTard(w->window());
        if (!w->isWindow()) return false;
        if (!FichierRapport().isEmpty() && (e->type() == QEvent::Close || e->type() == QEvent::Hide) &&
            w->internalWinId())
            Journal(e->type() == QEvent::Close ? QStringLiteral("close event") : QStringLiteral("hidden"),
                    quintptr(w->internalWinId()), Decrire(w));
        switch (e->type()) {
            case QEvent::Show:
                if (FenetreSecondaire(w)) Montrer(w);
                if (!FichierRapport().isEmpty() && w->internalWinId()) {
                    const QWindow* p = w->windowHandle() ? w->windowHandle()->transientParent() : nullptr;
                    Journal(QStringLiteral("shown"), quintptr(w->internalWinId()),
                            Decrire(w) + QStringLiteral(", belongs to %1").arg(p ? quintptr(p->winId()) : 0));
                }
                break;
            case QEvent::Hide:
                if (w->internalWinId()) Extents().remove(quintptr(w->internalWinId()));
                montrees_.remove(w);
                acentrer_.remove(w);
                relachees_.remove(w);
                deplacees_.remove(w);
                Places().remove(w);
                AuRepos().remove(w);
                Guarded(QStringLiteral("Lib_Public:GardeFenetres"), 3, [&] { Reattribuer(w); });
                break;
            case QEvent::Move:
                if (!FenetreSecondaire(w) || !montrees_.contains(w) || DeplaceeParLUtilisateur(w, true)) break;
                if (montrees_.value(w).elapsed() < 15000) Verifier(w, 0);
                break;
            case QEvent::Resize:
                if (!FenetreSecondaire(w)) break;
                TailleFixe(w);
                // A box takes its size in its own showing, after this
                // filter placed it: placed again before it maps.
                if (acentrer_.contains(w))
                    Guarded(QStringLiteral("Lib_Public:GardeFenetres"), 4,
                            [&] { Recentrer(w, QStringLiteral("resized")); });
                break;
            default:
                break;
        }
        return false;
    }

  private:
    // A key once, as its first receiver got it (it then goes up to the
    // parents); an activation.
    void JournalActe(QObject* o, QEvent* e) {
        if (!o->isWidgetType()) return;
        auto* w = static_cast<QWidget*>(o);
        if (e->type() == QEvent::WindowActivate) {
            if (w->isWindow() && w->internalWinId())
                Journal(QStringLiteral("activated"), quintptr(w->internalWinId()), Decrire(w));
            return;
        }
        if (e->type() == QEvent::MouseButtonPress) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->timestamp() == dernierClic_) return;
            dernierClic_ = m->timestamp();
            Journal(QStringLiteral("click"), quintptr(w->window()->internalWinId()), Decrire(w));
            return;
        }
        if (e->type() != QEvent::KeyPress) return;
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->timestamp() == derniereTouche_ && k->key() == derniereCle_) return;
        derniereTouche_ = k->timestamp();
        derniereCle_ = k->key();
        Journal(QStringLiteral("key ") + QKeySequence(k->keyCombination()).toString(),
                quintptr(w->window()->internalWinId()), Decrire(w));
    }

    void Acte(QObject* o, QEvent::Type type) {
        // A window activated counts only as itself; a click or a key in a
        // menu counts for the window the menu belongs to.
        if (type == QEvent::WindowActivate && (!o->isWidgetType() || !static_cast<QWidget*>(o)->isWindow()))
            return;
        ++Sequence();
        if (QWidget* w = FenetreDe(o)) Entree() = w;
    }

    void Montrer(QWidget* w) {
        Guarded(QStringLiteral("Lib_Public:GardeFenetres"), 1, [&] {
            Attribuer(w);
            // No place of its own: neither stored nor asked for.
            const bool sansPlace =
                !w->testAttribute(Qt::WA_Moved) || w->property(kProprieteSansPlace).toBool();
            w->setProperty(kProprieteSansPlace, QVariant());
            if (sansPlace) {
                Centrage c;
                c.serie = ++series_;
                acentrer_.insert(w, c);
                Centrer(w, QStringLiteral("shown"));
                FinirCentrage(w, c.serie, 30000);
            } else {
                DansLeBureau(w);
            }
        });
        // A notice is shown by no act of the user's: a box the same act
        // opens next belongs to the window the user acted in.
        if (!Avis(w)) {
            Derniere() = w;
            SequenceDerniere() = Sequence();
        }
        montrees_[w].start();
        for (int ms : {0, 100, 300, 1000, 2500, 6000, 12000, 20000, 30000}) Verifier(w, ms, ms >= 300);
    }

    // `relance`: a late look, at which a move Qt thinks done but the X
    // server does not show is asked again.
    void Verifier(QWidget* w, int ms, bool relance = false) {
        QPointer<QWidget> garde(w);
        QTimer::singleShot(ms, this, [this, garde, relance] {
            if (!garde || !garde->isVisible()) {
                montrees_.remove(garde.data());
                return;
            }
            Relachee(garde);
            if (DeplaceeParLUtilisateur(garde, false)) {
                if (!FichierRapport().isEmpty() && garde->internalWinId())
                    Journal(QStringLiteral("checked, left where the user put it"),
                            quintptr(garde->internalWinId()), Texte(garde, Mesurer(garde)));
                return;
            }
            if (!garde->isMinimized() && !garde->isMaximized())
                Guarded(QStringLiteral("Lib_Public:GardeFenetres"), 2, [&] {
                    Recentrer(garde, QStringLiteral("checked"), relance);
                    DansLeBureau(garde);
                    Repos(garde);
                });
        });
    }

    // A window the user drags stays where the user leaves it: the guard
    // moves it no more in this showing. A drag: a mouse button held as it
    // moves (`bouge`), pressed once it was shown (not the click that opened
    // it). A busy program sees a drag's moves only once the user has let
    // go: a window seen at rest found since, at the same size, where nothing
    // asked it nor saw it before was moved by the user too. Looked at while
    // the guard still watches the window.
    bool DeplaceeParLUtilisateur(QWidget* w, bool bouge) {
        if (deplacees_.contains(w)) return true;
        if (!montrees_.contains(w) || montrees_.value(w).elapsed() > 31000) return false;
        const Mesure m = Mesurer(w);
        if (!m.visible) return false;
        const auto repos = AuRepos().constFind(w);
        const bool ailleurs =
            repos != AuRepos().cend() && *repos == m.cadre.size() && !PlaceConnue(w, m.cadre.topLeft());
        if (!ailleurs && !(bouge && Relachee(w) && platform::BoutonEnfonce())) return false;
        deplacees_.insert(w);
        acentrer_.remove(w);
        if (!FichierRapport().isEmpty() && w->internalWinId())
            Journal(QStringLiteral("left where the user moves it"), quintptr(w->internalWinId()), Texte(w, m));
        return true;
    }

    // Notes where the window stands once the guard is done with it, and
    // whether it rests where the program wants it.
    void Repos(QWidget* w) {
        if (!Montree(w)) return;
        const Mesure m = Mesurer(w);
        if (!m.visible) return;
        NoterPlace(w, m.cadre.topLeft());
        NoterPlace(w, w->geometry().topLeft() - (m.client.topLeft() - m.cadre.topLeft()));
        const QScreen* ecran = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        const auto c = acentrer_.constFind(w);
        const bool pose = ecran && ecran->availableGeometry().contains(m.cadre) && m.serveur.size() == w->size() &&
                          w->geometry().topLeft() == m.client.topLeft() &&
                          (c == acentrer_.cend() || (std::abs(c->demande.x() - m.cadre.x()) <= kEcartTolere &&
                                                     std::abs(c->demande.y() - m.cadre.y()) <= kEcartTolere));
        if (pose)
            AuRepos().insert(w, m.cadre.size());
        else
            AuRepos().remove(w);
    }

    // Whether the mouse's buttons were seen all up since the window showed.
    bool Relachee(QWidget* w) {
        if (relachees_.contains(w)) return true;
        if (platform::BoutonEnfonce()) return false;
        relachees_.insert(w);
        return true;
    }

  public:
    // The X server moved, resized, framed or mapped one of the windows:
    // a box still to centre is looked at once Qt has taken the change in.
    void Configuree(quintptr id) {
        for (auto it = montrees_.cbegin(); it != montrees_.cend(); ++it)
            if (it.key()->internalWinId() && quintptr(it.key()->internalWinId()) == id) {
                if (DeplaceeParLUtilisateur(it.key(), true)) return;
                break;
            }
        for (auto it = acentrer_.cbegin(); it != acentrer_.cend(); ++it) {
            QWidget* w = it.key();
            if (!w->internalWinId() || quintptr(w->internalWinId()) != id) continue;
            QPointer<QWidget> garde(w);
            QTimer::singleShot(0, this, [this, garde] {
                if (garde && garde->isVisible())
                    Guarded(QStringLiteral("Lib_Public:GardeFenetres"), 5,
                            [&] { Recentrer(garde, QStringLiteral("configured")); });
            });
            return;
        }
    }

  private:
    // A box with no place of its own opens over the middle of the window it
    // belongs to: what it was last centred with.
    struct Centrage {
        quint64 serie = 0;      // which showing of the box
        QSize taille;           // its frame's size
        QRect proprietaire;     // its owner's frame
        QPoint demande;         // where its frame was asked to stand
        bool surEcran = false;  // centred once framed and on the screen
        int corrections = 0;    // put back since, at the same size
    };

    // `corriger`: put back where it was asked to stand before, where it
    // landed elsewhere than Qt thinks it (Qt's idea of the frame may be
    // another than the manager's): the move asked makes up the difference.
    void Centrer(QWidget* w, const QString& pourquoi, bool corriger = false) {
        QRect sous;
        quintptr proprietaire = 0;
        if (!acentrer_.contains(w) || !CadreProprietaire(w, sous, proprietaire)) return;
        const Mesure m = Mesurer(w);
        const QPoint ecart = corriger && m.encadree ? m.client.topLeft() - w->geometry().topLeft() : QPoint();
        // The middle itself, within half a pixel: the rounding of both
        // centres would put the box up to a pixel above and left of it.
        const QPoint milieu = sous.topLeft() + QPoint((sous.width() - m.cadre.width()) / 2,
                                                      (sous.height() - m.cadre.height()) / 2);
        const QPoint place = Placer(w, m.client, m.cadre, milieu, ecart);
        Centrage& c = acentrer_[w];
        if (m.cadre.size() != c.taille || sous != c.proprietaire) c.corrections = 0;
        c.taille = m.cadre.size();
        c.proprietaire = sous;
        c.demande = place;
        // Once on the screen the user may move it: centred again for a
        // while only, if its size or its owner changes.
        if (m.visible && !c.surEcran) {
            c.surEcran = true;
            FinirCentrage(w, c.serie, 5000);
        }
        if (!FichierRapport().isEmpty() && w->internalWinId())
            Journal(QStringLiteral("centred"), quintptr(w->internalWinId()),
                    QStringLiteral("%1: %2, owner %3 %4, frame asked at %5,%6")
                        .arg(pourquoi, Texte(w, m))
                        .arg(proprietaire)
                        .arg(Texte(sous))
                        .arg(place.x())
                        .arg(place.y()));
    }

    // Centred again when what it was centred with has changed: its size (a
    // box takes its size in its own showing, or later as its texts lay
    // out), its owner's frame, or the manager framed it and placed it
    // itself as it mapped it. Put back a few times when it stands elsewhere
    // than asked once the manager has done what it was asked (a place from
    // before, sent late or undone); `relance`: even if Qt thinks it there.
    // A box the user drags stays where the user leaves it.
    void Recentrer(QWidget* w, const QString& pourquoi, bool relance = false) {
        const auto it = acentrer_.constFind(w);
        QRect sous;
        quintptr proprietaire = 0;
        if (it == acentrer_.cend() || !CadreProprietaire(w, sous, proprietaire)) return;
        if (DeplaceeParLUtilisateur(w, false)) return;
        const Centrage c = *it;
        const Mesure m = Mesurer(w);
        const bool change = m.cadre.size() != c.taille || sous != c.proprietaire;
        if (!change && (c.surEcran || !m.visible)) {
            // A few pixels off is a frame's extents guessed otherwise by Qt
            // than drawn by the manager: not worth a jump.
            const QPoint loin = m.cadre.topLeft() - c.demande;
            if (!c.surEcran || std::max(std::abs(loin.x()), std::abs(loin.y())) <= kEcartTolere || c.corrections >= 2)
                return;
            // The manager has yet to resize or move it as asked: it says
            // so once done.
            const QPoint client = c.demande + (m.client.topLeft() - m.cadre.topLeft());
            if (m.serveur.size() != w->size() || (!relance && w->geometry().topLeft() == client)) return;
            const auto noter = [&](const QString& quoi) {
                if (!FichierRapport().isEmpty() && w->internalWinId())
                    Journal(quoi, quintptr(w->internalWinId()),
                            QStringLiteral("%1: %2, frame asked at %3,%4")
                                .arg(pourquoi, Texte(w, m))
                                .arg(c.demande.x())
                                .arg(c.demande.y()));
            };
            if (platform::BoutonEnfonce()) {
                noter(QStringLiteral("left where the user moves it"));
                acentrer_.remove(w);
                return;
            }
            // Put back through Qt, then through the manager itself: a
            // manager may take a window's own request for something else.
            if (++acentrer_[w].corrections == 2 && w->windowHandle()) {
                platform::DemanderPlace(w->windowHandle(), c.demande);
                noter(QStringLiteral("asked of the manager"));
                return;
            }
            Centrer(w, pourquoi, true);
            return;
        }
        Centrer(w, pourquoi);
    }

    void FinirCentrage(QWidget* w, quint64 serie, int ms) {
        QPointer<QWidget> garde(w);
        QTimer::singleShot(ms, this, [this, garde, w, serie] {
            if (const auto it = acentrer_.constFind(w); it != acentrer_.cend() && (!garde || it->serie == serie))
                acentrer_.remove(w);
        });
    }

    // A window fixed at its size stays so whatever size a manager or a late
    // event brings.
    void TailleFixe(QWidget* w) {
        if (w->minimumSize() != w->maximumSize() || w->size() == w->minimumSize()) return;
        QPointer<QWidget> garde(w);
        QTimer::singleShot(0, this, [garde] {
            if (garde && !garde->isMinimized() && !garde->isMaximized() &&
                garde->minimumSize() == garde->maximumSize() && garde->size() != garde->minimumSize())
                garde->resize(garde->minimumSize());
        });
    }

    void RapportPlusTard(QWidget* fenetre) {
        if (!fenetre || rapports_.contains(fenetre)) return;
        rapports_.insert(fenetre);
        QPointer<QWidget> garde(fenetre);
        QTimer::singleShot(150, this, [this, garde, fenetre] {
            rapports_.remove(fenetre);
            if (garde) Rapporter(garde);
        });
    }

    quint64 derniereTouche_ = 0, dernierClic_ = 0;
    int derniereCle_ = 0;
    QHash<QWidget*, QElapsedTimer> montrees_;
    QHash<QWidget*, Centrage> acentrer_;
    quint64 series_ = 0;
    QSet<QWidget*> rapports_;
    QSet<QWidget*> relachees_, deplacees_;
};

QPointer<GardeFenetres>& Garde() {
    static QPointer<GardeFenetres> g;
    return g;
}
}  // namespace

void GarderFenetres(bool Garder) {
    // A desktop only: the offscreen platform has no window manager and no
    // work area of its own.
    const QString plateforme = QGuiApplication::platformName();
    const bool bureau =
        qApp && plateforme != QLatin1String("offscreen") && plateforme != QLatin1String("minimal");
    if (Garder && !Garde() && bureau) {
        Garde() = new GardeFenetres(qApp);
        qApp->installEventFilter(Garde());
        platform::SuivreConfigurations([](quintptr fenetre) {
            if (Garde()) Garde()->Configuree(fenetre);
        });
        if (!FichierRapport().isEmpty())
            platform::SuivreDemandesDeFermeture([](quintptr fenetre) {
                QString nom;
                for (QWidget* t : QApplication::topLevelWidgets())
                    if (t->internalWinId() && quintptr(t->internalWinId()) == fenetre) nom = Decrire(t);
                QWidget* modale = QApplication::activeModalWidget();
                Journal(QStringLiteral("close asked"), fenetre,
                        nom + (modale ? QStringLiteral(", modal box up: ") + Decrire(modale) : QString()));
            });
    } else if (!Garder && Garde()) {
        delete Garde();
    }
}

}  // namespace dz
