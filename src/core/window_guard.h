// The window guard: every secondary window belongs to the window it was
// opened from, so that any window manager keeps it above that one, and
// opens with its whole frame in the desktop's work area; a box with no
// place of its own opens over the middle of its owner. For a test that
// judges what a user sees, it writes what the windows' controls cut of their
// texts, and journals what was asked of the windows and where it placed
// them, into the file named by DOZEROR_WINDOW_REPORT.
#pragma once

#include <QStringList>

class QTabBar;
class QWidget;

namespace dz {

// Started with the main window's hook, on a desktop only (the offscreen
// platform has no window manager); stopped once the hook is cleared.
void GarderFenetres(bool Garder);

// The texts the window's controls show cut, each as "<class> "<text>"
// <pixels it has><<pixels it needs>": a label, a button, a check box, a
// line edit, the entry a list shows in its field, a number's or a date's
// field, a frame's title, a tab's title, a table's column or row header
// narrower than its text.
QStringList TextesCoupes(QWidget* Fenetre);

// The tab titles of a strip that its tabs cut, each title measured in the
// font its tab's state is drawn with (a style sheet may draw the selected
// one bold), as TextesCoupes writes them.
QStringList OngletsCoupes(const QTabBar* Barre);

}  // namespace dz
