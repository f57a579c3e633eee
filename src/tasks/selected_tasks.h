// The tasks of the rows selected in a task table, for the multi-row edit:
// what they hold and which of the editor's rows each of them keeps.
#pragma once

#include <vector>

#include "tasks/task_record.h"

namespace dz {

// The tasks of the rows selected in the download (Upload false) or upload
// table, as the task file holds them, in the table's order; the task the
// editor shows when the table holds no row selected.
std::vector<TaskRecord> TachesSelectionnees(bool Upload);

// Whether a task keeps the editor's FTP server rows: a download that fetches
// from a server (not a local sound), an upload to an FTP server or an
// exchange between stations. Other kinds hold their own settings in the
// same fields of the record.
bool StockeServeurFtp(const TaskRecord& Tache);

}  // namespace dz
