// The selection chooser: titles of the library, FTP server presets or
// exclusions, prepared by one of its Init methods, shown modally, and read
// back through its answer (1 confirmed, then the chosen id and label).
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace dz {

class FrmSelectData {
  public:
    void InitMorceau(const QString& IdMorceau, const QString& Categorie);
    void InitServeurFTP(const QString& IdServeur);
    void InitExclusion(const QString& IdExclusion);
    void Show(QWidget* Proprietaire);

    qint32 PbIUserResponse = 0;
    QString PbSIdSelectionne;
    QString PbSLibSelectionne;
    // What the last Init prepared ("Morceau", "ServeurFTP", "Exclusion") and its id.
    QString Sorte;
    QString IdInitial;
};

FrmSelectData& SelectDataWindow();

// Tests answer for the chooser: given what was prepared, the answer, id and label.
struct ReponseChoix {
    qint32 reponse = 2;
    QString id;
    QString libelle;
};
void SetFrmSelectDataForTests(std::function<ReponseChoix(const QString& Sorte, const QString& IdInitial)> Choix);

}  // namespace dz
