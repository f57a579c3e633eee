// The weekly calendar of downloads: one sheet per weekday, one column per
// minute, one row per task and day, built once from the download table, the
// tasks' histories and their exclusions when the window opens. It only reads:
// no setting, record or task is changed by it.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QString>
#include <functional>

#include "platform/grid/grid.h"

class QTableView;

namespace dz {

class FrmSemainier : public QDialog {
    Q_OBJECT
  public:
    FrmSemainier();
    ~FrmSemainier() override;

    // The look, the stored place and the build.
    void Form_Load();
    void ComboHeures_Click();
    void CommandQuitter_Click();

    FpSpread* fpSpreadSemaine = nullptr;
    QComboBox* ComboHeures = nullptr;
    QPushButton* CommandQuitter = nullptr;
    // The labels of the sheet shown, kept in view while the minutes scroll.
    QTableView* VueLibelles = nullptr;
    // The hours and five-minute groups over the minute columns.
    QWidget* EnteteMinutes = nullptr;

    // Shows it modeless, owned by the main window; asked during the build,
    // it cancels an unload asked meanwhile and the build's end shows it.
    void Afficher();
    // Unloads now, or once the build has ended when it is under way.
    void Decharger();

  protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

  private:
    void InitGeneral();
    void Form_Unload();
    void PreparerFeuille(int Jour);

    bool construction_ = false;
    bool fermerDemande_ = false;
    bool dechargee_ = false;
};

// The menu entry's two ways: loads, builds and shows the window modeless,
// owned by the main window; or unloads it.
void AfficherFrmSemainier(bool Afficher);
// The loaded window, nullptr when none.
// (Named as a class: the stub of the same name may still be in view.)
FrmSemainier* SemainierOuvert();
// Called by every unload: the main window unticks its menu entry.
void SetSemainierDechargeHook(std::function<void()> Hook);

}  // namespace dz
