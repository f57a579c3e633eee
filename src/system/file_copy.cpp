// Copy, delete and rename: one request to the file operation each, its
// outcome told to the caller as a Boolean and to the operator as a log line.
#include <QString>
#include <cerrno>
#include <memory>

#include "core/errors.h"
#include "core/log.h"
#include "core/system_stop.h"
#include "system/file_operation.h"
#include "system/files.h"

namespace dz {

namespace {
// The hook lives inside the function, so it is built at the first call and exists whichever caller
// comes first. The setter and DemanderRelance share it through the reference.
std::function<void(bool, const QString&)>& HookRelance() {
    static std::function<void(bool, const QString&)> hook;
    return hook;
}
}  // namespace

// An empty function takes the hook away; requests are then only logged.
void SetRelanceHook(std::function<void(bool, const QString&)> hook) {
    HookRelance() = std::move(hook);
}

void DemanderRelance(bool ModeTest, const QString& SubAppelant) {
    if (HookRelance()) {
        HookRelance()(ModeTest, SubAppelant);
        return;
    }
    TraceLog(QStringLiteral("Err: Restart asked by ") + SubAppelant +
             QStringLiteral(" but nothing can restart the program here"));
}

namespace {

void Line(const QString& text, bool incident) {
    TraceLog(-1, -1, -1, text, incident);
}

// The flags plus the no-confirmation flag, which must still fit in 16 bits.
quint16 WithNoConfirmation(qint32 flags) {
    // Added in 64 bits, so that a large qint32 cannot overflow before the check below. It is a sum
    // and not an OR: callers pass their flags without the no-confirmation one.
    const qint64 sum = qint64(flags) + FOF_NOCONFIRMATION;
    if (sum < 0 || sum > 0xFFFF) Fail(ErrOverflow, QStringLiteral("Overflow"));
    return quint16(sum);
}

}  // namespace

namespace {

// How long a failed copy waits to say the room left on its target's disk.
constexpr int kDelaiEspaceLibreMs = 1000;

// The common body of both copies. BoucleTourne chooses between working on the caller's thread and
// working while the event loop turns. Code is written only once the operation has been tried: a
// blank source, or a missing one found by the first look, leaves it untouched, so the caller gives
// it a starting value.
bool Copier(const QString& Source, const QString& Cible, qint32 Flags, QWidget* Proprietaire, bool BoucleTourne,
            qint32* Code = nullptr) {
    const QString tag = QStringLiteral("Lib_Systeme:File_Copy");
    if (Source.trimmed().isEmpty()) {
        TraceLog(QStringLiteral("Warning: File_Copy: File name null"));
        return false;
    }
    // While the loop turns, the source is looked at on the copy's own
    // thread: a share that hangs holds that thread only.
    if (!BoucleTourne && !File_Exist(Source, tag, true)) {
        // A missing source is not logged when its path contains ".gpx", in either case; the caller
        // still gets false. The same rule holds for the rename below.
        if (!Source.contains(QStringLiteral(".gpx"), Qt::CaseInsensitive))
            TraceLog(QStringLiteral("Warning: File_Copy: File not found: ") + Source);
        return false;
    }

    ShellFileRequest request;
    request.owner = Proprietaire;
    request.function = FO_COPY;
    request.from = Source;
    request.to = Cible;
    Guarded(tag, 3, [&] { request.flags = WithNoConfirmation(Flags); });
    // Starts as a failure: if the guarded call below is interrupted by an error, no result is
    // assigned and the copy must not pass for done.
    qint32 code = SHELL_IO_ERROR;
    Guarded(tag, 3, [&] {
        // The look at the source captures the path by value, since it runs on another thread than
        // this one.
        code = BoucleTourne ? ShellFileOperationWhileTheLoopTurns(request, [Source] { return FichierPresent(Source, true); })
                            : ShellFileOperation(request);
    });
    // Given before the outcome is sorted, so the caller receives the code of a success, a missing
    // source or a stop as well.
    if (Code) *Code = code;
    if (code == SHELL_OK) return true;
    // The answer of the look made during the operation; it gets the same log line as the look made
    // beforehand in the other form.
    if (code == kSourceAbsente) {
        if (!Source.contains(QStringLiteral(".gpx"), Qt::CaseInsensitive))
            TraceLog(QStringLiteral("Warning: File_Copy: File not found: ") + Source);
        return false;
    }
    // Cut by the program's end: the caller records that, in its own words.
    if (code == SHELL_CANCELLED && ArretSystemeRecu.load()) return false;

    Guarded(tag, 5, [&] {
        QString text;
        // Most named failures count as incidents; the cases below that clear the flag are logged
        // as plain lines. It changes only the log, not the result: every code that reaches this
        // point returns false.
        bool incident = true;
        switch (code) {
            case 53:
                text = QStringLiteral(" |Folder not found. Source: ");
                break;
            case 32:
                text = QStringLiteral(" |File in use. Source: ");
                break;
            case 1026:
                text = QStringLiteral(" |Source file missing. Source: ");
                break;
            case 1223:
                text = QStringLiteral(" |Cancelled. Source: ");
                break;
            case 14:
                text = QStringLiteral(" |Out of memory. Source: ");
                break;
            // The figure this text announces comes in a separate line, written at the end of the
            // function.
            case 112:
                text = QStringLiteral(" |Disk full: free space on the target's disk. Source: ");
                break;
            case 68:
                text = QStringLiteral(" |Too many names. Source: ");
                incident = false;
                break;
            case 113:
                text = QStringLiteral(" |Fichiers source et cible identiques. Source: ");
                incident = false;
                break;
            case kSourceChangee:
                text = QStringLiteral(" |Source changed while it was copied: no copy made. Source: ");
                incident = false;
                break;
            case kSourceEffacee:
                text = QStringLiteral(" |Source deleted while it was copied: no copy made. Source: ");
                incident = false;
                break;
            // A code without a text of its own is logged by its number and is no incident here,
            // whereas the delete and the rename treat an unknown code as one.
            default:
                text = QStringLiteral(" |Source: ");
                incident = false;
                break;
        }
        Line(QStringLiteral("File_Copy: Err: ") + QString::number(code) + text + Source +
                 QStringLiteral("  Target: ") + Cible,
             incident);
    });
    // Nothing about the target's disk to say.
    if (code == kSourceChangee || code == kSourceEffacee) return false;
    // Asked after the failure has been logged, so the log shows the reason before the request. It
    // has its own guard: an error in the hook does not prevent the free-space line.
    if (code == SHELL_OUT_OF_MEMORY)
        Guarded(tag, 6, [&] { DemanderRelance(false, QStringLiteral("Lib_Systeme:File_Copy")); });
    Guarded(tag, 7, [&] {
        // A target named by a network path, with two leading backslashes, gets no free-space line.
        // The return leaves the guarded block only.
        if (Cible.startsWith(QStringLiteral("\\\\"))) return;
        // The target's own folder: the disk that refused the copy.
        const qsizetype barre = Cible.lastIndexOf(QLatin1Char('\\'));
        // For "D:\Sons\a.wav" the last backslash is at 7, so the first 8 characters, "D:\Sons\",
        // are kept with their final backslash. A target without a folder part falls back to its
        // first three characters.
        const QString dossier = barre > 0 ? Cible.left(barre + 1) : Cible.left(3);
        // The target's disk may be a share whose server froze: it is looked
        // at on a worker, for a moment only.
        auto libre = std::make_shared<double>(0.0);
        // The worker shares ownership of the result: if it answers after the wait was given up, it
        // still writes to memory that exists, though this function has returned.
        const int r = OnAWorkerAtMost(
            [dossier, libre] {
                *libre = EspaceLibreDisque(dossier);
                return 0;
            },
            kDelaiEspaceLibreMs, BoucleTourne);
        // The figure is read only when the worker finished in time (r is 0); otherwise it could
        // still be writing it.
        TraceLog(QStringLiteral("Free space for ") + dossier + QStringLiteral(": ") +
                 (r == 0 ? LibSize(*libre)
                         : QStringLiteral("unknown (its disk did not answer within %1 ms)").arg(kDelaiEspaceLibreMs)));
    });
    return false;
}

}  // namespace

// Works on the caller's thread and returns when the copy has ended; the missing source is found
// before the operation starts.
bool File_Copy(const QString& Source, const QString& Cible, qint32 Flags, QWidget* Proprietaire) {
    return Copier(Source, Cible, Flags, Proprietaire, false);
}

// No owner window is passed in this form. Code lets the caller tell a stop, which is not logged
// here, from a copy that failed.
bool File_CopyWhileTheLoopTurns(const QString& Source, const QString& Cible, qint32 Flags, qint32* Code) {
    return Copier(Source, Cible, Flags, nullptr, true, Code);
}

namespace {

// The request on the caller's thread, or on a worker while the loop turns;
// given up on a stop, it was cut.
qint32 Operer(const ShellFileRequest& request, bool BoucleTourne) {
    if (!BoucleTourne) return ShellFileOperation(request);
    // The worker gets its own copy of the request, so it does not depend on the caller's
    // variables.
    const int r = WhileTheLoopTurns([request] { return int(ShellFileOperation(request)); });
    // A wait given up is turned into the operation's own code for a cancel, so that callers test a
    // single value whichever thread did the work.
    return r == ECANCELED ? SHELL_CANCELLED : r;
}

// The common body of both deletes. Unlike the copy and the rename it does not look for the file
// first: a missing one is learnt from the operation's code. A delete cut by the program's end is
// logged too, where the other two leave that to their caller.
bool Supprimer(const QString& Chemin, const QString& Appelant, qint32 Flags, QWidget* Proprietaire,
               bool BoucleTourne) {
    const QString chain = Appelant + QStringLiteral(">Lib_Systeme:File_Delete");
    const QString sub = QStringLiteral(" |Sub: ") + chain;
    if (Chemin.trimmed().isEmpty()) {
        TraceLog(QStringLiteral("Warning: File_Delete: File name null") + sub);
        return false;
    }

    ShellFileRequest request;
    request.owner = Proprietaire;
    request.function = FO_DELETE;
    request.from = Chemin;
    Guarded(chain, 2, [&] {
        // The range is checked first because the request holds 16 bits: 65535 passes, 65536 and
        // negative values fail.
        if (Flags < 0 || Flags > 0xFFFF) Fail(ErrOverflow, QStringLiteral("Overflow"));
        // Zero stands for the usual choice: no question, files only, no error window. Other flags
        // are used exactly as given, and the no-confirmation flag is not added to them as it is
        // for a copy or a rename.
        request.flags =
            quint16(Flags == 0 ? FOF_NOCONFIRMATION | FOF_FILESONLY | FOF_NOERRORUI : Flags);
    });
    // As for the copy, an error inside the guard leaves a failure code and not a success.
    qint32 code = SHELL_IO_ERROR;
    Guarded(chain, 2, [&] { code = Operer(request, BoucleTourne); });
    if (code == SHELL_OK) return true;

    Guarded(chain, 4, [&] {
        // Two separate marks: the prefix says Warning or Err in the text, and incident is passed
        // on to the log. A file not found, in use or cancelled stays a warning.
        QString prefix = QStringLiteral("File_Delete: Warning: ");
        QString text;
        bool incident = false;
        switch (code) {
            case 2:
                text = QStringLiteral(" |File not found: ");
                break;
            case 32:
                text = QStringLiteral(" |File in use: ");
                break;
            // The one case worded as an error without being an incident.
            case 1026:
                prefix = QStringLiteral("File_Delete: Err: ");
                text = QStringLiteral(" |Source file missing: ");
                break;
            case 1223:
                text = QStringLiteral(" |Cancelled: File: ");
                break;
            case 14:
                prefix = QStringLiteral("File_Delete: Err: ");
                text = QStringLiteral(" |Out of memory. File: ");
                incident = true;
                break;
            // A code not listed is taken as serious: worded as an error and marked as an incident,
            // with only its number to identify it.
            default:
                prefix = QStringLiteral("File_Delete: Err: ");
                text = QStringLiteral(" |");
                incident = true;
                break;
        }
        Line(prefix + QString::number(code) + text + Chemin + sub, incident);
    });
    // Comes after the log line, as in the copy, so the reason is on record before a restart is
    // asked for.
    if (code == SHELL_OUT_OF_MEMORY)
        Guarded(chain, 4,
                [&] { DemanderRelance(false, QStringLiteral("Lib_Systeme:File_Delete")); });
    return false;
}

}  // namespace

bool File_Delete(const QString& Chemin, const QString& Appelant, qint32 Flags, QWidget* Proprietaire) {
    return Supprimer(Chemin, Appelant, Flags, Proprietaire, false);
}

bool File_DeleteWhileTheLoopTurns(const QString& Chemin, const QString& Appelant, qint32 Flags) {
    return Supprimer(Chemin, Appelant, Flags, nullptr, true);
}

namespace {

// The common body of both renames. Source is looked for before the request is made, and CheckSize
// is handed on to that look. There is no restart request or free-space line here: a failure is
// logged and returns false.
bool Renommer(const QString& Source, const QString& Cible, qint32 Flags, QWidget* Proprietaire,
              const QString& Appelant, bool CheckSize, bool BoucleTourne) {
    const QString chain = Appelant + QStringLiteral(">Lib_Systeme:File_Rename");
    const QString sub = QStringLiteral(" |Sub: ") + Appelant;
    // Written before any check, so that a rename refused for a blank or missing source also leaves
    // both names in the log.
    TraceLog(QStringLiteral("File_Rename: Source: ") + Source + QStringLiteral(" |Target: ") +
             Cible + sub);
    if (Source.trimmed().isEmpty()) {
        TraceLog(QStringLiteral("Warning: File_Rename: File name null") + sub);
        return false;
    }
    // Both forms answer the same question; with the loop turning the look can also be given up on
    // a stop, and its "absent" then proves nothing, hence the test that follows.
    const bool present = BoucleTourne ? FichierPresentWhileTheLoopTurns(Source, CheckSize)
                                      : File_Exist(Source, QStringLiteral("Lib_Systeme:File_Rename"), CheckSize);
    if (!present) {
        // A look given up on a stop found nothing missing.
        if (BoucleTourne && ArretSystemeRecu.load()) return false;
        if (!Source.contains(QStringLiteral(".gpx"), Qt::CaseInsensitive))
            TraceLog(QStringLiteral("Warning: File_Rename: File not found: ") + Source + sub);
        return false;
    }

    ShellFileRequest request;
    request.owner = Proprietaire;
    request.function = FO_RENAME;
    request.from = Source;
    request.to = Cible;
    // Guarded with the caller's chain, so an overflow of the flags is reported under the name of
    // whoever asked for the rename.
    Guarded(chain, 4, [&] { request.flags = WithNoConfirmation(Flags); });
    qint32 code = SHELL_IO_ERROR;
    Guarded(chain, 4, [&] { code = Operer(request, BoucleTourne); });
    if (code == SHELL_OK) return true;
    // Cut by the program's end: the caller records the run.
    if (BoucleTourne && code == SHELL_CANCELLED && ArretSystemeRecu.load()) return false;

    Guarded(chain, 6, [&] {
        QString text;
        // A target that already exists, a file in use and an unlisted code are incidents; a
        // missing source or a cancel is only logged.
        bool incident = true;
        switch (code) {
            case 183:
                text = QStringLiteral(" |Target file already exists: Source: ");
                break;
            case 32:
                text = QStringLiteral(" |File in use: Source: ");
                break;
            case 1026:
                text = QStringLiteral(" |Source file missing: ");
                incident = false;
                break;
            case 1223:
                text = QStringLiteral(" |Cancelled: Source: ");
                incident = false;
                break;
            default:
                text = QStringLiteral(" |Source: ");
                break;
        }
        Line(QStringLiteral("File_Rename: Err: ") + QString::number(code) + text + Source +
                 QStringLiteral(" |Target: ") + Cible + sub,
             incident);
    });
    return false;
}

}  // namespace

bool File_Rename(const QString& Source, const QString& Cible, qint32 Flags, QWidget* Proprietaire,
                 const QString& Appelant, bool CheckSize) {
    return Renommer(Source, Cible, Flags, Proprietaire, Appelant, CheckSize, false);
}

// For callers on the loop's thread: the look at the source and the rename both leave that thread,
// and a stop makes it return false without a failure line.
bool File_RenameWhileTheLoopTurns(const QString& Source, const QString& Cible, qint32 Flags, const QString& Appelant,
                                  bool CheckSize) {
    return Renommer(Source, Cible, Flags, nullptr, Appelant, CheckSize, true);
}

}  // namespace dz
