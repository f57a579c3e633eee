// What the task tables do when their current row changes or a cell is
// clicked: the row becomes the edited task; the batch mark toggles; the
// "Actif" box toggles the task, stores it at once and repaints its row.
#pragma once

namespace dz {

void fpSpreadDL_LeaveRow(int Row, int NewRow);
void fpSpreadUL_LeaveRow(int Row, int NewRow);
void fpSpreadDL_Click(int Col, int Row);
void fpSpreadUL_Click(int Col, int Row);

}  // namespace dz
