// The Linux stand-in for the shell's file operation: one copy, delete or
// rename request, answered with the shell's result codes.
#pragma once

#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "platform/posix/held_call.h"

class QWidget;

namespace dz {

constexpr qint32 FO_COPY = 2;
constexpr qint32 FO_DELETE = 3;
constexpr qint32 FO_RENAME = 4;

// Result codes the callers name.
enum ShellResult : qint32 {
    SHELL_OK = 0,
    SHELL_FILE_NOT_FOUND = 2,
    SHELL_PATH_NOT_FOUND = 3,
    SHELL_ACCESS_DENIED = 5,
    SHELL_OUT_OF_MEMORY = 14,
    SHELL_NOT_SAME_DEVICE = 17,
    SHELL_FILE_IN_USE = 32,
    SHELL_FOLDER_NOT_FOUND = 53,
    SHELL_TOO_MANY_NAMES = 68,
    SHELL_DISK_FULL = 112,
    SHELL_SAME_FILE = 113,
    SHELL_ALREADY_EXISTS = 183,
    SHELL_NAME_TOO_LONG = 206,
    SHELL_INVALID_SOURCE = 1026,
    SHELL_IO_ERROR = 1117,
    SHELL_CANCELLED = 1223,
};

struct ShellFileRequest {
    QWidget* owner = nullptr;
    qint32 function = 0;
    QString from;  // Windows form; wildcards in the last name
    QString to;    // Windows form; a folder or a full name; empty for a delete
    quint16 flags = 0;
};

// Carries the request out and blocks until it is over. No window is ever
// shown and nobody is asked: every question is answered yes, so of the flags
// only FOF_FILESONLY (0x80) changes what is done.
//  Copy: a target that is a folder, ends in "\" or receives a wildcard
//  source takes the files under their own names; missing target folders are
//  made. Each file is written under a temporary name beside the target and
//  renamed over it, so a target is either the old file or the whole new one;
//  its mode and modification time are the source's.
//  Delete: a folder named without wildcard goes with its contents; a path
//  ending in "\" names nothing.
//  Rename: never replaces an existing target (a change of letter case only is
//  allowed); across file systems it copies and then deletes the source.
//  A name that exists as written is taken as written, so a "*" or "?" that
//  came inside a file name from outside never widens the request.
//  A copy stops between two blocks of its bytes once the program is asked
//  to end (SHELL_CANCELLED), its temporary removed, its target left as it was.
qint32 ShellFileOperation(const ShellFileRequest& request);

// The same request; a copy moves on one of the disk's workers
// (platform/posix/disk_workers.h) while the calling thread's event loop turns, so that a long copy, or a source on a share
// whose server froze, holds neither the windows nor the peers nor a stop.
// Everything that looks at the source or the target (the paths' lookup,
// the tests of what exists, the folders made) is done on that worker.
// `avant`, when given, runs there first: false ends the request with
// kSourceAbsente. Only where the loop may turn: inside a run, whose
// transfers turn it too.
inline constexpr qint32 kSourceAbsente = -2;
qint32 ShellFileOperationWhileTheLoopTurns(const ShellFileRequest& request, std::function<bool()> avant = {});

// Runs `work` on one of the disk's workers and gives its result. The calling
// thread first waits a few milliseconds without turning its loop (most looks
// answer well within them); past that its event loop turns until the answer. For whatever may hang on a run's source or
// destination (a share whose server froze): the loop keeps answering peers
// and hears a stop. Once the program is asked to end, the work is given
// kAbandonTravailleurMs to come back, then it is given up (it keeps its
// worker until it returns, if ever) and the result is ECANCELED. What the work reads it owns (capture
// by value); it must not touch the program's state (log, models, windows).
// On any other thread than the loop's, `work` runs right there.
int WhileTheLoopTurns(std::function<int()> work);

// The value `work` gives, computed as WhileTheLoopTurns runs it (a look or a
// read of a run's file); none when it was given up on the program's stop.
template <typename T>
std::optional<T> ValueWhileTheLoopTurns(std::function<T()> work) {
    // Shared with the worker, which may outlive a call given up.
    auto valeur = std::make_shared<std::optional<T>>();
    if (WhileTheLoopTurns([valeur, work = std::move(work)] {
            *valeur = work();
            return 0;
        }) != 0)
        return std::nullopt;
    return std::move(*valeur);
}

// Runs `work` on one of the disk's workers and gives its result, or
// ETIMEDOUT when it has not come back within `limiteMs` (it is then given up), ECANCELED when given up on a stop. For a look that only
// informs (a disk's free room) and must not hold the caller on a share that
// froze. With `loopTurns`, on the loop's thread, the loop turns meanwhile;
// otherwise the caller simply waits. Same rules for `work` as above.
int OnAWorkerAtMost(std::function<int()> work, int limiteMs, bool loopTurns);

// Once the program is asked to end, work on a worker has this long to come
// back before it is given up.
inline constexpr int kAbandonTravailleurMs = 300;

// A run's bound on its requests to the disk (its source, destination, task
// folder or slot): while it lives, on the loop's thread, a request of
// WhileTheLoopTurns, ValueWhileTheLoopTurns or
// ShellFileOperationWhileTheLoopTurns that has given no sign for the bound
// (a look that has not answered, a copy whose bytes stopped) is given up,
// its worker left behind, and every later request of the run fails at once
// (ETIMEDOUT; a copy SHELL_IO_ERROR): the run ends as failed and says
// Retenue(). What runs nested in the run's waits (a timer, a peer's order,
// another run) is not held by it.
class BorneRequetesRun {
  public:
    explicit BorneRequetesRun(qint64 limiteMs = kBorneRequeteRunMs);
    ~BorneRequetesRun();
    BorneRequetesRun(const BorneRequetesRun&) = delete;
    BorneRequetesRun& operator=(const BorneRequetesRun&) = delete;

