/*
 * Checks the text helpers of the dz namespace: number formatting, padding, path splitting and
 * cleaning, in-place edits, GUIDs and optional minimum and maximum. Several tests walk a table of
 * inputs and expected results and stream the input into the failure message, so that a broken row
 * can be told from its neighbours. Some helpers answer through shared variables as well as a
 * return value: DernierNoErreur and DerniereSourceErreur for rejected arguments, CheminEclate for
 * the parts of a path. Where a test expects no error and then provokes one, the check for 0 has to
 * come first, because the failing call changes that same variable.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "core/errors.h"
#include "core/text.h"
#include "support/fixture.h"

namespace {

using TextTest = dz::test::DozerorTest;
using std::nullopt;

// The value becomes a whole number first, with halves away from zero at 0.5 and 2.5. It is rounded
// once: 2.495 gives 02, whereas going through 2.50 would give 03. Too many digits lose the leading
// ones, so 12345 in width 4 is 2345. With a fill other than blank the sign stands before the
// padding, as in -005, and with blanks it sits next to the digits. The sign may exceed the width:
// -1234 in width 4 takes five characters. It also survives rounding to zero, as -0.001 shows.
TEST_F(TextTest, N2SPadsRoundsAndPlacesTheSign) {
    struct Case {
        double value;
        qint16 width;
        const char16_t* fill;
        const char16_t* expected;
    } cases[] = {
        {42, 6, u"0", u"000042"},
        {12345, 4, u"0", u"2345"},
        {-5, 4, u"0", u"-005"},
        {-5, 4, u"", u"  -5"},
        {-5, 4, u" ", u"  -5"},
        {-5, 4, u"x", u"-xx5"},
        {-1234, 4, u"0", u"-1234"},
        {-1234, 6, u"", u" -1234"},
        {2.5, 2, u"0", u"03"},
        {2.4, 2, u"0", u"02"},
        {1.495, 2, u"0", u"02"},
        {2.495, 2, u"0", u"02"},
        {0.5, 1, u"0", u"1"},
        {-0.001, 3, u"0", u"-00"},
        {3000000000.0, 10, u"0", u"2147483647"},
        {-3000000000.0, 10, u"0", u"-2147483647"},
        {7, 4, u"xy", u"xxx7"},
        {7, 0, u"0", u""},
        {-7, 0, u"0", u""},
    };
    for (const auto& c : cases) {
        const QString fill = QString::fromUtf16(c.fill);
        EXPECT_EQ(dz::N2S(c.value, c.width, fill), QString::fromUtf16(c.expected))
            << c.value << " width " << c.width << " fill '" << fill.toStdString() << "'";
        // The decimals some callers pass change nothing.
        EXPECT_EQ(dz::N2S(c.value, c.width, fill, 0), dz::N2S(c.value, c.width, fill));
    }
    // Cut digits, a width of 0 and values clamped to 2147483647 count as normal results, not as
    // errors.
    EXPECT_EQ(dz::DernierNoErreur, 0);
}

// A negative width is an error, unlike a width of 0, which also gives an empty text but reports
// nothing. Comparing with QString() accepts a null or an empty string, so the error number is what
// separates the two cases.
TEST_F(TextTest, N2SReportsANegativeWidthWithItsValue) {
    EXPECT_EQ(dz::N2S(-5, -1, QStringLiteral("0")), QString());
    EXPECT_EQ(dz::DernierNoErreur, dz::ErrInvalidCall);
    // The tag carries the value without its sign.
    EXPECT_EQ(dz::DerniereSourceErreur, QStringLiteral("Lib_Public:N2S (Value: 5)"));
}

// Only the first character of the fill is used, so "xyz" pads AB to ABxx, and an empty fill stands
// for a blank. Longer text is cut on the right.
TEST_F(TextTest, CalibreCutsOrFillsToTheExactLength) {
    struct Case {
        const char16_t* text;
        const char16_t* fill;
        qint32 length;
        const char16_t* expected;
    } cases[] = {
        {u"ABC", u" ", 5, u"ABC  "},   {u"ABCDEFG", u" ", 5, u"ABCDE"}, {u"AB", u"", 4, u"AB  "},
        {u"AB", u"xyz", 4, u"ABxx"},   {u"AB", u"0", 0, u""},           {u"", u"-", 3, u"---"},
        {u"ABCDE", u" ", 5, u"ABCDE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dz::Calibre(QString::fromUtf16(c.text), QString::fromUtf16(c.fill), c.length),
                  QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.text).toStdString() << " length " << c.length;
    }
    EXPECT_EQ(dz::DernierNoErreur, 0);

    EXPECT_EQ(dz::Calibre(QStringLiteral("AB"), QStringLiteral(" "), -1), QString());
    EXPECT_EQ(dz::DernierNoErreur, dz::ErrInvalidCall);
    EXPECT_EQ(dz::DerniereSourceErreur, QStringLiteral("Lib_Public:Calibre"));
}

// A forward slash does not count as a closing separator, so C:/Sons/ still gets a backslash. An
// empty folder stays empty instead of turning into a root path.
TEST_F(TextTest, CheckRepAddsOnlyABackslash) {
    struct Case {
        const char16_t* folder;
        const char16_t* expected;
    } cases[] = {
        {u"", u""},
        {u"C:\\Sons", u"C:\\Sons\\"},
        {u"C:\\Sons\\", u"C:\\Sons\\"},
        {u"C:/Sons/", u"C:/Sons/\\"},
        {u" ", u" \\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dz::CheckRep(QString::fromUtf16(c.folder)), QString::fromUtf16(c.expected));
}

// The folder ends at the last backslash and keeps it; the dot is then searched in the remainder
// alone. That is why C:\a.b\fichier has no extension although its folder contains a dot. The
// extension keeps its dot, so a name ending in a dot yields "." and not an empty text.
TEST_F(TextTest, EclateRepFicExtSplitsOnBackslashAndLastDot) {
    struct Case {
        const char16_t* path;
        const char16_t* rep;
        const char16_t* fic;
        const char16_t* ext;
    } cases[] = {
        {u"  C:\\Sons\\Jingle.Intro.mp3 ", u"C:\\Sons\\", u"Jingle.Intro", u".mp3"},
        {u"C:\\Sons\\", u"C:\\Sons\\", u"", u""},
        {u"Jingle", u"", u"Jingle", u""},
        {u".ini", u"", u"", u".ini"},
        {u"C:\\a.b\\fichier", u"C:\\a.b\\", u"fichier", u""},
        {u"fichier.", u"", u"fichier", u"."},
        {u"   ", u"", u"", u""},
        {u"C:/Sons/x.wav", u"", u"C:/Sons/x", u".wav"},
        {u"C:x.wav", u"", u"C:x", u".wav"},
        // Only blanks are trimmed: a tab belongs to the name.
        {u"\tx.mp3", u"", u"\tx", u".mp3"},
    };
    for (const auto& c : cases) {
        // Fill the record first, so a field the call forgets to set shows.
        dz::CheminEclate = {QStringLiteral("old\\"), QStringLiteral("old"), QStringLiteral(".old")};
        // The result lands in the shared CheminEclate, so the fields must be read before the next
        // call replaces them.
        dz::EclateRepFicExt(QString::fromUtf16(c.path));
        const QString path = QString::fromUtf16(c.path);
        EXPECT_EQ(dz::CheminEclate.Rep, QString::fromUtf16(c.rep)) << path.toStdString();
        EXPECT_EQ(dz::CheminEclate.Fic, QString::fromUtf16(c.fic)) << path.toStdString();
        EXPECT_EQ(dz::CheminEclate.Ext, QString::fromUtf16(c.ext)) << path.toStdString();
    }
}

// Forbidden characters become blanks, while "%" and runs of dots vanish. In the first row the
// colon after Lundi turns into a blank beside the existing one, which leaves two; the final "?"
// becomes a blank that is trimmed. Blanks before a backslash are dropped too. Three blanks shrink
// to one, so six leave two and five leave three.
TEST_F(TextTest, NettoieNomDeDossierCleansFolderNames) {
    struct Case {
        const char16_t* name;
        const char16_t* expected;
    } cases[] = {
        {u"C:\\Sons \\Pubs ..\\Lundi: 12/05?", u"C:\\Sons\\Pubs\\Lundi  12 05"},
        {u"C:", u"C:"},
        {u"a:", u"a:"},
        {u"a    \\b", u"a\\b"},
        {u"C:\\a*b<c>d|e\"f,g", u"C:\\a b c d e f g"},
        {u"C:\\a%b...c", u"C:\\abc"},
        // "..." goes before "..": four dots leave one.
        {u"C:\\a....b", u"C:\\a.b"},
        // The drive keeps its ":", the rest loses its own.
        {u"ab:cd:e", u"ab cd e"},
        // Groups of three blanks shrink in a single pass.
        {u"C:\\a      b", u"C:\\a  b"},
        {u"C:\\a     b", u"C:\\a   b"},
        // The drive is the first two characters before trimming: leading
        // blanks cost the drive its ":".
        {u"  C:\\a  ", u"C\\a"},
        // Letters are compared exactly; tabs are no blanks.
        {u"C:\\Lundi\t\\x", u"C:\\Lundi\t\\x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dz::NettoieNomDeDossier(QString::fromUtf16(c.name)),
                  QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.name).toStdString();
    }
}

// The refused characters are ?, |, * and the double quote. Angle brackets, slashes and colons
// pass, and so does an empty path.
TEST_F(TextTest, NomFichierCorrectRefusesFourCharacters) {
    struct Case {
        const char16_t* path;
        bool expected;
    } cases[] = {
        {u"C:\\Settings\\x.ini", true},
        {u"C:\\a?b.ini", false},
        {u"C:\\a|b.ini", false},
        {u"C:\\a*b.ini", false},
        {u"C:\\a\"b.ini", false},
        {u"C:/a<b>.ini", true},
        {u"", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dz::NomFichierCorrect(QString::fromUtf16(c.path)), c.expected)
            << QString::fromUtf16(c.path).toStdString();
    }
}

// Each blanked character is replaced by one blank, so the text keeps its length.
TEST_F(TextTest, ClearChaineBlanksUnprintableCodesInPlace) {
    struct Case {
        const char16_t* text;
        const char16_t* expected;
    } cases[] = {
        {u"a\tb\nc\rd", u"a b c d"},
        {u"\u00E9\u00E8\u00E0\u00E7\u00FB\u00F4\u00E2\u00EB\u00F9",
         u"\u00E9\u00E8\u00E0\u00E7\u00FB\u00F4\u00E2\u00EB\u00F9"},
        // 252, 253, 255 are above 250; 250 itself stays.
        {u"\u00FC\u00FD\u00FF\u00FA", u"   \u00FA"},
        // The euro sign is 128 in the code page; a character outside it stays.
        {u"\u20AC \u4E2D", u"\u20AC \u4E2D"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        // The helper edits its argument, so each row needs its own modifiable string; the argument
        // and the returned text must agree afterwards.
        QString text = QString::fromUtf16(c.text);
        const QString returned = dz::ClearChaine(text);
        EXPECT_EQ(returned, QString::fromUtf16(c.expected));
        EXPECT_EQ(text, returned);
    }
}

// Positions count from 1. The number of characters overwritten is the smallest of the length, the
// replacement's size and what remains of the text, so the text never grows: XYZ at position 5 of
// abcdef writes just XY. A position below 1 gives an empty text, one past the end leaves the text
// as it was.
TEST_F(TextTest, RemplaceChaineOverwritesWithinTheText) {
    struct Case {
        const char16_t* text;
        const char16_t* replacement;
        qint32 position;
        qint32 length;
        const char16_t* expected;
    } cases[] = {
        {u"12:00 x", u"*", 1, 1, u"*2:00 x"},  {u"12:00 x", u"*", 0, 1, u""},
        {u"12:00 x", u"*", -3, 1, u""},        {u"12:00 x", u"*", 9, 1, u"12:00 x"},
        {u"12:00 x", u"*", 8, 1, u"12:00 x"},  {u"12:00 x", u"*", 7, 1, u"12:00 *"},
        {u"abcdef", u"XYZ", 5, 3, u"abcdXY"},  {u"abcdef", u"XYZ", 2, 2, u"aXYdef"},
        {u"abcdef", u"XYZ", 2, 10, u"aXYZef"}, {u"abcdef", u"XYZ", 2, 0, u"abcdef"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dz::RemplaceChaine(QString::fromUtf16(c.text), QString::fromUtf16(c.replacement),
                                     c.position, c.length),
                  QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.text).toStdString() << " pos " << c.position << " len "
            << c.length;
    }
    // Positions outside the text are not reported as errors.
    EXPECT_EQ(dz::DernierNoErreur, 0);

    // A negative length is reported, yet the text comes back unchanged rather than empty.
    EXPECT_EQ(dz::RemplaceChaine(QStringLiteral("abc"), QStringLiteral("X"), 1, -1),
              QStringLiteral("abc"));
    EXPECT_EQ(dz::DernierNoErreur, dz::ErrInvalidCall);
    EXPECT_EQ(dz::DerniereSourceErreur, QStringLiteral("Lib_Public:RemplaceChaine"));
}

TEST_F(TextTest, GetGUIDIsNewUpperCaseAndDashed) {
    QSet<QString> seen;
    for (int n = 0; n < 50; ++n) {
        const QString guid = dz::GetGUID();
        // This has to stop the test on failure, since the loop below reads 36 characters by index.
        ASSERT_EQ(guid.size(), 36) << guid.toStdString();
        for (int i = 0; i < 36; ++i) {
            const QChar c = guid.at(i);
            if (i == 8 || i == 13 || i == 18 || i == 23) {
                EXPECT_EQ(c, QLatin1Char('-')) << guid.toStdString();
            } else {
                EXPECT_TRUE((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('F')))
                    << guid.toStdString();
            }
        }
        seen.insert(guid);
    }
    // A set drops duplicates, so a repeated GUID would make it smaller than 50.
    EXPECT_EQ(seen.size(), 50);
}

// The floor is inclusive: 3600 stays 3600 and 3599 is raised to it. It may be negative, so -5
// stands above -10.
TEST_F(TextTest, CheckValiditeValeurMinRaisesToTheFloor) {
    struct Case {
        qint32 value;
        qint32 minimum;
        qint32 expected;
    } cases[] = {
        {-20, 0, 0}, {5000, 3600, 5000}, {3599, 3600, 3600}, {3600, 3600, 3600}, {-5, -10, -5},
    };
    for (const auto& c : cases) {
        // The call changes its first argument, so a copy keeps the table's value for the message.
        qint32 value = c.value;
        const qint32 minimum = c.minimum;
        dz::CheckValiditeValeurMin(value, minimum);
        EXPECT_EQ(value, c.expected) << c.value << " floor " << c.minimum;
    }
}

// An absent value is left out rather than read as 0, which would make the minimum of nullopt, 4
// and 2 come out as 0. With no value present, or no argument at all, the result is itself absent.
TEST_F(TextTest, MaxAndMinSkipAbsentValues) {
    EXPECT_EQ(dz::Max(28, 29), 29);
    EXPECT_EQ(dz::Max(29, 28), 29);
    EXPECT_EQ(dz::Min(5, 3, 9), 3);
    EXPECT_EQ(dz::Min(-5, 3, -9), -9);
    EXPECT_EQ(dz::Max(nullopt, 4), 4);
    EXPECT_EQ(dz::Min(nullopt, 4, 2), 2);
    EXPECT_EQ(dz::Max(4, nullopt, 3), 4);
    EXPECT_EQ(dz::Min(4, nullopt, 7), 4);
    EXPECT_EQ(dz::Max(), nullopt);
    EXPECT_EQ(dz::Min(nullopt, nullopt), nullopt);
    // The values can also be passed as one braced list.
    EXPECT_EQ(dz::Max({std::optional<qint64>(1), std::optional<qint64>(7)}), 7);
}

}  // namespace
