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

// A close and reopen of a whole base that a run asks for (the exchange
// between stations ends so): it never runs under another download or upload
// run, but when the last run ends, before control goes back to the events.
void DemanderReouvertureBase(qint16 NoBase, const QString& SubAppelant);
// Every run's end calls it once its flags are down: the reopen asked for
// happens when no download nor upload runs any more.
void ReouvrirBaseSiDemandee();
bool ReouvertureBaseEnAttente();

void ResetReouvertureState();

}  // namespace dz
