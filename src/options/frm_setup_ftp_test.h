// The FTP connection test window, opened by the options' presets and by the
// task editors ("Tester"), which it can give the tested settings back to.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace dz {

struct ParametresTestFtp {
    QString Serveur;
    qint32 NoPort = 0;
    QString User;
    QString PW;
    QString Dossier;
    // The preset row, or -2 the download editor, -3 the upload editor.
    qint32 Index = 0;
    bool SecuriteSSL = false;
    bool SecuriteSSH = false;
};

class FrmSetupFTPTest {
  public:
    void Show(QWidget* Proprietaire);
    void TesterCnx(const ParametresTestFtp& P);
};

FrmSetupFTPTest& SetupFTPTestWindow();

// Tests see what a test was handed.
void SetTesterCnxForTests(std::function<void(const ParametresTestFtp&)> Test);

}  // namespace dz
