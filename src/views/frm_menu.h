// The holder of the main window's popup menus: a window that is never
// shown, created on first use and kept until the program ends. Its groups
// "03" to "07" pop up over the history tables, the module lists and the task
// tables; the task tables' groups run the ticked tasks at once.
#pragma once

#include <QAction>
#include <QColor>
#include <QListWidget>
#include <QMenu>
#include <QString>
#include <QWidget>
#include <functional>

namespace dz {

class FrmMenu : public QWidget {
    Q_OBJECT
  public:
    FrmMenu();

    QMenu* Mnu03 = nullptr;
    QAction* Mnu03DelRecord = nullptr;
    QAction* Mnu03DelRecords = nullptr;
    QMenu* Mnu04 = nullptr;
    QAction* Mnu04Select = nullptr;
    QAction* Mnu04UnSelect = nullptr;
    QMenu* Mnu05 = nullptr;
    QAction* Mnu05Batch = nullptr;
    QAction* Mnu05Recherche = nullptr;
    QMenu* Mnu06 = nullptr;
    QAction* Mnu06Batch = nullptr;
    QAction* Mnu06Recherche = nullptr;
    QMenu* Mnu07 = nullptr;
    QAction* Mnu07DelRecord = nullptr;
    QAction* Mnu07DelRecords = nullptr;

    // The group of that caption ("03" to "07"), nullptr for another.
    QMenu* Groupe(const QString& Caption) const;
    // Shows the group at the mouse position; choosing an entry runs it.
    void PopupMenu(const QString& Caption);

    // "Lancer le Batch d'import immédiat..." / "... d'export ...": after a
    // question, every ticked task of the table that is active and meant for
    // this computer runs once, in table order, and loses its tick.
    void Mnu05Batch_Click();
    void Mnu06Batch_Click();

    // The history row last right-clicked, or every history of its task,
    // deleted after a question; the history table is listed again.
    void Mnu03DelRecord_Click();
    void Mnu03DelRecords_Click();
    void Mnu07DelRecord_Click();
    void Mnu07DelRecords_Click();
    // Every visible cell of the task table that holds the text asked for is
    // marked; the marks of the previous search go first.
    void Mnu05Recherche_Click();
    void Mnu06Recherche_Click();
    // Ticks every item of the module list but the separators; unticks all.
    void Mnu04Select_Click();
    void Mnu04UnSelect_Click();
};

// The search's mark.
inline const QColor kCouleurRecherche(255, 204, 128);
// The module lists' separator item.
inline const QString kSeparateurModules = QStringLiteral("---------------");

// The module list that group "04" acts on: the one right-clicked last,
// given by the main window that holds the lists.
void SetListeModulesHook(std::function<QListWidget*()> Hook);
QListWidget* ListeModulesCourante();

FrmMenu& MenuWindow();
bool MenuWindowExiste();
void DetruireMenuWindow();

}  // namespace dz
