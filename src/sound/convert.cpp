/*
 * Converts a sound to MP2 or MP3 with whichever generation of converter is found. Both public
 * functions go through Convertir, which hands the work to the command-line converter or to the
 * older automation one. The automation one names its file after the source, so Reprendre then
 * copies that file over the wanted target and deletes it. Apart from that, a small table keeps the
 * reason why a conversion was stopped, by target path, until the caller fetches it.
 */
#include "sound/convert.h"

#include <QHash>

#include "core/errors.h"
#include "core/log.h"
#include "core/options_state.h"
#include "core/system_stop.h"
#include "sound/converter_detect.h"
#include "system/files.h"

namespace dz {

namespace {

// The automation converter writes beside the target: its file becomes the
// target. The target's folder (a download's task folder) may lie on a share
// whose server froze: each look, deletion and copy runs on a worker while
// the loop turns, and a stop heard meanwhile ends the step without a word.
void Reprendre(const QString& tag, const QString& sortie, const QString& cible) {
    Guarded(tag, 20, [&] {
        const auto present = [](const QString& f) { return FichierPresentWhileTheLoopTurns(f, false); };
        // Read anew at each use, because the stop may arrive during any of the waits.
        const auto arrete = [] { return ArretSystemeRecu.load(); };
        // Checked before the old target is deleted: when the converter's file is missing, the
        // existing target is left as it was.
        if (!present(sortie)) {
            if (!arrete()) TraceLog(QStringLiteral("Err: Convert: Unable to find temp file: ") + sortie);
            return;
        }
        if (present(cible)) {
            TraceLog(QStringLiteral("Delete (E): ") + cible);
            File_DeleteWhileTheLoopTurns(cible, tag, 0);
            if (arrete()) return;
            // Success is judged by looking again, not by the deletion's own result. The same is
            // done after the copy and after the last deletion.
            if (present(cible)) {
                TraceLog(QStringLiteral("Err: Convert: Unable to delete target file: ") + cible);
                return;
            }
        }
        if (arrete()) return;
        if (!File_CopyWhileTheLoopTurns(sortie, cible, 5764)) {
            if (!arrete())
                TraceLog(QStringLiteral("Err: Unable to copy file: ") + sortie + QStringLiteral(" to file: ") + cible);
            return;
        }
        if (!present(cible)) {
            if (!arrete()) TraceLog(QStringLiteral("Err: Convert: No target file found: ") + cible);
            return;
        }
        // The converter's file goes last, once the target has been seen: until then it may be the
        // only copy of the result. If it cannot be deleted, that is logged and the target stands.
        File_DeleteWhileTheLoopTurns(sortie, tag, 0);
        if (arrete()) return;
        if (present(sortie))
            TraceLog(QStringLiteral("Err: Convert: Unable to delete temp file: ") + sortie);
        else
            TraceLog(QStringLiteral("End convert for ") + cible);
    });
}

// Shared by the two reason functions and keyed by the target path exactly as given, so the caller
// must ask with the same spelling that was noted.
QHash<QString, QString>& RaisonsArrets() {
    static QHash<QString, QString> raisons;
    return raisons;
}

// The three normalisation arguments reach the command-line converter only; the automation route
// does not use them. For MP2 the bit rate is passed as 0 and not read.
bool Convertir(bool mp3, qint32 frequence, qint16 bitRate, const QString& source, const QString& cible, bool attendre,
               bool& normaliser, bool& auto_, float& valeur) {
    const QString tag = QStringLiteral("Lib_Convert:") + (mp3 ? QStringLiteral("ConvertSonMP3") : QStringLiteral("ConvertSon"));
    if (ModeDebug) TraceLogDebug(tag);
    if (!mp3)
        Guarded(tag, 2, [&] {
            TraceLog(QStringLiteral("Convert: Source File: ") + source + QStringLiteral(" | Target File: ") + cible);
        });
    bool version13 = false;
    QString chemin;
    // Fills version13 and chemin, which choose the route and locate the program; without a
    // converter nothing has been written yet and the call ends with false.
    if (!ConvertSonDetermineVersion(version13, chemin, true)) return false;
    // Stays false if the step below does not finish.
    bool fait = false;
    if (version13) {
        if (mp3) TraceLog(QStringLiteral("Convert: V13V14: Start"));
        Guarded(tag, 4, [&] {
            fait = mp3 ? ConvertSonV1314MP3(chemin, frequence, bitRate, source, cible, attendre, normaliser, auto_, valeur)
                       : ConvertSonV1314(chemin, frequence, source, cible, attendre, normaliser, auto_, valeur);
        });
        if (mp3) TraceLog(QStringLiteral("Convert: V13V14: End"));
        return fait;
    }
    if (mp3) TraceLog(QStringLiteral("Convert: V09V10: Start"));
    // Starts as the target and is changed by the automation converter when it made a file. For
    // source son.wav and target /t/a7.mp2 it comes back as /t/son.mp2, and Reprendre moves that to
    // a7.mp2. If it is unchanged, there is nothing to move: either no file was reported, or it
    // already bears the target's name.
    QString sortie = cible;
    TraceLog(QStringLiteral("Convert: Source file: ") + source);
    TraceLog(QStringLiteral("Convert: Target file: ") + cible);
    Guarded(tag, 5, [&] {
        mp3 ? ConvertSonV09MP3(frequence, bitRate, source, sortie, attendre)
            : ConvertSonV09(frequence, source, sortie, attendre);
    });
    if (sortie != cible) {
        TraceLog(QStringLiteral("Convert: Created temp file: ") + sortie);
        Reprendre(tag, sortie, cible);
    }
    if (mp3) TraceLog(QStringLiteral("Convert: V09V10: End"));
    // A conversion counts once its target is there and not empty.
    return FichierPresentWhileTheLoopTurns(cible, true);
}

}  // namespace

bool ConvertSon(qint32 Frequence, const QString& Source, const QString& Cible, bool Attendre, bool& Normaliser,
                bool& NormalisationAuto, float& ValeurNormalisation) {
    return Convertir(false, Frequence, 0, Source, Cible, Attendre, Normaliser, NormalisationAuto, ValeurNormalisation);
}

bool ConvertSonMP3(qint32 Frequence, qint16 BitRate, const QString& Source, const QString& Cible, bool Attendre,
                   bool& Normaliser, bool& NormalisationAuto, float& ValeurNormalisation) {
    return Convertir(true, Frequence, BitRate, Source, Cible, Attendre, Normaliser, NormalisationAuto,
                     ValeurNormalisation);
}

// take() removes the entry as it reads it, so a second call for the same target gives an empty
// text.
QString RaisonConversionArretee(const QString& Cible) {
    return RaisonsArrets().take(Cible);
}

// A later reason for the same target replaces the earlier one.
void NoterRaisonConversionArretee(const QString& Cible, const QString& Raison) {
    RaisonsArrets().insert(Cible, Raison);
}

// Also drops the automation backend and the list of folders already looked at, so nothing from one
// run of the tests carries over to the next.
void ResetConvertState() {
    RaisonsArrets().clear();
    DossiersConvertisCrees.clear();
    LimiteConvertisseurMs = 900000;
    SetConvertisseurAutomationForTests(nullptr);
}

}  // namespace dz
