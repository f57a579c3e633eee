// Who holds a UDP port the program could not take: found by reading the
// processes' descriptors as links, never by a look at the files they lead
// to (one may lie on a share whose every request hangs), and given up past
// its limit with the holder said unknown.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QHostAddress>
#include <QUdpSocket>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/udp/udp_socket.h"
#include "support/fixture.h"
#include "support/slow_disk.h"

namespace dz::test {
namespace {

using UdpSocketTest = DozerorTest;

// This process holds the port and a file on a share: the search names it,
// and the share never hears of the file. The share's count does see a look
// at the descriptor's file, as a listing that stats its entries makes one.
TEST_F(UdpSocketTest, TheHolderOfAPortIsNamedWithoutALookAtAnyDescriptorsFile) {
    SlowDisk share(path(QStringLiteral("share")), QStringLiteral("gros.wav"), 1 << 20, 1 << 20, 0,
                   SlowDisk::Hang::Everything, SlowDisk::Cache::None);
    if (!share.mounted()) GTEST_SKIP() << "needs root to mount a FUSE file system";
    QUdpSocket occupe;
    ASSERT_TRUE(occupe.bind(QHostAddress::LocalHost, 0));
    const int fd = ::open(QFile::encodeName(share.file()).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    share.reset();
    const QString qui = platform::DetenteurPortUdp(occupe.localPort(), 30000);
    EXPECT_TRUE(qui.startsWith(QStringLiteral("process %1 (").arg(::getpid()))) << qui.toStdString();
    EXPECT_TRUE(qui.endsWith(QStringLiteral(") of user root (uid 0)"))) << qui.toStdString();
    EXPECT_EQ(share.fileAttributeRequests(), 0) << "the search looked at a descriptor's file";
    struct stat st {};
    EXPECT_EQ(::stat(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), &st), 0);
    EXPECT_GE(share.fileAttributeRequests(), 1) << "the share cannot see a look at the file";
    ::close(fd);
    // A port nobody holds: nothing to say.
    const quint16 libre = occupe.localPort();
    occupe.close();
    EXPECT_EQ(platform::DetenteurPortUdp(libre, 30000), QString());
}

// A search held past its limit (a system that answers slowly): the caller
// hears at the limit that the holder is unknown; a search in time names it.
TEST_F(UdpSocketTest, ASearchPastItsLimitSaysTheHolderIsUnknown) {
    QUdpSocket occupe;
    ASSERT_TRUE(occupe.bind(QHostAddress::LocalHost, 0));
    struct Retenue {
        std::mutex m;
        std::condition_variable cv;
        bool libre = false;
    };
    auto retenue = std::make_shared<Retenue>();
    platform::SetAvantRechercheDetenteurForTests([retenue] {
        std::unique_lock<std::mutex> verrou(retenue->m);
        retenue->cv.wait_for(verrou, std::chrono::seconds(20), [&] { return retenue->libre; });
    });
    const QString qui = platform::DetenteurPortUdp(occupe.localPort(), 100);
    platform::SetAvantRechercheDetenteurForTests(nullptr);
    {
        std::lock_guard<std::mutex> verrou(retenue->m);
        retenue->libre = true;
    }
    retenue->cv.notify_all();
    EXPECT_EQ(qui, QStringLiteral("an unknown process, not found within 100 ms"));
    EXPECT_TRUE(platform::DetenteurPortUdp(occupe.localPort(), 30000)
                    .startsWith(QStringLiteral("process %1 (").arg(::getpid())));
}

}  // namespace
}  // namespace dz::test
