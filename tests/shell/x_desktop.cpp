#include "x_desktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QProcessEnvironment>
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <poll.h>

// Xlib last: its macros (None, Bool, Status...) would clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace dz::test {

struct Bureau::X {
    Display* d = nullptr;
    ~X() {
        if (d) XCloseDisplay(d);
    }
};

namespace {

int IgnorerErreurs(Display*, XErrorEvent*) {
    // A window may go between two requests (a menu closing): that window is
    // skipped, the reading goes on.
    return 0;
}

QList<unsigned long> ProprieteListe(Display* d, Window w, const char* nom, Atom type) {
    QList<unsigned long> valeurs;
    Atom recu = 0;
    int format = 0;
    unsigned long n = 0, reste = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, nom, False), 0, 4096, False, type, &recu, &format,
                           &n, &reste, &data) == Success &&
        data) {
        if (format == 32)
            for (unsigned long i = 0; i < n; ++i)
                valeurs << reinterpret_cast<unsigned long*>(data)[i];
        XFree(data);
    }
    return valeurs;
}

QStringList NomsAtomes(Display* d, const QList<unsigned long>& atomes, const QString& prefixe) {
    QStringList noms;
    for (unsigned long a : atomes) {
        char* n = XGetAtomName(d, a);
        if (!n) continue;
        QString nom = QString::fromLatin1(n);
        XFree(n);
        if (nom.startsWith(prefixe)) nom = nom.mid(prefixe.size());
        noms << nom;
    }
    return noms;
}

QString NomFenetre(Display* d, Window w) {
    Atom recu = 0;
    int format = 0;
    unsigned long n = 0, reste = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d, "UTF8_STRING", False), &recu, &format, &n, &reste,
                           &data) == Success &&
        data) {
        const QString nom = QString::fromUtf8(reinterpret_cast<char*>(data), int(n));
        XFree(data);
        return nom;
    }
    char* ancien = nullptr;
    if (XFetchName(d, w, &ancien) && ancien) {
        const QString nom = QString::fromLatin1(ancien);
        XFree(ancien);
        return nom;
    }
    return {};
}

}  // namespace

QString ClasseEtTitre(Display* d, unsigned long id) {
    if (!d || !id) return QStringLiteral("%1 (none)").arg(id);
    XSync(d, False);
    // The window the keyboard's focus is on may be a client's inner window:
    // the first one up the tree that names its class.
    Window w = id;
    XClassHint classe{nullptr, nullptr};
    while (w && !XGetClassHint(d, w, &classe)) {
        Window racine = 0, parent = 0, *enfants = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, w, &racine, &parent, &enfants, &n)) {
            w = 0;
            break;
        }
        if (enfants) XFree(enfants);
        w = parent == racine ? 0 : parent;
    }
    QString nom = QStringLiteral("?"), instance;
    if (w) {
        nom = QString::fromLatin1(classe.res_class ? classe.res_class : "");
        instance = QString::fromLatin1(classe.res_name ? classe.res_name : "");
        if (classe.res_class) XFree(classe.res_class);
        if (classe.res_name) XFree(classe.res_name);
    }
    return QStringLiteral("%1 (class \"%2\" \"%3\", title \"%4\")")
        .arg(id)
        .arg(instance, nom, NomFenetre(d, w ? w : id));
}

namespace {

// The window's child of the root: the manager's frame of a client.
Window Sommet(Display* d, Window w) {
    for (;;) {
        Window racine = 0, parent = 0, *enfants = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, w, &racine, &parent, &enfants, &n)) return 0;
        if (enfants) XFree(enfants);
        if (parent == racine || parent == 0) return w;
        w = parent;
    }
}

QRect SurEcran(Display* d, Window w, const XWindowAttributes& a) {
    int x = 0, y = 0;
    Window enfant = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &enfant);
    return {x, y, a.width, a.height};
}

