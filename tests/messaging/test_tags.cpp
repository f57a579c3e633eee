// Reading a value of the tag convention, on well-formed and broken texts.
#include <gtest/gtest.h>

#include "messaging/socket_errors.h"
#include "messaging/tags.h"

namespace dz::test {
namespace {

// Checks two lookups with tables: the value behind a tag, and the name of a socket error.
// ExtraireBalise finds the tag text in any letter case and returns what follows up to the next
// ">", blanks included. The default comes back when the tag or its closing ">" is absent, but an
// empty value stays empty. The tag may match inside another: "Id:" finds "<SongId:" first.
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
    // The 40000 leading blanks push the tag's position past 32767 too, not only the length of its
    // value.
    EXPECT_EQ(ExtraireBalise(QString(40000, QLatin1Char(' ')) + "<V:" + long_ + ">", "<V:", "D"), long_);
}

TEST(TagsTest, SocketErrorNumbersHaveTheirNames) {
    // Two numbers may share a name, as 10014 and 40014 do; a number without a name gives an empty
    // text.
    const std::pair<qint32, const char*> cas[] = {
        {7, "OutOfMemory"},          {10014, "InvalidArgument"}, {40014, "InvalidArgument"},
        {10048, "AddressInUse"},     {10049, "AddressNotAvailable"}, {11001, "HostNotFound"},
        {40026, "WrongProtocol"},    {10036, ""},                {0, ""},
        {-1, ""},                    {10013, ""},                {99999, ""}};
    for (const auto& [n, nom] : cas) EXPECT_EQ(LibSockectErr(n), QString::fromLatin1(nom)) << n;
}

}  // namespace
}  // namespace dz::test
