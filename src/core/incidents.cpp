/*
 * Keeps the incident lists in memory, one per zone, and tells a single registered hook about
 * additions and clearings. Zone 0 exists from the start and takes entries addressed to unknown
 * zones.
 */
#include "core/incidents.h"

#include <algorithm>
#include <vector>

namespace dz {

namespace {

std::vector<QStringList>& Zones() {
    static std::vector<QStringList> zones(1);
    return zones;
}

IncidentsHook& Hook() {
    static IncidentsHook hook;
    return hook;
}

}  // namespace

void CreationZonesIncidents(qint16 nbZones) {
    const qint16 wanted = std::clamp<qint16>(nbZones, 1, kZonesIncidentsMax);
    while (qint16(Zones().size()) < wanted) Zones().emplace_back();
}

qint16 NbZonesIncidents() {
    return qint16(Zones().size());
}

// The reference points into the zone table, so it must not be held across a call that creates
// zones or resets the state.
const QStringList& IncidentsDeZone(qint16 zone) {
    static const QStringList aucun;
    if (zone < 0 || size_t(zone) >= Zones().size()) return aucun;
    return Zones()[size_t(zone)];
}

void AjouterIncident(qint16 zone, const QString& ligne) {
    if (zone < 0 || size_t(zone) >= Zones().size()) zone = 0;
    QStringList& liste = Zones()[size_t(zone)];
    // The size is tested before the append: a zone can reach 1001 entries, and the next one leaves
    // it with 1.
    if (liste.size() > kIncidentsMax) liste.clear();
    liste.append(ligne);
    if (Hook()) Hook()(zone, true);
}

void ClearIncidents(int zone) {
    for (size_t i = 0; i < Zones().size(); ++i) {
        // A negative zone clears every list, with one hook call for each.
        if (zone >= 0 && size_t(zone) != i) continue;
        Zones()[i].clear();
        if (Hook()) Hook()(qint16(i), false);
    }
}

void SetIncidentsHook(IncidentsHook hook) {
    Hook() = std::move(hook);
}

void ResetIncidentsState() {
    Zones().assign(1, QStringList());
    Hook() = nullptr;
}

}  // namespace dz
