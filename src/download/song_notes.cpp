#include "download/song_notes.h"

#include <QFileInfo>
#include <cerrno>

#include "core/errors.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/log_file.h"
#include "core/state.h"
#include "core/window_helpers.h"
#include "dialogs/msgbox.h"
#include "download/download_run.h"
#include "platform/richtext/rtf_writer.h"
#include "platform/winapi/paths.h"
#include "platform/winapi/replace_file.h"
#include "sound/audio_pipe.h"
#include "sound/sound_duration.h"
#include "core/system_stop.h"
#include "system/file_operation.h"
#include "system/files.h"

namespace dz {

namespace {

const QString kTag = QStringLiteral("Lib_DL:LaunchDownload");

// Stream 0 of engine instance 0, shared with the duration check.
constexpr qint16 kStream = 0;
// Tag kinds whose comment can be read: ID3 v1, and v2 or the file's strings.
constexpr qint16 kTagV1 = 0;
constexpr qint16 kTagV2 = 1;
constexpr qint16 kTagInutilisable = 7;
constexpr qint32 kFlagTagInutilisable = 64;

// A base without a slot has no notes folder: a failure, never a note beside
// the program.
QString Note(const BlocNoteEntree& e, const QString& code) {
    const QString chemin = FichierNote(e.NoBase, code);
    if (chemin.isEmpty()) Fail(ErrSubscript, QStringLiteral("Subscript out of range"));
    return chemin;
}

void Ligne(const BlocNoteEntree& e, const QString& texte) {
    TraceLog(e.NoBase, -1, -1, texte);
}

// The note as the rich-text box hands it out for the text, and a line end.
// Whatever the text holds (a tag or a file name may hold "{\rtf1 …}"), it
// stays text: nothing from outside becomes markup of the note.
QByteArray ContenuNote(const QString& texte) {
    return richtext::DocumentRTF(texte) + QByteArrayLiteral("\r\n");
}

// Written aside and renamed over the old note, so the editor of the suite
// never reads half a note and a failed write leaves the old one whole. A
// note made read-only is refused as an open for writing would refuse it (a
// rename would not fail). A missing folder is not made: the notes folder
// belongs to the base.
// The notes folder may lie on a share whose server froze: the folder and
// the note are looked at and written on a worker while the loop turns.
// False, without a word, when the program's stop cut the wait: the run
// records its cut and the former note, if any, is whole.
bool EcrireNote(const QString& Chemin, const QByteArray& Contenu) {
    constexpr int kSansDossier = -1;
    constexpr int kRefusee = -2;
    const qint16 numero = CheckFreeFile(kTag, true);
    PrendreNumeroFichier(numero);
    struct Rendre {
        qint16 n;
        ~Rendre() { LibererNumeroFichier(n); }
    } rendre{numero};
    const int err = WhileTheLoopTurns([Chemin, Contenu] {
        const QString reel = platform::MapPath(Chemin);
        const QFileInfo cible(reel);
        if (!QFileInfo(cible.absolutePath()).isDir()) return kSansDossier;
        if (cible.exists() && (cible.isDir() || !(cible.permissions() & QFileDevice::WriteOwner))) return kRefusee;
        return platform::ReplaceFileContents(reel, Contenu);
    });
    if (err == ECANCELED && ArretSystemeRecu.load()) return false;
    if (err == kSansDossier) Fail(ErrPathNotFound, QStringLiteral("Path not found: ") + Chemin);
    if (err == kRefusee) Fail(ErrPathAccess, QStringLiteral("Path/File access error: ") + Chemin);
    if (err)
        Fail(ErrPathAccess, QStringLiteral("Path/File access error: ") + Chemin + QStringLiteral(": ") +
                                platform::WriteErrorText(err) + QStringLiteral("; the former note is kept"));
    return true;
}

// The model's note, or the comment of the file's name.
bool NoteModeleOuCommentaire(const BlocNoteEntree& e) {
    bool ecrite = false;
    if (e.BlocNoteModele) {
        QString source;
        Guarded(kTag, 80, [&] {
            source = Note(e, e.MorceauADupliquer);
            Ligne(e, QStringLiteral("BN: SongId: ") + e.SongId + QStringLiteral(" |MorceauADupliquerId: ") +
                         e.MorceauADupliquer + QStringLiteral(" |FichierNoteSource: ") + source);
        });
        // Without a code the copy would be a note of no title.
        if (e.MorceauADupliquer.trimmed().isEmpty() || e.SongId.trimmed().isEmpty()) return false;
        Guarded(kTag, 81, [&] {
            const QString cible = Note(e, e.SongId);
            // A model without a note is no fault: the tag may give one.
            // The notes folder may lie on a share whose server froze: looked
            // at and copied on workers while the loop turns; a stop heard
            // meanwhile ends the step without a word.
            if (!FichierPresentWhileTheLoopTurns(source, false)) return;
            if (ArretSystemeRecu.load()) return;
            if (File_CopyWhileTheLoopTurns(source, cible, 1024)) {
                Ligne(e, QStringLiteral("BN: SongId: Copy : ") + source + QStringLiteral(" to ") + cible);
                ecrite = true;
            } else if (!ArretSystemeRecu.load()) {
                Ligne(e, QStringLiteral("BN: SongId: Enable to copy : ") + source + QStringLiteral(" to ") + cible);
            }
        });
    } else if (e.BlocNote && e.PvIDLRegle == 1) {
        Guarded(kTag, 82, [&] {
            Ligne(e, QStringLiteral("BN: Commentaire: ") + e.Commentaire + QStringLiteral(" |MorceauId: ") + e.SongId);
        });
        if (e.Commentaire.trimmed().isEmpty() || e.SongId.trimmed().isEmpty()) return false;
        Guarded(kTag, 83, [&] {
            const QString chemin = Note(e, e.SongId);
            Ligne(e, QStringLiteral("BN: FichierNote: ") + chemin);
            ecrite = EcrireNote(chemin, ContenuNote(e.Commentaire));
        });
    }
    return ecrite;
}

// The comment tag of the sound the file came from, for a title that got no
// note otherwise.
bool NoteDuTag(const BlocNoteEntree& e) {
    QString source;
    if (e.Nature == 1)
        source = e.FichierTelecharge;
    else if (e.Nature == 2)
        source = e.FichierLocal;
    if (source.trimmed().isEmpty()) return false;
    // The sound may lie on a share that hangs: it is looked at and read on
    // workers, and a stop heard meanwhile ends the step without a line.
    bool present = false;
    Guarded(kTag, 84, [&] { present = FichierPresentWhileTheLoopTurns(source, false); });
    if (!present || ArretSystemeRecu.load()) return false;
    const std::optional<audio::SonLu> lu = LireSonWhileTheLoopTurns(source, true);
    if (!lu || ArretSystemeRecu.load()) return false;

    audio::AudioEngine& moteur = Amp3dj1(0);
    qint32 charge = 0;
    if (!Guarded(kTag, 85, [&] { charge = moteur.LoadSoundFast(kStream, *lu); })) return false;
    const QString sub = QStringLiteral(" |LoadSoundFast |Sub: ") + kTag;
    if (charge != 0) {
        // Both lines go to the engine's columns, as the duration check writes
        // its own.
        Guarded(kTag, 86, [&] {
            if (charge == audio::kErrJoueurInvalide) {
                TraceLog(-1, 0, 0,
                         QStringLiteral("Err: The call was made to an invalid player (probably the InitSoundSystem "
                                        "method was not called) File: ") +
                             e.FichierTelecharge + sub);
                return;
            }
            if (!e.bAuto)
                MsgBox(QStringLiteral("Vous devez paramétrer une carte son dans les options."), vbOKOnly + vbExclamation,
                       CaptionPrincipale);
            else
                AfficherErreurDJStudio(charge, 0, 0, QStringLiteral("LoadSoundFast: ") + source, kTag, true);
            TraceLog(-1, 0, 0, QStringLiteral("Err: File: ") + e.FichierTelecharge + sub);
        });
        return false;
    }

    bool ecrite = false;
    qint32 sauter = 0;
    Guarded(kTag, 87, [&] { sauter = moteur.TagSkipQuery(kStream); });
    if (sauter != 1) {
        qint16 genre = 0;
        qint32 dispo = 0;
        Guarded(kTag, 88, [&] { dispo = moteur.IsTagAvailable(kStream, genre); });
        if (dispo < 0) {
            AfficherErreurDJStudio(dispo, 0, 0, QStringLiteral("IsTagAvailable: ") + source, kTag, true);
        } else {
            Guarded(kTag, 89, [&] {
                const qint32 flags = moteur.TagFlags(kStream);
                if (flags != 0 && (flags & kFlagTagInutilisable) != 0) genre = kTagInutilisable;
            });
            // Without a code the note would belong to no title.
            if ((genre == kTagV1 || genre == kTagV2) && !e.SongId.trimmed().isEmpty())
                Guarded(kTag, 90, [&] {
                    const QString texte = moteur.TagTextField(kStream, 4);
                    const QString chemin = Note(e, e.SongId);
                    Ligne(e, QStringLiteral("BN: FichierNote: ") + chemin);
                    ecrite = EcrireNote(chemin, ContenuNote(texte));
                });
        }
    }
    // The stream is left closed for the duration check and the output.
    Guarded(kTag, 91, [&] { moteur.StopSound(kStream); });
    qint32 ferme = 0;
    Guarded(kTag, 92, [&] { ferme = moteur.CloseSound(kStream); });
    if (ferme != 0) AfficherErreurDJStudio(ferme, 0, 0, QStringLiteral("CloseSound"), kTag, true);
    return ecrite;
}

}  // namespace

BlocNoteEntree BlocNoteDuRun(const DownloadRun& Run, const FichierDL& Fichier, const QString& SongId,
                             const QString& FichierTelecharge) {
    const DownloadRunSettings& s = Run.Settings;
    BlocNoteEntree e;
    e.NoBase = Run.NoBase;
    e.NoDL = Run.NoDL;
    e.bAuto = Run.bAuto;
    e.SongId = SongId;
    e.BlocNoteModele = s.BlocNoteModele;
    e.BlocNote = s.BlocNote;
    e.MorceauADupliquer = s.MorceauADupliquer;
    e.PvIDLRegle = s.PvIDLRegle[0];
    // The comments exist only under the dated norm.
    e.Commentaire = s.PvIDLRegle[0] == 1 ? Fichier.Commentaires : QString();
    e.Nature = s.Nature;
    e.FichierTelecharge = FichierTelecharge;
    e.FichierLocal = s.DossierDownload;
    return e;
}

QString FichierNote(qint16 NoBase, const QString& Code) {
    if (NoBase < 0 || NoBase >= kNbSlotsBase) return QString();
    return DossierNotes[size_t(NoBase)] + QStringLiteral("Disque\\") + Code.trimmed() + QStringLiteral(".Rtf");
}

bool LaunchDownloadBlocNote(const BlocNoteEntree& e) {
    bool ecrite = NoteModeleOuCommentaire(e);
    if (ArretSystemeRecu.load()) return ecrite;
    if ((e.BlocNoteModele || e.BlocNote) && !ecrite) ecrite = NoteDuTag(e);
    return ecrite;
}

}  // namespace dz
