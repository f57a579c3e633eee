// The selection chooser: titles of one category of the library, the FTP
// server presets of the options window, or the exclusions. A caller builds
// one list with an Init method, shows the window modally and reads the
// answer (1 a row was confirmed, then its id and label; 2 otherwise). The
// window is made once and only hidden between uses, so its list, boxes,
// search text and answers stay as the last use left them.
#pragma once

#include <QByteArray>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>

#include "platform/grid/grid.h"

namespace dz {

// The kinds of list.
inline constexpr qint16 kListeExclusions = 3;
inline constexpr qint16 kListeServeursFTP = 5;
inline constexpr qint16 kListeTitres = 6;

// The natures of the categories, in the nature box's order, and the first
// three letters of the category codes of each; "Musique" has none.
inline constexpr int kNbNatures = 10;
extern const std::array<const char*, kNbNatures> kNaturesCategorie;
extern const std::array<const char*, kNbNatures> kPrefixesNature;
// The nature box's index of a category code: exact, case-sensitive prefix;
// 0 when no prefix matches.
int NatureCategorie(const QString& CodeCategorie);

class FrmSelectData : public QDialog {
  public:
    FrmSelectData();
    ~FrmSelectData() override;

    // IdMorceau: the title to preselect; CodeCategorie: the category to list,
    // empty to take it from the title or from the category box.
    void InitMorceau(const QString& IdMorceau, const QString& CodeCategorie);
    void InitServeurFTP(const QString& IdServeur);
    void InitExclusion(const QString& IdExclusion);
    // Modal over the owner (the main window); returns once the window hides.
    void Show(QWidget* Proprietaire);

    // 1 a row confirmed, 2 anything else; the id and label change only with 1.
    qint32 PbIUserResponse = 0;
    QString PbSIdSelectionne;
    QString PbSLibSelectionne;
    // What the last Init prepared ("Morceau", "ServeurFTP", "Exclusion") and its id.
    QString Sorte;
    QString IdInitial;

    FpSpread* fpSpreadSelection = nullptr;
    QComboBox* ComboStation = nullptr;
    QComboBox* ComboNature = nullptr;
    // 0 the category labels, 1 (never shown) their codes, item for item.
    std::array<QComboBox*, 2> ComboCategorie{};
    QPushButton* CommandAfficherMorceau = nullptr;
    QLabel* Label = nullptr;
    QLineEdit* TexteRecherche = nullptr;
    // 0 "Valider", 1 "Abandonner".
    std::array<QPushButton*, 2> CommandFermer{};
    QTimer* TimerSelectData = nullptr;

    void ComboNature_Click();
    void CommandAfficherMorceau_Click();
    void fpSpreadSelection_Click(int Col, int Row);
    void fpSpreadSelection_DblClick(int Col, int Row);
    void CommandFermer_Click(int Index);
    void TexteRecherche_Change();
    void TimerSelectData_Timer();
    // Mode 0 is the user's close box: answered as "Abandonner", the window
    // stays. Any other mode lets the window go.
    void Form_QueryUnload(int UnloadMode, int& Cancel);
    void Form_Unload();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    friend void DetruireSelectDataWindow();
    void Form_Load();
    void InitTableur();
    void AfficherComboMorceau(bool Afficher);
    // A new list: kind, caption, columns; no row remembered or selected.
    void NouvelleListe(qint16 Type, const QString& Caption, const QStringList& Entetes,
                       const std::array<double, 3>& Largeurs, const QString& Source);
    // Selects the first row whose id column holds Id (blanks around ignored,
    // exact otherwise) and remembers it.
    void Preselection(int ColonneId, const QString& Id, const QString& Source);
    void AjouterLigne(const QStringList& Cellules);
    // Every record of one key's range of file NoFic, in key order, from Basse
    // on until AuDela says a key lies beyond the range.
    void ParcoursCle(qint16 NoFic, qint16 NoCle, const QString& Basse,
                     const std::function<bool(const QString&)>& AuDela, const QString& Source,
                     bool RapporterEchecs, const std::function<void(const QByteArray&)>& Utiliser);
    qint32 Station() const;

    qint16 PvITypeListe = 0;
    qint32 PvILigneSelection = 0;
    bool dechargement_ = false;
};

// The window, made and loaded at the first call.
FrmSelectData& SelectDataWindow();
// The window when it was made, else nullptr.
FrmSelectData* SelectDataWindowOuverte();
// The program's end: the window saves its place and goes.
void DetruireSelectDataWindow();

// Tests answer for the chooser: given what was prepared, the answer, id and label.
struct ReponseChoix {
    qint32 reponse = 2;
    QString id;
    QString libelle;
};
// While an answer is installed the Init methods only note what they were
// asked, Show answers from it and nothing reads the base.
void SetFrmSelectDataForTests(std::function<ReponseChoix(const QString& Sorte, const QString& IdInitial)> Choix);

}  // namespace dz
