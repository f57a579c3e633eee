/*
 * Puts an ext4 image over a folder through a loop device and blocks or releases writes to it by
 * running the system's mkfs.ext4, mount, fsfreeze and umount. The constructor does the whole setup
 * and stops at the first step that fails, its reason kept in why_. freeze() and thaw() act only on
 * a mount that passed a trial freeze, and frozen_ follows what the tool reported. ThreadRetenu
 * stands apart: it reads /proc to tell whether a thread is blocked.
 */
#include "support/frozen_disk.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>

namespace dz::test {

namespace {

// A tool of the system, its failure in its own words.
bool Run(const QString& program, const QStringList& arguments, QString* why) {
    // Merged channels let readAll() below give the tool's error output as well.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForStarted(10000)) {
        if (why) *why = program + QStringLiteral(": ") + p.errorString();
        return false;
    }
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (why)
            *why = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                   QString::fromLocal8Bit(p.readAll()).trimmed();
        return false;
    }
    return true;
}

}  // namespace

// cleanPath drops a final "/", so "/tmp/d/" gives "/tmp/d.img" beside the folder and not
// "/tmp/d/.img" inside it.
FrozenDisk::FrozenDisk(const QString& folder, int megabytes)
    : folder_(QDir::cleanPath(folder)), image_(QDir::cleanPath(folder) + QStringLiteral(".img")) {
    if (::geteuid() != 0) {
        why_ = QStringLiteral("a loop file system needs root");
        return;
    }
    QDir().mkpath(folder_);
    QFile image(image_);
    // Widened before the shift: 16 gives 16777216 bytes, and 2048 or more would overflow an int.
    if (!image.open(QIODevice::WriteOnly) || !image.resize(qint64(megabytes) << 20)) {
        why_ = QStringLiteral("cannot make the image ") + image_ + QStringLiteral(": ") + image.errorString();
        return;
    }
    image.close();
    if (!Run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image_}, &why_)) return;
    if (!Run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image_, folder_}, &why_)) return;
    mounted_ = true;
    // Anyone may write there, as on the folder it covers.
    QFile::setPermissions(folder_, QFileDevice::Permissions(0x7777));
    if (!Run(QStringLiteral("fsfreeze"), {QStringLiteral("--freeze"), folder_}, &why_) ||
        !Run(QStringLiteral("fsfreeze"), {QStringLiteral("--unfreeze"), folder_}, &why_))
        mounted_ = false;
    if (!mounted_) Run(QStringLiteral("umount"), {QStringLiteral("-l"), folder_}, nullptr);
}

FrozenDisk::~FrozenDisk() {
    thaw();
    if (mounted_) Run(QStringLiteral("umount"), {QStringLiteral("-l"), folder_}, nullptr);
    QFile::remove(image_);
}

// Freezing twice returns true without running the tool again; without a mount the answer is false.
bool FrozenDisk::freeze() {
    if (!mounted_ || frozen_) return frozen_;
    frozen_ = Run(QStringLiteral("fsfreeze"), {QStringLiteral("--freeze"), folder_}, &why_);
    return frozen_;
}

// A failed unfreeze leaves frozen_ set, so a later call tries again.
bool FrozenDisk::thaw() {
    if (!frozen_) return true;
    frozen_ = !Run(QStringLiteral("fsfreeze"), {QStringLiteral("--unfreeze"), folder_}, &why_);
    return !frozen_;
}

bool ThreadRetenu(qint64 pid, bool principal) {
    const QStringList taches = principal ? QStringList{QString::number(pid)}
                                         : QDir(QStringLiteral("/proc/%1/task").arg(pid))
                                               .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& tid : taches) {
        QFile f(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray stat = f.readAll();
        // The thread's name stands in parentheses and may itself hold ")" or spaces, so the last
        // ")" is sought: in "42 (a) b) D 1" it is at 8 and the state at 10.
        const qsizetype fin = stat.lastIndexOf(')');
        if (fin > 0 && stat.mid(fin + 2, 1) == "D") return true;
    }
    return false;
}

}  // namespace dz::test
