// The small notice that slides in at the corner of the screen while
// transfers run: a bold notice, a title, a close button, and a red box with a
// yellow border for an error. It hides itself after its display time; it
// takes neither the focus nor the clicks.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

namespace dz {

class PopupControl : public QWidget {
    Q_OBJECT
  public:
    struct Item {
        QRect Rect;  // popup coordinates, right and bottom included as given
        QString Caption;
        QColor Fond;
        QColor Bord;
        bool Gras = false;
        bool Fermer = false;
    };
    explicit PopupControl(QWidget* parent = nullptr);
    void RemoveAllItems();
    Item& AddItem(int Left, int Top, int Right, int Bottom, const QString& Caption, const QColor& Fond = QColor(),
                  const QColor& Bord = QColor());
    const std::vector<Item>& Items() const { return items_; }
    // 2 the usual look, 5 the error look.
    int Theme = 2;
    int DisplayTime = 2000;
    int AnimateDelay = 200;
    void SetSize(int Largeur, int Hauteur);
    // Shows it in the screen's lower right corner; returns at once.
    void Show();

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::vector<Item> items_;
    QTimer* masquer_;
};

// The one notice window of the program (element 0).
PopupControl& PopupControlDLUL(int Index = 0);

// Rebuilds the notice: the error box when asked, the bold notice, the title
// and the close button; theme 5 for an error, else 2; 300 by 50.
void AfficherPopupLaunchDLUL(PopupControl& Popup, const QString& Texte, const QString& Titre, bool Erreur);

// The notice of a transfer: the fixed timing, the contents, then shown.
// Tag names the calling procedure in reports.
void MontrerPopupLaunch(const QString& Texte, const QString& Titre, bool Erreur, const QString& Tag);

void DetruirePopups();

}  // namespace dz
