// What the X server holds of a shown window, where Qt's own view lags or
// falls short: the window manager's frame as drawn (its border included),
// and the window it belongs to, changed while shown (Qt writes that only
// when a window is mapped).
#pragma once

#include <QPoint>
#include <QRect>
#include <QtGlobal>
#include <functional>

class QWindow;

namespace dz::platform {

struct CadreFenetre {
    QRect client;  // the window's own area on the screen
    QRect cadre;   // with the manager's frame and its border
    bool encadree = false;  // the manager has framed it
    bool visible = false;   // mapped, its frame too: on the screen
};

// False when the display is not X or the window is not there (yet).
bool LireCadre(const QWindow* Fenetre, CadreFenetre& Resultat);

// Writes the window it belongs to (WM_TRANSIENT_FOR) on a shown window;
// nothing when the display is not X.
void EcrireProprietaire(const QWindow* Fenetre, const QWindow* Proprietaire);

// Marks a window not yet shown as a notification that takes no input
// (_NET_WM_WINDOW_TYPE_NOTIFICATION, a utility window for a manager that
// does not know that type; WM_HINTS input false and no WM_TAKE_FOCUS): a
// manager then neither focuses it nor makes it the active window. Nothing
// when the display is not X.
void EcrireAvis(const QWindow* Fenetre);

// Calls `Appel` with the X window each time the window manager asks one of
// the program's windows to close (WM_DELETE_WINDOW), before the toolkit
// handles the request: a window a modal box blocks never sees it otherwise.
// Nothing when the display is not X.
void SuivreDemandesDeFermeture(std::function<void(quintptr)> Appel);

// Asks the window manager itself (_NET_MOVERESIZE_WINDOW) to put the
// window's frame, its top left, at that place: a manager that takes a
// window's own move request for something else still does this. Nothing
// when the display is not X.
void DemanderPlace(const QWindow* Fenetre, QPoint Cadre);

// Whether a mouse button is held down: a window then moving is dragged by
// the user. False when the display is not X.
bool BoutonEnfonce();

// Calls `Appel` with the X window each time one of the program's windows is
// mapped, framed (reparented), moved or resized as the X server holds it,
// before the toolkit handles the event. Nothing when the display is not X.
void SuivreConfigurations(std::function<void(quintptr)> Appel);

}  // namespace dz::platform
