#include "core/window_helpers.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "core/settings_files.h"
#include "system/ini.h"

namespace dz {

namespace {
std::function<QWidget*()>& HookFenetrePrincipale() {
    static std::function<QWidget*()> hook;
    return hook;
}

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

// The window last shown or activated. A window opened and at once followed
// by its box (a connection refused at once) is not yet active when the box
// shows: the manager activates it later, the busier the machine the later.
QPointer<QWidget>& Derniere() {
    static QPointer<QWidget> d;
    return d;
}

// The window a new one belongs to: the one the user was in when it opened
// (or the one just opened for them), else the main window; never the
// window itself nor one that belongs to it.
QWindow* Ouvreur(QWidget* w) {
    QWidget* candidats[] = {Derniere(), QApplication::activeWindow(), FenetrePrincipale()};
    for (QWidget* c : candidats) {
        if (!Montree(c) || c == w || (!FenetreSecondaire(c) && c != FenetrePrincipale())) continue;
        bool boucle = false;
        for (QWindow* p = c->windowHandle(); p && !boucle; p = p->transientParent())
            boucle = p == w->windowHandle();
        if (!boucle) return c->windowHandle();
    }
    return nullptr;
}

// The frame's margins: the window's own once the manager has framed it,
// else the main window's (the same manager draws both).
QMargins Bords(const QWidget* w) {
    const QRect cadre = w->frameGeometry(), client = w->geometry();
    if (cadre != client)
        return {client.left() - cadre.left(), client.top() - cadre.top(),
                cadre.right() - client.right(), cadre.bottom() - client.bottom()};
    if (const QWidget* p = FenetrePrincipale(); p && p != w && Montree(p)) {
        const QRect pc = p->frameGeometry(), pg = p->geometry();
        return {pg.left() - pc.left(), pg.top() - pc.top(), pc.right() - pg.right(),
                pc.bottom() - pg.bottom()};
    }
    return {};
}

// Moves the window so that its whole frame, caption and close button
// included, lies in the desktop's work area (the screen less its panels).
void DansLeBureau(QWidget* w) {
    const QScreen* ecran = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!ecran) return;
    const QRect zone = ecran->availableGeometry();
    const QMargins m = Bords(w);
    const QRect cadre = w->geometry().marginsAdded(m);
    if (zone.contains(cadre)) return;
    // Too large a window keeps its caption on the screen: its top left.
    const int x = std::max(zone.left(), std::min(cadre.left(), zone.right() + 1 - cadre.width()));
    const int y = std::max(zone.top(), std::min(cadre.top(), zone.bottom() + 1 - cadre.height()));
    // A top-level widget's position is its frame's once Qt knows the frame;
    // before, a window created earlier is placed by its client area: the
    // client goes inside the margins (at worst the frame stands a margin
    // further in).
    if (w->frameGeometry() == w->geometry())
        w->move(x + m.left(), y + m.top());
    else
        w->move(x, y);
}

// Every secondary window belongs to its opener, so that any window manager
// keeps it above that window (a click on the main window no longer hides
// the options), and opens with its frame whole on the desktop. Managers
// frame a window after it is mapped, and some (icewm) take the asked
// position as the client's: the frame is checked again once drawn.
class GardeFenetres : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (!o->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(o);
        if (e->type() == QEvent::WindowActivate &&
            (FenetreSecondaire(w) || w == FenetrePrincipale()))
            Derniere() = w;
        if (e->type() != QEvent::Show || !FenetreSecondaire(w)) return false;
        Guarded(QStringLiteral("Lib_Public:GardeFenetres"), 1, [&] {
            if (QWindow* fenetre = w->windowHandle(); fenetre && !fenetre->transientParent())
                if (QWindow* ouvreur = Ouvreur(w)) fenetre->setTransientParent(ouvreur);
            DansLeBureau(w);
        });
        Derniere() = w;
        QPointer<QWidget> garde(w);
        for (int ms : {0, 100, 300, 1000, 2500, 6000, 12000})
            QTimer::singleShot(ms, this, [garde] {
                if (garde && garde->isVisible() && !garde->isMinimized() && !garde->isMaximized())
                    Guarded(QStringLiteral("Lib_Public:GardeFenetres"), 2,
                            [&] { DansLeBureau(garde); });
            });
        return false;
    }
};

