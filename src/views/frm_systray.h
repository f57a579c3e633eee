// The hidden window behind the notification icon while the program sleeps:
// the icon's menu ("Afficher", "A propos...") and the list of the windows
// the sleep hid, which "Afficher" brings back, main window first.
#pragma once

#include <QAction>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QWidget>

namespace dz {

class FrmSysTray : public QWidget {
    Q_OBJECT
  public:
    FrmSysTray();
    ~FrmSysTray() override;

    QMenu* MnuFlottant = nullptr;
    QAction* MnuAfficher = nullptr;
    QAction* MnuAbout = nullptr;
    // The windows the sleep hid, in the order it hid them (the main window
    // first, and again where the walk met it).
    QList<QPointer<QWidget>> ListeFrm;

    // The icon's right click: the menu at the mouse.
    void SysTrayMouseEventHandler();
    void MnuAfficher_Click();
    void MnuAbout_Click();
    // Ends the sleep: the windows back (main window first), no icon, awake.
    void AfficherFeuille();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void Form_Unload();
    bool decharge_ = false;
};

FrmSysTray& SysTrayWindow();
bool SysTrayWindowExiste();
void DetruireSysTrayWindow();

}  // namespace dz
