// The narrowing of a slot's listing: folders, filters, validity dates with
// their marks, part letters; and the wildcard search of a local source.
#include <gtest/gtest.h>

#include <QDir>

#include "core/log.h"
#include "download/file_selection.h"
#include "ftp/ftp_slots.h"
#include "support/fixture.h"
#include "system/clock.h"

namespace dz::test {
namespace {

// Fills the listing of slot 1, lets one selection step remove rows from it, and reads back the
// names left. The steps change the listing in place, so it has to be filled again for each case.
class SelectionTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        // Freezes the clock on Tuesday 25 March 2025 at 14:10. The week codes and the check
        // against the current time depend on this day.
        SetClockForTests([] { return QDateTime(QDate(2025, 3, 25), QTime(14, 10)); });
    }
    // Rows: name, permissions, date.
    void Lister(std::initializer_list<std::tuple<const char*, const char*, const char*>> rows) {
        // Rows are added after a clear, so nothing from an earlier case remains. The name is in
        // column 0, the permissions in column 2 and the date in column 3.
        auto& l = ListeDLFTPFiles[1].Lignes;
        l.clear();
        for (const auto& [nom, perm, date] : rows)
            l.push_back({QString::fromUtf8(nom), QStringLiteral("      100"), QString::fromLatin1(perm),
                         QString::fromLatin1(date), QString(), QString(), QString()});
    }
    QStringList Noms() const {
        QStringList n;
        for (const QStringList& l : ListeDLFTPFiles[1].Lignes) n << l.value(0);
        return n;
    }
};

TEST_F(SelectionTest, PatternsAndFiltersKeepTheirEntries) {
    // "#" stands for one digit, case is ignored, and "[a-c]" or "[!a-c]" for one character in or
    // out of a range. A bracket that is never closed counts as itself. For "abcbd" with "a*b*d"
    // the star has to be tried again after its first match.
    const std::tuple<const char*, const char*, bool> motifs[] = {
        {"NEWS_0800", "news_####", true}, {"NEWS_08a0", "news_####", false}, {"ab", "[a-c]b", true},
        {"db", "[a-c]b", false},          {"db", "[!a-c]b", true},           {"x", "*", true},
        {"", "*", true},                  {"a.b", "a?b", true},              {"a", "a?", false},
        {"JINGLE", "jin*", true},         {"abcbd", "a*b*d", true},          {"abcbe", "a*b*d", false},
        {"mississippi", "*ss*ppi", true},  {"a[b", "a[b", true},              {"flash_2025", "*_####", true},
        {"ab", "a**b", true},             {"b", "*?", true},                 {"", "?*", false},
    };
    for (const auto& [texte, motif, attendu] : motifs)
        EXPECT_EQ(CorrespondMotif(QString::fromLatin1(texte), QString::fromLatin1(motif)), attendu) << texte << " " << motif;

    // A filter without a dot also finds the name with an ending: "news" keeps news.mp3 and news
    // but not news.txt, and "JINGLE" keeps JINGLE.mp. With a dot the pattern is taken as written,
    // so "news.*" leaves out the bare news.
    const std::pair<const char*, QStringList> filtres[] = {
        {"", {"news.mp3", "Jingle.MP3", "news", "news.txt", "readme", "JINGLE.mp"}},
        {"*.mp3", {"news.mp3", "Jingle.MP3"}},
        {"news", {"news.mp3", "news"}},
        {"news.*", {"news.mp3", "news.txt"}},
        {"JINGLE", {"Jingle.MP3", "JINGLE.mp"}},
        {"readme", {"readme"}},
    };
    for (const auto& [filtre, attendus] : filtres) {
        SCOPED_TRACE(filtre);
        Lister({{"news.mp3", "-rw", ""}, {"Jingle.MP3", "-rw", ""}, {"news", "-rw", ""}, {"news.txt", "-rw", ""},
                {"readme", "-rw", ""}, {"JINGLE.mp", "-rw", ""}, {"Dossier", "drwx", ""}, {"AUTRE", "Dr-x", ""}});
        // Folders go first, known by a "d" or "D" at the start of their permissions. The empty
        // filter keeps everything it is given, so the order matters.
        LaunchDownloadUnselectFolder(1);
        LaunchDownloadSelectFiltre(1, QString::fromLatin1(filtre));
        EXPECT_EQ(Noms(), attendus);
    }
}