QString Executable(const char* nom) {
    for (const QString& dossier :
         QProcessEnvironment::systemEnvironment()
             .value(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"))
             .split(QLatin1Char(':')))
        if (QFile::exists(dossier + QLatin1Char('/') + QLatin1String(nom)))
            return dossier + QLatin1Char('/') + QLatin1String(nom);
    return {};
}

}  // namespace

Bureau::Bureau(int largeur, int hauteur, const QString& gestionnaire)
    : x_(std::make_unique<X>()), taille_(largeur, hauteur) {
    XSetErrorHandler(IgnorerErreurs);
    for (const QString& outil : {QStringLiteral("Xvfb"), gestionnaire, QStringLiteral("xdotool")})
        if (Executable(outil.toLatin1().constData()).isEmpty()) {
            erreur_ = QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(outil);
            return;
        }
    // The server takes the first free display itself and names it once
    // ready: several test programs may start one at once. Without key
    // repeat ("-r"): a tap whose release a busy machine delays past the
    // repeat delay would otherwise reach the program as several presses
    // (a button pressed twice, a field skipped).
    serveur_.setProcessChannelMode(QProcess::SeparateChannels);
    serveur_.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-r"),
                    QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("%1x%2x24").arg(largeur).arg(hauteur), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
    // It names its display once it listens, however long a crowded machine
    // makes that take: the wait ends when it does, when it ends, or at a
    // bound far past any start seen.
    erreur_ = AttendreServeur();
    if (!erreur_.isEmpty()) return;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    gestionnaire_.setProcessEnvironment(env);
    gestionnaire_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // icewm alone, without its session's helpers; its own settings, not the
    // machine's, under a folder of its own.
    if (gestionnaire == QLatin1String("icewm")) {
        env.insert(QStringLiteral("ICEWM_PRIVCFG"), QDir::tempPath() + QStringLiteral("/dz-icewm-") + display_.mid(1));
        gestionnaire_.setProcessEnvironment(env);
        gestionnaire_.start(QStringLiteral("icewm"), {});
    } else if (gestionnaire == QLatin1String("fluxbox")) {
        // fluxbox writes its settings into the home folder: one of its own.
        const QString maison = QDir::tempPath() + QStringLiteral("/dz-fluxbox-") + display_.mid(1);
        // No wallpaper: without a background in its style fluxbox starts its
        // wallpaper helper, whose message window takes the focus seconds
        // later.
        QDir().mkpath(maison + QStringLiteral("/.fluxbox"));
        const auto ecrire = [&](const QString& nom, const QByteArray& texte) {
            QFile f(maison + QStringLiteral("/.fluxbox/") + nom);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(texte) != texte.size())
                erreur_ = QStringLiteral("fluxbox's settings could not be written: %1").arg(f.fileName());
        };
        ecrire(QStringLiteral("overlay"), "background: none\n");
        ecrire(QStringLiteral("init"), "session.styleOverlay: " + QFile::encodeName(maison) + "/.fluxbox/overlay\n");
        if (!erreur_.isEmpty()) return;
        env.insert(QStringLiteral("HOME"), maison);
        gestionnaire_.setProcessEnvironment(env);
        gestionnaire_.start(QStringLiteral("fluxbox"), {});
    } else {
        gestionnaire_.start(gestionnaire, {QStringLiteral("--sm-disable")});
    }
    // The manager names itself on the root window before it is done
    // starting: a window mapped then may never be managed. It is up once it
    // has framed a window of its own as it frames the tests' windows.
    erreur_ = Sonder(gestionnaire);
}

namespace {

// Waits for the X server's events on the connection until `pret` holds or
// the deadline passes; `pret` is asked again after each batch of events
// and at least every 100 ms (a manager's change on another connection
// reaches this one as an event only where it was asked for).
bool AttendreX(Display* d, int ms, const std::function<bool()>& pret) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
        }
        if (pret()) return true;
        const qint64 reste = ms - t.elapsed();
        if (reste <= 0) return false;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        ::poll(&p, 1, int(std::min<qint64>(reste, 100)));
    }
}

