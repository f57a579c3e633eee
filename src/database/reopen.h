// What the options ask after a network status of the base (restart, reboot,
// close and reopen the base every minute, or nothing), and the timer that
// reopens the base.
#pragma once

#include <QTimer>

namespace dz {

// Seconds between the closing of the base (or a failed attempt) and the next
// attempt to reopen it.
inline constexpr qint32 kDelaiReouvertureS = 60;
inline constexpr qint32 kIntervalleTimerOpenDataBaseMs = 10000;

// The main window's reopening timer, kept here until the window has it.
QTimer& TimerOpenDataBase();
void TimerOpenDataBase_Timer();

void ResetReouvertureState();

}  // namespace dz