TEST_F(SelectionTest, ValidityDatesGoByTheirMarks) {
    const QDateTime min(QDate(2025, 3, 24), QTime(0, 0));
    struct Cas {
        const char* nom;
        const char* date;
        qint16 kind, regle;
        const char* marque;  // "" when kept
    };
    // Kind 1 compares the listed date and keeps a file whose date equals the minimum or cannot be
    // read. In kind 2, rule 2 reads eight digits as year, month and day, and rule 1 a year and
    // week with an optional day: 25122 is the Tuesday of week 12, 18 March, so it is dropped. For
    // 20251340, month 13 is January 2026 and day 40 runs on into February.
    const Cas cas[] = {
        {"egal.mp3", "2025-03-24 00:00:00", 1, 0, ""},
        {"avant.mp3", "2025-03-23 23:59:59", 1, 0, "A"},
        {"pasdate.mp3", "hier", 1, 0, ""},
        {"NEWS_20250325_0800.mp3", "", 2, 2, ""},
        {"NEWS20250323.mp3", "", 2, 2, "F"},
        {"NEWS20251340.mp3", "", 2, 2, ""},  // 9 February 2026
        {"sanschiffre.mp3", "", 2, 2, ""},
        {"EMI 25131.mp3", "", 2, 1, ""},      // Monday 24 March
        {"EMI 2513.mp3", "", 2, 1, ""},       // the first day of week 13: Monday 24 March
        {"EMI 2512.mp3", "", 2, 1, "E"},      // Monday 17 March
        {"EMI 2452.mp3", "", 2, 1, "D"},      // week 52 is looked for again from 2 January
        {"EMI 2513-2.mp3", "", 2, 1, ""},     // Tuesday 25 March
        {"EMI 25122.mp3", "", 2, 1, "C"},
        {"EMI sans code.mp3", "", 2, 1, "E"},
        {"autre.mp3", "", 3, 0, ""},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Lister({{c.nom, "-rw", c.date}});
        const qsizetype m = LignesRecentes().size();
        LaunchDownloadSelectDateValidite(1, QStringLiteral("000007"), min, c.kind, c.regle);
        // An empty mark means that the row is expected to stay.
        const bool garde = !*c.marque;
        EXPECT_EQ(Noms().size(), garde ? 1 : 0);
        const QStringList l = LignesRecentes().mid(m);
        if (!garde) {
            ASSERT_EQ(l.size(), 1);
            EXPECT_TRUE(l[0].startsWith(QStringLiteral("DL: 000007: File: ") + QString::fromUtf8(c.nom) + ": Out of date: "));
            // The letter at the end of the line tells which check dropped the file, so a file
            // dropped by the wrong check fails here too.
            EXPECT_TRUE(l[0].endsWith(QStringLiteral(" < 24/03/2025 |Sub: Lib_DL:LaunchDownloadSelectDateValidite:") + c.marque))
                << l[0].toStdString();
        }
    }
    // The name rule 0 reads now: a minimum date in the future drops all.
    Lister({{"a.mp3", "-rw", ""}, {"b.mp3", "-rw", ""}});
    const qsizetype m = LignesRecentes().size();
    LaunchDownloadSelectDateValidite(1, QStringLiteral("000007"), QDateTime(QDate(2025, 4, 1), QTime(0, 0)), 2, 0);
    EXPECT_TRUE(Noms().isEmpty());
    EXPECT_EQ(LignesRecentes().mid(m).filter(":B").size(), 2);
}

