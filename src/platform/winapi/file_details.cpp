/*
 * Asks the file system afresh on each call and turns the one property picked by column number into
 * text.
 */
#include "platform/winapi/file_details.h"

#include <QFileInfo>
#include <QLocale>

namespace dz::platform {

QString DetailFichier(const QString& linuxPath, int colonne) {
    const QFileInfo f(linuxPath);
    // Also false for a symbolic link whose target is gone.
    if (!f.exists()) return QString();
    auto date = [](const QDateTime& d) { return d.isValid() ? d.toLocalTime().toString(kFormatDateDetail) : QString(); };
    switch (colonne) {
        case 1:
            // Units go in steps of 1024: 1536 bytes read 1.5 kB.
            return QLocale().formattedDataSize(f.size(), 1, QLocale::DataSizeTraditionalFormat);
        case 3:
            return date(f.lastModified());
        case 4:
            return date(f.birthTime().isValid() ? f.birthTime() : f.metadataChangeTime());
        case 5:
            return date(f.lastRead());
        default:
            return QString();
    }
}

}  // namespace dz::platform
