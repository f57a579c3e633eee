/*
 * Checks helpers that describe the machine, read memory or decode input: system text, memory in
 * use, host name and address, modifier keys, values behind raw pointers. Rounding and address
 * choice run over tables of made-up input, while live results are held to bounds or compared with
 * what Qt reports, so the tests fit whichever computer runs them. Several helpers answer through
 * globals such as VersionWindows and CtrlEnfoncee, so tests check or set these before the call.
 */
#include <sys/mman.h>

#include <QHostAddress>
#include <QNetworkInterface>
#include <QSysInfo>
#include <cstring>

#include "support/fixture.h"
#include "system/sysinfo.h"

namespace dz::test {
namespace {

using SysInfoTest = DozerorTest;

TEST_F(SysInfoTest, OSDisplayStringNamesTheSystemAndSetsTheNewestWindowsBranch) {
    // Starting from 0 proves that the 10 seen below was written by the call and not left by an
    // earlier one.
    ASSERT_EQ(VersionWindows, 0);
    const QString text = GetOSDisplayString();
    EXPECT_EQ(VersionWindows, 10);
    EXPECT_EQ(OS64Bits, QT_POINTER_SIZE == 8);
    // The expected text follows the pointer size of the build, so a 32-bit build expects ", 32-bit
    // " even on a 64-bit system.
    const QString bits =
        QT_POINTER_SIZE == 8 ? QStringLiteral(", 64-bit ") : QStringLiteral(", 32-bit ");
    EXPECT_TRUE(text.startsWith(QSysInfo::prettyProductName() + bits)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" (build ") + QSysInfo::kernelVersion() + ")"))
        << text.toStdString();
}

TEST(MemoryUsageTest, MebibytesRoundHalfToEven) {
    const qint64 mib = 1024 * 1024;
    // Exact halves go to the even neighbour: 1.5 MiB gives 2, 2.5 also gives 2, and 3.5 gives 4.
    // One byte above a half rounds up, as 2.5 MiB plus 1 gives 3.
    const struct {
        qint64 bytes;
        qint32 expected;
    } cases[] = {
        {0, 0},
        {-5, 0},
        {mib / 2, 0},
        {mib / 2 + 1, 1},
        {mib - 1, 1},
        {mib, 1},
        {mib + mib / 2, 2},
        {2 * mib + mib / 2, 2},
        {2 * mib + mib / 2 + 1, 3},
        {3 * mib + mib / 2, 4},
        {qint64(5000) * mib, 5000},
    };
    for (const auto& c : cases) EXPECT_EQ(MebibytesHalfEven(c.bytes), c.expected) << c.bytes;
}

