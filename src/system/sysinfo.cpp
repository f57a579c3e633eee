/*
 * Gathers facts about the machine and the running process: system name and word size, resident
 * memory, computer name and network address, plus two readers of raw memory. Results go back as
 * return values, while the system version, the word size and the modifier keys are also left in
 * the header's inline variables for other code to read. GetOSDisplayString must run before
 * VersionWindows and OS64Bits mean anything, and RemplirInfoVersionOS before InfoVersionOS does;
 * ResetSysInfoState puts them all back to their initial values.
 */
#include "system/sysinfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <QNetworkInterface>
#include <QSysInfo>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "core/errors.h"

namespace dz {

namespace {

// Readers choose their newest branch for the codes 10 to 12.
constexpr qint32 kVersionWindowsLinux = 10;

constexpr qint64 kMebibyte = qint64(1024) * 1024;

// For the procedures that report nothing: a failing step leaves the result
// as it stands.
template <class Step>
void Quietly(Step&& step) noexcept {
    // Swallows C++ exceptions only; a bad memory access inside the step still ends the program.
    try {
        std::forward<Step>(step)();
    } catch (...) {
    }
}

QString KernelName() {
    utsname u{};
    if (::uname(&u) == 0 && u.sysname[0] != '\0') return QString::fromLocal8Bit(u.sysname);
    return QSysInfo::kernelType();
}

// Resident pages of this process, from /proc/self/statm; -1 when unreadable.
qint64 ResidentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    unsigned long long size = 0;
    unsigned long long resident = 0;
    // Both fields count pages, so the second is multiplied by the page size below; the first is
    // read only to reach it.
    const int read = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (read != 2 || page <= 0) return -1;
    return qint64(resident) * page;
}

}  // namespace

QString GetOSDisplayString() {
    QString text;
    Guarded(QStringLiteral("Lib_Systeme:GetOSDisplayString"), 4, [&] {
        // Linux has no Windows generations: the system's own name and release
        // stand in the places of the Windows name, edition, service pack and
        // build, for people to read.
        text = QSysInfo::prettyProductName();
        VersionWindows = kVersionWindowsLinux;
        // Settled at compile time by the pointer size, so it tells the build's width, not the
        // kernel's: a 32-bit build on a 64-bit kernel says 32-bit.
        if constexpr (QT_POINTER_SIZE == 8) {
            text += QStringLiteral(", 64-bit");
            OS64Bits = true;
        } else {
            text += QStringLiteral(", 32-bit");
        }
        text += QLatin1Char(' ') + KernelName();
        text += QStringLiteral(" (build ") + QSysInfo::kernelVersion() + QLatin1Char(')');
    });
    return text;
}

// Rounds to the nearest mebibyte: 1572864 bytes (1.5) has an odd whole part and gives 2, while
// 2621440 (2.5) stays at 2. Zero and negative counts give 0, and the result is capped before
// narrowing so that it cannot wrap.
qint32 MebibytesHalfEven(qint64 bytes) {
    if (bytes <= 0) return 0;
    qint64 whole = bytes / kMebibyte;
    const qint64 rest = bytes % kMebibyte;
    if (rest * 2 > kMebibyte || (rest * 2 == kMebibyte && whole % 2 == 1)) ++whole;
    return qint32(qMin<qint64>(whole, std::numeric_limits<qint32>::max()));
}

qint32 GetMemoryUsage() {
    qint32 result = 0;
    Guarded(QStringLiteral("Lib_Systeme:GetMemoryUsage"), 3, [&] {
        const qint64 bytes = ResidentBytes();
        // The -1 of a failed reading is kept out, so failure shows as 0.
        if (bytes >= 0) result = MebibytesHalfEven(bytes);
    });
    return result;
}

QString ComputerName() {
    QString result;
    Guarded(QStringLiteral("Lib_Systeme:ComputerName"), 2, [&] {
        // One more byte than the stated size, so the name always ends in zero.
        char buffer[256] = {};
        if (::gethostname(buffer, 255) != 0) return;
        result = QString::fromLocal8Bit(buffer, qsizetype(std::strlen(buffer)));
    });
    return result;
}

// The order of the list decides when several addresses qualify; IPv6 addresses are passed over.
QString FirstReachableIPv4(const QList<InterfaceFacts>& interfaces) {
    for (const InterfaceFacts& i : interfaces) {
        if (!i.up || i.loopback) continue;
        for (const QHostAddress& a : i.addresses)
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                return a.toString();
    }
    return QString();
}

// Returns an IPv4 address as text, not a name, by copying each interface's state into plain facts
// for FirstReachableIPv4 to choose from.
QString GetHostName() {
    QString result;
    if (!SocketsInitialize()) return result;
    Guarded(QStringLiteral("Lib_Systeme:GetHostName"), 3, [&] {
        QList<InterfaceFacts> facts;
        for (const QNetworkInterface& ni : QNetworkInterface::allInterfaces()) {
            InterfaceFacts f;
            f.up = ni.flags().testFlag(QNetworkInterface::IsUp);
            f.loopback = ni.flags().testFlag(QNetworkInterface::IsLoopBack) ||
                         ni.type() == QNetworkInterface::Loopback;
            for (const QNetworkAddressEntry& e : ni.addressEntries()) f.addresses.append(e.ip());
            facts.append(f);
        }
        result = FirstReachableIPv4(facts);
    });
    SocketsCleanup();
    return result;
}

// Linux sockets need no library start or stop.
bool SocketsInitialize() {
    return true;
}
bool SocketsCleanup() {
    return true;
}

// Every call overwrites all three flags, so a key absent from the mask counts as released: mask 5
// sets Shift and Alt and clears Ctrl.
void TouchesEnfoncees(qint16 shiftMask) {
    CtrlEnfoncee = (shiftMask & 2) != 0;
    AltEnfoncee = (shiftMask & 4) != 0;
    ShiftEnfoncee = (shiftMask & 1) != 0;
}

qint32 LongFromPointer(const void* address) {
    qint32 result = 0;
    // Copying the bytes lets the address be unaligned; four bytes must be readable there, and they
    // are taken in the machine's own byte order.
    if (address) std::memcpy(&result, address, sizeof result);
    return result;
}

QString StringFromPointerW(const char16_t* address) {
    QString result;
    if (!address) return result;
    Quietly([&] {
        // The length is found by scanning for a zero unit, so the text must end in one.
        const std::size_t length = std::char_traits<char16_t>::length(address);
        if (length == 0) return;
        result = QString::fromUtf16(address, qsizetype(length));
    });
    return result;
}

// Fixed values, not read from the system; the major version agrees with kVersionWindowsLinux.
void RemplirInfoVersionOS() {
    InfoVersionOS.MajorVersion = 10;
    InfoVersionOS.MinorVersion = 0;
    InfoVersionOS.BuildNumber = 0;
    InfoVersionOS.PlatformId = 2;
    InfoVersionOS.CSDVersion.clear();
}

void ResetSysInfoState() {
    InfoVersionOS = OSVersionInfo{};
    OS64Bits = false;
    VersionWindows = 0;
    CtrlEnfoncee = AltEnfoncee = ShiftEnfoncee = false;
}

}  // namespace dz
