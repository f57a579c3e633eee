// Reading a value of the tag convention, on well-formed and broken texts.
#include <gtest/gtest.h>

#include "messaging/tags.h"

namespace dz::test {
namespace {

TEST(TagsTest, ExtraireBaliseReadsTheFirstValueOrGivesTheDefault) {
    const struct {
        const char* chaine;
        const char* balise;
        const char* defaut;
        const char* attendu;
    } cas[] = {
        {"<Do:Check><Address:10.0.0.5><NoPort:96>", "<Address:", "", "10.0.0.5"},
        {"", "<Nature:", "D", "D"},
        {"   ", "<Nature:", "D", "D"},
        {"<Other:x>", "<Nature:", "D", "D"},
        {"<Nature:Download FTP", "<Nature:", "D", "D"},
        {"<Retry:>", "<Retry:", "N", ""},
        {"<NATURE:Download FTP>", "<Nature:", "", "Download FTP"},
        {"<Nature: a b >", "<Nature:", "", " a b "},
        {"<Nature:one><Nature:two>", "<Nature:", "", "one"},
        {"<SongId:JIN00012><Id:7>", "Id:", "", "JIN00012"},
        {"<File:C:\\a<b\\c.wav>", "<File:", "", "C:\\a<b\\c.wav"},
        // A ">" inside the tag would end the value inside the tag itself.
        {"<Do>:x>", "<Do>:", "D", "D"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(ExtraireBalise(QString::fromUtf8(c.chaine), QString::fromUtf8(c.balise), QString::fromUtf8(c.defaut)),
                  QString::fromUtf8(c.attendu))
            << c.chaine << " / " << c.balise;
    // Any length: a value far beyond 32767 characters comes back whole.
    const QString long_(70000, QLatin1Char('x'));
    EXPECT_EQ(ExtraireBalise(QString(40000, QLatin1Char(' ')) + "<V:" + long_ + ">", "<V:", "D"), long_);
}

}  // namespace
}  // namespace dz::test
