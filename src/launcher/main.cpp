// SX3_Dozeror_Launcher: started by the main program when it restarts itself.
// Any argument is ignored.
#include <QApplication>
#include <QMessageBox>

#include "launcher/launcher.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return dz::launcher::Lancer(QCoreApplication::applicationDirPath(), dz::launcher::kDelaiMs,
                                dz::launcher::StartDetached,
                                [](const QString& title, const QString& text) {
                                    QMessageBox::critical(nullptr, title, text);
                                });
}