bool DansLaListe(Display* d, Window w) {
    return ProprieteListe(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW).contains(w);
}

}  // namespace

QString Bureau::AttendreServeur() {
    constexpr qint64 kBorneMs = 180000;
    const auto secondes = [](qint64 ms) { return QString::number(double(ms) / 1000.0, 'f', 1); };
    QElapsedTimer attente;
    attente.start();
    if (!serveur_.waitForStarted(int(kBorneMs)))
        return QStringLiteral("Xvfb could not be started (%1) after %2 s")
            .arg(serveur_.errorString(), secondes(attente.elapsed()));
    QByteArray numero;
    while (!numero.contains('\n') && attente.elapsed() < kBorneMs &&
           serveur_.state() != QProcess::NotRunning) {
        serveur_.waitForReadyRead(200);
        numero += serveur_.readAllStandardOutput();
    }
    numero += serveur_.readAllStandardOutput();
    if (!numero.contains('\n')) {
        const QString dit = QString::fromLocal8Bit(serveur_.readAllStandardError()).trimmed().right(600);
        if (serveur_.state() == QProcess::NotRunning)
            return QStringLiteral("Xvfb ended after %1 s without naming its display (exit code %2): %3")
                .arg(secondes(attente.elapsed()))
                .arg(serveur_.exitCode())
                .arg(dit);
        return QStringLiteral("Xvfb did not name its display in %1 s: %2").arg(secondes(attente.elapsed()), dit);
    }
    display_ = QLatin1Char(':') + QString::fromLatin1(numero.trimmed());
    // A server that named its display may still not answer: its opening is
    // waited on for the rest of the bound, then the server is stopped, which
    // ends the opening.
    auto ouverture =
        std::async(std::launch::async, [nom = display_.toLatin1()] { return XOpenDisplay(nom.constData()); });
    const qint64 reste = std::max<qint64>(kBorneMs - attente.elapsed(), 1000);
    if (ouverture.wait_for(std::chrono::milliseconds(reste)) != std::future_status::ready) {
        serveur_.kill();
        serveur_.waitForFinished(5000);
        if (Display* tard = ouverture.get()) XCloseDisplay(tard);
        return QStringLiteral("Xvfb named display %1 but did not answer its opening in %2 s")
            .arg(display_, secondes(attente.elapsed()));
    }
    x_->d = ouverture.get();
    if (!x_->d)
        return QStringLiteral("Xvfb named display %1 after %2 s, but it could not be opened")
            .arg(display_, secondes(attente.elapsed()));
    return {};
}