QPointer<GardeFenetres>& Garde() {
    static QPointer<GardeFenetres> g;
    return g;
}
}  // namespace

void SetFenetrePrincipaleHook(std::function<QWidget*()> hook) {
    HookFenetrePrincipale() = std::move(hook);
    // A desktop only: the offscreen platform has no window manager and no
    // work area of its own.
    const QString plateforme = QGuiApplication::platformName();
    const bool bureau =
        qApp && plateforme != QLatin1String("offscreen") && plateforme != QLatin1String("minimal");
    if (HookFenetrePrincipale() && !Garde() && bureau) {
        Garde() = new GardeFenetres(qApp);
        qApp->installEventFilter(Garde());
    } else if (!HookFenetrePrincipale() && Garde()) {
        delete Garde();
    }
}

QWidget* FenetrePrincipale() {
    return HookFenetrePrincipale() ? HookFenetrePrincipale()() : nullptr;
}

namespace {

constexpr qint32 kErrObjetAbsent = 91;
const QString kSectionPositions = QStringLiteral("FrmPos");

void Exiger(const QWidget* fenetre) {
    if (!fenetre)
        Fail(kErrObjetAbsent, QStringLiteral("Object variable or With block variable not set"));
}

QString SuffixeCle(const QString& suffixe) {
    return suffixe.trimmed().isEmpty() ? QString() : QLatin1Char('_') + suffixe;
}

qint32 EnPixels(qint32 twips) {
    return qint32(std::lround(double(twips) / kTwipsParPixel));
}

QString FichierPositions() {
    return NomFichierSettings(QStringLiteral("_Positions"), QStringLiteral(".Ini"));
}

}  // namespace

QString TagFenetre(const QWidget* Fenetre) {
    return Fenetre ? Fenetre->property(kProprieteTag).toString() : QString();
}

void SetTagFenetre(QWidget* Fenetre, const QString& Tag) {
    if (Fenetre) Fenetre->setProperty(kProprieteTag, Tag);
}

QString NomFenetre(const QWidget* Fenetre) {
    if (!Fenetre) return QString();
    if (!Fenetre->objectName().isEmpty()) return Fenetre->objectName();
    QString classe = QString::fromLatin1(Fenetre->metaObject()->className());
    const qsizetype fin = classe.lastIndexOf(QStringLiteral("::"));
    return fin >= 0 ? classe.mid(fin + 2) : classe;
}

