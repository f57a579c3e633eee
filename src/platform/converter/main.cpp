// The sound converter the main program starts for each downloaded sound.
#include <QCoreApplication>

#include "platform/converter/conversion.h"
#include "platform/converter/process_guard.h"

int main(int argc, char** argv) {
    dz::converter::InstallStopHandler();
    QCoreApplication app(argc, argv);
    return dz::converter::Convert(QCoreApplication::arguments().mid(1));
}
