// The program and its launcher are started by service managers, over SSH and
// at boot, where no display may be reachable: they must run all the same.
#pragma once

#include <QString>
#include <QStringList>

namespace dz::platform {

// Before the application object: Qt's platform warnings that tell a station's
// technician nothing (a platform without window masks or raise(), the
// runtime folder of a service without a session) are dropped; every other
// message goes where it went.
void FilterPlatformNoise();

// After the application object: the display lost under the program (its X
// server stopped or gone). Qt ends the process at once from inside its event
// processing, destroying the program's static objects under its live
// windows. Fin runs first, on the application's thread, where a message or
// the process's end found the connection broken and nothing may turn the
// event loop: it records what it can and ends the process itself. Should a
// step of it turn the loop all the same (Qt then ends the process), Fin is
// called again from the process's exit before any static object goes: it
// goes on from the step after the one under way. The connection is asked,
// not Qt's words read. Needs FilterPlatformNoise.
void SiAffichagePerdu(void (*Fin)());

// Tests hand the X connection (an xcb_connection_t) whose loss ends the
// program, in place of the one Qt opened; null gives it back.
void SetDisplayConnectionForTests(void* xcbConnection);

// After the application object: what shows the windows, in words for the
// service's journal ("X display :0", or none: offscreen).
QString DisplayDescription();

// Before the application object: when the user named no Qt platform, the
// reachable display is tried first and the offscreen platform last.
void ChooseDisplayPlatform();

// After the application object: true when the program runs offscreen because
// no display could be reached (not because it was asked to). Children started
// later choose again for themselves.
bool RunsOffscreenForLackOfDisplay();

// After the application object: no screen shows the windows (the offscreen or
// minimal platform, chosen or asked for), so nobody can answer a box.
bool NoScreenShowsWindows();

// After the application object: Qt's own texts (buttons of boxes, file
// dialogs) in French, like the rest of the program. Returns the translation
// file it could not load, or an empty text.
QString InstallQtFrenchTexts();

// After the application object: the system's reasons (file and network
// errors, from the C library and Qt) in English, whatever the station's
// language, since the lines that carry them are English; formats of dates
// and numbers keep the station's locale.
void KeepSystemReasonsInEnglish();

// After the application object, before any window: reads the fonts now, with
// standard error held meanwhile, since the font library writes its
// complaints there without saying whose they are (a cache folder it cannot
// write, a stale cache). Returns what it wrote, each line once, for the
// program's own lines; the fonts themselves are read whatever it said.
QStringList LoadFontsHoldingStandardError();

}  // namespace dz::platform
