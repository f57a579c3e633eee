#include "system/version.h"

#include <QByteArrayMatcher>
#include <QFile>
#include <QtEndian>
#include <array>
#include <optional>

#include "build_stamp.h"
#include "core/errors.h"
#include "platform/winapi/paths.h"

namespace dz {

namespace {

const QString kTagDate = QStringLiteral("Lib_Systeme:DateApplication");
const QString kTagVersion = QStringLiteral("Lib_Systeme:VersionApplication");
const QString kTagFichier = QStringLiteral("Lib_Systeme:VersionFichier");
const QString kTagLow = QStringLiteral("Lib_Systeme:LOWORD");
const QString kTagHigh = QStringLiteral("Lib_Systeme:HIWORD");

// The product name the program's version information carries as its file
// description.
const QString kFileDescription = QStringLiteral("Vididav: Dozeror");

// The Windows fixed file information: thirteen little-endian dwords, the
// signature and the structure version first.
constexpr qsizetype kFixedInfoSize = 52;
constexpr qsizetype kFixedInfoKeySize = 8;
constexpr qsizetype kProductVersionMsOffset = 16;
constexpr qsizetype kProductVersionLsOffset = 20;
constexpr quint32 kFixedInfoSignature = 0xFEEF04BDu;
constexpr quint32 kFixedInfoStrucVersion = 0x00010000u;

constexpr qint64 kScanLimit = qint64(64) * 1024 * 1024;
constexpr qint64 kScanChunk = qint64(1024) * 1024;

using FixedInfoBytes = std::array<unsigned char, kFixedInfoSize>;

constexpr void PutDword(FixedInfoBytes& b, std::size_t index, quint32 v) {
    for (std::size_t i = 0; i < 4; ++i) b[index * 4 + i] = static_cast<unsigned char>(v >> (8 * i));
}

constexpr FixedInfoBytes MakeFixedInfo(quint32 major, quint32 minor, quint32 revision) {
    FixedInfoBytes b{};
    const quint32 ms = (major << 16) | (minor & 0xFFFFu);
    const quint32 ls = revision & 0xFFFFu;  // major.minor.0.revision
    PutDword(b, 0, kFixedInfoSignature);
    PutDword(b, 1, kFixedInfoStrucVersion);
    PutDword(b, 2, ms);  // file version
    PutDword(b, 3, ls);
    PutDword(b, 4, ms);  // product version
    PutDword(b, 5, ls);
    PutDword(b, 6, 0x3Fu);     // flags mask
    PutDword(b, 7, 0);         // flags
    PutDword(b, 8, 0x40004u);  // 32-bit Windows NT
    PutDword(b, 9, 1u);        // application
    return b;
}

// Our executables carry the same block a Windows build carries in its version
// resource, so VersionFichier reads our own version like any other file's.
// Marked used so that the whole block stays in the binary, though code reads
// only its first bytes.
[[gnu::used]] alignas(4) const FixedInfoBytes kOwnFixedInfo =
    MakeFixedInfo(DOZEROR_VERSION_MAJOR, DOZEROR_VERSION_MINOR, DOZEROR_VERSION_REVISION);

// The needle is our own block's first bytes rather than a separate constant:
// any other copy of these eight bytes in our binaries would be found before
// the real block.
const QByteArrayMatcher& FixedInfoMatcher() {
    static const QByteArrayMatcher matcher(reinterpret_cast<const char*>(kOwnFixedInfo.data()),
                                           kFixedInfoKeySize);
    return matcher;
}

// The value as the system's N2S writes it with the fill "0": exactly width
// characters, the leftmost digits dropped when there are more.
QString Zeros(qint64 value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')).right(width);
}

std::optional<QDateTime> ReadAsDate(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    static const char* const kFormats[] = {
        "yyyy-MM-dd HH:mm:ss",
        "yyyy-MM-dd HH:mm",
        "yyyy-MM-dd'T'HH:mm:ss",
        "yyyy-MM-dd",
        "d/M/yyyy HH:mm:ss",
        "d/M/yyyy HH:mm",
        "d/M/yyyy",
    };
    for (const char* f : kFormats) {
        const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(f));
        if (dt.isValid()) return dt;
    }
    return std::nullopt;
}

}  // namespace

