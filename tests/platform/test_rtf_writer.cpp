// The rich-text documents notes are written as, read back by a small reader
// that keeps only what a rich-text reader would show.
#include <gtest/gtest.h>

#include <QStringList>

#include "platform/cp1252/cp1252.h"
#include "platform/richtext/rtf_writer.h"

namespace dz::test {
namespace {

// Reads the bytes of a document made by DocumentRTF back into paragraphs, leftover text, font
// names and formatting words, which the tests compare with the string they passed in. Lire walks
// the bytes once, keeping a stack of open groups that decides where each character goes: to the
// font table, to the current paragraph or nowhere. Each \par closes a paragraph, so text not ended
// by one shows up in reste. Malformed nesting does not throw; it clears equilibre, which the tests
// check beside the text.
struct Lecture {
    QStringList paragraphes;  // the text, one entry per \par
    QString reste;            // text after the last \par
    QStringList polices;      // the font table's entries
    QStringList motsCorps;    // control words seen outside skipped groups
    bool equilibre = true;    // braces balanced, nothing after the last one
};

// Groups nest; a destination (font table, "\*") is not text. \uN skips the
// one fallback character the writer declares with \uc1.
Lecture Lire(const QByteArray& rtf) {
    Lecture l;
    struct Groupe {
        bool ignore = false;
        bool polices = false;
    };
    QList<Groupe> pile;
    QString courant, police;
    int aSauter = 0;
    auto texte = [&](QChar c) {
        if (pile.isEmpty()) {
            l.equilibre = false;
            return;
        }
        if (aSauter > 0) {
            --aSauter;
            return;
        }
        if (pile.last().polices)
            police += c;
        else if (!pile.last().ignore)
            courant += c;
    };
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (c == '{') {
            // A new group copies its parent's flags, so groups nested in the font table or in an
            // ignored destination stay out of the text; popping brings the parent's flags back.
            pile.append(pile.isEmpty() ? Groupe{} : pile.last());
        } else if (c == '}') {
            if (pile.isEmpty()) {
                l.equilibre = false;
                break;
            }
            // With {\fonttbl{\f0 Arial;}} the inner brace stores "Arial;" and clears police, so
            // the outer brace adds no empty entry.
            if (pile.last().polices && !police.isEmpty()) {
                l.polices << police.trimmed();
                police.clear();
            }
            pile.removeLast();
            if (pile.isEmpty() && i + 1 != rtf.size()) l.equilibre = false;
        } else if (c == '\r' || c == '\n') {
            // Raw line breaks are layout of the source, not text; they do not use up a pending
            // fallback either.
            continue;
        } else if (c != '\\') {
            texte(QChar::fromLatin1(c));
        } else if (i + 1 < rtf.size()) {
            const char s = rtf[++i];
            if (s == '\\' || s == '{' || s == '}') {
                texte(QChar::fromLatin1(s));
            } else if (s == '\'') {
                const QByteArray hex = rtf.mid(i + 1, 2);
                // Leaves i on the second digit, as the loop's own ++i steps past it: \'80 gives
                // byte 0x80, the euro sign in cp1252.
                i += 2;
                texte(cp1252::DecodeByte(uchar(hex.toInt(nullptr, 16))));
            } else if (s == '*') {
                if (!pile.isEmpty()) pile.last().ignore = true;
            } else if (QChar::fromLatin1(s).isLetter()) {
                QByteArray mot(1, s);
                while (i + 1 < rtf.size() && QChar::fromLatin1(rtf[i + 1]).isLetter()) mot += rtf[++i];
                QByteArray nombre;
                if (i + 1 < rtf.size() && rtf[i + 1] == '-') nombre += rtf[++i];
                while (i + 1 < rtf.size() && QChar::fromLatin1(rtf[i + 1]).isDigit()) nombre += rtf[++i];
                // One space ends a control word and belongs to it; a second one would be text.
                // "\tab b" thus reads as a tab, then "b".
                if (i + 1 < rtf.size() && rtf[i + 1] == ' ') ++i;
                // Words in the font table are dropped, so an f0 in motsCorps can only come from
                // the body.
                const bool ignore = pile.isEmpty() || pile.last().ignore || pile.last().polices;
                if (mot == "fonttbl" && !pile.isEmpty()) {
                    pile.last().polices = true;
                } else if (ignore) {
                } else if (mot == "par") {
                    l.paragraphes << courant;
                    courant.clear();
                } else if (mot == "tab") {
                    texte(QLatin1Char('\t'));
                } else if (mot == "u") {
                    const int n = nombre.toInt();
                    texte(QChar(char16_t(n < 0 ? n + 0x10000 : n)));
                    // Set after texte is called, or the decoded character itself would be skipped
                    // instead of its fallback.
                    aSauter = 1;
                } else {
                    l.motsCorps << QString::fromLatin1(mot + nombre);
                }
            }
        }
    }
    if (!pile.isEmpty()) l.equilibre = false;
    l.reste = courant;
    return l;
}

TEST(RtfWriter, AConformingDocumentInArialAtHalfPoint28) {
    const QByteArray rtf = richtext::DocumentRTF(QStringLiteral("rediff"));
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252")) << rtf.constData();
    EXPECT_TRUE(rtf.endsWith('}'));
    const Lecture l = Lire(rtf);
    EXPECT_TRUE(l.equilibre) << rtf.constData();
    EXPECT_EQ(l.polices, QStringList{"Arial;"});
    EXPECT_TRUE(l.motsCorps.contains(QStringLiteral("f0")));
    EXPECT_TRUE(l.motsCorps.contains(QStringLiteral("fs28")));
    EXPECT_EQ(l.paragraphes, QStringList{"rediff"}) << "the only text is the plain text, as one paragraph";
    EXPECT_TRUE(l.reste.isEmpty());
}

TEST(RtfWriter, TheTextComesBackWholeWhateverItHolds) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB5");
    const struct Cas {
        QString texte;
        QStringList paragraphes;
        QByteArray ecrit;  // a piece of the document
    } cas[] = {
        {QStringLiteral("{\\rtf1 \\par}"), {QStringLiteral("{\\rtf1 \\par}")}, "\\{\\\\rtf1 \\\\par\\}"},
        {QStringLiteral("}{\\b gras}"), {QStringLiteral("}{\\b gras}")}, "\\}\\{\\\\b gras\\}"},
        {QStringLiteral("Été à 5 € – “ok”"), {QStringLiteral("Été à 5 € – “ok”")}, "\\'c9t\\'e9 \\'e0 5 \\'80 \\'96 \\'93ok\\'94"},
        {QStringLiteral("Ω Łódź ") + emoji, {QStringLiteral("Ω Łódź ") + emoji}, "\\u937?"},
        {QStringLiteral("un\r\ndeux\ntrois\rquatre"), {"un", "deux", "trois", "quatre"}, "un\\par"},
        {QStringLiteral("fin\r\n"), {"fin", ""}, "fin\\par"},
        {QStringLiteral(" a\tb  "), {QStringLiteral(" a\tb  ")}, "\\tab b"},
        {QStringLiteral("x") + QChar(0x81) + QStringLiteral("y"), {QStringLiteral("x") + QChar(0x81) + QStringLiteral("y")},
         "\\u129?"},
        {QString(), {QString()}, "\\fs28 \\par"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.texte.toStdString());
        const QByteArray rtf = richtext::DocumentRTF(c.texte);
        // The cast matters where char is signed: a byte such as 0xE9 would be negative there and
        // pass the comparison.
        for (char o : rtf) ASSERT_LT(uchar(o), 0x80) << "the document is ASCII";
        const Lecture l = Lire(rtf);
        EXPECT_TRUE(l.equilibre) << rtf.constData();
        EXPECT_EQ(l.paragraphes, c.paragraphes) << rtf.constData();
        EXPECT_TRUE(l.reste.isEmpty());
        EXPECT_EQ(l.polices, QStringList{"Arial;"}) << "no text reaches the font table";
        EXPECT_TRUE(rtf.contains(c.ecrit)) << rtf.constData();
    }
}

TEST(RtfWriter, ControlCharactersAreTextAndANulIsLeftOut) {
    const QString texte = QStringLiteral("a") + QChar(0x01) + QChar(0) + QStringLiteral("b");
    const QByteArray rtf = richtext::DocumentRTF(texte);
    // Checked in the raw bytes too: 0x01 must be written in hex, and the NUL after it must leave
    // nothing before the b.
    EXPECT_TRUE(rtf.contains("a\\'01b")) << rtf.constData();
    EXPECT_EQ(Lire(rtf).paragraphes, QStringList{QStringLiteral("a") + QChar(0x01) + QStringLiteral("b")});
}

}  // namespace
}  // namespace dz::test
