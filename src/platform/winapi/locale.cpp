/*
 * Builds a three-letter, Windows-style language abbreviation from a locale name. The name comes
 * from the test override, else from the first environment variable that is set and not empty, else
 * from Qt's system locale. LocaleAbbreviationOf() does the parsing and depends on its argument
 * alone.
 */
#include "platform/winapi/locale.h"

#include <QLocale>

namespace dz::platform {

namespace {
QString& Override() {
    static QString name;
    return name;
}
}  // namespace

void SetLocaleNameForTests(const QString& localeName) {
    Override() = localeName;
}

QString LocaleAbbreviationOf(const QString& localeName) {
    // "fr_BE.UTF-8@euro" -> language "fr", country "BE"
    QString name = localeName.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString lang = name.section(QLatin1Char('_'), 0, 0).toLower();
    const QString country = name.section(QLatin1Char('_'), 1, 1).toUpper();
    // "C.UTF-8" has been cut to "c" by now and gives an empty result, as does an empty name.
    if (lang.size() < 2 || lang == QLatin1String("c") || lang == QLatin1String("posix"))
        return QString();
    if (lang == QLatin1String("fr")) {
        if (country == QLatin1String("BE")) return QStringLiteral("FRB");
        if (country == QLatin1String("LU")) return QStringLiteral("FRL");
        if (country == QLatin1String("MC")) return QStringLiteral("FRM");
        if (country == QLatin1String("CH")) return QStringLiteral("FRS");
        if (country == QLatin1String("CA")) return QStringLiteral("FRC");
        return QStringLiteral("FRA");
    }
    // Elsewhere: the language and the country's first letter (ENU, ENG, DED).
    const QString suffix = country.isEmpty() ? lang.right(1).toUpper() : country.left(1);
    // "en_US" gives "EN" + "U"; a bare "de" has no country and gives "DE" + "E".
    return lang.left(2).toUpper() + suffix;
}

QString LocaleAbbreviation() {
    if (!Override().isEmpty()) return LocaleAbbreviationOf(Override());
    // The first one set decides even when it names the C locale: LC_ALL=C gives an empty result
    // whatever LANG says.
    for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
        const QString v = qEnvironmentVariable(var);
        if (!v.isEmpty()) return LocaleAbbreviationOf(v);
    }
    return LocaleAbbreviationOf(QLocale::system().name());
}

}  // namespace dz::platform
