/*
 * Turns the converter's argument list into one Request, without touching a file or starting a
 * process. ReadCommandLine splits each argument at its first '=', stores plain options at once and
 * holds the effects back until the whole list is read. ReadEffect then breaks an effect's text
 * into parameters and hands them to ReadTrim or ReadNormalize. An unreadable effect or unknown
 * argument only adds a note and the rest goes on; a bad format or count, or a missing path, sets
 * fatal, where the first reason stays.
 */
#include "platform/converter/command_line.h"

#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <cmath>

namespace dz::converter {

namespace {

// The main program cannot put a quote inside an argument of the command line
// it hands over, so a quoted value comes with this stand-in around it.
const QString kQuote = QStringLiteral("{qt}");

struct Parameter {
    QString name;  // lower case
    QString value;
    bool hasValue = false;
};

// " -flag" and " -name={qt}value{qt}" after the effect's name.
QList<Parameter> ReadParameters(const QString& text) {
    // A name starts with a letter or underscore, so the "-50" of a value is not taken for a flag.
    // The quoted form is tried first and ends at the next {qt}, so a quoted value may hold spaces,
    // even " -x".
    static const QRegularExpression re(
        QStringLiteral(R"((?:^|\s)-([A-Za-z_][A-Za-z0-9_]*)(?:=(?:\{qt\}(.*?)\{qt\}|(\S*)))?)"));
    QList<Parameter> out;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        Parameter p;
        p.name = m.captured(1).toLower();
        p.hasValue = m.capturedStart(2) >= 0 || m.capturedStart(3) >= 0;
        p.value = m.capturedStart(2) >= 0 ? m.captured(2) : m.captured(3);
        // With no closing {qt} the unquoted branch matches and takes the opening one along:
        // "{qt}-40" becomes "-40" here.
        p.value.remove(kQuote);
        out.append(p);
    }
    return out;
}

// Reads one numeric parameter; false (with the reason in why) when it is
// given but holds no number.
bool TakeNumber(const Parameter& p, double& into, QString& why) {
    // A bare flag fails here too, its empty value being no number.
    const std::optional<double> n = ReadNumber(p.value);
    if (!n) {
        why = QStringLiteral("-%1 has no number (\"%2\")").arg(p.name, p.value);
        return false;
    }
    into = *n;
    return true;
}

// Starts from the defaults of Trim, so an empty list is a valid request. One bad or unknown
// parameter drops the whole effect. Each nullopt comes with a reason in why, which ReadEffect
// needs to write its note.
std::optional<Trim> ReadTrim(const QList<Parameter>& params, QString& why) {
    Trim t;
    for (const Parameter& p : params) {
        if (p.name == QLatin1String("nobegin")) {
            t.start = false;
        } else if (p.name == QLatin1String("noend")) {
            t.end = false;
        } else if (p.name == QLatin1String("digsilence")) {
            // Wins over -dbsilence in either order: Plan then takes 0 as the level and does not
            // look at levelDb.
            t.digital = true;
        } else if (p.name == QLatin1String("dbsilence")) {
            if (!TakeNumber(p, t.levelDb, why)) return std::nullopt;
        } else if (p.name == QLatin1String("threshold")) {
            if (!TakeNumber(p, t.minimumMs, why)) return std::nullopt;
            // Zero is allowed: then silence of any length is cut.
            if (t.minimumMs < 0) {
                why = QStringLiteral("-threshold is negative (\"%1\")").arg(p.value);
                return std::nullopt;
            }
        } else {
            why = QStringLiteral("unknown parameter -%1").arg(p.name);
            return std::nullopt;
        }
    }
    return t;
}

std::optional<Normalize> ReadNormalize(const QList<Parameter>& params, QString& why) {
    static const QMap<QString, NormalizeMode> modes{
        {QStringLiteral("peak"), NormalizeMode::Peak},
        {QStringLiteral("rg"), NormalizeMode::Loudness},
        {QStringLiteral("adapt"), NormalizeMode::Adaptive},
        {QStringLiteral("fixed"), NormalizeMode::Fixed}};
    Normalize n;
    // The default mode is Peak, so n.mode alone cannot show whether -mode was given.
    bool modeGiven = false;
    for (const Parameter& p : params) {
        if (p.name == QLatin1String("mode")) {
            const QString m = p.value.trimmed().toLower();
            if (!modes.contains(m)) {
                why = QStringLiteral("unknown -mode \"%1\"").arg(p.value);
                return std::nullopt;
            }
            n.mode = modes.value(m);
            modeGiven = true;
        } else if (p.name == QLatin1String("maxamp")) {
            double cap = 0;
            if (!TakeNumber(p, cap, why)) return std::nullopt;
            n.capDb = cap;
        } else if (p.name == QLatin1String("desiredb")) {
            // Its meaning hangs on the mode: Peak and Loudness subtract the measured level from it
            // (-1 with a peak of -6 gives a gain of 5 dB), Adaptive makes it the peak limit, Fixed
            // does not use it.
            if (!TakeNumber(p, n.targetDb, why)) return std::nullopt;
        } else if (p.name == QLatin1String("adapt_wnd")) {
            if (!TakeNumber(p, n.windowMs, why)) return std::nullopt;
            if (n.windowMs <= 0) {
                why = QStringLiteral("-adapt_wnd is not a length (\"%1\")").arg(p.value);
                return std::nullopt;
            }
        } else if (p.name == QLatin1String("fixed")) {
            // The gain itself, apart from the mode of the same name: it counts only together with
            // -mode=fixed.
            if (!TakeNumber(p, n.fixedDb, why)) return std::nullopt;
        } else {
            why = QStringLiteral("unknown parameter -%1").arg(p.name);
            return std::nullopt;
        }
    }
    if (!modeGiven) {
        why = QStringLiteral("no -mode");
        return std::nullopt;
    }
    return n;
}

// Two effects of one kind share one field, so the later call has the last word; if it fails, its
// nullopt also clears what the earlier one set.
void ReadEffect(const QString& option, const QString& text, Request& r) {
    // Only the first '=' ends the name; later ones belong to parameters. Without any, the effect
    // gets no parameters: Trim Silence runs on its defaults, Volume Normalize fails for want of a
    // mode.
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    const QString name = (eq < 0 ? text : text.left(eq)).trimmed();
    const QList<Parameter> params = ReadParameters(eq < 0 ? QString() : text.mid(eq + 1));
    QString why;
    if (name.compare(QLatin1String("Trim Silence"), Qt::CaseInsensitive) == 0) {
        r.trim = ReadTrim(params, why);
    } else if (name.compare(QLatin1String("Volume Normalize"), Qt::CaseInsensitive) == 0) {
        r.normalize = ReadNormalize(params, why);
    } else {
        why = QStringLiteral("unknown effect");
    }
    if (!why.isEmpty())
        r.notes.append(QStringLiteral("-%1 \"%2\" left out: %3").arg(option, name, why));
}

bool ReadCount(const QString& option, const QString& value, int& into, Request& r) {
    const std::optional<double> n = ReadNumber(value);
    // Whole numbers from 1 to 10 million pass, which keeps the cast to int in range: "44100,0" is
    // taken, "44100,5" is not.
    if (!n || *n <= 0 || *n != std::floor(*n) || *n > 1e7) {
        if (r.fatal.isEmpty())
            r.fatal = QStringLiteral("-%1 is not a usable number: \"%2\"").arg(option, value);
        return false;
    }
    into = int(*n);
    return true;
}

}  // namespace

