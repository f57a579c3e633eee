/*
 * Empties the temporary folders of the download slots, one slot after another, leaving out those
 * at work. Listing and deleting run on workers while the event loop turns, and an empty optional
 * coming back from one of them stops the whole purge. The slot flags, shared with the download
 * engine, and the panel captions decide which folders are skipped.
 */
#include "download/purge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "download/download_state.h"
#include "download/launch_download.h"
#include "ftp/ftp_panels.h"
#include "platform/winapi/paths.h"
#include "system/clock.h"
#include "system/file_operation.h"
#include "system/files.h"

namespace dz {

// Once this has run no slot counts as taken, so only a panel caption other than "Connecter" still
// protects a folder from the purge.
void ResetDownloadState() {
    LastPurgeDate.clear();
    SlotResetCount = 0;
    NoFreeSlotLogged = false;
    SlotDLPris.fill(false);
    SetActiviteDLHook(nullptr);
}

QString DossierTemporaireDL(int Slot) {
    // Slot 3 gives a path ending in "Download\03\"; the purge appends bare file names to it, so
    // the final backslash must stay.
    return CheckRep(DossierApplication) + QStringLiteral("Local\\SX3_Dozeror\\Download\\") +
           N2S(Slot, 2, QStringLiteral("0")) + QLatin1Char('\\');
}

void PurgeOldDownload() {
    TraceLog(QStringLiteral("Delete: Start"));
    const qint64 debut = TickCountMs();
    // A look given up means the program is ending: the rest waits.
    bool abandon = false;
    for (int i = 0; i < kNbSlotsFtp && !abandon; ++i) {
        const QString dossier = DossierTemporaireDL(i);
        TraceLog(QStringLiteral("Delete: Check to delete files in ") + dossier);
        // A run working in this slot keeps its files.
        if (SlotDLPris[size_t(i)] || PanneauDL[size_t(i)].CaptionConnect != QStringLiteral("Connecter")) {
            TraceLog(QStringLiteral("Delete: Slot in use: ") + dossier);
            continue;
        }
        // The folder is looked at and each file deleted by the disk's
        // workers: a local folder that stops answering holds no loop.
        const std::optional<QStringList> fichiers = ValueWhileTheLoopTurns<QStringList>([dossier] {
            // Hidden and system files are listed too, but subfolders are left alone. A missing
            // folder gives an empty list, hence nothing to delete.
            return QDir(platform::MapPath(dossier))
                .entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        });
        abandon = !fichiers;
        for (const QString& nom : fichiers.value_or(QStringList())) {
            const QString chemin = dossier + nom;
            TraceLog(QStringLiteral("File to delete: ") + chemin);
            const std::optional<bool> supprime = ValueWhileTheLoopTurns<bool>([chemin] {
                const QString linux = platform::MapPath(chemin);
                // A file that vanished since the listing counts as deleted, so only one still
                // present gets the second attempt.
                if (QFile::remove(linux) || !QFileInfo::exists(linux)) return true;
                // A read-only file: its owner's write right first, then again.
                RetirerLectureSeule(linux);
                return QFile::remove(linux) || !QFileInfo::exists(linux);
            });
            // No value means the wait was cut, which ends everything; a false value is one
            // stubborn file, which is logged before the next is tried.
            if (!supprime) {
                abandon = true;
                break;
            }
            if (!*supprime)
                TraceLog(-1, -1, -1,
                         QStringLiteral("Err: Delete: ") + chemin + QStringLiteral(" |Unable to delete this file"), true);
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
