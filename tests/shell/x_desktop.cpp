#include "x_desktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QProcessEnvironment>
#include <QThread>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <iostream>
#include <vector>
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
    // Set by Xlib once the connection broke (the server ended): its calls
    // return at once from then on, and the connection is not closed.
    std::atomic<bool> rompue{false};
    // The calls left unanswered, once some were; none is made after them.
    QString sourd;
    std::vector<std::future<void>> enSuspens;
    // The server is stopped first: the calls left waiting on it end then.
    ~X() {
        for (std::future<void>& f : enSuspens) f.wait();
        if (d && !rompue) XCloseDisplay(d);
    }
};

namespace {

int IgnorerErreurs(Display*, XErrorEvent*) {
    // A window may go between two requests (a menu closing): that window is
    // skipped, the reading goes on.
    return 0;
}

// A connection that breaks (the server ended under a test) is said by
// panne(), not by Xlib ending the test program.
int IgnorerRupture(Display*) {
    return 0;
}

void NoterRupture(Display*, void* x) {
    static_cast<std::atomic<bool>*>(x)->store(true);
}

QString Secondes(qint64 ms) {
    return QString::number(double(ms) / 1000.0, 'f', 1);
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

template <class T>
std::optional<T> Bureau::Borne(const QString& quoi, std::function<T(Display*)> appels) const {
    X& x = *x_;
    if (!x.d || !x.sourd.isEmpty() || x.rompue) return std::nullopt;
    auto resultat = std::make_shared<std::optional<T>>();
    std::future<void> f = std::async(std::launch::async, [resultat, d = x.d, appels = std::move(appels)] {
        *resultat = appels(d);
    });
    if (f.wait_for(std::chrono::milliseconds(kBorneAppelXMs)) != std::future_status::ready) {
        x.sourd = QStringLiteral("the X server of display %1 did not answer for %2 s (%3)")
                      .arg(display_)
                      .arg(kBorneAppelXMs / 1000)
                      .arg(quoi);
        // Said at once: a run that ctest's limit ends still shows it.
        std::cerr << x.sourd.toStdString() << std::endl;
        x.enSuspens.push_back(std::move(f));
        return std::nullopt;
    }
    f.get();
    if (x.rompue) return std::nullopt;
    return *resultat;
}

Bureau::Bureau(int largeur, int hauteur, const QString& gestionnaire,
               const std::function<void(qint64 serveur)>& nomme)
    : x_(std::make_unique<X>()), taille_(largeur, hauteur) {
    XSetErrorHandler(IgnorerErreurs);
    XSetIOErrorHandler(IgnorerRupture);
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
    erreur_ = AttendreServeur(nomme);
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
    // Each step said as reached: a test that ctest's limit ends still shows
    // where its desktop was.
    if (erreur_.isEmpty())
        std::cerr << "desktop: " << gestionnaire.toStdString() << " frames windows on " << display_.toStdString()
                  << std::endl;
}

namespace {

bool DansLaListe(Display* d, Window w) {
    return ProprieteListe(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW).contains(w);
}

}  // namespace

// A manager's change on another connection reaches this one as an event
// only where it was asked for: `pret` is asked after each batch of events
// and at least every 100 ms.
bool Bureau::AttendreX(int ms, const QString& quoi, std::function<bool(Display*)> pret) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        const std::optional<bool> tient = Borne<bool>(quoi, [pret](Display* d) {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
            }
            return pret(d);
        });
        if (!tient) return false;
        if (*tient) return true;
        gestionnaire_.waitForFinished(0);
        if (gestionnaire_.state() == QProcess::NotRunning) return false;
        const qint64 reste = ms - t.elapsed();
        if (reste <= 0) return false;
        // The connection's descriptor alone: no call to Xlib here.
        pollfd p{ConnectionNumber(x_->d), POLLIN, 0};
        ::poll(&p, 1, int(std::min<qint64>(reste, 100)));
    }
}

QString Bureau::AttendreServeur(const std::function<void(qint64)>& nomme) {
    constexpr qint64 kBorneMs = 180000;
    const auto secondes = Secondes;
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
    std::cerr << "desktop: Xvfb named display " << display_.toStdString() << " after "
              << secondes(attente.elapsed()).toStdString() << " s" << std::endl;
    if (nomme) nomme(serveur_.processId());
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
    XSetIOErrorExitHandler(x_->d, NoterRupture, &x_->rompue);
    return {};
}