std::optional<double> ReadNumber(const QString& text) {
    QString t = text.trimmed();
    // Done before parsing, so a comma is never a thousands separator: "1,000" is 1, and "1.000,5"
    // holds two points and is refused.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    // The parser also accepts "inf" and "nan", which would spoil the range checks and gains built
    // on the result.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

Request ReadCommandLine(const QStringList& arguments) {
    Request r;
    // The effects take effect by their number, whatever their order here.
    QMap<int, std::pair<QString, QString>> effects;
    // A fatal problem does not end the loop: -errorfile may still follow, and the reason has to be
    // written there.
    for (const QString& argument : arguments) {
        if (!argument.startsWith(QLatin1Char('-'))) {
            r.notes.append(QStringLiteral("Argument ignored: %1").arg(argument));
            continue;
        }
        const qsizetype eq = argument.indexOf(QLatin1Char('='));
        // "-s=44100" has its '=' at 2, so one character is taken, "s". Only the name is lowered;
        // the value keeps its case and any further '='.
        const QString option = (eq < 0 ? argument.mid(1) : argument.mid(1, eq - 1)).toLower();
        const QString value = eq < 0 ? QString() : argument.mid(eq + 1);
        if (option == QLatin1String("infile")) {
            r.source = value;
        } else if (option == QLatin1String("outfile")) {
            r.target = value;
        } else if (option == QLatin1String("errorfile")) {
            r.errorFile = value;
        } else if (option.startsWith(QLatin1String("dspeffect")) && option.size() > 9) {
            // 9 is the length of "dspeffect"; what follows is the effect's number, and a repeated
            // number replaces the earlier entry.
            bool ok = false;
            const int n = option.mid(9).toInt(&ok);
            if (ok)
                effects.insert(n, {option, value});
            else
                r.notes.append(QStringLiteral("Option ignored: %1").arg(argument));
        } else if (option == QLatin1String("convert_to")) {
            const QString f = value.trimmed();
            if (f.compare(QLatin1String("mp2"), Qt::CaseInsensitive) == 0) {
                r.format = Format::Mp2;
            } else if (f.compare(QLatin1String("mp3 (Lame)"), Qt::CaseInsensitive) == 0) {
                r.format = Format::Mp3;
            } else if (r.fatal.isEmpty()) {
                r.fatal = QStringLiteral("Unknown target format -convert_to=%1").arg(value);
            }
        } else if (option == QLatin1String("s")) {
            ReadCount(option, value, r.rate, r);
        } else if (option == QLatin1String("b")) {
            ReadCount(option, value, r.kbps, r);
        } else if (option == QLatin1String("c")) {
            ReadCount(option, value, r.channels, r);
        } else {
            r.notes.append(QStringLiteral("Option ignored: %1").arg(argument));
        }
    }
    // The map runs in ascending number, which settles the order of the notes and which of two like
    // effects stays.
    for (auto it = effects.cbegin(); it != effects.cend(); ++it)
        ReadEffect(it->first, it->second, r);
    // Only the two paths are required; format, rate, bitrate and channels have defaults in
    // Request.
    if (r.fatal.isEmpty() && r.source.isEmpty())
        r.fatal = QStringLiteral("No source given (-infile=)");
    if (r.fatal.isEmpty() && r.target.isEmpty())
        r.fatal = QStringLiteral("No target given (-outfile=)");
    return r;
}

}  // namespace dz::converter
