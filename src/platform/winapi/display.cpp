#include "platform/winapi/display.h"

#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

namespace dz::platform {

namespace {
bool g_choisi = false;
bool g_remisAZero = false;
}  // namespace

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

QString InstallQtFrenchTexts() {
    static QTranslator* translator = nullptr;
    if (translator || !QCoreApplication::instance()) return QString();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* t = new QTranslator(QCoreApplication::instance());
    if (!t->load(QStringLiteral("qtbase_fr"), folder)) {
        delete t;
        return QDir(folder).filePath(QStringLiteral("qtbase_fr.qm"));
    }
    QCoreApplication::installTranslator(t);
    translator = t;
    return QString();
}

}  // namespace dz::platform