QString Bureau::Sonder(const QString& gestionnaire) {
    Display* d = x_->d;
    const Window racine = DefaultRootWindow(d);
    // The root's changes wake the waits; the events are left unasked for
    // afterwards, where nothing would read them.
    XSelectInput(d, racine, PropertyChangeMask | SubstructureNotifyMask);
    struct Taire {
        Display* d;
        Window w;
        ~Taire() {
            XSelectInput(d, w, NoEventMask);
            XSync(d, True);
        }
    } taire{d, racine};
    const auto secondes = [](qint64 ms) { return QString::number(double(ms) / 1000.0, 'f', 1); };
    QElapsedTimer depuis;
    depuis.start();
    // A manager that ends is said at once, not waited on.
    const auto fini = [&] {
        gestionnaire_.waitForFinished(0);
        return gestionnaire_.state() == QProcess::NotRunning;
    };
    const auto finDite = [&] {
        return QStringLiteral("%1 ended on %2 after %3 s, before it was up (%4 %5%6)")
            .arg(gestionnaire, display_, secondes(depuis.elapsed()),
                 gestionnaire_.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed, signal")
                                                                   : QStringLiteral("exit code"))
            .arg(gestionnaire_.exitCode())
            .arg(gestionnaire_.error() == QProcess::FailedToStart ? QStringLiteral(", it could not be started: ") +
                                                                         gestionnaire_.errorString()
                                                                   : QString());
    };
    if (!AttendreX(d, 30000, [&] {
            return fini() || !ProprieteListe(d, racine, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).isEmpty();
        }))
        return QStringLiteral("%1 did not name itself on %2 in %3 s")
            .arg(gestionnaire, display_, secondes(depuis.elapsed()));
    if (fini()) return finDite();
    // A window of its own, framed as a test's window is: reparented, its
    // frame's extents said, in the manager's list. A manager still starting
    // may drop a window mapped then (openbox does, each time): another is
    // shown after a while, the longer the later, until the deadline.
    QElapsedTimer t;
    t.start();
    QList<Window> sondes;
    bool encadree = false, etendue = false, listee = false;
    for (int attente = 1000; t.elapsed() < 60000 && !(encadree && etendue && listee) && !fini(); attente *= 2) {
        if (!sondes.isEmpty()) XDestroyWindow(d, sondes.last());
        const Window sonde = XCreateSimpleWindow(d, racine, 40, 40, 120, 80, 0, 0, 0);
        sondes << sonde;
        XStoreName(d, sonde, "dz-desktop-probe");
        XSelectInput(d, sonde, StructureNotifyMask | PropertyChangeMask);
        XMapWindow(d, sonde);
        XSync(d, False);
        AttendreX(d, int(std::min<qint64>(attente, 60000 - t.elapsed())), [&] {
            if (fini()) return true;
            encadree = Sommet(d, sonde) != sonde;
            etendue = ProprieteListe(d, sonde, "_NET_FRAME_EXTENTS", XA_CARDINAL).size() == 4;
            listee = DansLaListe(d, sonde);
            return encadree && etendue && listee;
        });
    }
    XDestroyWindow(d, sondes.last());
    XSync(d, False);
    if (fini()) return finDite();
    // None left in the manager's list before any test's window shows: a
    // test lists the windows. (A manager may leave the active window naming
    // one: no test's window has that id.)
    const bool parties = AttendreX(d, 30000, [&] {
        const QList<unsigned long> liste = ProprieteListe(d, racine, "_NET_CLIENT_LIST", XA_WINDOW);
        return fini() || std::none_of(sondes.cbegin(), sondes.cend(), [&](Window w) { return liste.contains(w); });
    });
    if (fini()) return finDite();
    if (encadree && etendue && listee && parties) return {};
    return QStringLiteral("%1 did not frame a window of its own on %2 in %3 tries and %8 s (reparented: %4, frame "
                          "extents: %5, listed: %6, gone once destroyed: %7)")
        .arg(gestionnaire, display_)
        .arg(sondes.size())
        .arg(encadree ? "yes" : "no", etendue ? "yes" : "no", listee ? "yes" : "no", parties ? "yes" : "no")
        .arg(secondes(depuis.elapsed()));
}

Bureau::~Bureau() {
    x_.reset();
    for (QProcess* p : {&gestionnaire_, &serveur_})
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
}