TEST(MemoryUsageTest, CountsMemoryInUseNotMemoryReserved) {
    const std::size_t mib = 1024 * 1024;
    const qint32 start = GetMemoryUsage();
    EXPECT_GT(start, 0);

    // Reserved but never touched: no page is resident.
    const std::size_t reserved = 512 * mib;
    void* untouched = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(untouched, MAP_FAILED);
    // A figure based on address space would have grown by about 512 here; the 32 leaves room for
    // unrelated growth.
    EXPECT_LT(GetMemoryUsage() - start, 32);

    const std::size_t used = 96 * mib;
    void* touched =
        ::mmap(nullptr, used, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(touched, MAP_FAILED);
    // Writing to the pages is what makes them resident. Without it this mapping would count as
    // little as the first one.
    std::memset(touched, 1, used);
    const qint32 grown = GetMemoryUsage() - start;
    // About 96 is expected. The first mapping is still in place, so counting reserved memory too
    // would give about 608 and break the upper bound.
    EXPECT_GE(grown, 90);
    EXPECT_LE(grown, 130);

    ::munmap(touched, used);
    ::munmap(untouched, reserved);
}

TEST(NetworkNameTest, ComputerNameIsTheHostName) {
    // Two empty strings would pass the comparison below, so emptiness is ruled out first.
    EXPECT_FALSE(ComputerName().isEmpty());
    EXPECT_EQ(ComputerName(), QSysInfo::machineHostName());
}

TEST(NetworkNameTest, HostAddressIsTheFirstReachableIPv4OfAnInterfaceThatIsUp) {
    // The loopback flag belongs to the interface and is set apart from its addresses, so a case
    // can make the two disagree.
    const auto up = [](std::initializer_list<const char*> addresses, bool loopback = false) {
        InterfaceFacts f;
        f.up = true;
        f.loopback = loopback;
        for (const char* a : addresses) f.addresses.append(QHostAddress(QString::fromLatin1(a)));
        return f;
    };
    auto down = up({"10.0.0.5"});
    down.up = false;

    const struct {
        const char* name;
        QList<InterfaceFacts> interfaces;
        const char* expected;
    } cases[] = {
        {"none", {}, ""},
        {"only loopback", {up({"127.0.0.1", "::1"}, true)}, ""},
        {"loopback first", {up({"127.0.0.1"}, true), up({"192.168.1.20"})}, "192.168.1.20"},
        {"a loopback interface's other address", {up({"10.9.9.9"}, true)}, ""},
        {"down interface skipped", {down, up({"172.16.0.3"})}, "172.16.0.3"},
        {"IPv6 before IPv4", {up({"fe80::1", "2001:db8::5", "192.168.1.20"})}, "192.168.1.20"},
        {"loopback address on another interface", {up({"127.0.0.2", "10.1.2.3"})}, "10.1.2.3"},
        {"only IPv6", {up({"2001:db8::5"})}, ""},
        {"first interface wins", {up({"10.0.0.1"}), up({"10.0.0.2"})}, "10.0.0.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstReachableIPv4(c.interfaces), QString::fromLatin1(c.expected)) << c.name;

    // This computer: never the loopback address its name resolves to.
    const QString address = GetHostName();
    // A computer without a reachable IPv4 address may give an empty text, which passes.
    if (!address.isEmpty()) {
        const QHostAddress parsed(address);
        EXPECT_EQ(parsed.protocol(), QAbstractSocket::IPv4Protocol) << address.toStdString();
        EXPECT_FALSE(parsed.isLoopback()) << address.toStdString();
        EXPECT_TRUE(QNetworkInterface::allAddresses().contains(parsed)) << address.toStdString();
    }
}

TEST(ModifierKeysTest, EachEventSetsAllThreeFlags) {
    // Bit 0 is Shift, bit 1 Ctrl and bit 2 Alt, so 6 (2 + 4) means Ctrl and Alt. Mask 8 has none
    // of these bits and clears all three flags.
    const struct {
        qint16 mask;
        bool ctrl, alt, shift;
    } cases[] = {
        {6, true, true, false}, {0, false, false, false}, {1, false, false, true},
        {7, true, true, true},  {2, true, false, false},  {8, false, false, false},
    };
    for (const auto& c : cases) {
        // Each flag starts at the opposite of its expected value, so one that the call leaves
        // alone fails the case.
        CtrlEnfoncee = !c.ctrl;
        AltEnfoncee = !c.alt;
        ShiftEnfoncee = !c.shift;
        TouchesEnfoncees(c.mask);
        EXPECT_EQ(CtrlEnfoncee, c.ctrl) << c.mask;
        EXPECT_EQ(AltEnfoncee, c.alt) << c.mask;
        EXPECT_EQ(ShiftEnfoncee, c.shift) << c.mask;
    }
    ResetSysInfoState();
}

TEST(PointerReadTest, ValuesAndTextsLeftInMemory) {
    // Records in a share list need not be aligned.
    unsigned char bytes[9] = {0xFF, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF};
    // The low byte comes first: 78 56 34 12 reads as 0x12345678, and FE FF FF FF, starting at
    // offset 5, as -2.
    EXPECT_EQ(LongFromPointer(bytes + 1), 0x12345678);
    EXPECT_EQ(LongFromPointer(bytes + 5), -2);
    EXPECT_EQ(LongFromPointer(nullptr), 0);

    EXPECT_EQ(StringFromPointerW(nullptr), QString());
    EXPECT_EQ(StringFromPointerW(u""), QString());
    EXPECT_EQ(StringFromPointerW(u"Partage_Été"), QStringLiteral("Partage_Été"));
    // The array goes on after the inner zero, but reading stops there, so only the first four
    // characters come back.
    const char16_t twoTexts[] = u"SONS\0ARCHIVES";
    EXPECT_EQ(StringFromPointerW(twoTexts), QStringLiteral("SONS"));
}

}  // namespace
}  // namespace dz::test