    static constexpr qint64 kBorneRequeteRunMs = 60000;
    // The task's own time-out, when longer than the bound.
    void Limite(qint64 ms);
    // A Windows folder the run's requests reach: a request held there is
    // named by it.
    void Dossier(const QString& windowsFolder);
    // A Windows file the run's requests reach (a folder download's source):
    // a request held on it is named by it, as a file.
    void Fichier(const QString& windowsFile);
    // A folder the run's requests reach that no drive holds (a program's
    // folder the installation names by its Linux path): a request held there
    // is named by `nom`, its path and the setting that names it.
    void DossierLinux(const QString& linuxFolder, const QString& nom);
    bool Depassee() const { return depassee_; }
    // "The folder C:\Lent\ (/…/Lent, drive C: …) has not answered for 60.0 s
    // (statx on /…/Lent/x.wav)", or "The file C:\Lent\x.wav (…) has not
    // answered …", or "The path /…/x.wav has not answered …" when it lies in
    // none of the run's folders; empty while none was given up.
    const QString& Retenue() const { return retenue_; }

    // For the wait that applies it: the bound now, the depth of waits it
    // was made at, and the request it gave up (its worker's thread, how
    // long it was silent).
    qint64 LimiteMs() const { return limiteMs_; }
    int Profondeur() const { return profondeur_; }
    void Noter(long tid, qint64 muetMs);
    // A request given up elsewhere (a transfer's read of the run's source),
    // by the call that held it.
    void Noter(const platform::HeldCall& appel, qint64 muetMs);
    // A child of the run that read and wrote nothing for muetMs (the
    // converter, held on the run's files), given up as a request is: "The
    // folder … has not answered the converter for 60.0 s (read on …)".
    // `dossier` (Windows form, the child's working folder) is named when
    // what it waits on names no file of the run's folders.
    void NoterEnfant(const QString& qui, const platform::HeldCall& appel, const QString& dossier, qint64 muetMs);
    // A child of the run that even a kill did not end as the program was
    // asked to end (held in the system on the run's folder): the run's
    // clean-up leaves that folder alone, since a removal there would hold
    // the program's end as the child is held.
    void NoterEnfantLaisse() { enfantLaisse_ = true; }
    bool EnfantLaisse() const { return enfantLaisse_; }

  private:
    qint64 limiteMs_;
    int profondeur_;
    bool depassee_ = false;
    bool enfantLaisse_ = false;
    QString retenue_;
    QStringList dossiers_;
    QStringList fichiers_;
    QList<QPair<QString, QString>> dossiersLinux_;
};

// Whether the run whose requests this thread's waits now make has given one
// up: a step that found nothing tells a folder that did not answer from a
// file that is not there.
bool RequetesDuRunAbandonnees();

// The bound of the run whose requests this thread's waits now make; none
// outside a run, or in what runs nested in its waits.
BorneRequetesRun* BorneDesRequetes();

// For the benches only: the looks above made on the calling thread, as a
// yardstick for what the workers cost.
void SetLooksInlineForBench(bool inlineLooks);

// Tests see and answer the requests instead of the file system.
void SetShellFileOperationForTests(std::function<qint32(const ShellFileRequest&)> operation);

// The shell's result for an errno value.
qint32 ShellResultFromErrno(int err);

}  // namespace dz
