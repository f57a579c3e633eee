// The open-file dialog of the main window: a start folder, a proposed file,
// a filter in the "Description|pattern" form, and the chosen path back.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace dz {

// The dialog's answers besides a choice: cancelled, and a path that no drive
// of the installation reaches (it has no Windows form).
inline constexpr qint32 kCMDialogAnnule = 32755;
inline constexpr qint32 kCMDialogNomInvalide = 20477;

// Linux paths in and out; empty when cancelled. Offscreen nobody can choose:
// Raison goes to the incidents and the dialog answers as cancelled.
QString ChoisirFichier(QWidget* Proprietaire, const QString& Dossier, const QString& Propose,
                       const QString& Filtre, const QString& Raison);

// Windows-form paths in and out: 0 and the chosen path, kCMDialogAnnule, or
// kCMDialogNomInvalide with the Linux path chosen in Choisi.
qint32 CMDialogOuvrir(QWidget* Proprietaire, const QString& DossierInitial, const QString& NomFichier,
                      const QString& Filtre, QString& Choisi);

// Tests answer for the dialog: given the Linux start folder and proposed
// file, the chosen Linux path, or an empty text for "cancelled".
void SetCMDialogForTests(std::function<QString(const QString& Dossier, const QString& Propose)> Choix);

}  // namespace dz
