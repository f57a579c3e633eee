/*
 * Checks that registry values live in Settings/Registry.ini, in one section for each key, titled
 * with the root's name and the path. SetValue takes the data as text along with its kind, and
 * QueryValue must give both back unchanged. Failures are returned as error codes. The last test
 * covers the writer's housekeeping, where a write also removes old temporaries from the Settings
 * folder.
 */
#include <sys/stat.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <ctime>

#include "platform/winapi/registry.h"
#include "support/fixture.h"

namespace dz::test {
namespace {

using RegistryTest = DozerorTest;
const QString kLook = QStringLiteral("Software\\Veltrane\\Vididav\\Look");

TEST_F(RegistryTest, ValuesKeepTheirKindAndLiveInTheRegistryFile) {
    using namespace reg;
    ASSERT_EQ(
        SetValue(HKEY_CURRENT_USER, kLook, QStringLiteral("Style"), REG_SZ, QStringLiteral("15")),
        ERROR_SUCCESS);
    ASSERT_EQ(SetValue(HKEY_CURRENT_USER, kLook, QStringLiteral("Nombre"), REG_DWORD,
                       QStringLiteral("20")),
              ERROR_SUCCESS);
    ASSERT_EQ(
        SetValue(HKEY_CURRENT_USER, kLook, QStringLiteral("Neg"), REG_DWORD, QStringLiteral("-3")),
        ERROR_SUCCESS);
    ASSERT_EQ(SetValue(HKEY_CURRENT_USER, kLook, QStringLiteral("Chemin"), REG_EXPAND_SZ,
                       QStringLiteral("%HOME%\\x")),
              ERROR_SUCCESS);
    // Kinds are written as a prefix, as in "Style=sz:15". A text that itself looks like a prefixed
    // number must still come back as text.
    ASSERT_EQ(SetValue(HKEY_CURRENT_USER, kLook, QStringLiteral("Texte"), REG_SZ,
                       QStringLiteral("dword:1")),
              ERROR_SUCCESS);
    // Blanks alone, and below it quotes with a trailing blank, are what a reader of ini lines
    // would trim or strip if they were stored bare.
    ASSERT_EQ(SetValue(HKEY_CURRENT_USER, kLook, QStringLiteral("Blancs"), REG_SZ, QStringLiteral("  ")),
              ERROR_SUCCESS);
    ASSERT_EQ(SetValue(HKEY_CURRENT_USER, kLook, QStringLiteral("Guillemets"), REG_SZ, QStringLiteral("\"a\" ")),
              ERROR_SUCCESS);

    // "style" finds the value written as "Style": names are matched without regard to case.
    const struct {
        const char* name;
        qint32 kind;
        const char* data;
    } cases[] = {{"Style", REG_SZ, "15"},
                 {"style", REG_SZ, "15"},
                 {"Nombre", REG_DWORD, "20"},
                 {"Neg", REG_DWORD, "-3"},
                 {"Chemin", REG_EXPAND_SZ, "%HOME%\\x"},
                 {"Texte", REG_SZ, "dword:1"},
                 {"Blancs", REG_SZ, "  "},
                 {"Guillemets", REG_SZ, "\"a\" "}};
    for (const auto& c : cases) {
        qint32 kind = 0;
        QString data;
        EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, kLook, QString::fromUtf8(c.name), kind, data),
                  ERROR_SUCCESS);
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(data, QString::fromUtf8(c.data)) << c.name;
    }
    // The other root is another key.
    qint32 kind = 0;
    QString data;
    // The same path under the other root finds nothing, so the root is part of the key.
    EXPECT_EQ(QueryValue(HKEY_LOCAL_MACHINE, kLook, QStringLiteral("Style"), kind, data),
              ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(readFile(QStringLiteral("Settings/Registry.ini"))
                    .contains("[HKEY_CURRENT_USER\\Software\\Veltrane\\Vididav\\Look]\r\n"));
}

TEST_F(RegistryTest, CreatingAKeyLeavesAnEmptySectionAndUnknownRootsAreRefused) {
    using namespace reg;
    EXPECT_EQ(CreateKey(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Veltrane\\Vididav\\User")),
              ERROR_SUCCESS);
    EXPECT_TRUE(readFile(QStringLiteral("Settings/Registry.ini"))
                    .contains("[HKEY_LOCAL_MACHINE\\Software\\Veltrane\\Vididav\\User]"));
    qint32 kind = 0;
    // Filled beforehand to show that a failed query empties the output instead of leaving the
    // caller's old text in it.
    QString data = QStringLiteral("stale");
    EXPECT_EQ(QueryValue(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Veltrane\\Vididav\\User"),
                         QStringLiteral("SX_User"), kind, data),
              ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(CreateKey(0x12345678u, QStringLiteral("x")), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ASettingsPathThatIsAFileRefusesAccess) {
    // A plain file takes the name of the folder, so Registry.ini cannot be created inside it and
    // the write must report the failure.
    writeFile(QStringLiteral("Settings"), "not a folder");
    EXPECT_EQ(reg::SetValue(reg::HKEY_CURRENT_USER, kLook, QStringLiteral("Style"), reg::REG_SZ,
                            QStringLiteral("1")),
              reg::ERROR_ACCESS_DENIED);
}

// A write cut short (the program killed between the temporary's creation
// and its rename) leaves ".Registry.ini.dztmp-…" beside the file: the next
// write sweeps what no writer has touched for a while, of our own pattern
// only, and leaves a temporary that another process may be writing now.
TEST_F(RegistryTest, TemporariesLeftByACutWriteAreSweptByTheNextWrite) {
    using namespace reg;
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Settings"))));
    // The pattern is a leading dot, a file name, ".dztmp-" and six characters; "toolong1" has
    // eight, and another name lacks the dot, so both stay whatever their age. Eleven minutes is
    // old enough to be swept and 30 seconds is not. The second case shows that a registry write
    // also sweeps temporaries of another settings file.
    const struct {
        const char* name;
        int ageSeconds;
        bool swept;
    } cases[] = {
        {".Registry.ini.dztmp-a1B2c3", 3600, true},
        {".SX3_Dozeror.Ini.dztmp-Zz9y8X", 11 * 60, true},
        {".Registry.ini.dztmp-q7W8e9", 30, false},
        {".Registry.ini.dztmp-toolong1", 3600, false},
        {"Registry.ini.dztmp-x1y2z3", 3600, false},
        {".Registry.ini.bak", 3600, false},
    };
    for (const auto& c : cases) {
        const QString rel = QStringLiteral("Settings/") + QString::fromLatin1(c.name);
        writeFile(rel, "[cut");
        // The age is set after the file is written, since writing would bring its modification
        // time back to now.
        const time_t then = ::time(nullptr) - c.ageSeconds;
        const utimbuf times{then, then};
        ASSERT_EQ(::utime(QFile::encodeName(path(rel)).constData(), &times), 0);
    }
    ASSERT_EQ(SetValue(HKEY_CURRENT_USER, kLook, QStringLiteral("Style"), REG_SZ, QStringLiteral("15")),
              ERROR_SUCCESS);
    for (const auto& c : cases)
        EXPECT_EQ(QFile::exists(path(QStringLiteral("Settings/") + QString::fromLatin1(c.name))), !c.swept)
            << c.name;
    // The sweep must not cost the write that triggered it.
    EXPECT_TRUE(readFile(QStringLiteral("Settings/Registry.ini")).contains("Style=sz:15"));
}

}  // namespace
}  // namespace dz::test
