// What the task rows call that later work fills in: the next-run computation
// of the scheduler and the title and exclusion lookups. Until then each says
// once per run that it is not built and answers nothing.
#pragma once

#include <QString>

namespace dz {

// Writes the next run of the task into columns 20/21 (download) or 21/22
// (upload) of its row.
void CalculerTimingDL(const QString& No);
void CalculerTimingUL(const QString& No);

// The label of an exclusion, the title of a sound: empty text.
QString LibExclusion(qint16 NoBase, qint16 NoStation, const QString& IdExclusion);
QString TitreMorceau(qint16 NoBase, qint16 NoStation, const QString& CodeMorceau);

void ResetPendingLookupsState();

}  // namespace dz
