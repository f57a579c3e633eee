#include "platform/winapi/display.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <QThread>
#include <QTranslator>
#include <QtGui/qguiapplication_platform.h>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace dz::platform {

namespace {
bool g_choisi = false;
bool g_remisAZero = false;
QtMessageHandler g_suivant = nullptr;
std::atomic<void (*)()> g_affichagePerdu{nullptr};

bool Bruit(const QMessageLogContext& contexte, const QString& message) {
    if (contexte.category && QByteArray(contexte.category).startsWith("qt.qpa")) return true;
    static const char* const kDebuts[] = {"This plugin does not support", "QStandardPaths: XDG_RUNTIME_DIR",
                                          "QStandardPaths: runtime directory", "QStandardPaths: wrong permissions"};
    for (const char* d : kDebuts)
        if (message.startsWith(QLatin1String(d))) return true;
    return false;
}

// The connection to the X server that shows the windows; null offscreen and
// once the application object is gone.
std::atomic<xcb_connection_t*> g_connexionX{nullptr};
bool g_connexionDeTest = false;

// Asked of the connection itself, not read from Qt's words about it: any
// wording of a later Qt, or none, finds it broken all the same.
bool ConnexionXRompue() {
    xcb_connection_t* c = g_connexionX.load();
    // Qt frees the connection after the application object has gone.
    if (!c || (!g_connexionDeTest && !QCoreApplication::instance())) return false;
    return xcb_connection_has_error(c) != 0;
}

// The end under way, and the thread it runs on.
std::atomic<void (*)()> g_finEnCours{nullptr};
std::atomic<Qt::HANDLE> g_filDeLaFin{nullptr};

void AttendreLaFinDUnAutreFil();

// Qt's own exit, called while the end ran (a step of it turned the event
// loop, where Qt found the broken connection again: Qt's messages from
// inside this handler do not reach it): registered last, this runs before
// any static object is destroyed, and the end goes on where it was.
void ReprendreLaFin() {
    void (*fin)() = g_finEnCours.load();
    if (!fin) return;
    if (g_filDeLaFin.load() != QThread::currentThreadId()) AttendreLaFinDUnAutreFil();
    fin();
}

// Another thread ends the process: this one never ends it its own way (an
// exit would destroy what that end still uses).
void AttendreLaFinDUnAutreFil() {
    const Qt::HANDLE preneur = g_filDeLaFin.load();
    if (preneur && preneur != QThread::currentThreadId() && g_finEnCours.load())
        for (;;) QThread::sleep(3600);
}

bool FilPrincipal() {
    return !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread();
}

void FinSiAffichagePerdu() {
    if (!ConnexionXRompue()) return;
    const Qt::HANDLE ici = QThread::currentThreadId();
    if (!FilPrincipal()) {
        // The end records the program's runs, which live on the
        // application's thread: that thread hears of the loss at once in
        // its own event processing. Only if it does not is it taken here.
        for (int i = 0; i < 50 && g_affichagePerdu.load(); ++i) QThread::msleep(100);
    }
    if (void (*fin)() = g_affichagePerdu.exchange(nullptr)) {
        g_filDeLaFin = ici;
        g_finEnCours = fin;
        std::atexit(ReprendreLaFin);
        fin();
        g_finEnCours = nullptr;  // a test's end returns; the program's never does
        return;
    }
    AttendreLaFinDUnAutreFil();
}

void Filtre(QtMsgType type, const QMessageLogContext& contexte, const QString& message) {
    // Qt speaks once more before it ends the process on a broken X
    // connection (its own reader and Xlib's fatal handler both do): whatever
    // it says, the loss is said as the program's own line and ends it.
    const bool perdu = (g_affichagePerdu.load() || g_finEnCours.load()) && ConnexionXRompue();
    if (type != QtFatalMsg && !perdu && Bruit(contexte, message)) return;
    if (g_suivant) {
        g_suivant(type, contexte, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, contexte, message)));
        std::fflush(stderr);
    }
    if (perdu) FinSiAffichagePerdu();
}

// A Qt that ended the process without a word: the static objects are not
// destroyed yet when this runs (it was registered after them).
void ALaSortie() {
    FinSiAffichagePerdu();
}
}  // namespace

void FilterPlatformNoise() {
    static bool installe = false;
    if (installe) return;
    installe = true;
    g_suivant = qInstallMessageHandler(Filtre);
}

