/*
 * Each test puts known bytes in a settings file, reads or writes through the ini engine, then
 * checks the returned text or errno value and, after a write, usually the raw bytes on disk. The
 * byte comparisons matter because a key that reads back well says nothing of the encoding, line
 * ends or neighbouring lines the write touched. The engine's cache and the path-problem reporter
 * outlive a single call, so some tests clear the cache to force a fresh read, and a reporter that
 * fills a local list is taken off before that list goes away.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "platform/cp1252/cp1252.h"
#include "platform/winapi/ini_engine.h"
#include "platform/winapi/paths.h"
#include "platform/winapi/replace_file.h"
#include "support/fixture.h"
#include "support/small_disk.h"

namespace dz::test {
namespace {

// Ties the helpers to one file, Settings/test.ini. Neither helper creates the folder, so a test
// that expects a write to succeed must first make it, with mkpath or by writing a file there.
class IniEngineTest : public DozerorTest {
  protected:
    QString file() const { return path(QStringLiteral("Settings/test.ini")); }
    // DEF is stored in no test file, so getting it back means the key was not found, which an
    // empty string would leave in doubt. No size is passed, so the engine's default cut applies,
    // 254 characters.
    QString get(const QString& s, const QString& k, const QString& def = QStringLiteral("DEF")) {
        return ini::GetString(file(), s, k, def);
    }
    // Gives 0 or an errno value. The value goes by address because a null pointer has its own
    // meaning to WriteString: it removes the key.
    int put(const QString& s, const QString& k, const QString& v) {
        return ini::WriteString(file(), s, k, &v);
    }
};

TEST_F(IniEngineTest, ReadsLikeAPrivateProfileFile) {
    // CRLF and LF ends are mixed on purpose, and \xE9 and \x80 are é and € in Windows-1252. The
    // section [site] repeats [Site] in another case, so that the lookup of Autre shows which of
    // the two is searched.
    writeFile(QStringLiteral("Settings/test.ini"),
              "orphan=before any section\r\n"
              "[Site]\r\n"
              "  NoBase = 2  \r\n"
              "Nom=\"  Radio Sud  \"\r\n"
              "Vide=\r\n"
              "ligne cassee sans egal\r\n"
              "NoBase=3\r\n"
              "[ Options ]\n"
              "Accent=\xE9t\xE9 \x80\n"
              "[site]\r\n"
              "Autre=1\r\n");
    // Names and defaults are UTF-8 bytes decoded in the loop. The f of one default is written \x66
    // because a plain f after \xA9 would be taken as a further hex digit of that escape.
    const struct {
        const char* section;
        const char* key;
        const char* def;
        QString expected;
    } cases[] = {
        {"Site", "NoBase", "X", "2"},           // blanks trimmed, first key wins
        {"SITE", "nobase", "X", "2"},           // case-insensitive names
        {"Site", "Nom", "X", "  Radio Sud  "},  // enclosing quotes removed, inner blanks kept
        {"Site", "Vide", "X", ""},              // present but empty: not the default
        {"Site", "Absent", "D\xC3\xA9\x66  ", "D\u00e9f"},  // default without its trailing blanks
        {"Site", "ligne cassee sans egal", "X", "X"},       // a line without "=" is no key
        {"Options", "Accent", "X", QString::fromUtf8("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC")},
        {"Site", "Autre", "X", "X"},  // only the first matching section counts
        {"Nulle", "orphan", "X", "X"},
        {"", "orphan", "X", "X"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini::GetString(file(), QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                                 QString::fromUtf8(c.def)),
                  c.expected)
            << c.section << "/" << c.key;
}

// Random bytes where settings should be: named once, read as defaults, and
// kept as they are for whoever repairs them.
TEST_F(IniEngineTest, AFileWithoutAnySectionIsNamedAndNeverWrittenOver) {
    QStringList reported;
    platform::SetPathProblemReporter([&](const QString& t) { reported << t; });
    QByteArray garbage;
    // A fixed seed gives the same 3000 bytes on each run, so a failure can be repeated.
    quint32 x = 12345;
    for (int i = 0; i < 3000; ++i) {
        x = x * 1103515245u + 12345u;
        char c = char((x >> 16) & 0xFF);
        // Without its brackets the noise cannot form a section header by chance, which is the
        // condition under test.
        if (c == '[' || c == ']') c = 'x';
        garbage.append(c);
    }
    writeFile(QStringLiteral("Settings/test.ini"), garbage);
    EXPECT_EQ(get(QStringLiteral("Installation"), QStringLiteral("IdRadio")), QStringLiteral("DEF"));
    EXPECT_EQ(get(QStringLiteral("Site"), QStringLiteral("NbBases")), QStringLiteral("DEF"));
    // Two reads of different sections have been made by now, and the file is still reported a
    // single time.
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0], QStringLiteral("Err: Settings file holds nothing readable (no [section]): ") + file() +
                               QStringLiteral("; its values read as defaults and the file is left as it is"));
    // Adding a key and adding a section are refused alike, with EBADMSG; either would otherwise
    // put a valid header among bytes that somebody may still want to recover.
    EXPECT_EQ(put(QStringLiteral("Site"), QStringLiteral("NbBases"), QStringLiteral("1")), EBADMSG);
    EXPECT_EQ(ini::EnsureSection(file(), QStringLiteral("Site")), EBADMSG);
    EXPECT_EQ(readFile(QStringLiteral("Settings/test.ini")), garbage);
    EXPECT_EQ(reported.size(), 1);

    // Comments and blank lines alone are no damage; nor is an empty file.
    writeFile(QStringLiteral("Settings/test.ini"), "; nothing yet\r\n\r\n");
    // The file has no section here either, yet the write goes through and creates [Site]: the
    // refusal depends on unreadable content, not merely on a missing header.
    EXPECT_EQ(put(QStringLiteral("Site"), QStringLiteral("NbBases"), QStringLiteral("1")), 0);
    EXPECT_EQ(get(QStringLiteral("Site"), QStringLiteral("NbBases")), QStringLiteral("1"));
    EXPECT_EQ(reported.size(), 1);
    // The reporter holds a reference to the local list, so it must be gone before the test
    // returns.
    platform::SetPathProblemReporter(nullptr);
}

// A file an editor saved as UTF-8, with or without its byte-order mark and
// CRLF kept: every section reads, accents right, and the encoding is said
// once; a Windows-1252 file with the same text is read as it always was.
TEST_F(IniEngineTest, AFileSavedAsUtf8ReadsWholeAndIsNamedOnce) {
    QStringList reported;
    platform::SetPathProblemReporter([&](const QString& t) { reported << t; });
    const QString evasion = QStringLiteral("Radio \u00c9vasion");
    // The third case starts with the UTF-8 mark, but its \xC9 is followed by a plain v, which is
    // not valid UTF-8. It is therefore read as Windows-1252 and no warning is expected: the mark
    // alone does not decide the encoding.
    const struct {
        QByteArray bytes;
        bool said;
    } cases[] = {
        {"\xEF\xBB\xBF[Installation]\r\nIdRadio=3\r\nNomsRadio0=Radio \xC3\x89vasion\r\n", true},
        {"[Installation]\r\nIdRadio=3\r\nNomsRadio0=Radio \xC3\x89vasion\r\n", true},
        {"\xEF\xBB\xBF[Installation]\r\nIdRadio=3\r\nNomsRadio0=Radio \xC9vasion\r\n", false},
        {"[Installation]\r\nIdRadio=3\r\nNomsRadio0=Radio \xC9vasion\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        reported.clear();
        // All the cases use the same file name, so what was already reported is forgotten before
        // each one; otherwise a warning given for the first could silence the second.
        platform::ResetPathState();
        platform::SetPathProblemReporter([&](const QString& t) { reported << t; });
        writeFile(QStringLiteral("Settings/test.ini"), c.bytes);
        ini::ClearCache();
        EXPECT_EQ(get(QStringLiteral("Installation"), QStringLiteral("IdRadio")), QStringLiteral("3"));
        EXPECT_EQ(get(QStringLiteral("Installation"), QStringLiteral("NomsRadio0")), evasion);
        // Clearing the cache makes the next read go back to the file, so the count below proves
        // one warning per file and not one per load.
        ini::ClearCache();
        EXPECT_EQ(get(QStringLiteral("Installation"), QStringLiteral("IdRadio")), QStringLiteral("3"));
        // An ASSERT, because reported[0] is used next and would be out of range on an empty list.
        ASSERT_EQ(reported.size(), c.said ? 1 : 0) << reported.join('|').toStdString();
        if (c.said) {
            EXPECT_TRUE(reported[0].startsWith(QStringLiteral("Warning: Settings file saved as UTF-8, read as such: ") + file()));
        }
    }
    // A write keeps the values and leaves a Windows-1252 file.
    EXPECT_EQ(put(QStringLiteral("Installation"), QStringLiteral("IdRadio"), QStringLiteral("4")), 0);
    // The file on disk is the one the last case left, Windows-1252 without a mark, so É must still
    // be the single byte \xC9 after another key has changed.
    EXPECT_EQ(readFile(QStringLiteral("Settings/test.ini")),
              QByteArray("[Installation]\r\nIdRadio=4\r\nNomsRadio0=Radio \xC9vasion\r\n"));
    platform::SetPathProblemReporter(nullptr);
}

// An editor's UTF-8 file is written back in UTF-8, its mark kept: a key
// written elsewhere in the file loses none of its characters.
TEST_F(IniEngineTest, AUtf8FileIsWrittenBackInUtf8WithItsMark) {
    const QByteArray mark = "\xEF\xBB\xBF";
    // An omega and a Chinese character, neither of which Windows-1252 can hold. They sit in a
    // section the write does not name, so they would show any passage of the whole text through
    // that code page.
    const QByteArray untouched = "[Noms]\r\nTitre=\xCE\xA9 \xE4\xB8\xAD\r\n";
    // The second case has no mark and must not gain one: there the encoding is known only from the
    // multi-byte characters in the text. In the third only the mark tells, as the rest is ASCII.
    const struct {
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {mark + untouched + "[S]\r\nK=1\r\n", mark + untouched + "[S]\r\nK=\xC3\xA9t\xC3\xA9 \xCE\xA9\r\n"},
        {untouched + "[S]\r\nK=1\r\n", untouched + "[S]\r\nK=\xC3\xA9t\xC3\xA9 \xCE\xA9\r\n"},
        // Plain ASCII behind a mark: UTF-8 all the same.
        {mark + "[S]\r\nK=1\r\n", mark + "[S]\r\nK=\xC3\xA9t\xC3\xA9 \xCE\xA9\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before.toHex().toStdString());
        writeFile(QStringLiteral("Settings/test.ini"), c.before);
        // Each case reuses the file name, so the cache is dropped for the write to start from the
        // bytes just laid down. It is dropped again before the read below, which then tests the
        // saved file and not a remembered value.
        ini::ClearCache();
        ASSERT_EQ(put(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("\u00e9t\u00e9 \u03a9")), 0);
        EXPECT_EQ(readFile(QStringLiteral("Settings/test.ini")), c.after);
        ini::ClearCache();
        EXPECT_EQ(get(QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("\u00e9t\u00e9 \u03a9"));
    }
}

// A Windows-1252 file (or a new one) never gains a character it cannot
// hold: the write is refused before anything changes, never stored as "?".
TEST_F(IniEngineTest, AWindows1252FileRefusesCharactersItCannotHold) {
    // Here \xE9 is followed by a plain t, which is not valid UTF-8, so the file counts as
    // Windows-1252.
    const QByteArray old = "[S]\r\nK=\xE9t\xE9\r\n";
    writeFile(QStringLiteral("Settings/test.ini"), old);
    // The character that does not fit is placed in the value, the key and the section name in
    // turn, since all three end up as bytes in the file.
    const struct {
        QString section, key, value;
    } refused[] = {
        {QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("\u03a9")},
        {QStringLiteral("S"), QStringLiteral("\u4e2d"), QStringLiteral("v")},
        {QStringLiteral("\u4e2d"), QStringLiteral("K"), QStringLiteral("v")},
    };
    for (const auto& c : refused) EXPECT_EQ(put(c.section, c.key, c.value), EILSEQ) << c.value.toStdString();
    EXPECT_EQ(ini::EnsureSection(file(), QStringLiteral("\u03a9")), EILSEQ);
    EXPECT_EQ(readFile(QStringLiteral("Settings/test.ini")), old);
    // What the code page holds is written in it.
    EXPECT_EQ(put(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("\u20ac \u00e9")), 0);
    // Both characters exist in Windows-1252, the euro as \x80 and é as \xE9, one byte each.
    EXPECT_EQ(readFile(QStringLiteral("Settings/test.ini")), QByteArray("[S]\r\nK=\x80 \xE9\r\n"));
    // A new file is a Windows-1252 one.
    const QString neuf = path(QStringLiteral("Settings/new.ini"));
    const QString omega = QStringLiteral("\u03a9");
    // Called directly because put always writes to test.ini. The refusal has to come before the
    // file is created, as the next check shows.
    EXPECT_EQ(ini::WriteString(neuf, QStringLiteral("S"), QStringLiteral("K"), &omega), EILSEQ);
    EXPECT_FALSE(QFile::exists(neuf));
}

TEST_F(IniEngineTest, ValuesAreCutToTheBuffer) {
    QDir().mkpath(path(QStringLiteral("Settings")));
    const QString longValue(300, QLatin1Char('v'));
    ASSERT_EQ(put(QStringLiteral("S"), QStringLiteral("K"), longValue), 0);
    // The cut is made on reading, not on writing: of the 300 characters stored, 254 come back with
    // the default size, and all 300 when 4096 is asked for just below.
    EXPECT_EQ(get(QStringLiteral("S"), QStringLiteral("K")), longValue.left(254));
    EXPECT_EQ(ini::GetString(file(), QStringLiteral("S"), QStringLiteral("K"), QString(), 4096),
              longValue);
}

TEST_F(IniEngineTest, MissingFileFolderOrUnreadablePathGiveTheDefault) {
    EXPECT_EQ(get(QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("DEF"));
    // This makes a directory called test.ini. Reading it quietly gives the default, as for a
    // missing file, but a write must say why it failed, hence EISDIR.
    QDir().mkpath(file());  // a folder where a file is expected
    EXPECT_EQ(get(QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("DEF"));
    EXPECT_EQ(put(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v")), EISDIR);
}

TEST_F(IniEngineTest, WritesCreateFileAndSectionAndKeepEverythingElse) {
    QDir().mkpath(path(QStringLiteral("Settings")));
    ASSERT_EQ(put(QStringLiteral("Site"), QStringLiteral("NoBase"), QStringLiteral("1")), 0);
    ASSERT_EQ(put(QStringLiteral("Look"), QStringLiteral("Style"), QStringLiteral("Clair")), 0);
    // The section [Look] now comes last in the file, so this write shows that a new key goes to
    // the end of its own section, found without regard to case, and not to the end of the file.
    ASSERT_EQ(put(QStringLiteral("site"), QStringLiteral("Nom"), QStringLiteral("Côte")), 0);
    // The matching line is replaced whole, so the key takes the spelling of the latest write:
    // NoBase=1 becomes NOBASE=2, in the same place.
    ASSERT_EQ(put(QStringLiteral("Site"), QStringLiteral("NOBASE"), QStringLiteral("2")), 0);
    EXPECT_EQ(readFile(QStringLiteral("Settings/test.ini")),
              QByteArray("[Site]\r\nNOBASE=2\r\nNom=C\xF4te\r\n[Look]\r\nStyle=Clair\r\n"));

    // A comment, a blank line and an LF-only file survive a write untouched.
    writeFile(QStringLiteral("Settings/test.ini"), "; note\n[A]\nx=1\n\n[B]\ny=2\n");
    ASSERT_EQ(put(QStringLiteral("A"), QStringLiteral("z"), QStringLiteral("3")), 0);
    // The new key lands after x=1 and before the blank line that separates the sections. The
    // comment and the blank line are kept, while every line end comes out as CRLF.
    EXPECT_EQ(readFile(QStringLiteral("Settings/test.ini")),
              QByteArray("; note\r\n[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"));
    // A null value deletes the key, so the read that follows falls back to the default.
    ASSERT_EQ(ini::WriteString(file(), QStringLiteral("B"), QStringLiteral("y"), nullptr), 0);
    EXPECT_EQ(get(QStringLiteral("B"), QStringLiteral("y")), QStringLiteral("DEF"));
}

TEST_F(IniEngineTest, WriteFailsIntoAMissingFolderOrAReadOnlyFile) {
    // Settings has not been created in this test, and the engine does not create it.
    EXPECT_EQ(put(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v")), ENOENT);
    EXPECT_FALSE(QFile::exists(file()));

    writeFile(QStringLiteral("Settings/test.ini"), "[S]\r\nK=old\r\n");
    // Replacing a file by a rename needs write access to its folder only, so mode 0444 would not
    // stop it by itself. The expected EACCES means that the mode of the file counts too.
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0444), 0);
    EXPECT_EQ(put(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("new")), EACCES);
    EXPECT_EQ(readFile(QStringLiteral("Settings/test.ini")), QByteArray("[S]\r\nK=old\r\n"));
}

TEST_F(IniEngineTest, AWriteKeepsTheFileModeAndReadsSeeChangesMadeBehindTheEngine) {
    writeFile(QStringLiteral("Settings/test.ini"), "[S]\r\nK=1\r\n");
    // A write that puts a new file in place of the old one would lose this mode unless it is
    // carried over, and settings closed to other users would become readable.
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0600), 0);
    EXPECT_EQ(get(QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("1"));
    ASSERT_EQ(put(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("2")), 0);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The cache is deliberately not cleared here: the engine has already read and written this
    // file, and must notice by itself that its content has changed.
    writeFile(QStringLiteral("Settings/test.ini"), "[S]\r\nK=3 from another program\r\n");
    EXPECT_EQ(get(QStringLiteral("S"), QStringLiteral("K")),
              QStringLiteral("3 from another program"));
}

// A settings file kept elsewhere behind a symbolic link (relative here): the
// write reaches the target, replaced beside itself, and the link stays.
TEST_F(IniEngineTest, AWriteThroughASymbolicLinkReplacesItsTargetAndKeepsTheLink) {
    writeFile(QStringLiteral("Ailleurs/vrai.ini"), "[S]\r\nK=1\r\n");
    QDir().mkpath(path(QStringLiteral("Settings")));
    // The link's text is relative to the folder that holds the link, Settings, and not to the
    // process's current folder, so the engine must resolve it from there.
    ASSERT_EQ(::symlink("../Ailleurs/vrai.ini", QFile::encodeName(file()).constData()), 0);
    ASSERT_EQ(put(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("2")), 0);
    EXPECT_TRUE(QFileInfo(file()).isSymLink());
    EXPECT_EQ(readFile(QStringLiteral("Ailleurs/vrai.ini")), QByteArray("[S]\r\nK=2\r\n"));
    EXPECT_EQ(get(QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("2"));
    // Both folders are searched for leftovers, since a temporary could have been made beside the
    // link or beside its target.
    for (const char* d : {"Settings", "Ailleurs"})
        EXPECT_EQ(QDir(path(QString::fromLatin1(d))).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("dztmp")),
                  QStringList())
            << d;
}

TEST_F(IniEngineTest, AFullDiskFailsTheWriteAndLeavesTheOldFileWhole) {
    // The small disk takes the place of the Settings folder, so it is set up before the file is
    // written. Where it cannot be mounted, the same ENOSPC is simulated at the replacement step.
    SmallDisk disk(path(QStringLiteral("Settings")));
    const QByteArray old = "[FrmPos]\r\nFrm_Main_Left=150\r\nTop=9\r\n";
    writeFile(QStringLiteral("Settings/test.ini"), old);
    if (disk.mounted())
        disk.fill();
    else
        platform::FailReplacementsForTests(ENOSPC, 10);
    // The 5000 characters make the new text far larger than the old file, so it needs room that
    // the full disk does not have.
    EXPECT_EQ(put(QStringLiteral("FrmPos"), QStringLiteral("Frm_Main_Width"), QString(5000, 'w')),
              ENOSPC);
    EXPECT_EQ(readFile(QStringLiteral("Settings/test.ini")), old);
    // Nothing of the failed write is left beside it.
    EXPECT_EQ(QDir(path(QStringLiteral("Settings")))
                  .entryList(QDir::Files | QDir::Hidden)
                  .filter(QStringLiteral("dztmp")),
              QStringList());
    EXPECT_EQ(get(QStringLiteral("FrmPos"), QStringLiteral("Top")), QStringLiteral("9"));
}

TEST_F(IniEngineTest, TextsThatWouldWriteLinesOfTheirOwnAreRefused) {
    const QByteArray old = "[S]\r\nK=old\r\n";
    writeFile(QStringLiteral("Settings/test.ini"), old);
    // Each text would read back as something else if stored. The first value would add a [Drives]
    // section with S=/etc, the name S]x would close its header early, and the key K=x would come
    // back as K with the value x=v.
    const struct {
        QString section, key, value;
    } refused[] = {
        {QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("pw\r\n[Drives]\r\nS=/etc")},
        {QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("a\nb")},
        {QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("a\rb")},
        {QStringLiteral("S]x"), QStringLiteral("K"), QStringLiteral("v")},
        {QStringLiteral("S\n[Drives"), QStringLiteral("K"), QStringLiteral("v")},
        {QStringLiteral("S"), QStringLiteral("K=x"), QStringLiteral("v")},
        {QStringLiteral("S"), QStringLiteral("K\r\nS"), QStringLiteral("v")},
    };
    for (const auto& c : refused)
        EXPECT_EQ(put(c.section, c.key, c.value), EINVAL)
            << c.section.toStdString() << "|" << c.key.toStdString();
    EXPECT_EQ(ini::EnsureSection(file(), QStringLiteral("A]\r\n[B")), EINVAL);
    EXPECT_EQ(readFile(QStringLiteral("Settings/test.ini")), old);

    // A NUL ends a value, as the system's texts end there.
    EXPECT_EQ(put(QStringLiteral("S"), QStringLiteral("K"),
                  QStringLiteral("kept") + QChar(0) + QStringLiteral("\r\n[Drives]")),
              0);
    // The value is cut at the NUL before line breaks are looked for: only "kept" remains, so the
    // \r\n behind it neither causes a refusal nor reaches the file.
    EXPECT_EQ(readFile(QStringLiteral("Settings/test.ini")), QByteArray("[S]\r\nK=kept\r\n"));
}

TEST_F(IniEngineTest, CrOnlyLineEndsAndNulCharactersRead) {
    // The length is given because the text holds a NUL, at which a plain conversion would stop: 25
    // bytes up to Radio, the NUL, then 20 more, 46 in all.
    writeFile(QStringLiteral("Settings/test.ini"),
              QByteArray("[Site]\rNoBase=2\rNom=Radio\0garbage\r[Autre]\rK=1\r", 46));
    EXPECT_EQ(get(QStringLiteral("Site"), QStringLiteral("NoBase")), QStringLiteral("2"));
    EXPECT_EQ(get(QStringLiteral("Site"), QStringLiteral("Nom")), QStringLiteral("Radio"));
    EXPECT_EQ(get(QStringLiteral("Autre"), QStringLiteral("K")), QStringLiteral("1"));
    // A write has to take the CR-only lines apart as a read does; were they seen as one long line,
    // NoBase in the other section would not survive the rewrite.
    ASSERT_EQ(put(QStringLiteral("Autre"), QStringLiteral("K"), QStringLiteral("3")), 0);
    EXPECT_EQ(get(QStringLiteral("Site"), QStringLiteral("NoBase")), QStringLiteral("2"));
    EXPECT_EQ(get(QStringLiteral("Autre"), QStringLiteral("K")), QStringLiteral("3"));
}

}  // namespace
}  // namespace dz::test