QDateTime DateFromVersionNumbers(qint32 major, qint32 minor, qint32 revision,
                                 const QString& fileDescription) {
    if (major >= 2000) {
        const QString monthDay = Zeros(minor, 4);
        const QString hourMinute = Zeros(revision, 4);
        const int month = monthDay.left(2).toInt();
        const int day = monthDay.right(2).toInt();
        const int hour = hourMinute.left(2).toInt();
        const int minute = hourMinute.right(2).toInt();
        // Out-of-range parts carry over (month 13 is January of the next
        // year, day 0 the last day of the month before), so build by adding.
        // UTC keeps the additions clear of daylight-saving gaps.
        const QDate date = QDate(major, 1, 1).addMonths(month - 1).addDays(day - 1);
        const QDateTime moment =
            QDateTime(date, QTime(0, 0), Qt::UTC).addSecs(qint64(hour) * 3600 + minute * 60);
        return QDateTime(moment.date(), moment.time());
    }
    if (const auto dt = ReadAsDate(fileDescription)) return *dt;
    return QDateTime(QDate(2000, 1, 1), QTime(0, 0));
}

QString VersionText(const QDateTime& buildMoment) {
    const QDate d = buildMoment.date();
    const QTime t = buildMoment.time();
    return Zeros(d.year(), 4) + QLatin1Char('.') + Zeros(d.month(), 2) + Zeros(d.day(), 2) +
           QLatin1Char('.') + Zeros(t.hour(), 2) + Zeros(t.minute(), 2);
}

QDateTime DateApplication() {
    // The zero of the Windows date type: what a failure leaves.
    QDateTime result(QDate(1899, 12, 30), QTime(0, 0));
    Guarded(kTagDate, 1, [&] {
        result = DateFromVersionNumbers(DOZEROR_VERSION_MAJOR, DOZEROR_VERSION_MINOR,
                                        DOZEROR_VERSION_REVISION, kFileDescription);
    });
    return result;
}

QString VersionApplication() {
    QString result;
    Guarded(kTagVersion, 1, [&] { result = VersionText(DateApplication()); });
    return result;
}

void VersionFichier(const QString& path) {
    InfoVersionFichier.clear();
    Guarded(kTagFichier, 2, [&] {
        // A file that cannot be read has no version information: no report.
        QFile file(platform::MapPath(path));
        if (!file.open(QIODevice::ReadOnly)) return;

        const QByteArrayMatcher& matcher = FixedInfoMatcher();
        QByteArray window;
        qint64 scanned = 0;
        while (scanned < kScanLimit) {
            const QByteArray chunk = file.read(qMin(kScanChunk, kScanLimit - scanned));
            if (chunk.isEmpty()) return;
            scanned += chunk.size();
            window.append(chunk);

            const qsizetype at = matcher.indexIn(window);
            if (at >= 0 && window.size() - at >= kFixedInfoSize) {
                const auto* block = reinterpret_cast<const uchar*>(window.constData() + at);
                const quint32 ms = qFromLittleEndian<quint32>(block + kProductVersionMsOffset);
                const quint32 ls = qFromLittleEndian<quint32>(block + kProductVersionLsOffset);
                InfoVersionFichier = Zeros(HIWORD(ms), 2) + QLatin1Char('.') +
                                     Zeros(LOWORD(ms), 2) + QLatin1Char('.') + Zeros(LOWORD(ls), 3);
                return;
            }
            // Any block found so far was cut by the chunk's end; keep the
            // bytes that may still begin one.
            window = window.right(kFixedInfoSize - 1);
        }
    });
}

qint32 LOWORD(quint32 value) {
    qint32 result = 0;
    Guarded(kTagLow, 1, [&] { result = qint32(value & 0xFFFFu); });
    return result;
}

qint32 HIWORD(quint32 value) {
    qint32 result = 0;
    Guarded(kTagHigh, 1, [&] { result = qint32(value >> 16); });
    return result;
}

void ResetVersionState() {
    InfoVersionFichier.clear();
}

}  // namespace dz
