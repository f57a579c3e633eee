#include "system/clock.h"

#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QList>
#include <algorithm>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QTimeZone>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "core/errors.h"
#include "core/identity.h"
#include "core/log.h"
#include "core/state.h"
#include "core/system_stop.h"
#include "system/sysinfo.h"

namespace dz {

namespace {

constexpr qint64 k32 = 4294967296LL;

struct ClockState {
    qint64 lastRaw = 0;
    qint64 wrapOffset = 0;
    bool gmtCached = false;
    qint16 gmtOffset = 0;
    std::function<QDateTime()> now;
    std::function<qint64()> tickSource;
    std::function<std::optional<qint64>()> processAge;
    std::optional<TimeZoneInfo> zone;
    std::function<std::optional<qint32>()> gmtReader;
};

ClockState& St() {
    static ClockState s;
    return s;
}

qint64 RawTick() {
    if (St().tickSource) return St().tickSource();
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    const qint64 ms = qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    // A 32-bit build reads the count as the 32-bit counter would show it.
    // The build decides, not the system facts read during the start: a
    // count that changed its width halfway would make a duration of years.
    if constexpr (QT_POINTER_SIZE == 8) return ms;
    return ms % k32;
}

}  // namespace

// The offset of the program's own clock: a test that sets a summer or a
// winter day gets that season's offset.
static std::optional<qint32> SystemGmtOffset() {
    return Maintenant().offsetFromUtc() / 60;
}

qint64 TickCountMs() {
    auto& s = St();
    qint64 raw = RawTick();
    if (raw < 0) raw += k32;
    if (raw < s.lastRaw) s.wrapOffset += k32;
    s.lastRaw = raw;
    return s.wrapOffset + raw;
}

void WaitOnDuration(qint32 durationMs) {
    const qint64 start = TickCountMs();
    auto done = [&] {
        return FermetureEnCours || QuitterConfirme || ArretSystemeRecu.load() ||
               std::llabs(TickCountMs() - start) > durationMs;
    };
    if (done()) return;
    Guarded(QStringLiteral("Lib_Systeme:WaitOnDuration"), 4, [&] {
        if (!QCoreApplication::instance()) {
            while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        // Sleep in the event loop rather than spin: a short poll timer ends the
        // wait on time and notices flags that nested handlers set.
        QEventLoop loop;
        QTimer poll;
        poll.setTimerType(Qt::PreciseTimer);
        poll.setInterval(std::clamp<qint32>(durationMs / 4, 1, 10));
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done()) loop.quit();
        });
        poll.start();
        QCoreApplication::sendPostedEvents();
        loop.processEvents(QEventLoop::AllEvents);
        if (!done()) loop.exec();
    });
}

namespace {

// Seconds the local clock is ahead of UTC at that instant.
long DecalageA(time_t instant) {
    struct tm t {};
    if (!::localtime_r(&instant, &t)) return 0;
    return t.tm_gmtoff;
}

}  // namespace

InstantsHorloge InstantsDeLHorloge(const QDateTime& Figures) {
    InstantsHorloge r;
    if (!Figures.isValid()) return r;
    const QDateTime utc(Figures.date(), Figures.time(), Qt::UTC);
    const qint64 ms = utc.time().msec();
    const time_t t0 = time_t(utc.toSecsSinceEpoch());
    // No zone changes its offset twice within a day and a half: the offsets
    // a day before and a day after are the only ones these figures may mean.
    const long avant = DecalageA(t0 - 86400), apres = DecalageA(t0 + 86400);
    QList<time_t> justes;
    for (const long o : {avant, apres})
        if (DecalageA(t0 - o) == o && !justes.contains(t0 - o)) justes << t0 - o;
    std::sort(justes.begin(), justes.end());
    auto instant = [ms](time_t t) { return QDateTime::fromSecsSinceEpoch(qint64(t), Qt::UTC).addMSecs(ms); };
    if (!justes.isEmpty()) {
        r.premier = instant(justes.first());
        if (justes.size() > 1) r.second = instant(justes.last());
        return r;
    }
    // In the gap: the instant the offset changes, found between the two
    // readings neither of which holds.
    time_t bas = std::min(t0 - avant, t0 - apres), haut = std::max(t0 - avant, t0 - apres);
    const long depart = DecalageA(bas);
    while (haut - bas > 1) {
        const time_t milieu = bas + (haut - bas) / 2;
        (DecalageA(milieu) == depart ? bas : haut) = milieu;
    }
    r.premier = QDateTime::fromSecsSinceEpoch(qint64(haut), Qt::UTC);
    return r;
}

