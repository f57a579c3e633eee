// The wait window: "Patientez S.V.P." above every window, with one status line.
// It is the start-up splash and the notice of long operations.
#pragma once

#include <QLabel>
#include <QWidget>

namespace dz {

class FrmMsg : public QWidget {
    Q_OBJECT
  public:
    FrmMsg();

    QLabel* LabelPatientez = nullptr;
    // The status line; callers write it and the start-up reads it back.
    QLabel* LabelMsgInit = nullptr;

    void SetStatus(const QString& text);
    QString Status() const { return LabelMsgInit->text(); }

  private:
    void Placement();
};

// The one instance, created (hidden and placed) on first use.
FrmMsg& WaitWindow();
bool WaitWindowExiste();
// Closes and destroys it; the next use makes a fresh one.
void FermerWaitWindow();

}  // namespace dz
