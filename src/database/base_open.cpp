#include "database/base_open.h"

#include "core/errors.h"
#include "core/log.h"

namespace dz {

// Until the opening of a base is built the shell can already call these; they
// only say that nothing was opened or closed.

void PervasiveOuvertureFichiers(qint16 NoBase, qint16 NoStationInf, qint16 NoStationSup,
                                const QString& SubAppelant) {
    Guarded(SubAppelant + QStringLiteral(">Frm_Main:PervasiveOuvertureFichiers"), 1, [&] {
        TraceLog(NoBase, -1, -1,
                 QStringLiteral("PervasiveOuvertureFichiers: not available yet, no file opened "
                                "|Stations: %1-%2 |Sub: %3")
                     .arg(NoStationInf)
                     .arg(NoStationSup)
                     .arg(SubAppelant));
    });
}

void PervasiveFermetureFichiers(qint16 NoBase, qint16 NoStationInf, qint16 NoStationSup,
                                qint16 NoFic) {
    Guarded(QStringLiteral("Frm_Main:PervasiveFermetureFichiers"), 1, [&] {
        TraceLog(NoBase, -1, -1,
                 QStringLiteral("PervasiveFermetureFichiers: not available yet, no file closed "
                                "|Stations: %1-%2 |NoFic: %3")
                     .arg(NoStationInf)
                     .arg(NoStationSup)
                     .arg(NoFic));
    });
}

}  // namespace dz
