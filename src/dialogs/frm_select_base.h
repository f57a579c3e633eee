// "Choix de la base": the modal window in which the operator picks the base
// to work on at start-up.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <array>

#include "core/site.h"

namespace dz {

class FrmSelectBase : public QDialog {
    Q_OBJECT
  public:
    FrmSelectBase();

    // One entry per listed base; each entry carries its base slot.
    QComboBox* ComboBase = nullptr;
    QComboBox* ComboStation = nullptr;
    std::array<QLabel*, 4> Label{};
    // 0 "Valider", 1 "Quitter".
    std::array<QPushButton*, 2> CommandFermer{};

    void ComboBase_Click();
    void CommandFermer_Click(int index);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    bool parBouton_ = false;
};

// Runs the chooser over the bases (the hook of the site set-up).
void ChoisirBaseFenetre(const QList<BaseAChoisir>& Bases, int Preselection);

}  // namespace dz
