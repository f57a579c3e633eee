// SX3_Dozeror: the start-up comes with the application shell; until then the
// program loads its installation and says who it is.
#include <QApplication>

#include "core/identity.h"
#include "core/log.h"
#include "platform/winapi/app_folder.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    dz::ChargerIdentiteInstallation();
    dz::TraceLog(QStringLiteral("Vididav: Dozeror - application folder: ") +
                 dz::platform::ApplicationFolder());
    return 0;
}
