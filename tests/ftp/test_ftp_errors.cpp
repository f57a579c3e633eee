// The slots' error handlers over the whole table of codes, both sides.
#include <gtest/gtest.h>

#include "core/log.h"
#include "ftp/ftp_errors.h"
#include "support/fixture.h"

namespace dz::test {
namespace {

using FtpErrorsTest = DozerorTest;

// The members set, by their initials: G E T R A 0 (12230) 8 (12258).
QString Drapeaux(const FtpErrorFlags& f, int i) {
    QString s;
    const auto u = size_t(i);
    if (f.ErrGenerale[u]) s += 'G';
    if (f.ErrEnCours[u]) s += 'E';
    if (f.ErrTimeOut[u]) s += 'T';
    if (f.ErrRefus[u]) s += 'R';
    if (f.ErrAcces[u]) s += 'A';
    if (f.Err12230[u]) s += '0';
    if (f.Err12258[u]) s += '8';
    return s;
}

// The sides class some codes differently: 10013 sets G on a download but A on an upload, and 10061
// gives R against GR. Codes 10019 and 10056 are logged without a flag, and 12269 leaves neither a
// line nor a flag.
TEST_F(FtpErrorsTest, EachCodeIsLoggedAndClassedAsItsSideSays) {
    const struct {
        qint32 code;
        const char* dl;
        const char* ul;
        bool ligne;
    } cas[] = {
        {10013, "G", "A", true},   {10019, "", "", true},      {10036, "E", "E", true},
        {10056, "", "", true},     {10060, "T", "T", true},    {10061, "R", "GR", true},
        {12102, "G", "G", true},   {12230, "0", "0", true},    {12258, "8", "8", true},
        {12269, "", "", false},    {12263, "G", "G", true},    {0, "G", "G", true},
        {11001, "G", "G", true},   {10004, "G", "G", true},    {12290, "G", "G", true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.code);
        for (const bool upload : {false, true}) {
            // Flags accumulate, so without this reset the letters of the previous code would show
            // up in the next check.
            ResetFtpErrorsState();
            const qsizetype avant = LignesRecentes().size();
            (upload ? FTPClientUL_OnError : FTPClientDL_OnError)(3, c.code, QStringLiteral("why"));
            const QStringList l = LignesRecentes().mid(avant);
            if (c.ligne)
                EXPECT_EQ(l, QStringList{QStringLiteral("%1: No%1: 3 |Err: %2: why")
                                             .arg(upload ? "UL" : "DL")
                                             .arg(c.code)});
            else
                EXPECT_TRUE(l.isEmpty());
            const FtpErrorFlags& f = upload ? FtpErrorFlagsUL : FtpErrorFlagsDL;
            EXPECT_EQ(Drapeaux(f, 3), QString::fromLatin1(upload ? c.ul : c.dl)) << upload;
            // The neighbouring slots, and below them the same slot on the other side, must stay
            // clear: an error touches one slot of one side.
            for (int autre : {0, 1, 2, 4}) EXPECT_EQ(Drapeaux(f, autre), QString()) << autre;
            EXPECT_EQ(Drapeaux(upload ? FtpErrorFlagsDL : FtpErrorFlagsUL, 3), QString());
        }
    }
}

TEST_F(FtpErrorsTest, FlagsAddUpUntilTheEngineClearsTheSlot) {
    FTPClientDL_OnError(1, 10060, QStringLiteral("a"));
    FTPClientDL_OnError(1, 10061, QStringLiteral("b"));
    FTPClientDL_OnError(1, 999, QStringLiteral("c"));
    // 999 is not a code the handler knows and falls under G. The text reads GTR although the
    // errors came as T, R, G.
    EXPECT_EQ(Drapeaux(FtpErrorFlagsDL, 1), QStringLiteral("GTR"));
    FtpErrorFlagsDL.Effacer(1);
    EXPECT_EQ(Drapeaux(FtpErrorFlagsDL, 1), QString());
    // A slot that does not exist: the line is written, the failure reported.
    const qsizetype avant = LignesRecentes().size();
    FTPClientUL_OnError(7, 10060, QStringLiteral("late"));
    const QStringList l = LignesRecentes().mid(avant);
    ASSERT_FALSE(l.isEmpty());
    // The line comes first, so it is written before the missing slot makes the handler fail; the
    // report that follows names the handler.
    EXPECT_EQ(l[0], QStringLiteral("UL: NoUL: 7 |Err: 10060: late"));
    EXPECT_FALSE(l.filter(QStringLiteral("Frm_Main:FTPClientUL_OnError")).isEmpty());
}

}  // namespace
}  // namespace dz::test
