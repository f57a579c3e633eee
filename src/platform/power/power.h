// Everything by which the program acts on the computer or on its own life:
// the reboot, starting the program's own executables, ending its own process,
// the autostart entry and handing a document to the desktop. One object holds
// them, so that tests replace it by a recorder and can never reboot the
// machine, restart the program or open a browser.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace dz::power {

class Fence {
  public:
    virtual ~Fence() = default;
    // Runs the reboot command, already split into program and arguments.
    virtual void Reboot(const QStringList& command) = 0;
    // Starts a program detached; true when it started.
    virtual bool StartDetached(const QString& program, const QStringList& arguments,
                               const QString& workingFolder) = 0;
    // Ends this process at once with the code.
    virtual void EndOwnProcess(int exitCode) = 0;
    // Writes (replacing) or removes one file of the autostart folder; 0 or an errno.
    virtual int WriteAutostartEntry(const QString& fileName, const QByteArray& content) = 0;
    virtual int RemoveAutostartEntry(const QString& fileName) = 0;
    // Hands a Linux path or an address to the desktop; a shell-like result
    // (above 32 done, 2 file not found, 31 nothing to open it with).
    virtual qint32 OpenDocument(const QString& target) = 0;
};

// The installation's reboot command as a program and its arguments. Quotes
// group words; nothing else is interpreted: no shell ever sees it.
QStringList RebootCommand();

void Reboot();
// Starts one of the program's own executables from the real executable folder.
bool StartOwnExecutable(const QString& name, const QStringList& arguments);
void EndOwnProcess(int exitCode);
// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart.
QString AutostartFolder();
int WriteAutostartEntry(const QString& fileName, const QByteArray& content);
int RemoveAutostartEntry(const QString& fileName);
qint32 OpenDocument(const QString& target);

// The fence that acts for real; installed until something else is.
std::unique_ptr<Fence> MakeRealFence();
void InstallRealFence();

struct Call {
    QString action;  // "Reboot", "StartDetached", "EndOwnProcess", "WriteAutostartEntry",
                     // "RemoveAutostartEntry", "OpenDocument"
    QStringList arguments;
    QByteArray content;
};

// Records every call and does nothing else; its answers can be set.
class RecordingFence : public Fence {
  public:
    void Reboot(const QStringList& command) override;
    bool StartDetached(const QString& program, const QStringList& arguments,
                       const QString& workingFolder) override;
    void EndOwnProcess(int exitCode) override;
    int WriteAutostartEntry(const QString& fileName, const QByteArray& content) override;
    int RemoveAutostartEntry(const QString& fileName) override;
    qint32 OpenDocument(const QString& target) override;

    QList<Call> calls;
    bool startResult = true;
    int autostartResult = 0;
    qint32 openResult = 42;
};

// Installs a fresh recorder and returns it (owned by the fence slot).
RecordingFence& InstallRecordingFenceForTests();
// The installed recorder, or nullptr when the real fence is in place.
RecordingFence* RecordingFenceForTests();
// The calls recorded so far (empty with the real fence).
QList<Call> RecordedCalls();

}  // namespace dz::power
