#include <QFile>

#include "core/dates.h"
#include "core/errors.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/text_list.h"
#include "platform/cp1252/cp1252.h"
#include "platform/winapi/paths.h"
#include "shell/state.h"
#include "system/clock.h"

namespace dz {

void TraceLogForce(ListeTexte& Liste) {
    Guarded(QStringLiteral("Lib_Public:TraceLogForce"), 1, [&] {
        if (Liste.ListCount() == 0) return;
        // Until the daily log file with its header exists, the lines go to the
        // day's file of the log folder, or of the application folder.
        const QString dossier = DossierLog.trimmed().isEmpty() ? DossierApplication : DossierLog;
        const QString fichier = platform::MapPath(dossier) + QLatin1Char('/') + D2S(Maintenant()) +
                                QStringLiteral(".Log");
        QFile f(fichier);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;  // lines stay buffered
        QByteArray bytes;
        for (const QString& l : Liste.Items()) {
            bytes += cp1252::Encode(l);
            bytes += "\r\n";
        }
        if (f.write(bytes) != bytes.size() || !f.flush()) return;
        Liste.Clear();
    });
}

}  // namespace dz