void SiAffichagePerdu(void (*Fin)()) {
    g_affichagePerdu = Fin;
    g_filDeLaFin = nullptr;
    if (!g_connexionDeTest && qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb"))
        if (auto* x = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            g_connexionX.store(x->connection());
    static bool enregistre = false;
    if (!enregistre && g_connexionX.load()) {
        enregistre = true;
        std::atexit(ALaSortie);
    }
}

void SetDisplayConnectionForTests(void* xcbConnection) {
    g_connexionDeTest = xcbConnection != nullptr;
    g_connexionX.store(static_cast<xcb_connection_t*>(xcbConnection));
}

QString DisplayDescription() {
    const QString nom = QGuiApplication::instance() ? QGuiApplication::platformName() : QString();
    if (nom == QLatin1String("xcb")) return QStringLiteral("X display ") + qEnvironmentVariable("DISPLAY");
    if (nom == QLatin1String("wayland"))
        return QStringLiteral("Wayland display ") + qEnvironmentVariable("WAYLAND_DISPLAY");
    if (nom == QLatin1String("offscreen") || nom == QLatin1String("minimal"))
        return QStringLiteral("none (offscreen): no window is shown and boxes answer themselves");
    return nom;
}

void ChooseDisplayPlatform() {
    if (!qEnvironmentVariable("QT_QPA_PLATFORM").trimmed().isEmpty()) return;
    QStringList essais;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) essais << QStringLiteral("wayland");
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) essais << QStringLiteral("xcb");
    essais << QStringLiteral("offscreen");
    qputenv("QT_QPA_PLATFORM", essais.join(QLatin1Char(';')).toLocal8Bit());
    g_choisi = true;
}

bool RunsOffscreenForLackOfDisplay() {
    if (g_choisi && !g_remisAZero && QGuiApplication::instance()) {
        // The choice was for this process only: a restarted program may find
        // the display that this one could not.
        qunsetenv("QT_QPA_PLATFORM");
        g_remisAZero = true;
    }
    return g_choisi && QGuiApplication::platformName() == QLatin1String("offscreen");
}

bool NoScreenShowsWindows() {
    if (!QGuiApplication::instance()) return false;
    const QString name = QGuiApplication::platformName();
    return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

namespace {

// Qt's French texts, but for the system's reasons Qt words itself (a file
// refused, an address in use): those go into the program's English lines,
// where "Autorisation refusée" would be the only French.
class TraductionSansRaisons : public QTranslator {
  public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        static const char* const kRaisons[] = {"QIODevice",          "QFileDevice",     "QFile",
                                               "QSaveFile",          "QLockFile",       "QNativeSocketEngine",
                                               "QAbstractSocket",    "QUdpSocket",      "QHostInfo",
                                               "QHostInfoAgent",     "QProcess",        "QLocalSocket"};
        if (context)
            for (const char* c : kRaisons)
                if (std::strcmp(context, c) == 0) return QString();
        return QTranslator::translate(context, sourceText, disambiguation, n);
    }
};

}  // namespace

QString InstallQtFrenchTexts() {
    static QTranslator* translator = nullptr;
    if (translator || !QCoreApplication::instance()) return QString();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* t = new TraductionSansRaisons(QCoreApplication::instance());
    if (!t->load(QStringLiteral("qtbase_fr"), folder)) {
        delete t;
        return QDir(folder).filePath(QStringLiteral("qtbase_fr.qm"));
    }
    QCoreApplication::installTranslator(t);
    translator = t;
    return QString();
}

void KeepSystemReasonsInEnglish() {
    std::setlocale(LC_MESSAGES, "C");
}

QStringList LoadFontsHoldingStandardError() {
    std::fflush(stderr);
    const int garde = ::dup(2);
    const int tampon = ::memfd_create("dozeror-fonts", MFD_CLOEXEC);
    if (garde < 0 || tampon < 0 || ::dup2(tampon, 2) < 0) {
        if (garde >= 0) ::close(garde);
        if (tampon >= 0) ::close(tampon);
        QFontDatabase::families();
        return {};
    }
    QFontDatabase::families();
    std::fflush(stderr);
    ::dup2(garde, 2);
    ::close(garde);
    QByteArray dit;
    char bloc[4096];
    ssize_t n;
    ::lseek(tampon, 0, SEEK_SET);
    while ((n = ::read(tampon, bloc, sizeof bloc)) > 0) dit.append(bloc, n);
    ::close(tampon);
    QStringList lignes;
    for (const QByteArray& l : dit.split('\n')) {
        const QString ligne = QString::fromLocal8Bit(l).trimmed();
        if (!ligne.isEmpty() && !lignes.contains(ligne)) lignes << ligne;
    }
    return lignes;
}

}  // namespace dz::platform
