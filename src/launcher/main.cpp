// SX3_Dozeror_Launcher: started by the main program when it restarts itself.
// Only "/Instance=n" of its arguments is passed on.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "launcher/launcher.h"
#include "platform/winapi/display.h"

int main(int argc, char** argv) {
    dz::platform::ChooseDisplayPlatform();
    QApplication app(argc, argv);
    if (dz::platform::RunsOffscreenForLackOfDisplay())
        std::fputs("SX3_Dozeror_Launcher: no display can be reached, running offscreen\n", stderr);
    return dz::launcher::Lancer(
        QCoreApplication::applicationDirPath(), dz::launcher::kDelaiMs, dz::launcher::StartDetached,
        [](const QString& title, const QString& text) {
            QMessageBox::critical(nullptr, title, text);
        },
        QCoreApplication::arguments().mid(1));
}
