/*
 * Gives the platform's language abbreviation whatever locale is passed; other types get empty
 * text.
 */
#include "platform/winapi/locale.h"
#include "system/sysinfo.h"

namespace dz {

QString GetUserLocaleInfo(qint32 /*locale*/, qint32 infoType) {
    if (infoType == LOCALE_SABBREVLANGNAME) return platform::LocaleAbbreviation();
    return QString();
}

}  // namespace dz