QList<FenetreX> Bureau::fenetres() const {
    QList<FenetreX> liste;
    Display* d = x_->d;
    if (!d) return liste;
    // One picture of the server: without the grab a window the manager
    // frames between the reading of the stacking order and that of its
    // client list would have no place in the order.
    struct Saisie {
        Display* d;
        explicit Saisie(Display* d) : d(d) { XGrabServer(d); }
        ~Saisie() {
            XUngrabServer(d);
            XSync(d, False);
        }
    } saisie(d);
    XSync(d, False);
    const Window racine = DefaultRootWindow(d);
    Window r = 0, p = 0, *enfants = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, racine, &r, &p, &enfants, &n)) return liste;
    QHash<Window, int> rangs;
    for (unsigned i = 0; i < n; ++i) rangs.insert(enfants[i], int(i));
    // Popups: windows the manager leaves alone.
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, enfants[i], &a) || a.map_state != IsViewable ||
            !a.override_redirect || a.width < 3 || a.height < 3)
            continue;
        FenetreX f;
        f.id = enfants[i];
        f.types = NomsAtomes(d, ProprieteListe(d, enfants[i], "_NET_WM_WINDOW_TYPE", XA_ATOM),
                             QStringLiteral("_NET_WM_WINDOW_TYPE_"));
        // A tooltip shows where the pointer rests, the longer a busy
        // machine takes, and goes by itself: no window a user opened.
        if (f.types.contains(QLatin1String("TOOLTIP"))) continue;
        f.nom = NomFenetre(d, enfants[i]);
        f.pid = qint64(ProprieteListe(d, enfants[i], "_NET_WM_PID", XA_CARDINAL).value(0));
        f.client = f.cadre = SurEcran(d, enfants[i], a);
        f.rang = int(i);
        liste << f;
    }
    if (enfants) XFree(enfants);
    for (unsigned long c : ProprieteListe(d, racine, "_NET_CLIENT_LIST", XA_WINDOW)) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, c, &a) || a.map_state != IsViewable) continue;
        const Window sommet = Sommet(d, c);
        XWindowAttributes s;
        if (!sommet || !XGetWindowAttributes(d, sommet, &s)) continue;
        FenetreX f;
        f.id = c;
        f.geree = true;
        f.nom = NomFenetre(d, c);
        f.pid = qint64(ProprieteListe(d, c, "_NET_WM_PID", XA_CARDINAL).value(0));
        f.client = SurEcran(d, c, a);
        // The frame as drawn: some managers (openbox, fluxbox) draw its
        // border as the X window's own, outside its area.
        f.cadre = SurEcran(d, sommet, s).adjusted(-s.border_width, -s.border_width, s.border_width,
                                                  s.border_width);
        f.rang = rangs.value(sommet, -1);
        Window proprietaire = 0;
        if (XGetTransientForHint(d, c, &proprietaire)) f.transitoire = proprietaire;
        f.actions = NomsAtomes(d, ProprieteListe(d, c, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM),
                               QStringLiteral("_NET_WM_ACTION_"));
        f.types = NomsAtomes(d, ProprieteListe(d, c, "_NET_WM_WINDOW_TYPE", XA_ATOM),
                             QStringLiteral("_NET_WM_WINDOW_TYPE_"));
        // The Motif hints: flags, functions, decorations; without them, or
        // with "all", a manager draws every button.
        const QList<unsigned long> motif =
            ProprieteListe(d, c, "_MOTIF_WM_HINTS", XInternAtom(d, "_MOTIF_WM_HINTS", False));
        const bool tout = motif.size() < 3 || !(motif[0] & 2) || (motif[2] & 1);
        if (tout || (motif[2] & (1 << 5))) f.boutons << QStringLiteral("MINIMIZE");
        if (tout || (motif[2] & (1 << 6))) f.boutons << QStringLiteral("MAXIMIZE");
        liste << f;
    }
    std::sort(liste.begin(), liste.end(),
              [](const FenetreX& a, const FenetreX& b) { return a.rang < b.rang; });
    return liste;
}

QImage Bureau::ecran() const {
    Display* d = x_->d;
    if (!d) return {};
    XSync(d, False);
    XImage* i = XGetImage(d, DefaultRootWindow(d), 0, 0, unsigned(taille_.width()),
                          unsigned(taille_.height()), AllPlanes, ZPixmap);
    if (!i) return {};
    QImage image(taille_, QImage::Format_RGB32);
    for (int y = 0; y < taille_.height(); ++y) {
        auto* ligne = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < taille_.width(); ++x) ligne[x] = QRgb(XGetPixel(i, x, y)) | 0xff000000u;
    }
    XDestroyImage(i);
    return image;
}

