// One main for every test program: a QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>

#include "platform/net/smtp.h"
#include "platform/power/power.h"

int main(int argc, char** argv) {
    // Tests draw offscreen; the screenshots' run names a real display.
    const QByteArray plateforme = qgetenv("DZ_TEST_PLATFORM");
    qputenv("QT_QPA_PLATFORM", plateforme.isEmpty() ? QByteArray("offscreen") : plateforme);
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = QDir::tempPath() + QStringLiteral("/dozeror-test-runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    QApplication app(argc, argv);
    // No test, fixture or not, can reach a real reboot, restart or mail relay.
    dz::power::InstallRecordingFenceForTests();
    dz::net::InstallRecordingMailFenceForTests();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