QString Bureau::Sonder(const QString& gestionnaire) {
    const QString sonde = gestionnaire + QStringLiteral("'s start");
    // The root's changes wake the waits; the events are left unasked for
    // afterwards, where nothing would read them.
    Borne<bool>(sonde, [](Display* d) {
        XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask | SubstructureNotifyMask);
        return true;
    });
    struct Taire {
        const Bureau* b;
        ~Taire() {
            b->Borne<bool>(QStringLiteral("the root's events left"), [](Display* d) {
                XSelectInput(d, DefaultRootWindow(d), NoEventMask);
                XSync(d, True);
                return true;
            });
        }
    } taire{this};
    QElapsedTimer depuis;
    depuis.start();
    // A manager that ends is said at once, not waited on; a server that
    // does not answer likewise.
    const auto fini = [&] {
        gestionnaire_.waitForFinished(0);
        return gestionnaire_.state() == QProcess::NotRunning;
    };
    const auto finDite = [&] {
        return QStringLiteral("%1 ended on %2 after %3 s, before it was up (%4 %5%6)")
            .arg(gestionnaire, display_, Secondes(depuis.elapsed()),
                 gestionnaire_.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed, signal")
                                                                   : QStringLiteral("exit code"))
            .arg(gestionnaire_.exitCode())
            .arg(gestionnaire_.error() == QProcess::FailedToStart ? QStringLiteral(", it could not be started: ") +
                                                                         gestionnaire_.errorString()
                                                                   : QString());
    };
    const auto sourd = [&] {
        return QStringLiteral("%1, after %2 s of %3's start").arg(x_->sourd, Secondes(depuis.elapsed()), gestionnaire);
    };
    if (!AttendreX(30000, sonde, [](Display* d) {
            return !ProprieteListe(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).isEmpty();
        })) {
        if (!x_->sourd.isEmpty()) return sourd();
        if (fini()) return finDite();
        return QStringLiteral("%1 did not name itself on %2 in %3 s")
            .arg(gestionnaire, display_, Secondes(depuis.elapsed()));
    }
    // A window of its own, framed as a test's window is: reparented, its
    // frame's extents said, in the manager's list. A manager still starting
    // may drop a window mapped then (openbox does, each time): another is
    // shown after a while, the longer the later, until the deadline.
    QElapsedTimer t;
    t.start();
    QList<Window> sondes;
    auto vu = std::make_shared<std::array<std::atomic<bool>, 3>>();  // framed, extents, listed
    const auto tout = [vu] { return (*vu)[0] && (*vu)[1] && (*vu)[2]; };
    for (int attente = 1000; t.elapsed() < 60000 && !tout() && !fini() && x_->sourd.isEmpty(); attente *= 2) {
        const Window avant = sondes.isEmpty() ? 0 : sondes.last();
        const std::optional<Window> nouvelle = Borne<Window>(sonde, [avant](Display* d) {
            if (avant) XDestroyWindow(d, avant);
            const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 40, 40, 120, 80, 0, 0, 0);
            XStoreName(d, w, "dz-desktop-probe");
            XSelectInput(d, w, StructureNotifyMask | PropertyChangeMask);
            XMapWindow(d, w);
            XSync(d, False);
            return w;
        });
        if (!nouvelle) break;
        sondes << *nouvelle;
        AttendreX(int(std::min<qint64>(attente, 60000 - t.elapsed())), sonde, [vu, w = *nouvelle](Display* d) {
            (*vu)[0] = Sommet(d, w) != w;
            (*vu)[1] = ProprieteListe(d, w, "_NET_FRAME_EXTENTS", XA_CARDINAL).size() == 4;
            (*vu)[2] = DansLaListe(d, w);
            return (*vu)[0] && (*vu)[1] && (*vu)[2];
        });
    }
    if (!sondes.isEmpty())
        Borne<bool>(sonde, [w = sondes.last()](Display* d) {
            XDestroyWindow(d, w);
            XSync(d, False);
            return true;
        });
    if (!x_->sourd.isEmpty()) return sourd();
    if (fini()) return finDite();
    // None left in the manager's list before any test's window shows: a
    // test lists the windows. (A manager may leave the active window naming
    // one: no test's window has that id.)
    const bool parties = AttendreX(30000, sonde, [sondes](Display* d) {
        const QList<unsigned long> liste = ProprieteListe(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW);
        return std::none_of(sondes.cbegin(), sondes.cend(), [&](Window w) { return liste.contains(w); });
    });
    if (!x_->sourd.isEmpty()) return sourd();
    if (fini()) return finDite();
    if (tout() && parties) return {};
    return QStringLiteral("%1 did not frame a window of its own on %2 in %3 tries and %8 s (reparented: %4, frame "
                          "extents: %5, listed: %6, gone once destroyed: %7)")
        .arg(gestionnaire, display_)
        .arg(sondes.size())
        .arg((*vu)[0] ? "yes" : "no", (*vu)[1] ? "yes" : "no", (*vu)[2] ? "yes" : "no", parties ? "yes" : "no")
        .arg(Secondes(depuis.elapsed()));
}

