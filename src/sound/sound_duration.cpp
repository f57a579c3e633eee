/*
 * Measures a sound in milliseconds, from its size when the format allows it, else through audio
 * engine 0. File access runs on workers while the event loop turns, so the stop flag is tested
 * again after these waits, and a stop returns 0 before the cache is written. A measure that runs
 * to its end, even one that found 0, is kept in CacheDureeSon.
 */
#include "sound/sound_duration.h"

#include <cmath>

#include "core/errors.h"
#include "core/system_stop.h"
#include "core/log.h"
#include "core/text.h"
#include "options/options_store.h"
#include "sound/audio_pipe.h"
#include "sound/file_info.h"
#include "system/clock.h"
#include "system/file_operation.h"
#include "system/files.h"

namespace dz {

std::optional<audio::SonLu> LireSonWhileTheLoopTurns(const QString& Fichier, bool AvecTag) {
    // Captured by value, so the worker does not lean on the caller's string once the wait is given
    // up.
    return ValueWhileTheLoopTurns<audio::SonLu>([Fichier, AvecTag] { return audio::LireSon(Fichier, AvecTag); });
}

qint32 VerificationDureeSon(const QString& Fichier, qint32& Frequence) {
    const QString tag = QStringLiteral("Lib_DirectX:VerificationDureeSon");
    // The name alone is the key: a file rewritten within the second still gets its former
    // duration.
    if (Fichier == CacheDureeSon.NomFichier && std::llabs(TickCountMs() - CacheDureeSon.Instant) < 1000) {
        Frequence = CacheDureeSon.Frequence;
        return CacheDureeSon.Duree;
    }
    qint32 duree = 0;
    Frequence = 0;
    const bool present = FichierPresentWhileTheLoopTurns(Fichier, true);
    if (ArretSystemeRecu.load() || !present) return 0;
    Guarded(tag, 3, [&] {
        EclateRepFicExt(Fichier);
        // Names starting with "PUB" (upper case only) skip the size rule and go to the engine,
        // which leaves Frequence at 0.
        if (CheminEclate.Ext.toLower() != QStringLiteral(".s48") || CheminEclate.Fic.left(3) == QStringLiteral("PUB"))
            return;
        FileInfoRecord infos;
        InformationsFichierWhileTheLoopTurns(Fichier, infos, false, tag + QStringLiteral(":A"));
        if (infos.Taille > 0) {
            // 48000 bytes give 1500 ms. The cap is applied while still a double, since converting
            // an out-of-range value is undefined.
            const double ms = std::nearbyint(double(infos.Taille) / 32.0);
            duree = ms > 2147483647.0 ? 2147483647 : qint32(ms);
            Frequence = 48000;
        }
    });
    bool moteurUtilisable = false;
    Guarded(tag, 5, [&] {
        const TypePipeOut& p = PipesOut.at(0);
        moteurUtilisable = p.Initialised != 0 && !DeviceDriverInvalide.at(size_t(p.SelectedDevice));
    });
    if (ArretSystemeRecu.load()) return 0;
    if (duree <= 0 && moteurUtilisable) {
        // Both tries read the same: the file is read once.
        const std::optional<audio::SonLu> lu = LireSonWhileTheLoopTurns(Fichier, false);
        if (!lu || ArretSystemeRecu.load()) return 0;
        audio::AudioEngine& moteur = Amp3dj1(0);
        if (VersionOcxAudio >= 4) {
            Guarded(tag, 6, [&] { duree = moteur.GetSoundFileDuration(*lu); });
            if (duree < 0) {
                const qint32 code = moteur.LastErrorCode();
                AfficherErreurDJStudio(code, 0, -1, QStringLiteral("GetSoundFileDuration"), tag, true);
            }
        }
        if (duree <= 0) {
            // Starts as a failure, so a load that throws is not taken for an opened sound.
            qint32 r = -1;
            Guarded(tag, 7, [&] {
                TraceLog(-1, 0, 0, QStringLiteral("---> Load sound file: ") + Fichier);
                r = moteur.LoadSoundFast(0, *lu);
            });
            if (r == 0) {
                Guarded(tag, 7, [&] {
                    duree = moteur.SoundDuration(0);
                    moteur.StopSound(0);
                });
                // Closed in a step of its own, so that an error while reading the duration does
                // not skip it.
                qint32 ferme = 0;
                Guarded(tag, 7, [&] { ferme = moteur.CloseSound(0); });
                if (ferme != 0) AfficherErreurDJStudio(ferme, 0, 0, QStringLiteral("CloseSound"), tag, true);
            } else {
                TraceLog(-1, 0, 0, QStringLiteral("Err: File: ") + Fichier + QStringLiteral(" |LoadSoundFast |Sub: ") + tag);
            }
        }
    }
    // A failure of both tries is no duration: the caller's size rule applies.
    if (duree < 0) duree = 0;
    // The tick is read afresh: the second runs from the end of the measure.
    CacheDureeSon = TypeCacheDureeSon{Fichier, duree, Frequence, TickCountMs()};
    return duree;
}

}  // namespace dz
