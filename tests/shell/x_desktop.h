// A desktop for tests: a virtual X display with a window manager (openbox),
// its screen and its windows read from the X server itself, and real input
// sent through the server's test extension (xdotool).
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Xlib's display, without its header here (its macros clash with Qt's names).
struct _XDisplay;

namespace dz::test {

// A window of the server for a failure's message: its number, its class
// (WM_CLASS, of the first window up the tree that names one) and its title.
QString ClasseEtTitre(_XDisplay* d, unsigned long id);

struct FenetreX {
    unsigned long id = 0;  // the client window, or the popup itself
    QString nom;
    QRect client;         // on the screen
    QRect cadre;          // with the window manager's frame
    bool geree = false;   // managed; otherwise a popup (menu, tooltip)
    int rang = 0;         // place in the screen's stacking order, higher above
    QStringList actions;  // what the manager offers: "MINIMIZE", "MAXIMIZE_HORZ", "RESIZE"...
    QStringList types;    // "NORMAL", "DIALOG", "UTILITY"...
    QStringList boutons;  // the title bar's buttons the window asks for: "MINIMIZE", "MAXIMIZE"
    unsigned long transitoire = 0;  // WM_TRANSIENT_FOR: the window it belongs to
    qint64 pid = 0;                 // _NET_WM_PID: the process that made it, 0 if unsaid
};

// How long one call to the X server may go unanswered once it was opened:
// a server that hangs (stopped, or stuck) is said, never waited on.
constexpr int kBorneAppelXMs = 30000;

class Bureau {
  public:
    // gestionnaire: "openbox", "icewm" or "fluxbox", the window manager
    // started on the display. nomme, when given, is told the X server's
    // process id once it named its display (a test of this desktop acts on
    // the server then).
    Bureau(int largeur, int hauteur, const QString& gestionnaire = QStringLiteral("openbox"),
           const std::function<void(qint64 serveur)>& nomme = {});
    ~Bureau();
    Bureau(const Bureau&) = delete;
    Bureau& operator=(const Bureau&) = delete;

    // Empty when the display and its manager are up; otherwise why not.
    QString erreur() const { return erreur_; }
    // Empty while the X server and the manager still run and the server
    // answers; otherwise which one ended, and how, or that the server did
    // not answer a call for kBorneAppelXMs.
    QString panne() const;
    // Waits until `pret` holds, asking at every turn whether the X server
    // and the manager still live: empty once it holds; at once, the
    // desktop's failure (which one ended or stopped answering) while it
    // waited for `quoi`; at the bound, that `quoi` did not come in it.
    QString attendre(const std::function<bool()>& pret, int ms, const QString& quoi) const;
    // Waits for this child process of the test to end, at most ms, asking
    // likewise; the child is stopped when the desktop fails under it. Empty
    // once it ended; otherwise why it was stopped.
    QString attendreFin(QProcess& p, int ms, const QString& quoi) const;
    // The X server's and the manager's process ids.
    QList<qint64> processus() const { return {serveur_.processId(), gestionnaire_.processId()}; }
    QString display() const { return display_; }
    QSize taille() const { return taille_; }

    // The windows shown, managed ones and popups, lowest first.
    QList<FenetreX> fenetres() const;
    // What the screen shows, as the X server holds it.
    QImage ecran() const;
    // Real input: xdotool with these arguments on this display.
    bool xdotool(const QStringList& arguments) const;
    // Gives each character of the text that the keyboard's map lacks a key
    // of its own, as a user's layout has it. Without this xdotool maps a
    // spare key for each such character and takes it back at once: a busy
    // program then reads the key with the map already restored.
    // Empty when done; otherwise why not.
    QString lierCaracteres(const QString& texte) const;
    // The window the manager says is active (_NET_ACTIVE_WINDOW), 0 if none.
    unsigned long active() const;
    // The window that holds the keyboard's focus (the X server's), 0 if none.
    unsigned long focus() const;
    // What the X server says of a window, for a failure's message: its
    // caption, whether it is mapped, the manager's states for it
    // (_NET_WM_STATE), the window it belongs to and its frame.
    QString etat(unsigned long id) const;
    // The desktop's work area (_NET_WORKAREA), the screen less the
    // manager's panels; the whole screen when the manager names none.
    QRect zoneDeTravail() const;

