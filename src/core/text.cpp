/*
 * Pads numbers and text to fixed widths, cleans and splits paths, and reads numbers out of typed
 * text. Most helpers work inside Guarded on a result declared outside it, under a tag that names
 * the helper. The lenient number readers share NombreEnTete, while PortEntier does its own strict
 * reading. Splitting a path leaves its parts in the shared CheminEclate, which the next split
 * overwrites, so read them first.
 */
#include "core/text.h"

#include <QLocale>
#include <QUuid>
#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "platform/cp1252/cp1252.h"

namespace dz {

namespace {

const QString kInvalidCall = QStringLiteral("Invalid procedure call or argument");

// Only the first character of the fill counts; an empty fill means a blank.
QChar FillChar(const QString& fill) {
    return fill.isEmpty() ? QLatin1Char(' ') : fill.at(0);
}

// Only blanks: tabs and line ends belong to the text.
QString TrimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QLatin1Char(' ')) ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(' ')) --last;
    return text.mid(first, last - first);
}

// Common loop of Max and Min. On a tie the earlier value stays, and an empty or wholly absent list
// gives no value. Max of absent, 3, 7 takes 3, then 7.
template <class Better>
std::optional<qint64> Pick(const QString& tag, std::initializer_list<std::optional<qint64>> values,
                           Better better) {
    std::optional<qint64> current;
    Guarded(tag, 1, [&] {
        // An absent value may stand as the result only until a present one comes.
        for (const auto& v : values)
            if (v && (!current || better(*v, *current))) current = v;
    });
    return current;
}

}  // namespace

// Writes the rounded number right-aligned in Longueur characters. A longer number loses its
// leading digits: 1234 in 3 gives "234".
QString N2S(double Valeur, qint16 Longueur, const QString& Remplissage, qint16 /*Decimales*/) {
    QString out;
    qint32 step = 1;
    const bool negative = Valeur < 0;
    const double value = std::fabs(Valeur);
    try {
        step = 2;
        const QChar fill = FillChar(Remplissage);
        step = 3;
        // The small addition lifts exact halves off the tie: 2.5 becomes 2.505 and rounds to 3,
        // where half-to-even would give 2.
        double sum = value + 0.005;
        if (sum > 2147483647.0) sum = 2147483647.0;
        // NaN compares false and so slips through the cap above; it must be stopped before the
        // cast to an integer.
        if (std::isnan(sum)) Fail(ErrOverflow, QStringLiteral("Overflow"));
        step = 4;
        // The default rounding mode sends exact halves to the even neighbour.
        const qint64 whole = static_cast<qint64>(std::nearbyint(sum));
        step = 5;
        if (Longueur < 0) Fail(ErrInvalidCall, kInvalidCall);
        const QString digits = QString::number(whole);
        const QString padded = QString(Longueur, fill) + digits;
        out = padded.right(Longueur);
        step = 6;
        if (negative && !out.isEmpty()) {
            // The sign takes the blank nearest the digits: -5 in 4 characters goes from "   5" to
            // "  -5".
            const qsizetype blank = out.lastIndexOf(QLatin1Char(' '));
            const QChar first = out.at(0);
            if (blank >= 0) {
                // Without a blank, a leading fill such as 0 gives way to the sign: "0005" becomes
                // "-005".
                out[blank] = QLatin1Char('-');
            } else if (first < QLatin1Char('1') || first > QLatin1Char('9')) {
                out[0] = QLatin1Char('-');
            } else {
                // A leading digit 1 to 9 is not overwritten, so the result is one character longer
                // than Longueur: -1234 in 4 gives "-1234".
                out.prepend(QLatin1Char('-'));
            }
        }
    } catch (...) {
        FillErrorSlotsFromCurrentException(step);
        QLocale loc = QLocale::system();
        loc.setNumberOptions(QLocale::OmitGroupSeparator);
        GestionDesErreurs(QStringLiteral("Lib_Public:N2S (Value: ") +
                          loc.toString(value, 'g', QLocale::FloatingPointShortest) +
                          QLatin1Char(')'));
    }
    return out;
}