Bureau::~Bureau() {
    // A server that does not answer is stopped first: the calls left waiting
    // on it then end with its connection (closing it would wait on it).
    Borne<bool>(QStringLiteral("a round trip before the display's closing"), [](Display* d) {
        XSync(d, False);
        return true;
    });
    const bool sourd = !x_->sourd.isEmpty();
    if (!sourd) x_.reset();
    for (QProcess* p : {&gestionnaire_, &serveur_})
        if (p->state() != QProcess::NotRunning) {
            if (!sourd) p->terminate();
            if (sourd || !p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    x_.reset();
}

QList<FenetreX> Bureau::fenetres() const {
    return Borne<QList<FenetreX>>(QStringLiteral("the windows shown"), [](Display* d) {
               QList<FenetreX> liste;
               // One picture of the server: without the grab a window the
               // manager frames between the reading of the stacking order
               // and that of its client list would have no place in the
               // order.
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
                   // A tooltip shows where the pointer rests, the longer a
                   // busy machine takes, and goes by itself: no window a
                   // user opened.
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
                   // The frame as drawn: some managers (openbox, fluxbox)
                   // draw its border as the X window's own, outside its
                   // area.
                   f.cadre = SurEcran(d, sommet, s).adjusted(-s.border_width, -s.border_width, s.border_width,
                                                             s.border_width);
                   f.rang = rangs.value(sommet, -1);
                   Window proprietaire = 0;
                   if (XGetTransientForHint(d, c, &proprietaire)) f.transitoire = proprietaire;
                   f.actions = NomsAtomes(d, ProprieteListe(d, c, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM),
                                          QStringLiteral("_NET_WM_ACTION_"));
                   f.types = NomsAtomes(d, ProprieteListe(d, c, "_NET_WM_WINDOW_TYPE", XA_ATOM),
                                        QStringLiteral("_NET_WM_WINDOW_TYPE_"));
                   // The Motif hints: flags, functions, decorations; without
                   // them, or with "all", a manager draws every button.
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
           })
        .value_or(QList<FenetreX>());
}

QImage Bureau::ecran() const {
    return Borne<QImage>(QStringLiteral("the screen's picture"),
                         [taille = taille_](Display* d) {
                             XSync(d, False);
                             XImage* i = XGetImage(d, DefaultRootWindow(d), 0, 0, unsigned(taille.width()),
                                                   unsigned(taille.height()), AllPlanes, ZPixmap);
                             if (!i) return QImage();
                             QImage image(taille, QImage::Format_RGB32);
                             for (int y = 0; y < taille.height(); ++y) {
                                 auto* ligne = reinterpret_cast<QRgb*>(image.scanLine(y));
                                 for (int x = 0; x < taille.width(); ++x)
                                     ligne[x] = QRgb(XGetPixel(i, x, y)) | 0xff000000u;
                             }
                             XDestroyImage(i);
                             return image;
                         })
        .value_or(QImage());
}

unsigned long Bureau::active() const {
    return Borne<unsigned long>(QStringLiteral("the active window"), [](Display* d) {
               XSync(d, False);
               return ProprieteListe(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW).value(0);
           })
        .value_or(0);
}

unsigned long Bureau::focus() const {
    return Borne<unsigned long>(QStringLiteral("the keyboard's focus"), [](Display* d) {
               Window f = 0;
               int retour = 0;
               XGetInputFocus(d, &f, &retour);
               return static_cast<unsigned long>(f);
           })
        .value_or(0);
}

QString Bureau::etat(unsigned long id) const {
    if (!id) return QStringLiteral("%1 (none)").arg(id);
    return Borne<QString>(QStringLiteral("the state of window %1").arg(id), [id](Display* d) {
               XSync(d, False);
               XWindowAttributes a;
               if (!XGetWindowAttributes(d, id, &a)) return QStringLiteral("%1 (gone)").arg(id);
               const char* carte = a.map_state == IsViewable     ? "viewable"
                                   : a.map_state == IsUnviewable ? "unviewable"
                                                                 : "unmapped";
               Window proprietaire = 0;
               XGetTransientForHint(d, id, &proprietaire);
               const QRect sur = SurEcran(d, id, a);
               return QStringLiteral("%1 %3%4, states [%5], belongs to %6, at %7,%8 %9x%10")
                   .arg(ClasseEtTitre(d, id))
                   .arg(QLatin1String(carte), a.override_redirect ? QStringLiteral(" popup") : QString(),
                        NomsAtomes(d, ProprieteListe(d, id, "_NET_WM_STATE", XA_ATOM),
                                   QStringLiteral("_NET_WM_STATE_"))
                            .join(QLatin1Char(' ')))
                   .arg(proprietaire)
                   .arg(sur.x())
                   .arg(sur.y())
                   .arg(sur.width())
                   .arg(sur.height());
           })
        .value_or(QStringLiteral("%1 (the X server did not say)").arg(id));
}

QRect Bureau::zoneDeTravail() const {
    const QRect ecran(QPoint(0, 0), taille_);
    return Borne<QRect>(QStringLiteral("the work area"), [ecran](Display* d) {
               XSync(d, False);
               const QList<unsigned long> z =
                   ProprieteListe(d, DefaultRootWindow(d), "_NET_WORKAREA", XA_CARDINAL);
               if (z.size() < 4) return ecran;
               return QRect(int(z[0]), int(z[1]), int(z[2]), int(z[3])) & ecran;
           })
        .value_or(ecran);
}

QString Bureau::lierCaracteres(const QString& texte) const {
    if (!x_->d) return QStringLiteral("no display");
    return Borne<QString>(QStringLiteral("the keyboard's map"), [texte](Display* d) { return LierCaracteres(d, texte); })
        .value_or(x_->sourd);
}

QString Bureau::LierCaracteres(_XDisplay* d, const QString& texte) {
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

QString Bureau::panne() const {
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
    if (!x_->sourd.isEmpty()) finis << x_->sourd;
    return finis.join(QStringLiteral(", "));
}

QString Bureau::attendre(const std::function<bool()>& pret, int ms, const QString& quoi) const {
    QElapsedTimer t;
    t.start();
    for (;;) {
        // Asked first: a condition read from a desktop that failed means
        // nothing, and its calls would wait on it. The server is asked for
        // a round trip too: one that stopped answering ends no process.
        Borne<bool>(QStringLiteral("a round trip while waiting for ") + quoi, [](Display* d) {
            XSync(d, False);
            return true;
        });
        if (const QString p = panne(); !p.isEmpty())
            return QStringLiteral("the desktop failed after %1 s while waiting for %2: %3")
                .arg(Secondes(t.elapsed()), quoi, p);
        if (pret()) return {};
        if (t.elapsed() >= ms) {
            // What held it may be the desktop's failure in the last turn.
            if (const QString p = panne(); !p.isEmpty())
                return QStringLiteral("the desktop failed after %1 s while waiting for %2: %3")
                    .arg(Secondes(t.elapsed()), quoi, p);
            return QStringLiteral("%1 did not come in %2 s").arg(quoi, Secondes(t.elapsed()));
        }
        QThread::msleep(100);
    }
}

QString Bureau::attendreFin(QProcess& p, int ms, const QString& quoi) const {
    QString pourquoi = attendre(
        [&] {
            p.waitForFinished(0);
            return p.state() == QProcess::NotRunning;
        },
        ms, QStringLiteral("the end of ") + quoi);
    if (pourquoi.isEmpty()) return {};
    p.kill();
    p.waitForFinished(5000);
    return pourquoi + QStringLiteral("; stopped");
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
