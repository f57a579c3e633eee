// The program's starter: a small process of its own (SX3_Dozeror_Starter,
// an executable beside the program's, its code in starter.cpp), started
// before the program opens any file, that starts every program the station
// runs and tells their ends. A child forked by the program itself would inherit every
// descriptor the program holds, and closing them at its exec flushes each
// file (FUSE, NFS and SMB do so on close): one held on a share that stopped
// answering would hold the child before its exec, and the start with it.
// The starter holds no such file, so a start never touches one.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace dz::platform {

// Starts the starter now, at once: for main(), before any file is opened and
// before the event loop exists. False (and why) when it could not; the first
// start of a program tries again.
bool StartStarter(QString* why = nullptr);

struct StartOrder {
    QString program;  // a Linux path, or a name looked up in $PATH
    QStringList arguments;
    QString folder;  // the working folder; empty: the starter's
    // Stopped (SIGTERM) when the program ends, however it ends.
    bool dieWithProgram = false;
    // Standard input, output and error the program's own, not /dev/null
    // (a program that starts the next copy of this one).
    bool keepStandardStreams = false;
};

struct StartResult {
    pid_t pid = 0;   // 0: not started
    QString reason;  // why not, in English: "No such file or directory", ...
};

// Asks the starter to start a program and waits for its answer at most
// limitMs from now; on the event loop's thread the loop turns meanwhile. An
// answer that comes after the bound, even while something that ran in the
// loop held the wait, fails the start ("not started within 10 s"), and the
// program it names is killed. A starter that let a start reach its bound is
// killed and said lost: the next start makes a new one.
StartResult StartProgram(const StartOrder& order, int limitMs);

// A child's end as the starter told it: its wait status (as waitpid's); none
// while it runs, or for a process the starter never started.
std::optional<int> ChildEnd(pid_t pid);
// Whether the starter started this process and its end is not yet known.
bool ChildRunning(pid_t pid);
// Sends a signal to a child still running (the starter checks that it is
// one of its own, never a number that since named another process).
void SignalChild(pid_t pid, int signal);
// Forgets a child: its end, when told, is dropped.
void ForgetChild(pid_t pid);
// Whether a child's end is only that its starter was lost: the children
// that die with the program died with it, the others are no longer told.
bool ChildLostWithStarter(pid_t pid);

// Turns the event loop (on its thread; a plain wait elsewhere) until a child's
// end or a starter's answer comes, or ms pass: for waits on children.
void WaitForStarterNews(int ms);

// Raised on the loop's thread at each child's end and each answer.
class StarterNewsSource : public QObject {
    Q_OBJECT
  signals:
    void News();
};
StarterNewsSource* StarterNews();

// Told once each time the starter or its reserve is lost (it died, or was
// killed): what to log; what was lost before a hook was set is told to the
// first one set. The next start starts a new one.
void OnStarterLost(std::function<void(const QString&)> hook);

// The starter's process identifier; 0 when there is none.
pid_t StarterPid();
// The reserve's, once known; 0 when there is none.
pid_t ReservePid();

}  // namespace dz::platform
