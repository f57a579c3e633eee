// What the task rows call that later work fills in: the title and exclusion
// lookups. Until then each says
// once per run that it is not built and answers nothing.
#pragma once

#include <QString>

namespace dz {

// The label of an exclusion, the title of a sound: empty text.
QString LibExclusion(qint16 NoBase, qint16 NoStation, const QString& IdExclusion);
QString TitreMorceau(qint16 NoBase, qint16 NoStation, const QString& CodeMorceau);

// Says once per run, for each name, that what it names is not built yet.
void DireNonConstruit(const QString& Nom);

void ResetPendingLookupsState();

}  // namespace dz