// Left-aligns the text in exactly Longueur characters: "AB" filled with "." to 5 gives "AB...",
// and "ABCDEF" cut to 3 gives "ABC".
QString Calibre(const QString& Texte, const QString& Remplissage, qint32 Longueur) {
    QString out;
    Guarded(QStringLiteral("Lib_Public:Calibre"), 1, [&] {
        if (Longueur < 0) Fail(ErrInvalidCall, kInvalidCall);
        out = (Texte + QString(Longueur, FillChar(Remplissage))).left(Longueur);
    });
    return out;
}

QString TrimBlancs(const QString& Texte) {
    qsizetype d = 0, f = Texte.size();
    while (d < f && Texte[d] == QLatin1Char(' ')) ++d;
    while (f > d && Texte[f - 1] == QLatin1Char(' ')) --f;
    return Texte.mid(d, f - d);
}

QString CheckRep(const QString& Dossier) {
    QString out;
    Guarded(QStringLiteral("Lib_Public:CheckRep"), 1, [&] {
        out = Dossier;
        // An empty folder stays empty; adding the "\" would turn it into a root path.
        if (!out.isEmpty() && !out.endsWith(QLatin1Char('\\'))) out += QLatin1Char('\\');
    });
    return out;
}

void EclateRepFicExt(const QString& Chemin) {
    CheminEclate = TypeCheminEclate{};
    Guarded(QStringLiteral("Lib_Public:EclateRepFicExt"), 1, [&] {
        const QString path = TrimBlanks(Chemin);
        // Without a "\" the index is -1, so the folder comes out empty and the whole text is the
        // name.
        const qsizetype slash = path.lastIndexOf(QLatin1Char('\\'));
        CheminEclate.Rep = path.left(slash + 1);
        const QString name = path.mid(slash + 1);
        // The dot is looked for in the name alone, so one in a folder name does not count.
        // "A:\Data\log.txt" gives "A:\Data\", "log" and ".txt".
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0) {
            CheminEclate.Ext = name.mid(dot);
            CheminEclate.Fic = name.left(dot);
        } else {
            CheminEclate.Fic = name;
        }
    });
}

QString NettoieNomDeDossier(const QString& NomDossier) {
    QString out = NomDossier;
    Guarded(QStringLiteral("Lib_Public:NettoieNomDeDossier"), 1, [&] {
        for (const QChar c : QStringView(u"/*?\"<>|,")) out.replace(c, QLatin1Char(' '));
        // Three dots go before two: the other order would leave a single dot behind from "...".
        out.replace(QStringLiteral("..."), QString());
        out.replace(QStringLiteral(".."), QString());
        out.replace(QLatin1Char('%'), QString());
        if (out.size() > 2) {
            // The first two characters may be a drive: its ":" stays.
            QString rest = out.mid(2);
            rest.replace(QLatin1Char(':'), QLatin1Char(' '));
            rest.replace(QStringLiteral("   "), QStringLiteral(" "));
            out = out.left(2) + rest;
        }
        // Each pass removes one blank before a "\", so several blanks need several passes.
        while (out.contains(QStringLiteral(" \\")))
            out.replace(QStringLiteral(" \\"), QStringLiteral("\\"));
        out = TrimBlanks(out);
    });
    return out;
}

bool NomFichierCorrect(const QString& NomFichier) {
    bool correct = true;
    Guarded(QStringLiteral("Lib_Public:NomFichierCorrect"), 1, [&] {
        for (const QChar c : QStringView(u"*?\"|"))
            if (NomFichier.contains(c)) correct = false;
    });
    return correct;
}

// Changes the caller's string in place and also returns it; its length does not change.
QString ClearChaine(QString& Texte) {
    Guarded(QStringLiteral("Lib_Public:ClearChaine"), 1, [&] {
        // Accents of the French messages survive even where their code is high.
        const QStringView kept(u"\u00E9\u00E8\u00E0\u00E7\u00FB\u00F4\u00E2\u00EB\u00F9");
        for (qsizetype i = 0; i < Texte.size(); ++i) {
            const QChar c = Texte.at(i);
            if (kept.contains(c)) continue;
            const auto code = cp1252::EncodeChar(c);
            if (code && (*code < 32 || *code > 250)) Texte[i] = QLatin1Char(' ');
        }
    });
    return Texte;
}

