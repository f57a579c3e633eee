#include "download/player_rules.h"

#include "core/errors.h"
#include "core/log.h"
#include "core/system_stop.h"
#include "core/text.h"
#include "core/window_helpers.h"
#include "download/title_sound.h"
#include "messaging/udp_send.h"
#include "options/options_store.h"
#include "system/files.h"

namespace dz {

namespace {

// These are the last steps of the run: its caller text is the run's.
const QString kTag = QStringLiteral("Lib_DL:LaunchDownload");

// The task's rule cells, by their column in the task table.
enum Colonne : int {
    kSupprPlayer = 77,
    kSupprPlayerDateTaille = 78,
    kSupprFichier = 79,
    kSupprFichierDateTaille = 80,
    kSupprPlayerAbsent = 81,
    kSupprFichierAbsent = 82,
    kRemplacerSon = 83,
};

class Regles {
  public:
    Regles(const DownloadRun& run, QString& songId, const QString& historySongId)
        : r_(run), songId_(songId), historySongId_(historySongId) {}

    bool On(Colonne c) const { return r_.Settings.ReglesPlayer[size_t(c - kSupprPlayer)]; }

    // A run that brought nothing names no title: the history's code, else
    // the title the task overwrites.
    void CompleterCode() {
        if (!songId_.trimmed().isEmpty()) return;
        songId_ = historySongId_.trimmed().isEmpty() ? r_.Settings.MorceauAEcraser : historySongId_;
    }

    void CalibrerCode() { songId_ = Calibre(songId_, QStringLiteral(" "), 8); }

    // The remove notices, then the deletion of the sound. Without a code
    // there is no title to act on: blanks sent to the player or looked up in
    // the library would only name nothing, or the wrong thing.
    void Retirer(bool notices, bool suppression, const QString& suffixe, qint32 etape) {
        if (!notices && !suppression) return;
        if (songId_.trimmed().isEmpty()) {
            Ligne(QStringLiteral("Remove SongId: Empty"));
            return;
        }
        if (notices)
            Guarded(kTag, etape, [&] {
                for (qint16 i = 0; i < qint16(kNbCanauxUDP); ++i) {
                    if (!CanalUDPEnvoiEligible(i)) continue;
                    Cadre(QStringLiteral("Err: Remove SongId : ") + songId_);
                    SendMessageUDP(
                        i, QStringLiteral("<Info:Remove><Song:") + songId_ + QStringLiteral(">"));
                }
            });
        if (suppression)
            Guarded(kTag, etape + 1, [&] {
                // The library may lie on a share that hangs: its files are
                // looked at and deleted on workers while the loop turns.
                QString chemin;
                CheminSonTitre(r_.NoBase, songId_, kTag + suffixe, false, chemin, false);
                if (!chemin.isEmpty() && FichierPresentWhileTheLoopTurns(chemin, true))
                    File_DeleteWhileTheLoopTurns(chemin, kTag, 0);
            });
    }

    // The replacement title's sound in the place of the title's.
    void Remplacer() {
        const QString remplacant = r_.Settings.SupprimerSonId;
        if (remplacant.trimmed().isEmpty()) {
            Ligne(QStringLiteral("Replace SongId: Empty"));
            return;
        }
        Cadre(QStringLiteral("Err: Remplace SongId by : ") + remplacant);
        // The library may lie on a share that hangs: nothing of it is looked
        // at from here, only on workers while the loop turns.
        QString cible, source;
        CheminSonTitre(r_.NoBase, songId_, kTag + QStringLiteral(":V"), false, cible, false);
        if (cible.isEmpty()) return;
        CheminSonTitre(r_.NoBase, remplacant, kTag + QStringLiteral(":W"), false, source, false);
        if (source.isEmpty()) return;
        if (source.compare(cible, Qt::CaseInsensitive) == 0) {
            Ligne(QStringLiteral("Unable to copy ") + source + QStringLiteral(" = ") + cible);
            return;
        }
        if (!FichierPresentWhileTheLoopTurns(source, true)) {
            if (ArretSystemeRecu.load()) return;
            Ligne(QStringLiteral("Unable to found ") + source);
            return;
        }
        // The copy lands under a temporary name beside the title's sound and
        // is renamed over it: the player reads the old sound or the whole new
        // one, never half of it.
        if (!File_CopyWhileTheLoopTurns(source, cible, 1024)) {
            if (ArretSystemeRecu.load()) return;
            Ligne(QStringLiteral("Unable to copy ") + source + QStringLiteral(" to ") + cible);
            return;
        }
        SendMessageUDPEligibles(QStringLiteral("<Info:Changed><Song:") + songId_ + QStringLiteral(">"));
    }

  private:
    void Ligne(const QString& texte) const {
        TraceLog(r_.NoBase, -1, -1,
                 QStringLiteral("DL: ") + r_.NoDL + QStringLiteral(": ") + texte);
    }
    void Cadre(const QString& texte) const {
        TraceLogEncadre(r_.NoBase, -1, -1,
                        QStringLiteral("DL: ") + r_.NoDL + QStringLiteral(": ") + texte,
                        QStringLiteral("="), false);
    }

    const DownloadRun& r_;
    QString& songId_;
    const QString& historySongId_;
};

}  // namespace

void LaunchDownloadReglesPlayer(const DownloadRun& Run, QString& SongId,
                                const QString& HistorySongId, qint16 ModeFichier) {
    Regles regles(Run, SongId, HistorySongId);

    // The source was not there to be fetched, whatever else happened.
    if (Run.FileAbsent)
        Guarded(kTag, 110, [&] {
            if (regles.On(kSupprPlayerAbsent) || regles.On(kSupprFichierAbsent))
                regles.CompleterCode();
            regles.Retirer(regles.On(kSupprPlayerAbsent), regles.On(kSupprFichierAbsent),
                           QStringLiteral(":S"), 111);
        });
    if (!Run.ErrDL) return;

    if (Run.SameFileSize && Run.SameFileDate) {
        Guarded(kTag, 113, [&] {
            if (regles.On(kSupprPlayerDateTaille) || regles.On(kSupprFichierDateTaille))
                regles.CompleterCode();
            regles.Retirer(regles.On(kSupprPlayerDateTaille), regles.On(kSupprFichierDateTaille),
                           QStringLiteral(":T"), 114);
        });
        return;
    }

    Guarded(kTag, 116, [&] {
        if (ModeFichier == 1) regles.CompleterCode();
        regles.CalibrerCode();
    });
    if (regles.On(kSupprPlayer) || regles.On(kSupprFichier))
        Guarded(kTag, 117, [&] {
            regles.Retirer(regles.On(kSupprPlayer), regles.On(kSupprFichier), QStringLiteral(":U"),
                           118);
        });
    else if (regles.On(kRemplacerSon))
        Guarded(kTag, 120, [&] { regles.Remplacer(); });
}

}  // namespace dz
