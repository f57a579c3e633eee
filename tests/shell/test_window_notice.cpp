// A run's notice on a real desktop (Xvfb with openbox, icewm, fluxbox): it
// comes up by itself in the screen's corner while the user works in another
// window, so it must leave that window the active one with the keyboard's
// focus, belong to the main window alone, and let a click go through to the
// window below it. The test program runs itself again on each desktop, where
// the windows are real X windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "core/window_helpers.h"
#include "dialogs/popup.h"
#include "download/launch_popup.h"
#include "x_desktop.h"

// Xlib last: its macros (None, Bool, Status...) would clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <QScopeGuard>

namespace dz::test {
namespace {

// The X server as the window manager leaves it, read on a connection of the
// test's own.
class Serveur {
  public:
    Serveur() : d_(XOpenDisplay(nullptr)) {}
    ~Serveur() {
        if (d_) XCloseDisplay(d_);
    }
    Serveur(const Serveur&) = delete;
    Serveur& operator=(const Serveur&) = delete;
    bool ouvert() const { return d_ != nullptr; }

    QList<unsigned long> liste(unsigned long w, const char* nom, Atom type) const {
        QList<unsigned long> valeurs;
        XSync(d_, False);
        Atom recu = 0;
        int format = 0;
        unsigned long n = 0, reste = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d_, w, XInternAtom(d_, nom, False), 0, 64, False, type, &recu, &format, &n, &reste,
                               &data) == Success &&
            data) {
            if (format == 32)
                for (unsigned long i = 0; i < n; ++i) valeurs << reinterpret_cast<unsigned long*>(data)[i];
            XFree(data);
        }
        return valeurs;
    }
    unsigned long active() const {
        return liste(DefaultRootWindow(d_), "_NET_ACTIVE_WINDOW", XA_WINDOW).value(0);
    }
    unsigned long focus() const {
        XSync(d_, False);
        Window f = 0;
        int retour = 0;
        XGetInputFocus(d_, &f, &retour);
        return f;
    }
    QString nommer(unsigned long w) const { return ClasseEtTitre(d_, w); }
    bool visible(unsigned long w) const {
        XSync(d_, False);
        XWindowAttributes a;
        return XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable;
    }
    bool geree(unsigned long w) const {
        return liste(DefaultRootWindow(d_), "_NET_CLIENT_LIST", XA_WINDOW).contains(w);
    }
    QStringList types(unsigned long w) const {
        QStringList noms;
        for (unsigned long a : liste(w, "_NET_WM_WINDOW_TYPE", XA_ATOM)) {
            char* n = XGetAtomName(d_, a);
            if (!n) continue;
            noms << QString::fromLatin1(n);
            XFree(n);
        }
        return noms;
    }
    // The input hint: -1 when the window gives none.
    int entree(unsigned long w) const {
        XSync(d_, False);
        XWMHints* h = XGetWMHints(d_, w);
        if (!h) return -1;
        const int r = (h->flags & InputHint) ? int(h->input) : -1;
        XFree(h);
        return r;
    }
    // A widget's point on the screen as the X server holds it.
    QPoint surEcran(const QWidget* w, QPoint p) const {
        XSync(d_, False);
        int x = 0, y = 0;
        Window enfant = 0;
        const QPoint dansFenetre = w->mapTo(w->window(), p);
        XTranslateCoordinates(d_, Window(w->window()->winId()), DefaultRootWindow(d_), dansFenetre.x(),
                              dansFenetre.y(), &x, &y, &enfant);
        return {x, y};
    }

  private:
    Display* d_;
};

bool Xdotool(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Once the manager made it the active window with the keyboard's focus,
// for Qt and for the X server. Asked again each second, as a user clicks
// again on a busy desktop.
bool Active(const Serveur& x, QWidget& w) {
    for (int essai = 0; essai < 20; ++essai) {
        if (QTest::qWaitFor(
                [&] {
                    return QApplication::activeWindow() == &w && x.active() == w.winId() && x.focus() == w.winId();
                },
                1000))
            return true;
        w.activateWindow();
    }
    return false;
}

// A window that took the focus is named by its class and title: a helper
// of the window manager's is known by them, not by its number.
QString Etat(const Serveur& x, const QWidget& attendue) {
    return QStringLiteral("active %1, focus %2, expected %3 (\"%4\")")
        .arg(x.nommer(x.active()), x.nommer(x.focus()))
        .arg(attendue.winId())
        .arg(attendue.windowTitle());
}

// A notice shown while `fenetre` is the user's window: the notice belongs to
// the main window, says it is a notification that takes no input, and the
// user's window keeps the focus for as long as the notice shows, or until
// `pendant` (a click) has ended it.
void AvisPendant(const Serveur& x, QWidget& principale, QWidget& fenetre,
                 const std::function<bool()>& pendant = {}) {
    SCOPED_TRACE(fenetre.windowTitle().toStdString());
    ASSERT_TRUE(Active(x, fenetre)) << Etat(x, fenetre).toStdString();
    LaunchDownloadPopup(QStringLiteral("Download lancé"), QStringLiteral("Météo"), false);
    PopupControl& avis = PopupControlDLUL(0);
    // Kept on screen until the click is done: a busy machine may take the
    // notice's 2 s to show it and to send the click.
    QTimer* masquer = avis.findChild<QTimer*>();
    ASSERT_NE(masquer, nullptr);
    if (pendant) masquer->stop();
    const unsigned long id = avis.winId();
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.visible(id); }, 20000)) << "the notice was not shown";
    EXPECT_FALSE(x.geree(id)) << "the manager framed the notice";
    EXPECT_EQ(avis.windowHandle()->transientParent(), principale.windowHandle());
    EXPECT_EQ(x.liste(id, "WM_TRANSIENT_FOR", XA_WINDOW).value(0), principale.winId());
    EXPECT_EQ(x.types(id).value(0).toStdString(), "_NET_WM_WINDOW_TYPE_NOTIFICATION");
    EXPECT_EQ(x.entree(id), 0) << "the notice asks for the keyboard";
    QStringList ecarts;
    auto garde = [&] {
        if (x.active() != fenetre.winId() || x.focus() != fenetre.winId() ||
            QApplication::activeWindow() != &fenetre) {
            const QString e = Etat(x, fenetre);
            if (ecarts.isEmpty() || ecarts.last() != e) ecarts << e;
        }
    };
    garde();
    if (pendant) {
        EXPECT_TRUE(pendant());
        avis.hide();
    } else {
        // For as long as the notice shows.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                garde();
                return !avis.isVisible();
            },
            20000));
    }
    EXPECT_TRUE(ecarts.isEmpty()) << "the user's window lost the focus: " << ecarts.join(QStringLiteral("; ")).toStdString();
    (void)QTest::qWaitFor([&] { return !avis.isVisible(); }, 20000);
}

