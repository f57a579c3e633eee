// The About window: the program's title and version, a legal notice, and a
// button that starts the system-information program the registry names.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <array>

namespace dz {

class FrmAbout : public QDialog {
  public:
    explicit FrmAbout(QWidget* Proprietaire);

    // Starts the system-information program, or says it is not available.
    void StartSysInfo();
    // One registry value into KeyVal: a text as it is, a 32-bit number as
    // "&h" and its hexadecimal digits; other kinds leave KeyVal alone. False,
    // with KeyVal empty, when the key or the value cannot be read.
    static bool GetKeyValue(quint32 KeyRoot, const QString& KeyName, const QString& SubKeyRef,
                            QString& KeyVal);

    QLabel* picIcon;
    QLabel* lblTitle;
    QLabel* lblVersion;
    std::array<QLabel*, 2> lblNotice{};
    QFrame* lineSeparateur;
    QLabel* lblDisclaimer;
    QPushButton* cmdOK;
    QPushButton* cmdSysInfo;

  protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
};

// Shows the one About window, owned by the main window (shown even while
// the main window is hidden in the notification area).
void AfficherFrmAbout();
// The About window when it is open, else nullptr.
FrmAbout* FrmAboutOuverte();

}  // namespace dz
