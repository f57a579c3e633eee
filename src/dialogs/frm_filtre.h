// The help windows on writing the file-name filters of the download and
// upload tasks.
#pragma once

class QWidget;

namespace dz {

void FrmFiltreDL(QWidget* Proprietaire);
void FrmFiltreUL(QWidget* Proprietaire);

}  // namespace dz
