// The help windows on writing the file-name fields of the tasks: the
// download filter (wildcards and the date codes of dated names) and the
// upload names (date codes only). Text only; modal, owned by the opener.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <vector>

namespace dz {

// One line of help: its element of the label array, its indent (twips) and
// its text. A line that explains a code of the line above starts under that
// code (Sous: the element above, Repere: the code) whatever the font.
struct LigneAide {
    LigneAide(int element, int gauche, const QString& texte, int sous = -1,
              const QString& repere = QString())
        : Element(element), Gauche(gauche), Texte(texte), Sous(sous), Repere(repere) {}
    int Element;
    int Gauche;
    QString Texte;
    int Sous;
    QString Repere;
};

class FrmFiltre : public QDialog {
  public:
    void CommandFermer_Click();

    // Indexed by element number; the heading is element 0.
    std::vector<QLabel*> Label;
    QPushButton* CommandFermer;

  protected:
    // Module: the name the window's failures are reported under.
    FrmFiltre(QWidget* Proprietaire, const QString& Nom, const QString& Module,
              const std::vector<LigneAide>& Lignes, int LargeurTwips, int HauteurTwips);
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void Form_Unload();
    QString module_;
    bool dechargee_ = false;
};

class FrmFiltreDL : public FrmFiltre {
  public:
    explicit FrmFiltreDL(QWidget* Proprietaire);
};

class FrmFiltreUL : public FrmFiltre {
  public:
    explicit FrmFiltreUL(QWidget* Proprietaire);
};

// Each shows its window modally and returns once it is closed.
void AfficherFrmFiltreDL(QWidget* Proprietaire);
void AfficherFrmFiltreUL(QWidget* Proprietaire);

}  // namespace dz
