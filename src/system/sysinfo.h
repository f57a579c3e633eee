// Computer and operating-system information.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

namespace dz {

// Set by GetOSDisplayString: 10 on Linux (readers take their newest branch),
// and OS64Bits on 64-bit builds.
inline bool OS64Bits = false;
inline qint32 VersionWindows = 0;

// Modifier keys of the last key event of the main or About window.
inline bool CtrlEnfoncee = false;
inline bool AltEnfoncee = false;
inline bool ShiftEnfoncee = false;

QString GetOSDisplayString();

// The operating-system version record, filled once at start-up. The platform
// identifier tells the old family (1) from the current one (2); on Linux the
// program always reports the current family, version 10.
struct OSVersionInfo {
    qint32 MajorVersion = 0;
    qint32 MinorVersion = 0;
    qint32 BuildNumber = 0;
    qint32 PlatformId = 0;
    QString CSDVersion;
};
inline OSVersionInfo InfoVersionOS;
void RemplirInfoVersionOS();
qint32 GetMemoryUsage();

// Only the information type 3 (abbreviated language name) has a meaning here.
constexpr qint32 LOCALE_SABBREVLANGNAME = 3;
QString GetUserLocaleInfo(qint32 locale, qint32 infoType);

QString ComputerName();
QString GetHostName();
bool SocketsInitialize();
bool SocketsCleanup();
void TouchesEnfoncees(qint16 shiftMask);
qint32 LongFromPointer(const void* address);
QString StringFromPointerW(const char16_t* address);

// What GetHostName needs to know of one network interface.
struct InterfaceFacts {
    bool up = false;
    bool loopback = false;
    QList<QHostAddress> addresses;
};
// The first IPv4 address, other than a loopback one, of an interface that is
// up and not the loopback interface; empty when there is none. (On Linux the
// host name resolves to a loopback address, which peers cannot reach.)
QString FirstReachableIPv4(const QList<InterfaceFacts>& interfaces);

// A byte count in whole mebibytes, a half going to the even neighbour.
qint32 MebibytesHalfEven(qint64 bytes);

void ResetSysInfoState();

}  // namespace dz
