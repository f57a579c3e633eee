// The program's restart through its launcher. Until the start-up is built
// this only notes the request, so that the callers already name it.
#pragma once

#include <QString>

namespace dz {

// Requests seen in this run.
inline qint32 RelancerApplicationAppels = 0;

void RelancerApplication(bool ModeTest, const QString& SubAppelant);

void ResetRestartState();

}  // namespace dz
