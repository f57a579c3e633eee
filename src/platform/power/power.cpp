#include "platform/power/power.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <cerrno>

#include "platform/posix/spawner.h"
#include "platform/winapi/app_folder.h"
#include "platform/winapi/installation.h"
#include "platform/winapi/replace_file.h"

namespace dz::power {

namespace {

// How long a start may take: the starter answers at once, unless the system
// itself is held.
constexpr int kStartLimitMs = 10000;

// A program that goes on alone, started by the program's starter: a fork of
// the program itself would inherit, and close at its exec, files a run holds
// on a share that may have frozen.
bool StartAlone(const QString& program, const QStringList& arguments, const QString& workingFolder,
                bool keepStandardStreams) {
    platform::StartOrder order;
    order.program = program;
    order.arguments = arguments;
    order.folder = workingFolder;
    order.keepStandardStreams = keepStandardStreams;
    const platform::StartResult r = platform::StartProgram(order, kStartLimitMs);
    // Nobody waits for its end.
    if (r.pid != 0) platform::ForgetChild(r.pid);
    return r.pid != 0;
}

class RealFence : public Fence {
  public:
    void Reboot(const QStringList& command) override {
        if (command.isEmpty()) return;
        StartAlone(command.first(), command.mid(1), QString(), true);
    }

    bool StartDetached(const QString& program, const QStringList& arguments,
                       const QString& workingFolder) override {
        return StartAlone(program, arguments, workingFolder, true);
    }

    void EndOwnProcess(int exitCode) override {
        // A forced end, like the kill the program used to run on itself:
        // nothing of the program runs after it.
        ::_exit(exitCode);
    }

    int WriteAutostartEntry(const QString& fileName, const QByteArray& content) override {
        const QString folder = AutostartFolder();
        const QFileInfo fi(folder);
        if (fi.exists() && !fi.isDir()) return ENOTDIR;
        if (!fi.exists() && !QDir().mkpath(folder)) return EACCES;
        // A session manager may read the entry at any moment: never a half one.
        return platform::ReplaceFileContents(folder + QLatin1Char('/') + fileName, content);
    }

    int RemoveAutostartEntry(const QString& fileName) override {
        const QString path = AutostartFolder() + QLatin1Char('/') + fileName;
        if (!QFileInfo::exists(path)) return 0;
        return QFile::remove(path) ? 0 : EACCES;
    }

    qint32 OpenDocument(const QString& target) override {
        const bool address = target.contains(QStringLiteral("://")) ||
                             target.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive);
        QUrl url;
        if (address) {
            url = QUrl(target);
        } else {
            const QFileInfo fi(target);
            if (!fi.exists()) return fi.dir().exists() ? 2 : 3;
            url = QUrl::fromLocalFile(fi.absoluteFilePath());
        }
        // The desktop's own opener, as the desktop services would start it.
        return StartAlone(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)}, QString(), false) ? 42 : 31;
    }
};

std::unique_ptr<Fence>& Slot() {
    static std::unique_ptr<Fence> fence = MakeRealFence();
    return fence;
}

}  // namespace

QStringList RebootCommand() {
    return QProcess::splitCommand(platform::Installation().rebootCommand);
}

void Reboot() {
    Slot()->Reboot(RebootCommand());
}

bool StartOwnExecutable(const QString& name, const QStringList& arguments) {
    const QString folder = platform::ExecutableFolder();
    return Slot()->StartDetached(folder + QLatin1Char('/') + name, arguments, folder);
}

void EndOwnProcess(int exitCode) {
    Slot()->EndOwnProcess(exitCode);
}

QString AutostartFolder() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The basedir rules ignore a relative value.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(config + QStringLiteral("/autostart"));
}

int WriteAutostartEntry(const QString& fileName, const QByteArray& content) {
    return Slot()->WriteAutostartEntry(fileName, content);
}

int RemoveAutostartEntry(const QString& fileName) {
    return Slot()->RemoveAutostartEntry(fileName);
}

qint32 OpenDocument(const QString& target) {
    return Slot()->OpenDocument(target);
}

std::unique_ptr<Fence> MakeRealFence() {
    return std::make_unique<RealFence>();
}

void InstallRealFence() {
    Slot() = MakeRealFence();
}

void RecordingFence::Reboot(const QStringList& command) {
    calls.append({QStringLiteral("Reboot"), command, {}});
}

bool RecordingFence::StartDetached(const QString& program, const QStringList& arguments,
                                   const QString& workingFolder) {
    calls.append(
        {QStringLiteral("StartDetached"), QStringList{program, workingFolder} + arguments, {}});
    return startResult;
}

void RecordingFence::EndOwnProcess(int exitCode) {
    calls.append({QStringLiteral("EndOwnProcess"), {QString::number(exitCode)}, {}});
}

int RecordingFence::WriteAutostartEntry(const QString& fileName, const QByteArray& content) {
    calls.append({QStringLiteral("WriteAutostartEntry"), {fileName}, content});
    return autostartResult;
}

int RecordingFence::RemoveAutostartEntry(const QString& fileName) {
    calls.append({QStringLiteral("RemoveAutostartEntry"), {fileName}, {}});
    return autostartResult;
}

qint32 RecordingFence::OpenDocument(const QString& target) {
    calls.append({QStringLiteral("OpenDocument"), {target}, {}});
    return openResult;
}

RecordingFence& InstallRecordingFenceForTests() {
    auto fence = std::make_unique<RecordingFence>();
    RecordingFence& ref = *fence;
    Slot() = std::move(fence);
    return ref;
}

RecordingFence* RecordingFenceForTests() {
    return dynamic_cast<RecordingFence*>(Slot().get());
}

QList<Call> RecordedCalls() {
    if (RecordingFence* r = RecordingFenceForTests()) return r->calls;
    return {};
}

}  // namespace dz::power
