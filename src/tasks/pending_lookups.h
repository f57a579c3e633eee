// What later work fills in says once per run that it is not built yet.
#pragma once

#include <QString>

namespace dz {

// Says once per run, for each name, that what it names is not built yet.
void DireNonConstruit(const QString& Nom);

void ResetPendingLookupsState();

}  // namespace dz