unsigned long Bureau::active() const {
    if (!x_->d) return 0;
    XSync(x_->d, False);
    const QList<unsigned long> a =
        ProprieteListe(x_->d, DefaultRootWindow(x_->d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return a.isEmpty() ? 0 : a.first();
}

unsigned long Bureau::focus() const {
    if (!x_->d) return 0;
    Window f = 0;
    int retour = 0;
    XGetInputFocus(x_->d, &f, &retour);
    return f;
}

QString Bureau::etat(unsigned long id) const {
    Display* d = x_->d;
    if (!d || !id) return QStringLiteral("%1 (none)").arg(id);
    XSync(d, False);
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, id, &a)) return QStringLiteral("%1 (gone)").arg(id);
    const char* carte = a.map_state == IsViewable ? "viewable" : a.map_state == IsUnviewable ? "unviewable" : "unmapped";
    Window proprietaire = 0;
    XGetTransientForHint(d, id, &proprietaire);
    const QRect sur = SurEcran(d, id, a);
    return QStringLiteral("%1 %3%4, states [%5], belongs to %6, at %7,%8 %9x%10")
        .arg(ClasseEtTitre(d, id))
        .arg(QLatin1String(carte),
             a.override_redirect ? QStringLiteral(" popup") : QString(),
             NomsAtomes(d, ProprieteListe(d, id, "_NET_WM_STATE", XA_ATOM), QStringLiteral("_NET_WM_STATE_"))
                 .join(QLatin1Char(' ')))
        .arg(proprietaire)
        .arg(sur.x())
        .arg(sur.y())
        .arg(sur.width())
        .arg(sur.height());
}

QRect Bureau::zoneDeTravail() const {
    const QRect ecran(QPoint(0, 0), taille_);
    if (!x_->d) return ecran;
    XSync(x_->d, False);
    const QList<unsigned long> z =
        ProprieteListe(x_->d, DefaultRootWindow(x_->d), "_NET_WORKAREA", XA_CARDINAL);
    if (z.size() < 4) return ecran;
    return QRect(int(z[0]), int(z[1]), int(z[2]), int(z[3])) & ecran;
}

QString Bureau::lierCaracteres(const QString& texte) const {
    Display* d = x_->d;
    if (!d) return QStringLiteral("no display");
    int premier = 0, dernier = 0;
    XDisplayKeycodes(d, &premier, &dernier);
    int parTouche = 0;
    KeySym* carte = XGetKeyboardMapping(d, KeyCode(premier), dernier - premier + 1, &parTouche);
    if (!carte) return QStringLiteral("the keyboard map could not be read");
    QSet<KeySym> presents;
    QList<int> libres;
    for (int k = 0; k <= dernier - premier; ++k) {
        bool vide = true;
        for (int n = 0; n < parTouche; ++n) {
            const KeySym s = carte[k * parTouche + n];
            if (s != NoSymbol) {
                presents.insert(s);
                vide = false;
            }
        }
        // Keycodes below 9 are not keys; 255 is the last a server sends.
        if (vide && premier + k >= 9) libres << premier + k;
    }
    XFree(carte);
    for (const char32_t c : texte.toUcs4()) {
        // Latin-1 keysyms are the code points; others are 0x1000000 + the
        // code point.
        const KeySym s = c < 0x100 ? KeySym(c) : KeySym(0x1000000 + c);
        if (c < 0x20 || presents.contains(s)) continue;
        if (libres.isEmpty()) return QStringLiteral("no spare key is left for U+%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        KeySym deux[2] = {s, s};
        XChangeKeyboardMapping(d, libres.takeFirst(), 2, deux, 1);
        presents.insert(s);
    }
    XSync(d, False);
    return {};
}

QString Bureau::panne() {
    QStringList finis;
    for (QProcess* p : {&serveur_, &gestionnaire_}) {
        // Without an event loop the process's end is only seen by a wait.
        p->waitForFinished(0);
        if (p->state() == QProcess::NotRunning)
            finis << QStringLiteral("%1 ended (%2 %3)")
                         .arg(p->program(),
                              p->exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed, signal")
                                                                     : QStringLiteral("exit code"))
                         .arg(p->exitCode());
    }
    return finis.join(QStringLiteral(", "));
}

bool Bureau::xdotool(const QStringList& arguments) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), arguments);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace dz::test
