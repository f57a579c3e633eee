// The shut-down's helpers shared with the start.
#pragma once

#include <QString>

namespace dz {

// Milliseconds the unload waits for running transfers after asking them to
// stop, so that a restart completes well inside the launcher's 10 s.
inline constexpr qint64 kAttenteTransfertsMs = 8000;
// Seconds after which a box shown during a quit that asks nobody answers
// itself with its default button.
inline constexpr qint32 kDelaiBoiteSansQuestionMs = 5000;

// A message box that, during a quit that asks nobody, answers itself with
// its default button after kDelaiBoiteSansQuestionMs.
qint32 MsgBoxArret(const QString& Prompt, qint32 Buttons, const QString& Title);

// The status the program ends with when its display is lost.
inline constexpr int kCodeAffichagePerdu = 1;
// The display is gone under the program (its X server stopped): called from
// inside Qt's event processing, where nothing may turn the loop. The log
// reaches the disk with the cause, the lock is released, the Stopped line is
// said, and the process ends, status kCodeAffichagePerdu, before any of its
// objects is destroyed under a live window.
void FinAffichagePerdu();


}  // namespace dz
