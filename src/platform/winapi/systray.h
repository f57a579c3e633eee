// The notification-area icon (Lib_SysTray): one icon with a tip, and the
// window whose "messages" the icon reaches. Hooking a window is what makes
// the program quiet: while a window is hooked, the layers above write to the
// log instead of showing boxes. Only a right click on the icon does
// something: it calls the handler the tray window registered.
#pragma once

#include <QIcon>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace dz {

// A window is hooked for the icon.
inline bool TrayActif = false;

namespace systray {

// The tip is cut at 64 characters.
inline constexpr int kLongueurTip = 64;

// Hooks the window (nothing when one is hooked already); sets TrayActif.
void Hook(QWidget* Fenetre);
// Gives the hooked window back; clears TrayActif. Nothing when none is.
void UnHook();
QWidget* FenetreAccrochee();

// Shows the icon (replacing the one shown) with its tip.
void AddIconToTray(QWidget* Fenetre, const QIcon& Icone, const QString& Tip);
// Takes the last icon added away.
void RemoveIconFromTray();
bool IconeAffichee();
QString TipIcone();

// The icon's right click, while a window is hooked.
void SetMenuHandler(std::function<void()> Handler);

// A notification area exists on this desktop (never offscreen).
bool HotePresent();

// Tests: say whether a host is there (nullopt: ask the desktop), and click
// the icon: right = true for the right button, else a left click.
void SetHotePresentForTests(std::optional<bool> Present);
void ClicIconeForTests(bool Droit, bool Double = false);

void ResetSysTrayState();

}  // namespace systray
}  // namespace dz
