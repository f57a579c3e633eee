// The record of the shut-down's calls.
#pragma once

#include "core/state.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace dz {

// The record of calls: the unload writes no log line, so the order of its
// steps can only be seen here.
void NoterAppel(const QString& Nom);
const QStringList& AppelsNotes();

void ResetPendingState();

}  // namespace dz