// Overwrites text from a 1-based position without changing its length: "xyz" over "ABCDEF" at 3
// for 2 gives "ABxyEF". Position 0 or below gives an empty result, one past the end the text
// unchanged.
QString RemplaceChaine(const QString& Texte, const QString& Remplacement, qint32 Position,
                       qint32 Longueur) {
    QString out;
    Guarded(QStringLiteral("Lib_Public:RemplaceChaine"), 1, [&] {
        if (Position <= 0) return;
        out = Texte;
        if (Position > Texte.size()) return;
        if (Longueur < 0) Fail(ErrInvalidCall, kInvalidCall);
        const qsizetype from = Position - 1;
        const qsizetype n =
            std::min<qsizetype>({qsizetype(Longueur), Remplacement.size(), Texte.size() - from});
        out.replace(from, n, Remplacement.left(n));
    });
    return out;
}

QString GetGUID() {
    QString out;
    Guarded(QStringLiteral("Lib_Public:GetGUID"), 1,
            [&] { out = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); });
    return out;
}

void CheckValiditeValeurMin(qint32& Valeur, const qint32& Minimum) {
    Guarded(QStringLiteral("Lib_Public:CheckValiditeValeurMin"), 1, [&] {
        if (Valeur < Minimum) Valeur = Minimum;
    });
}

std::optional<qint64> Max(std::initializer_list<std::optional<qint64>> Valeurs) {
    return Pick(QStringLiteral("Lib_Public:Max"), Valeurs,
                [](qint64 a, qint64 current) { return a > current; });
}

std::optional<qint64> Min(std::initializer_list<std::optional<qint64>> Valeurs) {
    return Pick(QStringLiteral("Lib_Public:Min"), Valeurs,
                [](qint64 a, qint64 current) { return a < current; });
}

void ResetTextState() {
    CheminEclate = TypeCheminEclate{};
}

// Reads the whole text by the system's locale first, and falls back on its leading number.
// Rounding precedes the range check, so 10.4 passes a maximum of 10. The failure is raised outside
// Guarded.
qint64 NombreCelluleEntier(const QString& Texte, double Minimum, double Maximum) {
    bool ok = false;
    double v = QLocale::system().toDouble(Texte.trimmed(), &ok);
    if (!ok) v = NombreEnTete(Texte);
    v = std::nearbyint(v);
    if (v > Maximum || v < Minimum) Fail(ErrOverflow, QStringLiteral("Overflow"));
    return qint64(v);
}

// A CR LF pair becomes two blanks, so the length is kept.
QString SurUneLigne(QString Texte) {
    return Texte.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// Out-of-range numbers come back as -1 or 65536, just outside the port range, which also keeps the
// cast within qint32. Text without a leading number gives 0.
qint32 NombrePort(const QString& Texte) {
    const double v = std::nearbyint(NombreEnTete(Texte));
    if (v > 65535.0) return 65536;
    if (v < 0.0) return -1;
    return qint32(v);
}

// Accepts digits only, so "80a" gives 0 where NombrePort reads 80. The limit of five characters
// keeps the sum at 99999 or less.
qint32 PortEntier(const QString& Texte) {
    const QString t = Texte.trimmed();
    if (t.isEmpty() || t.size() > 5) return 0;
    qint32 v = 0;
    for (const QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v <= 65535 ? v : 0;
}

// Control characters become readable escapes, code 7 giving "\x07". A "\" already in the text is
// not doubled, so the result cannot be reliably turned back.
QString TexteVisible(const QString& Texte) {
    QString r;
    r.reserve(Texte.size());
    for (const QChar c : Texte) {
        const char16_t u = c.unicode();
        if (u == u'\r')
            r += QStringLiteral("\\r");
        else if (u == u'\n')
            r += QStringLiteral("\\n");
        else if (u == u'\t')
            r += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            r += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            r += c;
    }
    return r;
}

// Reads an optional sign, digits and a decimal point, and ignores what follows: "12.5 kg" gives
// 12.5, "3,7" gives 3 and "1e3" gives 1.
double NombreEnTete(const QString& Texte) {
    const QString t = Texte.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) ++i;
    const qsizetype debutChiffres = i;
    while (i < t.size() && t[i].isDigit()) ++i;
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        ++i;
        while (i < t.size() && t[i].isDigit()) ++i;
    }
    if (i == debutChiffres) return 0.0;
    bool ok = false;
    const double v = t.left(i).toDouble(&ok);
    // A lone "." gets this far but does not convert, and so counts as 0.
    return ok && !std::isnan(v) ? v : 0.0;
}

}  // namespace dz
