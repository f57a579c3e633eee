#include "download/purge.h"

#include <QCoreApplication>
#include <QDir>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "download/download_state.h"
#include "download/launch_download.h"
#include "ftp/ftp_panels.h"
#include "platform/winapi/paths.h"
#include "system/clock.h"
#include "system/files.h"

namespace dz {

void ResetDownloadState() {
    LastPurgeDate.clear();
    SlotResetCount = 0;
    NoFreeSlotLogged = false;
    SlotDLPris.fill(false);
    SetActiviteDLHook(nullptr);
}

QString DossierTemporaireDL(int Slot) {
    return CheckRep(DossierApplication) + QStringLiteral("Local\\SX3_Dozeror\\Download\\") +
           N2S(Slot, 2, QStringLiteral("0")) + QLatin1Char('\\');
}

void PurgeOldDownload() {
    const QString tag = QStringLiteral("Lib_DL:PurgeOldDownload");
    TraceLog(QStringLiteral("Delete: Start"));
    const qint64 debut = TickCountMs();
    for (int i = 0; i < kNbSlotsFtp; ++i) {
        const QString dossier = DossierTemporaireDL(i);
        TraceLog(QStringLiteral("Delete: Check to delete files in ") + dossier);
        // A run working in this slot keeps its files.
        if (SlotDLPris[size_t(i)] || PanneauDL[size_t(i)].CaptionConnect != QStringLiteral("Connecter")) {
            TraceLog(QStringLiteral("Delete: Slot in use: ") + dossier);
            continue;
        }
        const QStringList fichiers =
            QDir(platform::MapPath(dossier)).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& nom : fichiers) {
            const QString chemin = dossier + nom;
            TraceLog(QStringLiteral("File to delete: ") + chemin);
            const QString linux = platform::MapPath(chemin);
            QFile::remove(linux);
            if (File_Exist(chemin, tag, true)) {
                File_RemoveFlag(chemin, 1);
                QFile::remove(linux);
                if (File_Exist(chemin, tag, true))
                    TraceLog(-1, -1, -1,
                             QStringLiteral("Err: Delete: ") + chemin + QStringLiteral(" |Unable to delete this file"), true);
            }
            QCoreApplication::processEvents();
            if (std::llabs(TickCountMs() - debut) > kLimitePurgeMs) {
                TraceLog(QStringLiteral("Delete: Exit because of function duration"));
                break;
            }
        }
    }
    TraceLog(QStringLiteral("Delete: End"));
}

}  // namespace dz
