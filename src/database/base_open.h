// Opening and closing every database file of a base for a range of stations.
#pragma once

#include <QString>

namespace dz {

// SubAppelant names the caller in error reports.
void PervasiveOuvertureFichiers(qint16 NoBase, qint16 NoStationInf, qint16 NoStationSup,
                                const QString& SubAppelant);
// NoFic -1 closes every file of the base, any other number that file only.
void PervasiveFermetureFichiers(qint16 NoBase, qint16 NoStationInf, qint16 NoStationSup,
                                qint16 NoFic);

}  // namespace dz
