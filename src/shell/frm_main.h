// The main window. It grows as the program's parts are built; for now it
// carries its caption, the Incidents tab with one list per zone, and the
// hidden boxes that raise the incident signal.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QString>
#include <QTimer>
#include <vector>

class QTabWidget;

namespace dz {

class Frm_Main : public QMainWindow {
    Q_OBJECT
  public:
    static inline const QString kCaptionProduit = QStringLiteral("Vididav: Dozeror");

    Frm_Main();

    // One list and one hidden box per incident zone; element 0 always exists.
    std::vector<QListWidget*> ListeIncidents;
    std::vector<QCheckBox*> CheckIncidents;

    // Creates the zones 1 to nbZones - 1 (1 to 20 zones in all).
    void CreationZonesIncidents(qint16 nbZones);

    QTabWidget* TabMain = nullptr;
    QWidget* PageIncidents = nullptr;
    QTimer TimerFlash;

    // An incident arrived while the window was not ready to show it.
    bool IncidentEnAttente = false;

    // Empties one zone's list (the purge button) or all of them.
    void ClearIncidents(int zone = -1);

    // Folder of the downloaded suite-module packages (a general option).
    QLineEdit* TexteDossierSX = nullptr;
    void TexteDossierSX_Change();

  private:
    void AjouterZone();
    void CheckIncidents_Click(int zone);
};

// The main window, created on first use.
Frm_Main& MainWindow();
bool MainWindowExiste();
void DetruireMainWindow();

}  // namespace dz
