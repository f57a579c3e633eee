// The task lists at start-up and on demand: every task of a kind in the task
// file becomes a row of its table, in number order.
#pragma once

namespace dz {

// Start-up of a direction: the FTP slots' listing state and remote-file
// lists, then the load of the direction's tasks.
void InitGeneralDL();
void InitGeneralUL();

// Empties the table and fills it again from the task file; row 1 becomes
// the task of the editor when there is one.
void ChargerDL();
void ChargerUL();

}  // namespace dz