void BordureDialogue(QWidget* Fenetre) {
    if (!Fenetre) return;
    // Without CustomizeWindowHint a parentless dialog gets every button.
    Fenetre->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

void BordureFixe(QWidget* Fenetre) {
    if (!Fenetre) return;
    Fenetre->ensurePolished();
    const QSize taille = Fenetre->size().expandedTo(Fenetre->minimumSizeHint());
    Fenetre->setFixedSize(taille);
}

void AfficherAuDessus(QWidget* Fenetre, bool AuDessus) {
    const QString tag = QStringLiteral("Lib_Public:AfficherAuDessus");
    Guarded(tag, 1, [&] {
        Exiger(Fenetre);
        if (bool(Fenetre->windowFlags() & Qt::WindowStaysOnTopHint) == AuDessus) return;
        // Changing a window's flags may hide it: a shown window stays shown.
        const bool visible = Fenetre->isVisible();
        Fenetre->setWindowFlag(Qt::WindowStaysOnTopHint, AuDessus);
        if (visible && !Fenetre->isVisible()) Fenetre->show();
    });
    Guarded(tag, 2, [&] {
        Exiger(Fenetre);
        SetTagFenetre(Fenetre, AuDessus ? QStringLiteral("1") : QStringLiteral("0"));
    });
}

void AfficherMessageBoxOuInputBox(bool Avant) {
    const QString tag = QStringLiteral("Lib_Public:AfficherMessageBoxOuInputBox");
    QWidgetList fenetres;
    Guarded(tag, 1, [&] { fenetres = QApplication::topLevelWidgets(); });
    for (auto it = fenetres.crbegin(); it != fenetres.crend(); ++it) {
        QWidget* fenetre = *it;
        Guarded(tag, 2, [&] {
            if (Avant) {
                if (TagFenetre(fenetre) != QStringLiteral("1") || !fenetre->isVisible()) return;
                AfficherAuDessus(fenetre, false);
                SetTagFenetre(fenetre, QStringLiteral("-1"));
            } else if (TagFenetre(fenetre) == QStringLiteral("-1")) {
                AfficherAuDessus(fenetre, true);
            }
        });
    }
}

void PositionFeuille(QWidget* Fenetre, const QString& Suffixe) {
    const QString tag = QStringLiteral("Lib_Public:PositionFeuille");
    const QString suffixe = SuffixeCle(Suffixe);
    QString fichier;
    QString nom;
    qint32 gauche = 0;
    qint32 haut = 0;
    qint32 hauteurEcran = 0;
    Guarded(tag, 1, [&] {
        Exiger(Fenetre);
        fichier = FichierPositions();
        nom = NomFenetre(Fenetre);
    });
    Guarded(tag, 2, [&] {
        gauche =
            ValeurOption(LectureIni(fichier, kSectionPositions,
                                    nom + QStringLiteral("_Left") + suffixe, QStringLiteral("0")));
    });
    Guarded(tag, 3, [&] {
        haut =
            ValeurOption(LectureIni(fichier, kSectionPositions,
                                    nom + QStringLiteral("_Top") + suffixe, QStringLiteral("0")));
    });
    Guarded(tag, 4, [&] {
        const QScreen* ecran = QGuiApplication::primaryScreen();
        if (!ecran) Fail(kErrObjetAbsent, QStringLiteral("No screen"));
        hauteurEcran = ecran->geometry().height() * kTwipsParPixel;
    });
    const bool teste = Guarded(tag, 5, [&] {
        Exiger(Fenetre);
        if (haut > hauteurEcran)
            haut = hauteurEcran / 2;
        else if (haut + Fenetre->frameGeometry().height() * kTwipsParPixel < 100)
            haut = 0;
    });
    if (!teste) haut = hauteurEcran / 2;
    if (gauche < -20000) gauche = 0;
    Guarded(tag, 6, [&] {
        Exiger(Fenetre);
        Fenetre->move(EnPixels(gauche), EnPixels(haut));
    });
}

void PositionFeuilleSauvegarde(QWidget* Fenetre, const QString& Suffixe) {
    const QString tag = QStringLiteral("Lib_Public:PositionFeuilleSauvegarde");
    bool agrandieOuReduite = false;
    Guarded(tag, 1, [&] {
        Exiger(Fenetre);
        agrandieOuReduite = Fenetre->isMinimized() || Fenetre->isMaximized();
    });
    if (agrandieOuReduite) return;
    const QString suffixe = SuffixeCle(Suffixe);
    const QString fichier = FichierPositions();
    const QString nom = NomFenetre(Fenetre);
    Guarded(tag, 3, [&] {
        Exiger(Fenetre);
        EcritureIni(fichier, kSectionPositions, nom + QStringLiteral("_Left") + suffixe,
                    QString::number(Fenetre->x() * kTwipsParPixel));
    });
    Guarded(tag, 4, [&] {
        Exiger(Fenetre);
        EcritureIni(fichier, kSectionPositions, nom + QStringLiteral("_Top") + suffixe,
                    QString::number(Fenetre->y() * kTwipsParPixel));
    });
}

void SablierOn(QWidget* Fenetre) {
    const QString tag = QStringLiteral("Lib_Public:SablierOn");
    Guarded(tag, 1, [&] {
        Exiger(Fenetre);
        Fenetre->setCursor(Qt::WaitCursor);
    });
    Guarded(tag, 2, [&] { QCoreApplication::processEvents(); });
}

void SablierOff(QWidget* Fenetre) {
    Guarded(QStringLiteral("Lib_Public:SablierOff"), 1, [&] {
        Exiger(Fenetre);
        Fenetre->unsetCursor();
    });
}

void AfficherBarreDeTache(bool) {}

void AfficherBureau(bool) {}

void SablierPrincipal(bool On) {
    if (QWidget* f = FenetrePrincipale()) On ? SablierOn(f) : SablierOff(f);
}

}  // namespace dz
