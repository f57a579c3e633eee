#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "core/log.h"
#include "core/settings_files.h"
#include "platform/winapi/ini_engine.h"
#include "platform/winapi/registry.h"
#include "platform/winapi/replace_file.h"
#include "support/fixture.h"
#include "support/small_disk.h"
#include "system/ini.h"

namespace dz::test {
namespace {

using IniTest = DozerorTest;

TEST_F(IniTest, ReadingGivesTheDefaultForAnythingMissingOrRefused) {
    // The value has 300 characters so that the limit on reading shows: the case for Long below
    // expects exactly 254 of them back, cut without any error.
    writeFile(QStringLiteral("Settings/a.ini"),
              "[Site]\r\nNoBase=2\r\nLong=" + QByteArray(300, 'x') + "\r\n");
    // On Linux a file may be named with "?": the name is refused all the same.
    writeFile(QStringLiteral("Settings/b?.ini"), "[Site]\r\nNoBase=9\r\n");
    const QString f = QStringLiteral("A:\\Settings\\a.ini");
    // Each row changes one thing from the first, which finds NoBase=2: letter case, a missing key,
    // section or file, a refused name, and lastly a folder given as the file. Apart from the case
    // change and the long value, they must yield the caller's default, which may itself be empty.
    const struct {
        QString file, section, key, def, expected;
    } cases[] = {
        {f, QStringLiteral("Site"), QStringLiteral("NoBase"), QStringLiteral("0"),
         QStringLiteral("2")},
        {f, QStringLiteral("SITE"), QStringLiteral("nobase"), QStringLiteral("0"),
         QStringLiteral("2")},
        {f, QStringLiteral("Site"), QStringLiteral("Long"), QString(),
         QString(254, QLatin1Char('x'))},
        {f, QStringLiteral("Site"), QStringLiteral("Absent"), QStringLiteral("def"),
         QStringLiteral("def")},
        {f, QStringLiteral("Site"), QStringLiteral("Absent"), QString(), QString()},
        {f, QStringLiteral("Autre"), QStringLiteral("NoBase"), QStringLiteral("d"),
         QStringLiteral("d")},
        {QStringLiteral("A:\\Settings\\absent.ini"), QStringLiteral("Site"),
         QStringLiteral("NoBase"), QStringLiteral("d"), QStringLiteral("d")},
        {QStringLiteral("A:\\Settings\\b?.ini"), QStringLiteral("Site"), QStringLiteral("NoBase"),
         QStringLiteral("d"), QStringLiteral("d")},
        {QStringLiteral("A:\\Settings"), QStringLiteral("Site"), QStringLiteral("NoBase"),
         QStringLiteral("d"), QStringLiteral("d")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LectureIni(c.file, c.section, c.key, c.def), c.expected)
            << c.file.toStdString() << " " << c.key.toStdString();
}

TEST_F(IniTest, WritingCreatesFolderFileAndSectionInWindows1252) {
    const QString f = QStringLiteral("A:\\Base\\Station 1\\Settings\\r\u00e9glages.ini");
    // The euro sign tells Windows-1252 from Latin-1: it must be stored as the single byte 0x80,
    // while the accented letters have the same codes in both.
    const QString value = QStringLiteral("\u00c9t\u00e9 \u20ac 100");
    EXPECT_TRUE(
        EcritureIni(f, QStringLiteral("G\u00e9n\u00e9ral"), QStringLiteral("Cl\u00e9"), value));
    // An empty value is a valid write: it leaves "K=" in the file, and the missing section is
    // appended after the existing one.
    EXPECT_TRUE(EcritureIni(f, QStringLiteral("Autre"), QStringLiteral("K"), QString()));
    // Only the contents are in Windows-1252. The file's name on disk is UTF-8, so it is looked up
    // through fromUtf8.
    const QByteArray bytes =
        readFile(QString::fromUtf8("Base/Station 1/Settings/r\xC3\xA9glages.ini"));
    EXPECT_EQ(bytes,
              QByteArray("[G\xE9n\xE9ral]\r\nCl\xE9=\xC9t\xE9 \x80 100\r\n[Autre]\r\nK=\r\n"));
    // Section and key are asked for in another case than they were written, accented letters
    // included: folding ASCII letters alone would not find them.
    EXPECT_EQ(
        LectureIni(f, QStringLiteral("g\u00e9n\u00e9ral"), QStringLiteral("CL\u00c9"), QString()),
        value);
    // Creating the missing folders and the file is normal work and must leave no line in the log.
    EXPECT_TRUE(LignesRecentes().isEmpty());
}

TEST_F(IniTest, BlankNamesAndRefusedPathsWriteNothing) {
    writeFile(QStringLiteral("a.ini"), "[S]\r\nK=1\r\n");
    const QString f = QStringLiteral("A:\\a.ini");
    // A name made only of spaces counts as blank, for the section here and for the key in the next
    // call.
    EXPECT_FALSE(EcritureIni(f, QStringLiteral("   "), QStringLiteral("K"), QStringLiteral("2")));
    EXPECT_FALSE(EcritureIni(f, QStringLiteral("S"), QStringLiteral(" "), QStringLiteral("2")));
    EXPECT_FALSE(EcritureIni(QStringLiteral("A:\\b|c.ini"), QStringLiteral("S"),
                             QStringLiteral("K"), QStringLiteral("2")));
    EXPECT_EQ(readFile(QStringLiteral("a.ini")), QByteArray("[S]\r\nK=1\r\n"));
    // Linux would accept "|" in a file name, so listing the home shows that the refused path did
    // not create a file there.
    EXPECT_EQ(QDir(home()).entryList(QDir::Files), QStringList{QStringLiteral("a.ini")});
}

TEST_F(IniTest, OnlyTheProgramsOwnReadOnlySettingsAreMadeWritable) {
    // This folder decides what counts as the program's own: the first file lies inside it, the
    // second one level above, in Settings.
    DossierSettings = QStringLiteral("A:\\Settings\\SX3_Dozeror\\");
    const QString own = QStringLiteral("Settings/SX3_Dozeror/SX3_Dozeror_Positions.Ini");
    const QString site = QStringLiteral("Settings/SX3_Config.ini");
    for (const QString& f : {own, site}) {
        writeFile(f, "[S]\r\nK=old\r\n");
        QFile::setPermissions(path(f), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    EXPECT_TRUE(EcritureIni(QStringLiteral("A:\\Settings\\SX3_Dozeror\\SX3_Dozeror_Positions.Ini"),
                            QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("new")));
    EXPECT_EQ(readFile(own), QByteArray("[S]\r\nK=new\r\n"));
    // The write permission stays on after the write; it is not taken away again.
    EXPECT_TRUE(QFileInfo(path(own)).permissions() & QFile::WriteOwner);

    // The suite's site file was made read-only by somebody who meant it.
    EXPECT_FALSE(EcritureIni(QStringLiteral("A:\\Settings\\SX3_Config.ini"), QStringLiteral("S"),
                             QStringLiteral("K"), QStringLiteral("new")));
    EXPECT_EQ(readFile(site), QByteArray("[S]\r\nK=old\r\n"));
    // A refused write must leave the permissions as they were, not only the contents.
    EXPECT_FALSE(QFileInfo(path(site)).permissions() & QFile::WriteOwner);
    EXPECT_EQ(LignesRecentes(),
              QStringList{QStringLiteral("Err: Setting not written (Access denied): [S] K in "
                                         "A:\\Settings\\SX3_Config.ini")});
}

TEST_F(IniTest, ASettingThatIsNotKeptIsLoggedAndTheFileStaysWhole) {
    DossierSettings = QStringLiteral("A:\\Settings\\SX3_Dozeror\\");
    const QString rel = QStringLiteral("Settings/SX3_Dozeror/SX3_Dozeror_Positions.Ini");
    const QString f = QStringLiteral("A:\\Settings\\SX3_Dozeror\\SX3_Dozeror_Positions.Ini");
    const QByteArray old = "[FrmPos]\r\nFrm_Main_Left=150\r\n";
    writeFile(rel, old);

    // A value that would add lines of its own (a drive of the installation
    // pointed elsewhere) is not written, nor retried.
    EXPECT_FALSE(EcritureIni(f, QStringLiteral("FrmPos"), QStringLiteral("Frm_Main_Top"),
                             QStringLiteral("1\r\n[Drives]\r\nS=/etc")));
    EXPECT_EQ(readFile(rel), old);

    // The small disk is mounted over the settings folder and hides the file written above, hence
    // the second writeFile. Where mounting is not possible, that call just writes the same bytes
    // again.
    SmallDisk disk(path(QStringLiteral("Settings/SX3_Dozeror")));
    writeFile(rel, old);
    // Both branches must end in the same "Disk full" line: either the disk really has no room
    // left, or the replacement of the file is made to fail with ENOSPC.
    if (disk.mounted())
        disk.fill();
    else
        platform::FailReplacementsForTests(ENOSPC, 4);
    EXPECT_FALSE(EcritureIni(f, QStringLiteral("FrmPos"), QStringLiteral("Frm_Main_Width"),
                             QString(9000, QLatin1Char('9'))));
    EXPECT_EQ(readFile(rel), old);
    // One line for each failed write, in the order of the calls; each gives the reason, section,
    // key and file, but not the value.
    EXPECT_EQ(LignesRecentes(),
              (QStringList{QStringLiteral("Err: Setting not written (Invalid text): [FrmPos] "
                                          "Frm_Main_Top in ") +
                               f,
                           QStringLiteral("Err: Setting not written (Disk full): [FrmPos] "
                                          "Frm_Main_Width in ") +
                               f}));
}

TEST_F(IniTest, AWriteThatCannotBeRepairedReturnsFalseAndTheFolderIsReportedOnce) {
    writeFile(QStringLiteral("Bloc"), "a file where the folder should be");
    // The same write fails twice, yet the missing folder may be named in the log only once. The
    // filter below keeps the folder's lines apart from others the failures may log.
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(EcritureIni(QStringLiteral("A:\\Bloc\\x.ini"), QStringLiteral("S"),
                                 QStringLiteral("K"), QStringLiteral("v")));
    QStringList folderLines = LignesRecentes().filter(QStringLiteral("Folder '"));
    EXPECT_EQ(folderLines, QStringList{QStringLiteral("Folder 'A:\\Bloc\\' not found")});
    // A folder where the file should be.
    QDir().mkpath(path(QStringLiteral("Dossier.ini")));
    EXPECT_FALSE(EcritureIni(QStringLiteral("A:\\Dossier.ini"), QStringLiteral("S"),
                             QStringLiteral("K"), QStringLiteral("v")));
}

// ------------------------------------------------------------------ registry

class RegistryTest : public DozerorTest {
  protected:
    const quint32 hklm = reg::HKEY_LOCAL_MACHINE;
    const QString key = QStringLiteral("Software\\Veltrane\\Vididav");
};

TEST_F(RegistryTest, EmptyKeyPathOrValueNameGives1010) {
    // The output starts with a leftover text, so that the check below proves the failing call
    // cleared it.
    QString out = QStringLiteral("stale");
    EXPECT_EQ(Reg_GetValue(hklm, QString(), QStringLiteral("Look"), out), 1010);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(Reg_SetValue(hklm, key, QString(), QStringLiteral("1"), 1), 1010);
    EXPECT_EQ(Reg_SetValue(hklm, QString(), QStringLiteral("Look"), QStringLiteral("1"), 1), 1010);
    // The empty names are refused before anything is stored: not even the registry's file is
    // created.
    EXPECT_FALSE(QFileInfo::exists(reg::RegistryFilePath()));
}

TEST_F(RegistryTest, ValuesComeBackAsTextAndAbsentOnesAsEmptyText) {
    ASSERT_EQ(Reg_SetValue(hklm, key, QStringLiteral("Look"), QStringLiteral("15"), 1), 0);
    ASSERT_EQ(Reg_SetValue(hklm, key, QStringLiteral("Vide"), QString(), 1), 0);
    // Typed values are stored through the lower-level call, because Reg_SetValue writes only text,
    // as the end of this test checks.
    ASSERT_EQ(
        reg::SetValue(hklm, key, QStringLiteral("Nombre"), reg::REG_DWORD, QStringLiteral("20")),
        0);
    ASSERT_EQ(
        reg::SetValue(hklm, key, QStringLiteral("Negatif"), reg::REG_DWORD, QStringLiteral("-5")),
        0);
    // The variable between percent signs must come back as written: reading does not expand it.
    ASSERT_EQ(reg::SetValue(hklm, key, QStringLiteral("Chemin"), reg::REG_EXPAND_SZ,
                            QStringLiteral("%ProgramFiles%\\x")),
              0);
    const struct {
        const char* name;
        QString expected;
    } cases[] = {
        {"Look", QStringLiteral("15")},
        {"Nombre", QStringLiteral("20")},
        {"Negatif", QStringLiteral("-5")},
        {"Vide", QString()},
        {"Absente", QString()},
        {"Chemin", QStringLiteral("%ProgramFiles%\\x")},
    };
    // A missing value also returns 0 with an empty text, so by this call a caller cannot tell
    // "Absente" from "Vide", which exists but is empty.
    for (const auto& c : cases) {
        QString out = QStringLiteral("stale");
        EXPECT_EQ(Reg_GetValue(hklm, key, QString::fromUtf8(c.name), out), 0) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
    // What Reg_SetValue writes is a text value.
    qint32 kind = 0;
    QString data;
    ASSERT_EQ(reg::QueryValue(hklm, key, QStringLiteral("Look"), kind, data), 0);
    EXPECT_EQ(kind, reg::REG_SZ);
}

TEST_F(RegistryTest, ReadingUnderAMissingKeyCreatesItUnlessCreationIsDenied) {
    QString out;
    EXPECT_EQ(Reg_GetValue(reg::HKEY_CURRENT_USER, QStringLiteral("Software\\Nouveau"),
                           QStringLiteral("X"), out),
              0);
    EXPECT_TRUE(out.isEmpty());
    // A key is kept as a section named by its root and path together, so the created key can be
    // seen even though it holds no value.
    EXPECT_TRUE(ini::HasSection(reg::RegistryFilePath(),
                                QStringLiteral("HKEY_CURRENT_USER\\Software\\Nouveau")));

    // The registry's folder cannot be made: a file stands where it should be.
    QDir(path(QStringLiteral("Settings"))).removeRecursively();
    writeFile(QStringLiteral("Settings"), "not a folder");
    // Without this, what the engine remembers of the earlier file could answer the next calls
    // instead of the disk.
    ini::ClearCache();
    out = QStringLiteral("stale");
    // Even a read fails here, since it has to create the missing key first; the output is cleared
    // all the same.
    EXPECT_EQ(Reg_GetValue(hklm, key, QStringLiteral("Look"), out), reg::ERROR_ACCESS_DENIED);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(Reg_SetValue(hklm, key, QStringLiteral("Look"), QStringLiteral("1"), 1),
              reg::ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace dz::test
