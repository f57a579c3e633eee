// Helpers the program's windows share: staying above the others, dropping that
// around a modal dialog, the stored position, the busy pointer, the desktop.
#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace dz {

// The window's free text that remembers what the helpers did to it: "1" made
// top-most, "0" made ordinary, "-1" top-most but lowered for a dialog.
inline constexpr char kProprieteTag[] = "Tag";
QString TagFenetre(const QWidget* Fenetre);
void SetTagFenetre(QWidget* Fenetre, const QString& Tag);

// Set by PositionFeuille on a window with no place stored for it: it then
// opens over the window it belongs to.
inline constexpr char kProprieteSansPlace[] = "SansPlaceStockee";

// The main window, owner of the boxes and file operations of the layers
// below it; nullptr while there is none. The main window registers itself,
// which starts the window guard (core/window_guard.h) on a desktop.
void SetFenetrePrincipaleHook(std::function<QWidget*()> hook);
QWidget* FenetrePrincipale();

// Positions are stored in twips, as they always were: 15 to a pixel.
inline constexpr qint32 kTwipsParPixel = 15;

void AfficherAuDessus(QWidget* Fenetre, bool AuDessus);

// A dialog's title bar without minimise and maximise buttons, as any window
// manager reads it; Fixe also keeps the window at its size once laid out
// (a window manager offers no resizing nor maximising then).
void BordureDialogue(QWidget* Fenetre);
void BordureFixe(QWidget* Fenetre);
// True just before a modal dialog, False right after it.
void AfficherMessageBoxOuInputBox(bool Avant);

// Places the window from [FrmPos] of the positions file (keys named after the
// window's objectName, else its class), keeping it reachable.
void PositionFeuille(QWidget* Fenetre, const QString& Suffixe);
// Stores the window's place unless it is minimised or maximised.
void PositionFeuilleSauvegarde(QWidget* Fenetre, const QString& Suffixe);

// The busy pointer over one window; SablierOn lets it show before the work.
void SablierOn(QWidget* Fenetre);
void SablierOff(QWidget* Fenetre);
// The same over the main window, when there is one.
void SablierPrincipal(bool On);

// The Windows task bar and desktop; a Linux desktop keeps its own.
void AfficherBarreDeTache(bool Afficher);
void AfficherBureau(bool Afficher);

// The name under which a window's keys are stored.
QString NomFenetre(const QWidget* Fenetre);

}  // namespace dz
