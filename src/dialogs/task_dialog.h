// The task dialog of the services window: a title, a main instruction, an
// optional content and footer, an icon and buttons with ids, and a periodic
// timer notification while it is shown.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <vector>

class QLabel;
class QDialogButtonBox;

namespace dz {

class TaskDialog : public QDialog {
    Q_OBJECT
  public:
    enum Icone { IconeAucune = 0, IconeAvertissement = 1, IconeErreur = 2, IconeInformation = 3 };
    static constexpr int kBoutonOK = 1;
    static constexpr int kIntervalleTimerMs = 200;

    TaskDialog();

    void Reset();
    void SetWindowTitle(const QString& title) { setWindowTitle(title); }
    void SetMainInstructionText(const QString& text);
    void SetContentText(const QString& text);
    void SetFooterText(const QString& text);
    void SetWidth(int width);
    void SetMainIcon(int code);
    // Bit set of common buttons; 1 is OK.
    void SetCommonButtons(int bits);
    void AddButton(int id, const QString& caption);
    void SetDefaultButton(int id) { defaultButton_ = id; }
    int DefaultButton() const { return defaultButton_; }
    void SetOwner(QWidget* owner);
    void EnableTimer(bool on) { timerOn_ = on; }
    // Modal; returns when the dialog has closed.
    void ShowDialog();
    // As if the user had clicked the button.
    void ClickButton(int id);
    bool IsShown() const { return isVisible(); }
    // The component's Enabled property; a shown dialog stays usable by hand.
    void SetEnabled(bool on) { enabled_ = on; }
    bool Enabled() const { return enabled_; }

    QString MainInstructionText() const;
    QString ContentText() const;
    QString FooterText() const;
    int MainIcon() const { return icon_; }

  signals:
    void ButtonClicked(int id, bool& close);
    void Timer(qint64 elapsedMs);

  private:
    void Rebuild();

    QLabel* iconLabel_;
    QLabel* main_;
    QLabel* content_;
    QLabel* footer_;
    QDialogButtonBox* box_;
    struct Bouton {
        int id;
        QString caption;
    };
    std::vector<Bouton> buttons_;
    int defaultButton_ = kBoutonOK;
    int icon_ = IconeAucune;
    bool timerOn_ = false;
    bool enabled_ = true;
    QPointer<QWidget> owner_;
    QTimer timer_;
    QElapsedTimer shownSince_;
};

}  // namespace dz
