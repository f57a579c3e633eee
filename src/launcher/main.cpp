// SX3_Dozeror_Launcher: started by the main program when it restarts itself.
// Only "/Instance=n" of its arguments is passed on.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "launcher/launcher.h"
#include "platform/winapi/display.h"

int main(int argc, char** argv) {
    dz::platform::ChooseDisplayPlatform();
    QApplication app(argc, argv);
    dz::platform::KeepSystemReasonsInEnglish();
    dz::platform::InstallQtFrenchTexts();
    if (dz::platform::RunsOffscreenForLackOfDisplay())
        std::fputs("SX3_Dozeror_Launcher: no display can be reached, running offscreen\n", stderr);
    return dz::launcher::Lancer(
        QCoreApplication::applicationDirPath(), dz::launcher::kDelaiMs, dz::launcher::StartDetached,
        [](const QString& title, const QString& text) {
            // Nobody started it by hand: the text goes where a service
            // manager keeps it, and a box on a screen does not wait forever.
            std::fprintf(stderr, "SX3_Dozeror_Launcher: %s: %s\n", title.toLocal8Bit().constData(),
                         text.simplified().toLocal8Bit().constData());
            std::fflush(stderr);
            if (dz::platform::NoScreenShowsWindows()) return;
            QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
            QTimer::singleShot(30000, &box, [&box] { box.accept(); });
            box.exec();
        },
        QCoreApplication::arguments().mid(1));
}