QDateTime MomentLocal(const QDate& Jour, const QTime& Heure) {
    if (!Jour.isValid() || !Heure.isValid()) return {};
    return InstantsDeLHorloge(QDateTime(Jour, Heure, Qt::UTC)).premier.toLocalTime();
}

QDateTime Maintenant() {
    if (St().now) return St().now();
    return QDateTime::currentDateTime();
}

namespace {

// The process's start, in seconds since boot: field 22 of /proc/self/stat,
// in clock ticks. The name in field 2 may hold spaces and brackets: the
// fields are counted from its closing bracket.
std::optional<double> DemarrageDepuisBootSecondes() {
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray stat = f.readAll();
    const qsizetype fin = stat.lastIndexOf(')');
    if (fin < 0) return std::nullopt;
    // Field 3 (the state) comes first after the name.
    const QList<QByteArray> champs = stat.mid(fin + 1).simplified().split(' ');
    constexpr int kChampDemarrage = 22 - 3;
    if (champs.size() <= kChampDemarrage) return std::nullopt;
    bool ok = false;
    const qulonglong ticks = champs.at(kChampDemarrage).toULongLong(&ok);
    const long parSeconde = ::sysconf(_SC_CLK_TCK);
    if (!ok || parSeconde <= 0) return std::nullopt;
    return double(ticks) / double(parSeconde);
}

// Seconds since boot now, on the same clock as the start above. Read from
// /proc rather than asked of the C library, which a preloaded library that
// fakes the clocks may answer (the wall clock may be faked; the record of
// the start never is).
std::optional<double> DepuisBootSecondes() {
    QFile f(QStringLiteral("/proc/uptime"));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const double s = f.readLine().split(' ').value(0).toDouble(&ok);
    if (!ok) return std::nullopt;
    return s;
}

}  // namespace

std::optional<qint64> AgeDuProcessusMs() {
    if (St().processAge) return St().processAge();
    if (St().now) return 0;
    const auto debut = DemarrageDepuisBootSecondes();
    const auto maintenant = DepuisBootSecondes();
    if (!debut || !maintenant) return std::nullopt;
    const qint64 age = qint64(std::llround((*maintenant - *debut) * 1000.0));
    // The two readings have a hundredth of a second's grain.
    constexpr qint64 kGrainMs = 20;
    constexpr qint64 kAgeMaxMs = 3600 * 1000;
    if (age < -kGrainMs || age > kAgeMaxMs) return std::nullopt;
    return std::max<qint64>(age, 0);
}

qint64 ReglageHorlogeMs(const QDateTime& Avant, qint64 TickAvant, const QDateTime& Apres, qint64 TickApres) {
    constexpr qint64 kReglageSensibleMs = 1000;
    if (!Avant.isValid() || !Apres.isValid() || TickAvant < 0 || TickApres < TickAvant) return 0;
    const qint64 reglage = Avant.msecsTo(Apres) - (TickApres - TickAvant);
    return std::llabs(reglage) > kReglageSensibleMs ? reglage : 0;
}

void FigerFuseauHoraire() {
    if (qEnvironmentVariableIsSet("TZ")) return;
    if (::access("/etc/localtime", R_OK) != 0) return;
    qputenv("TZ", ":/etc/localtime");
    ::tzset();
}

QString TimingMilliSec() {
    QString out;
    Guarded(QStringLiteral("Lib_Systeme:TimingMilliSec"), 2, [&] {
        const QTime t = Maintenant().time();
        // Digit by digit: every line of the log starts with it, and a start
        // with many tasks writes a line for each.
        const int champs[4][2] = {{t.hour(), 2}, {t.minute(), 2}, {t.second(), 2}, {t.msec(), 3}};
        char16_t texte[12];
        int n = 0;
        for (const auto& [valeur, chiffres] : champs) {
            if (n > 0) texte[n++] = u':';
            int v = valeur;
            for (int c = chiffres; c-- > 0; v /= 10) texte[n + c] = char16_t(u'0' + v % 10);
            n += chiffres;
        }
        out = QString(reinterpret_cast<const QChar*>(texte), n);
    });
    return out;
}

