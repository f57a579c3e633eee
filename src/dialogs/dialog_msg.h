// The self-closing message dialog through which the error reporters speak.
#pragma once

#include <QString>

namespace dz {

// Id of the button last clicked in a task dialog, by the user or by the timer.
inline qint32 ReponseTaskDialog = 0;

// Milliseconds after which an unanswered dialog clicks its default button.
inline constexpr qint64 kDialogMsgDelaiMs = 5000;

// Shows the message over the main window and returns once it has closed,
// at the latest a little more than 5 s later.
void Dialog_Msg(const QString& MainInstruction, const QString& Content, const QString& Footer,
                qint32 Icone, qint32 Largeur);

class TaskDialog;

// The one task dialog every message is shown through (kept by the hidden
// services window under its own name); made on first use.
TaskDialog& TaskDialogPartage();
void DetruireTaskDialogPartage();

// Handlers of the task dialog's events, shared by every dialog shown through it.
void TaskDialog_ButtonClicked(qint32 id, bool& close);
void TaskDialog_Timer(qint64 elapsedMs);

}  // namespace dz