// The checks themselves, in a test program whose platform is the desktop.
void SurLeBureau() {
    Serveur x;
    ASSERT_TRUE(x.ouvert());
    QWidget principale;
    principale.setWindowTitle(QStringLiteral("Principale"));
    SetFenetrePrincipaleHook([&] { return &principale; });
    const auto remiseFenetrePrincipaleHook = qScopeGuard([] { SetFenetrePrincipaleHook(nullptr); });
    principale.setGeometry(40, 60, 700, 500);
    principale.show();
    ASSERT_TRUE(Active(x, principale)) << Etat(x, principale).toStdString();

    // The options, their "Fermer" under the notice's middle.
    QDialog options;
    options.setWindowTitle(QStringLiteral("Options"));
    options.setFixedSize(380, 160);
    auto* fermer = new QPushButton(QStringLiteral("Fermer"), &options);
    fermer->setGeometry(270, 122, 100, 30);
    QObject::connect(fermer, &QPushButton::clicked, &options, &QDialog::close);
    const QRect zone = QGuiApplication::primaryScreen()->availableGeometry();
    // Where the notice stands: 300 by 50, 8 pixels from the work area's
    // corner.
    const QPoint milieu(zone.right() - 308 + 150, zone.bottom() - 58 + 25);
    options.move(milieu - fermer->geometry().center() - QPoint(0, 30));
    options.show();
    ASSERT_TRUE(Active(x, options)) << Etat(x, options).toStdString();
    const QPoint centre = fermer->rect().center();
    for (int essai = 0; essai < 10 && x.surEcran(fermer, centre) != milieu; ++essai) {
        options.move(options.pos() + milieu - x.surEcran(fermer, centre));
        (void)QTest::qWaitFor([&] { return x.surEcran(fermer, centre) == milieu; }, 2000);
    }
    ASSERT_EQ(x.surEcran(fermer, centre), milieu) << "\"Fermer\" is not under the notice";
    AvisPendant(x, principale, options, [&] {
        const QPoint p = x.surEcran(fermer, centre);
        Xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
                 QStringLiteral("1")});
        const bool fermees = QTest::qWaitFor([&] { return !options.isVisible(); }, 10000);
        if (!fermees) ADD_FAILURE() << "a click on \"Fermer\" under the notice did not close the options";
        return fermees;
    });
    EXPECT_FALSE(options.isVisible());

    // The quit question and the search's box: modal.
    QMessageBox question(QMessageBox::Question, QStringLiteral("Vididav: Dozeror"),
                         QStringLiteral("Voulez-vous quitter Vididav: Dozeror ?"), QMessageBox::Yes | QMessageBox::No);
    question.setWindowModality(Qt::ApplicationModal);
    question.show();
    AvisPendant(x, principale, question);
    question.hide();

    QInputDialog recherche;
    recherche.setWindowTitle(QStringLiteral("Recherche"));
    recherche.setLabelText(QStringLiteral("Veuillez saisir la chaine à rechercher"));
    recherche.setWindowModality(Qt::ApplicationModal);
    recherche.show();
    AvisPendant(x, principale, recherche);
    recherche.hide();
    DetruirePopups();
    SetFenetrePrincipaleHook({});
}

class WindowNoticeTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowNoticeTest, ARunsNoticeLeavesTheFocusAndTheClicksToTheUsersWindow) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        SurLeBureau();
        return;
    }
    Bureau b(1280, 800, QString::fromLatin1(GetParam()));
    ASSERT_TRUE(b.erreur().isEmpty()) << b.erreur().toStdString();
    int code = 0;
    const QByteArray sortie = RelancerSurLeBureau(
        b,
        QStringLiteral("Managers/WindowNoticeTest.ARunsNoticeLeavesTheFocusAndTheClicksToTheUsersWindow/") +
            QString::fromLatin1(GetParam()),
        code);
    EXPECT_TRUE(code == 0 && sortie.contains("[  PASSED  ] 1 test")) << "exit code " << code << ":\n"
                                                                       << sortie.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Managers, WindowNoticeTest, ::testing::Values("openbox", "icewm", "fluxbox"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
}  // namespace dz::test
