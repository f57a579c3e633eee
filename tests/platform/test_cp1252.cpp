/*
 * Checks the Windows-1252 conversion both ways: every byte survives the round trip, and characters
 * the code page lacks become question marks.
 */
#include <gtest/gtest.h>

#include "platform/cp1252/cp1252.h"

namespace dz::test {
namespace {

TEST(Cp1252, EveryByteSurvivesARoundTrip) {
    QByteArray all;
    for (int b = 0; b < 256; ++b) all.append(char(b));
    const QString text = cp1252::Decode(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(cp1252::Encode(text), all);
}

TEST(Cp1252, HighBytesFollowTheCodePage) {
    // 0x81 has no character in the code page; it pairs with U+0081 so that it too converts back.
    const struct {
        unsigned char byte;
        char16_t unicode;
    } cases[] = {{0x80, u'€'}, {0x8A, u'Š'}, {0x92, u'\u2019'}, {0x96, u'–'}, {0x9F, u'Ÿ'},
                 {0x81, 0x81}, {0xE9, u'é'}, {0xFF, u'ÿ'},      {0x41, u'A'}};
    for (const auto& c : cases) {
        // The cast prints a failing byte as a number, 128 for 0x80, not as a raw character.
        EXPECT_EQ(cp1252::DecodeByte(c.byte).unicode(), c.unicode) << int(c.byte);
        EXPECT_EQ(cp1252::EncodeChar(QChar(c.unicode)), c.byte) << int(c.byte);
    }
}

TEST(Cp1252, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    // A single character reports failure as an empty result; the string form substitutes the mark.
    EXPECT_FALSE(cp1252::EncodeChar(QChar(u'ĉ')).has_value());
    EXPECT_EQ(cp1252::Encode(QStringLiteral("aĉb")), QByteArray("a?b"));
    // A character beyond the 16-bit plane is one character, so one mark.
    EXPECT_EQ(cp1252::Encode(QString::fromUtf8("x\xF0\x9F\x8E\xB5y")), QByteArray("x?y"));
}

}  // namespace
}  // namespace dz::test
