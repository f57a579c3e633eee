// The incidents of the run, one list per zone (zone 0 is the program's own,
// the others the bases'). The main window shows them; anything below it adds
// and clears them here.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace dz {

// Most zones a run can have, and most entries a zone keeps: past that the
// zone is emptied before the new entry goes in.
inline constexpr qint16 kZonesIncidentsMax = 20;
inline constexpr qsizetype kIncidentsMax = 1000;

// Makes zones up to nbZones (1 to kZonesIncidentsMax); never removes one.
void CreationZonesIncidents(qint16 nbZones);
qint16 NbZonesIncidents();
const QStringList& IncidentsDeZone(qint16 zone);

// Adds an entry to the zone (zone 0 for a zone that does not exist) and
// raises the incidents signal.
void AjouterIncident(qint16 zone, const QString& ligne);
// Empties one zone, or every zone when zone is -1.
void ClearIncidents(int zone = -1);

// Called after every change of a zone; signal is true when an entry was
// added (the window then raises its incidents signal). The main window
// registers it; without it the incidents are only kept.
using IncidentsHook = std::function<void(qint16 zone, bool signal)>;
void SetIncidentsHook(IncidentsHook hook);

void ResetIncidentsState();

}  // namespace dz