TEST_F(SelectionTest, PartLettersAndTheLocalWildcardSearch) {
    // The ten flags stand for the letters A to J. K has none, and the cases below show that it is
    // kept whatever the flags say.
    std::array<bool, 10> voulues{};
    voulues[0] = voulues[1] = true;  // A and B
    Lister({{"EMI 24155A.mp3", "-rw", ""}, {"EMI 24155C.mp3", "-rw", ""}, {"EMI 24155K.mp3", "-rw", ""},
            {"EMI 24155.mp3", "-rw", ""}, {"EMI (b) 24155b.mp3", "-rw", ""}});
    const qsizetype m = LignesRecentes().size();
    LaunchDownloadSelectParties(0, 1, QStringLiteral("000007"), 1, false, voulues);
    // The letter counts in either case, so the name ending in "b" is kept by the flag of B. C is
    // not wanted, and under rule 1 the name without a letter is dropped.
    EXPECT_EQ(Noms(), (QStringList{"EMI 24155A.mp3", "EMI 24155K.mp3", "EMI (b) 24155b.mp3"}));
    const QStringList l = LignesRecentes().mid(m);
    EXPECT_EQ(l.filter(": Check Part C: Not selected").size(), 1);
    EXPECT_EQ(l.filter(": Check Part K: Selected").size(), 1);
    // Rule 2, or rule 0 without the installation's consent: no selection.
    LaunchDownloadSelectParties(0, 1, QStringLiteral("000007"), 2, true, {});
    LaunchDownloadSelectParties(0, 1, QStringLiteral("000007"), 0, false, {});
    EXPECT_EQ(Noms().size(), 3);
    // With the consent given, rule 0 does select: A and B are no longer wanted and only K stays.
    LaunchDownloadSelectParties(0, 1, QStringLiteral("000007"), 0, true, {});
    EXPECT_EQ(Noms(), QStringList{"EMI 24155K.mp3"});

    QDir().mkpath(path(QStringLiteral("Sons/sous")));
    for (const char* f : {"NEWS_B.mp3", "news_a.mp3", "NEWS_#.mp3", "autre.mp3"}) writeFile(QStringLiteral("Sons/") + f, "x");
    // The list starts with a foreign entry to show that a search replaces the content instead of
    // adding to it.
    QStringList liste{"reste"};
    RechercheFichierFiltre(QStringLiteral("A:\\Sons\\"), QStringLiteral("NEWS_*.mp3"), liste);
    // The order ignores case and puts "#" before the letters, so news_a comes between NEWS_# and
    // NEWS_B.
    EXPECT_EQ(liste, (QStringList{"A:\\Sons\\NEWS_#.mp3", "A:\\Sons\\news_a.mp3", "A:\\Sons\\NEWS_B.mp3"}));
    RechercheFichierFiltre(QStringLiteral("A:\\Sons\\"), QStringLiteral("NEWS_#.mp3"), liste);
    EXPECT_EQ(liste, QStringList{"A:\\Sons\\NEWS_#.mp3"}) << "the search takes \"#\" as itself";
    // A folder that does not exist gives an empty list, and the result of the search before is
    // gone.
    RechercheFichierFiltre(QStringLiteral("A:\\Absent\\"), QStringLiteral("*.mp3"), liste);
    EXPECT_TRUE(liste.isEmpty());
}

// A pattern of many stars on a long name (a fuzzed case took seconds): the
// answer comes at once, and right.
TEST_F(SelectionTest, ManyStarsOnALongNameAnswerAtOnce) {
    const QString nom = QString(1000, QLatin1Char('a'));
    QString motif;
    // Thirty times "*a" asks for at least thirty letters "a", which the thousand of the name
    // satisfy.
    for (int i = 0; i < 30; ++i) motif += QStringLiteral("*a");
    EXPECT_TRUE(CorrespondMotif(nom, motif));
    // There is no "b" in the name, so the match has to fail. Trying every way of sharing the
    // letters among the stars would take far too long, which makes this the costly case.
    EXPECT_FALSE(CorrespondMotif(nom, motif + QStringLiteral("*b")));
}

}  // namespace
}  // namespace dz::test