  private:
    // Waits until the X server names its display and opens it; empty once
    // it does, otherwise which step failed and after how long.
    QString AttendreServeur(const std::function<void(qint64)>& nomme);
    // Waits until the manager is up and frames windows; empty once it does,
    // otherwise why not.
    QString Sonder(const QString& gestionnaire);
    // Runs calls to the X server on a thread of their own, waited on for
    // kBorneAppelXMs: a server that does not answer holds that thread, not
    // the test. After one went unanswered none is made; panne() says it.
    // Their result; none when they were not made or not answered. They
    // take what they need by value: they may outlive the caller's frame.
    template <class T>
    std::optional<T> Borne(const QString& quoi, std::function<T(_XDisplay*)> appels) const;
    // Waits on the X server's events until `pret` holds (asked after each
    // batch of events and at least every 100 ms, under Borne), the manager
    // ends, the server fails or ms pass; whether `pret` held.
    bool AttendreX(int ms, const QString& quoi, std::function<bool(_XDisplay*)> pret);

    static QString LierCaracteres(_XDisplay* d, const QString& texte);

    struct X;
    std::unique_ptr<X> x_;
    // Whether they still run is asked of them from const waits.
    mutable QProcess serveur_, gestionnaire_;
    QString display_, erreur_;
    QSize taille_;
};

// This test program run again on that desktop for the tests of the filter,
// with these additions to its environment: its output, and its exit code
// in code (-1 when it did not end in time).
inline QByteArray RelancerSurLeBureau(const Bureau& b, const QString& filtre, int& code,
                                      const QList<std::pair<QString, QString>>& ajouts = {},
                                      int delaiMs = 120000) {
    QProcess enfant;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), b.display());
    env.insert(QStringLiteral("DZ_TEST_PLATFORM"), QStringLiteral("xcb"));
    // A test that acts on the window manager itself (stops it a while).
    env.insert(QStringLiteral("DZ_TEST_WM_PID"), QString::number(b.processus().value(1)));
    for (const auto& [nom, valeur] : ajouts) env.insert(nom, valeur);
    enfant.setProcessEnvironment(env);
    enfant.setProcessChannelMode(QProcess::MergedChannels);
    enfant.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filtre});
    std::fprintf(stderr, "desktop: %s run on %s, for at most %d s\n", qPrintable(filtre), qPrintable(b.display()),
                 delaiMs / 1000);
    // A desktop that fails under the run stops it and says so at once.
    const QString panne = b.attendreFin(enfant, delaiMs, QStringLiteral("the tests ") + filtre);
    code = panne.isEmpty() ? enfant.exitCode() : -1;
    QByteArray sortie = enfant.readAll();
    if (!panne.isEmpty()) sortie += "\n" + panne.toUtf8() + "\n";
    return sortie;
}

// One test run again on a desktop of its own at 1280x800: passed, or why not.
// The run waits at most what is left of 280 s since the desktop's start:
// the whole fits in ctest's 300 s and says why it ended.
inline ::testing::AssertionResult PasseSurUnBureau(const QString& test) {
    const auto debut = std::chrono::steady_clock::now();
    Bureau b(1280, 800);
    if (!b.erreur().isEmpty()) return ::testing::AssertionFailure() << b.erreur().toStdString();
    const auto passe =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - debut).count();
    const int reste = int(std::clamp<long long>(280000 - passe, 5000, 120000));
    int code = 0;
    const QByteArray sortie = RelancerSurLeBureau(b, test, code, {}, reste);
    if (code != 0 || !sortie.contains("[  PASSED  ] 1 test"))
        return ::testing::AssertionFailure() << "exit code " << code << ":\n" << sortie.toStdString();
    return ::testing::AssertionSuccess();
}

}  // namespace dz::test