TimeZoneInfo ReadTimeZoneInfo() {
    if (St().zone) return *St().zone;
    TimeZoneInfo tz;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime now = Maintenant();
    tz.bias = -zone.standardTimeOffset(now) / 60;
    tz.standardBias = 0;
    tz.standardName = zone.displayName(QTimeZone::StandardTime, QTimeZone::ShortName);
    tz.daylightName = zone.displayName(QTimeZone::DaylightTime, QTimeZone::ShortName);
    tz.inDaylight = zone.isDaylightTime(now);
    tz.daylightBias = tz.inDaylight ? -(zone.daylightTimeOffset(now) / 60) : -60;
    if (!zone.hasDaylightTime()) tz.daylightBias = 0;
    return tz;
}

QString ZoneText(const TimeZoneInfo& tz, qint32& offsetHours) {
    offsetHours = 0;
    qint32 total;
    QString letters;
    if (tz.inDaylight) {
        total = tz.bias + tz.daylightBias;
        letters = tz.daylightName.left(1) + QStringLiteral("DT)");
    } else {
        total = tz.bias + tz.standardBias;
        letters = tz.standardName.left(1) + QStringLiteral("ST)");
    }
    const qint32 a = std::abs(total);
    const QString text = QStringLiteral(" %1%2%3 (%4")
                             .arg(total > 0 ? QStringLiteral("-") : QStringLiteral("+"))
                             .arg(a / 60, 2, 10, QLatin1Char('0'))
                             .arg(a % 60, 2, 10, QLatin1Char('0'))
                             .arg(letters);
    offsetHours = -total / 60;  // C++ division truncates toward zero
    return text;
}

QString GetUDTDateTime(qint32& offsetHours) {
    offsetHours = 0;
    QString zone;
    Guarded(QStringLiteral("Lib_Systeme:GetUDTDateTime"), 2,
            [&] { zone = ZoneText(ReadTimeZoneInfo(), offsetHours); });
    const QLocale loc = QLocale::system();
    const QDateTime now = Maintenant();
    return loc.dayName(now.date().dayOfWeek(), QLocale::ShortFormat) + QStringLiteral(", ") +
           now.toString(QStringLiteral("dd ")) +
           loc.monthName(now.date().month(), QLocale::ShortFormat) +
           now.toString(QStringLiteral(" yyyy HH:mm:ss")) + zone;
}

qint16 GetGMTOffSet(bool refresh) {
    if (SansDecalageGMT) return 0;
    auto& s = St();
    if (!refresh && s.gmtCached) return s.gmtOffset;
    std::optional<qint32> minutes = s.gmtReader ? s.gmtReader() : SystemGmtOffset();
    if (!minutes) {
        // The zone cannot be read: say so plainly and keep working in UTC.
        TraceLog(QStringLiteral("Err: 424 (Object required) |Source: Lib_Systeme:GetGMTOffSet:3"));
        minutes = 0;
    }
    s.gmtOffset = qint16(*minutes);
    s.gmtCached = true;
    return s.gmtOffset;
}

qint32 DecalageGMTA(const QDateTime& MomentUtc) {
    if (SansDecalageGMT) return 0;
    if (St().gmtReader) return GetGMTOffSet(false);
    return MomentUtc.toLocalTime().offsetFromUtc() / 60;
}

void SetClockForTests(std::function<QDateTime()> now) {
    St().now = std::move(now);
}
void SetTickSourceForTests(std::function<qint64()> raw) {
    St().tickSource = std::move(raw);
}
void SetProcessAgeForTests(std::function<std::optional<qint64>()> age) {
    St().processAge = std::move(age);
}
void SetTimeZoneForTests(std::optional<TimeZoneInfo> tz) {
    St().zone = std::move(tz);
}
void SetGmtOffsetReaderForTests(std::function<std::optional<qint32>()> reader) {
    St().gmtReader = std::move(reader);
}

void ResetClockState() {
    auto& s = St();
    s.now = nullptr;
    s.tickSource = nullptr;
    s.processAge = nullptr;
    s.zone.reset();
    s.gmtReader = nullptr;
    s.gmtCached = false;
    s.gmtOffset = 0;
    s.lastRaw = 0;
    s.wrapOffset = 0;
}

}  // namespace dz
