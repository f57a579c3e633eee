// The clock window: the time of day in large digits. How it was closed
// decides whether the next start shows it again: closed by its user it stays
// closed, closed by the program's end it comes back, at its saved place.
#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace dz {

class FrmChrono : public QWidget {
  public:
    explicit FrmChrono(QWidget* Proprietaire);

    void TimerChrono_Timer();

    QTimer TimerChrono;
    QLabel* LabelHorloge;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void Form_QueryUnload();
    void Form_Unload();
};

// Shows the one clock window, owned by the main window.
void AfficherFrmChrono();
// The clock window when it is open, else nullptr.
FrmChrono* FrmChronoOuverte();

}  // namespace dz
