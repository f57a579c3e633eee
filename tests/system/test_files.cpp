#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <cmath>
#include <cstdio>
#include <thread>

#include "core/errors.h"
#include "core/log.h"
#include "core/system_stop.h"
#include "platform/posix/disk_workers.h"
#include "shell/restart.h"
#include "support/fixture.h"
#include "support/slow_disk.h"
#include "support/small_disk.h"
#include "system/clock.h"
#include "system/file_operation.h"
#include "system/files.h"
#include "system/ini.h"

namespace dz::test {
namespace {


class FilesTest : public DozerorTest {
  protected:
    // Lines logged since the mark.
    QStringList linesSince(qsizetype mark) const { return LignesRecentes().mid(mark); }
    qsizetype mark() const { return LignesRecentes().size(); }
    QStringList entries(const QString& rel) const {
        return QDir(path(rel)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                         QDir::Name);
    }
};

// ---------------------------------------------------------------- File_Exist

TEST_F(FilesTest, FileExistFindsFilesFoldersAndPatternsAsTheFileSearchDid) {
    writeFile(QStringLiteral("Sons/a.wav"), "RIFF");
    writeFile(QStringLiteral("Sons/vide.wav"), "");
    writeFile(QStringLiteral("Sons/Titre.mp3"), "ID3");
    writeFile(QStringLiteral("Sons/Autre .mp3"), "ID3");
    QDir().mkpath(path(QStringLiteral("Sons/Dossier")));

    const struct {
        const char* path;
        bool checkSize;
        bool expected;
    } cases[] = {
        {"", false, false},
        {"    ", false, false},
        {" A:\\Sons\\a.wav  ", true, true},     // blanks around are not part of the name
        {"A:\\SONS\\A.WAV", true, true},        // letter case does not matter
        {"A:\\Sons\\Titre .mp3", true, true},   // found at the first lookup as Titre.mp3
        {"A:\\Sons\\Titre  .mp3", true, true},  // every blank before the dot goes
        {"A:\\Sons\\Autre .mp3", true, true},   // found at the second lookup, as written
        {"A:\\Sons\\*.wav", false, true},
        {"A:\\Sons\\*.wav", true, true},  // a pattern has no size to test
        {"A:\\Sons\\?.wav", false, true},
        {"A:\\Sons\\*.ogg", false, false},
        {"A:\\Sons\\Titre.*", false, true},
        {"A:\\Sons\\Dossier.*", false, true},  // ".*" also takes a name without extension
        {"A:\\*\\a.wav", false, false},        // a pattern only in the last name
        {"A:\\Sons\\Dossier", false, true},
        {"A:\\Sons\\Dossier", true, true},  // a folder has no size of zero
        {"A:\\Sons\\Dossier\\", true, true},
        {"A:\\Sons\\a.wav\\", false, false},  // a final "\" names a folder only
        {"A:\\Sons\\vide.wav", false, true},
        {"A:\\Sons\\vide.wav", true, false},  // zero length counts as missing
        {"A:\\Sons\\absent.wav", false, false},
        {"C:\\Sons\\a.wav", false, false},  // another drive, not there at all
    };
    for (const auto& c : cases)
        EXPECT_EQ(File_Exist(QString::fromUtf8(c.path), QStringLiteral("Test:Exist"), c.checkSize),
                  c.expected)
            << c.path << " checkSize=" << c.checkSize;
    EXPECT_TRUE(LignesRecentes().isEmpty());
    EXPECT_EQ(DernierNoErreur, 0);
}

TEST_F(FilesTest, SizesAreSixtyFourBitsAndASlowSizeReadIsLogged) {
    // Sparse files: lengths beyond 32 bits without the disk space.
    for (const qint64 size : {qint64(5) << 30, qint64(4) << 30}) {
        const QString name = QStringLiteral("big%1.wav").arg(size);
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
        f.close();
        EXPECT_EQ(TailleDuFichier(QStringLiteral("A:\\") + name), size);
        // 4 GiB reads 0 in its low 32 bits: still a file with content.
        EXPECT_TRUE(File_Exist(QStringLiteral("A:\\") + name, QStringLiteral("T"), true));
    }
    QDir().mkpath(path(QStringLiteral("Dossier")));
    ::mkfifo(QFile::encodeName(path(QStringLiteral("tube"))).constData(), 0644);
    EXPECT_EQ(TailleDuFichier(QStringLiteral("A:\\absent.wav")), -1);
    EXPECT_EQ(TailleDuFichier(QStringLiteral("A:\\Dossier")), -1);
    EXPECT_EQ(TailleDuFichier(QStringLiteral("A:\\tube")), -1);  // and it did not block
    EXPECT_TRUE(LignesRecentes().isEmpty());

    qint64 tick = 1000;
    SetTickSourceForTests([&] { return tick += 1001; });
    EXPECT_EQ(TailleDuFichier(QStringLiteral("A:\\absent.wav")), -1);
    ASSERT_EQ(LignesRecentes().size(), 1);
    EXPECT_EQ(LignesRecentes().last(),
              QStringLiteral(
                  "Function Lib_Systeme:TailleDuFichier Duration: 1001 ms (File: A:\\absent.wav)"));
    tick = 0;
    SetTickSourceForTests([&] { return tick += 1000; });  // exactly 1000 ms: no line
    TailleDuFichier(QStringLiteral("A:\\absent.wav"));
    EXPECT_EQ(LignesRecentes().size(), 1);
}

TEST_F(FilesTest, FreeSpaceOfADriveThatCannotBeReadIsZero) {
    EXPECT_EQ(EspaceLibreDisque(QString()), 0);
    EXPECT_EQ(EspaceLibreDisque(QStringLiteral("   ")), 0);
    EXPECT_EQ(EspaceLibreDisque(QStringLiteral("Q:\\")), 0);  // no folder behind drive Q:
    EXPECT_GT(EspaceLibreDisque(QStringLiteral("A:\\")), 0);
}

class LibSizeTest : public FilesTest {
  protected:
    void SetUp() override {
        FilesTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    }
    void TearDown() override {
        QLocale::setDefault(QLocale::system());
        FilesTest::TearDown();
    }
};

TEST_F(LibSizeTest, ShowsBytesInTheUnitBelow1024WithRegionalSeparators) {
    const QString g = QLocale().groupSeparator();
    const double k = 1024;
    const struct {
        double bytes;
        QString expected;
    } cases[] = {
        {0, QStringLiteral("0,00 Octets")},
        {512, QStringLiteral("512,00 Octets")},
        {1023, QStringLiteral("1") + g + QStringLiteral("023,00 Octets")},
        {1024, QStringLiteral("1,00 Ko")},
        {1536, QStringLiteral("1,50 Ko")},
        {k * k - 1, QStringLiteral("1") + g + QStringLiteral("024,00 Ko")},  // 1023.999 Ko
        {k * k, QStringLiteral("1,00 Mo")},
        {1.25 * k * k * k, QStringLiteral("1,25 Go")},
        {std::pow(k, 4) * 2, QStringLiteral("2,00 To")},
        {std::pow(k, 5), QStringLiteral("1,00 Po")},
        {std::pow(k, 6), QStringLiteral("1,00 Eo")},
        {std::pow(k, 7), QStringLiteral("1,00 Zo")},
        {std::pow(k, 8) * 1023, QStringLiteral("1") + g + QStringLiteral("023,00 Yo")},
        {std::pow(k, 9), QString()},
        {std::pow(k, 9) * 7, QString()},
    };
    for (const auto& c : cases) EXPECT_EQ(LibSize(c.bytes), c.expected) << c.bytes;

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(LibSize(1536), QStringLiteral("1.50 Ko"));
    EXPECT_EQ(LibSize(1023 * k), QStringLiteral("1,023.00 Ko"));
}

// ----------------------------------------------------------- File_RemoveFlag

TEST_F(FilesTest, RemoveFlagOnlyEverClearsReadOnlyAndOnlyOnAFileWithContent) {
    writeFile(QStringLiteral("ro.ini"), "[S]\r\n");
    writeFile(QStringLiteral("rw.ini"), "[S]\r\n");
    writeFile(QStringLiteral("vide.ini"), "");
    SetMode(path(QStringLiteral("ro.ini")), 0444);
    SetMode(path(QStringLiteral("rw.ini")), 0640);
    SetMode(path(QStringLiteral("vide.ini")), 0444);

    // Only bit 1 means anything: hidden, system and archive leave it read-only.
    File_RemoveFlag(QStringLiteral("A:\\ro.ini"), 2 | 4 | 32 | 128);
    EXPECT_EQ(ModeOf(path(QStringLiteral("ro.ini"))), 0444u);
    File_RemoveFlag(QStringLiteral("A:\\ro.ini"), 1 | 32);
    EXPECT_EQ(ModeOf(path(QStringLiteral("ro.ini"))), 0644u);  // the other bits kept

    // A file that is not read-only is not written at all (its change time stays).
    struct stat before {
    }, after{};
    ::stat(QFile::encodeName(path(QStringLiteral("rw.ini"))).constData(), &before);
    ::usleep(20000);
    File_RemoveFlag(QStringLiteral("A:\\rw.ini"), 1);
    ::stat(QFile::encodeName(path(QStringLiteral("rw.ini"))).constData(), &after);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_TRUE(LignesRecentes().isEmpty());

    File_RemoveFlag(QStringLiteral("A:\\absent.ini"), 1);
    File_RemoveFlag(QStringLiteral("A:\\vide.ini"), 1);
    File_RemoveFlag(QStringLiteral("  "), 1);
    EXPECT_EQ(
        LignesRecentes(),
        (QStringList{QStringLiteral("Warning: File_RemoveFlag: File not found: A:\\absent.ini"),
                     QStringLiteral("Warning: File_RemoveFlag: File not found: A:\\vide.ini")}));
    EXPECT_EQ(ModeOf(path(QStringLiteral("vide.ini"))), 0444u);
}

// ------------------------------------------------ copy, delete, rename: lines

// The file operation replaced by a recorder that answers with a given code.
class ShellCodesTest : public FilesTest {
  protected:
    void SetUp() override {
        FilesTest::SetUp();
        writeFile(QStringLiteral("Sons/a.wav"), "RIFF");
        SetShellFileOperationForTests([this](const ShellFileRequest& r) {
            requests.append(r);
            return answer;
        });
    }
    QList<ShellFileRequest> requests;
    qint32 answer = 0;
};

TEST_F(ShellCodesTest, FlagsThatReachTheFileOperation) {
    const QString src = QStringLiteral("A:\\Sons\\a.wav");
    const QString dst = QStringLiteral("A:\\Copie\\a.wav");
    struct {
        std::function<bool()> call;
        qint32 function;
        quint16 flags;
    } cases[] = {
        {[&] { return File_Copy(src, dst, 0, nullptr); }, FO_COPY, 0x10},
        {[&] { return File_Copy(src, dst, 0x400, nullptr); }, FO_COPY, 0x410},
        {[&] { return File_Copy(src, dst, 0x1684, nullptr); }, FO_COPY, 0x1694},
        {[&] { return File_Copy(src, dst, 0x1284, nullptr); }, FO_COPY, 0x1294},
        {[&] { return File_Delete(src, QStringLiteral("T:D"), 0, nullptr); }, FO_DELETE, 0x490},
        {[&] { return File_Delete(src, QStringLiteral("T:D"), 0x490, nullptr); }, FO_DELETE, 0x490},
        {[&] { return File_Rename(src, dst, 0x400, nullptr, QStringLiteral("T:R"), true); },
         FO_RENAME, 0x410},
    };
    for (const auto& c : cases) {
        requests.clear();
        EXPECT_TRUE(c.call());
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].function, c.function);
        EXPECT_EQ(requests[0].flags, c.flags);
        EXPECT_EQ(requests[0].from, src);
        EXPECT_EQ(requests[0].to, c.function == FO_DELETE ? QString() : dst);
    }
}

TEST_F(ShellCodesTest, FlagsBeyond16BitsAreReportedAndTheCopyStillRuns) {
    EXPECT_TRUE(
        File_Copy(QStringLiteral("A:\\Sons\\a.wav"), QStringLiteral("A:\\b.wav"), 0xFFF0, nullptr));
    EXPECT_EQ(DernierNoErreur, ErrOverflow);
    EXPECT_EQ(DerniereSourceErreur, QStringLiteral("Lib_Systeme:File_Copy"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].flags, 0);

    answer = 5;
    EXPECT_FALSE(
        File_Delete(QStringLiteral("A:\\x"), QStringLiteral("Lib_DL:Purge"), 0x10000, nullptr));
    EXPECT_EQ(DerniereSourceErreur, QStringLiteral("Lib_DL:Purge>Lib_Systeme:File_Delete"));
    EXPECT_FALSE(File_Rename(QStringLiteral("A:\\Sons\\a.wav"), QStringLiteral("A:\\b.wav"), -20,
                             nullptr, QStringLiteral("Lib_DL:Ren"), false));
    EXPECT_EQ(DerniereSourceErreur, QStringLiteral("Lib_DL:Ren>Lib_Systeme:File_Rename"));
}

TEST_F(ShellCodesTest, CopyFailuresAreLoggedWithTheirTextAndTheFreeSpaceOfTheTarget) {
    const QString src = QStringLiteral("A:\\Sons\\a.wav");
    const QString dst = QStringLiteral("A:\\Dest\\a.wav");
    const QRegularExpression freeSpace(
        QStringLiteral("^Free space for A:\\\\Dest\\\\: [0-9][0-9., \u00a0\u202f]*,[0-9]{2} "
                       "(Octets|Ko|Mo|Go|To|Po)$"));
    struct FrenchSettings {
        FrenchSettings() { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }
        ~FrenchSettings() { QLocale::setDefault(QLocale::system()); }
    } french;
    const struct {
        qint32 code;
        const char* text;
    } cases[] = {
        {53, " |Folder not found. Source: "},
        {32, " |File in use. Source: "},
        {1026, " |Source file missing. Source: "},
        {1223, " |Cancelled. Source: "},
        {68, " |Too many names. Source: "},
        {113, " |Fichiers source et cible identiques. Source: "},
        {5, " |Source: "},
        {112, " |Disk full: free space on the target's disk. Source: "},
    };
    for (const auto& c : cases) {
        answer = c.code;
        const qsizetype m = mark();
        EXPECT_FALSE(File_Copy(src, dst, 0x400, nullptr));
        const QStringList lines = linesSince(m);
        ASSERT_EQ(lines.size(), 2) << c.code;
        EXPECT_EQ(lines[0], QStringLiteral("File_Copy: Err: ") + QString::number(c.code) +
                                QString::fromUtf8(c.text) + src + QStringLiteral("  Target: ") +
                                dst);
        EXPECT_TRUE(freeSpace.match(lines[1]).hasMatch()) << lines[1].toStdString();
    }
    EXPECT_EQ(RelancerApplicationAppels, 0);

    // Out of memory: the line, the restart request, then the free space.
    answer = 14;
    qsizetype m = mark();
    EXPECT_FALSE(File_Copy(src, dst, 0x400, nullptr));
    QStringList lines = linesSince(m);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("File_Copy: Err: 14 |Out of memory. Source: ") + src +
                            QStringLiteral("  Target: ") + dst);
    // The restart is asked for; with no launcher in the test's folder it says so.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Err: Application not found: ")))
        << lines[1].toStdString();
    EXPECT_TRUE(freeSpace.match(lines[2]).hasMatch());
    EXPECT_EQ(RelancerApplicationAppels, 1);

    // A network target has no drive to measure.
    answer = 53;
    m = mark();
    EXPECT_FALSE(File_Copy(src, QStringLiteral("\\\\SRV\\Sons\\a.wav"), 0x400, nullptr));
    EXPECT_EQ(linesSince(m).size(), 1);
}

TEST_F(ShellCodesTest, DeleteAndRenameFailuresAreLoggedWithTheirCallers) {
    const QString p = QStringLiteral("A:\\Sons\\a.wav");
    const QString sub = QStringLiteral(" |Sub: Lib_DL:LaunchDownload>Lib_Systeme:File_Delete");
    const struct {
        qint32 code;
        const char* line;
    } deletes[] = {
        {2, "File_Delete: Warning: 2 |File not found: "},
        {32, "File_Delete: Warning: 32 |File in use: "},
        {1026, "File_Delete: Err: 1026 |Source file missing: "},
        {1223, "File_Delete: Warning: 1223 |Cancelled: File: "},
        {5, "File_Delete: Err: 5 |"},
    };
    for (const auto& c : deletes) {
        answer = c.code;
        const qsizetype m = mark();
        EXPECT_FALSE(File_Delete(p, QStringLiteral("Lib_DL:LaunchDownload"), 0, nullptr));
        EXPECT_EQ(linesSince(m), QStringList{QString::fromUtf8(c.line) + p + sub});
    }
    answer = 14;
    qsizetype m = mark();
    EXPECT_FALSE(File_Delete(p, QStringLiteral("Lib_DL:LaunchDownload"), 0, nullptr));
    QStringList lines = linesSince(m);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("File_Delete: Err: 14 |Out of memory. File: ") + p + sub);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Err: Application not found: ")))
        << lines[1].toStdString();
    EXPECT_EQ(RelancerApplicationAppels, 1);

    const QString t = QStringLiteral("A:\\Sons\\b.wav");
    const QString first = QStringLiteral("File_Rename: Source: ") + p +
                          QStringLiteral(" |Target: ") + t + QStringLiteral(" |Sub: Lib_DL:X");
    const struct {
        qint32 code;
        const char* text;
    } renames[] = {
        {183, " |Target file already exists: Source: "},
        {32, " |File in use: Source: "},
        {1026, " |Source file missing: "},
        {1223, " |Cancelled: Source: "},
        {14, " |Source: "},  // a rename never restarts the program
    };
    for (const auto& c : renames) {
        answer = c.code;
        m = mark();
        EXPECT_FALSE(File_Rename(p, t, 0x400, nullptr, QStringLiteral("Lib_DL:X"), true));
        EXPECT_EQ(
            linesSince(m),
            (QStringList{first, QStringLiteral("File_Rename: Err: ") + QString::number(c.code) +
                                    QString::fromUtf8(c.text) + p + QStringLiteral(" |Target: ") +
                                    t + QStringLiteral(" |Sub: Lib_DL:X")}));
    }
    EXPECT_EQ(RelancerApplicationAppels, 1);
}

TEST_F(ShellCodesTest, BlankAndMissingSourcesNeverReachTheFileOperation) {
    writeFile(QStringLiteral("Sons/vide.wav"), "");
    const struct {
        std::function<bool()> call;
        QStringList lines;
    } cases[] = {
        {[] { return File_Copy(QStringLiteral("  "), QStringLiteral("A:\\x"), 0, nullptr); },
         {QStringLiteral("Warning: File_Copy: File name null")}},
        {[] { return File_Delete(QStringLiteral(" "), QStringLiteral("M:P"), 0, nullptr); },
         {QStringLiteral(
             "Warning: File_Delete: File name null |Sub: M:P>Lib_Systeme:File_Delete")}},
        {[] {
             return File_Rename(QString(), QStringLiteral("A:\\x"), 0, nullptr,
                                QStringLiteral("M:P"), false);
         },
         {QStringLiteral("File_Rename: Source:  |Target: A:\\x |Sub: M:P"),
          QStringLiteral("Warning: File_Rename: File name null |Sub: M:P")}},
        // Zero length is missing for a copy, and no free-space line follows.
        {[] {
             return File_Copy(QStringLiteral("A:\\Sons\\vide.wav"), QStringLiteral("A:\\x"), 0,
                              nullptr);
         },
         {QStringLiteral("Warning: File_Copy: File not found: A:\\Sons\\vide.wav")}},
        {[] {
             return File_Rename(QStringLiteral("A:\\Sons\\vide.wav"), QStringLiteral("A:\\x"), 0,
                                nullptr, QStringLiteral("M:P"), true);
         },
         {QStringLiteral("File_Rename: Source: A:\\Sons\\vide.wav |Target: A:\\x |Sub: M:P"),
          QStringLiteral("Warning: File_Rename: File not found: A:\\Sons\\vide.wav |Sub: M:P")}},
        // An energy file that is not there is no news.
        {[] {
             return File_Copy(QStringLiteral("A:\\Sons\\t.gpx"), QStringLiteral("A:\\x"), 0,
                              nullptr);
         },
         {}},
        {[] {
             return File_Copy(QStringLiteral("A:\\Sons\\t.GPX"), QStringLiteral("A:\\x"), 0,
                              nullptr);
         },
         {}},
        {[] {
             return File_Rename(QStringLiteral("A:\\Sons\\t.Gpx"), QStringLiteral("A:\\x"), 0,
                                nullptr, QStringLiteral("M:P"), false);
         },
         {QStringLiteral("File_Rename: Source: A:\\Sons\\t.Gpx |Target: A:\\x |Sub: M:P")}},
    };
    for (const auto& c : cases) {
        const qsizetype m = mark();
        EXPECT_FALSE(c.call());
        EXPECT_EQ(linesSince(m), c.lines);
    }
    EXPECT_TRUE(requests.isEmpty());
    // A rename with check size off takes a file of zero length.
    EXPECT_TRUE(File_Rename(QStringLiteral("A:\\Sons\\vide.wav"), QStringLiteral("A:\\x"), 0,
                            nullptr, QStringLiteral("M:P"), false));
    EXPECT_EQ(requests.size(), 1);
}

// ------------------------------------------- copy, delete, rename: real files

// A source written to (its modification time then set back, as a copy
// keeping dates leaves it) or deleted while a copy reads it gives no copy:
// what was read may be no version of it. The caller learns which, the log
// says it, and no temporary is left; the next copy of the unchanged source
// goes through. The source is large (and sparse) enough that the copy is
// still reading when its temporary shows up and the change is made.
TEST_F(FilesTest, ACopyWhoseSourceChangesWhileItIsReadMakesNoCopy) {
    const qint64 taille = 256LL * 1024 * 1024;
    const QString src = path(QStringLiteral("Gros/gros.bin"));
    const struct {
        const char* quoi;
        bool efface;
        qint32 code;
        const char* mots;
    } cas[] = {{"rewritten, its date set back", false, kSourceChangee, "Source changed while it was copied"},
               {"deleted", true, kSourceEffacee, "Source deleted while it was copied"}};
    for (const auto& k : cas) {
        SCOPED_TRACE(k.quoi);
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Gros"))));
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Dest"))));
        {
            QFile f(src);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_TRUE(f.resize(taille));
        }
        // Once the copy's temporary holds bytes, the source changes.
        std::atomic<bool> fait{false}, fini{false};
        std::thread changeur([&] {
            const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!fini.load() && std::chrono::steady_clock::now() < limite) {
                const QFileInfoList t = QDir(path(QStringLiteral("Dest"))).entryInfoList(QDir::Files | QDir::Hidden);
                if (!t.isEmpty() && t.first().size() > 0) {
                    if (k.efface) {
                        ::unlink(QFile::encodeName(src).constData());
                    } else {
                        struct stat avant {};
                        ::stat(QFile::encodeName(src).constData(), &avant);
                        QFile f(src);
                        if (f.open(QIODevice::ReadWrite)) f.write("changed");
                        f.close();
                        const struct timespec dates[2] = {avant.st_atim, avant.st_mtim};
                        ::utimensat(AT_FDCWD, QFile::encodeName(src).constData(), dates, 0);
                    }
                    fait.store(true);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        const qsizetype m = mark();
        qint32 code = 0;
        const bool copie = File_CopyWhileTheLoopTurns(QStringLiteral("A:\\Gros\\gros.bin"),
                                                      QStringLiteral("A:\\Dest\\gros.bin"), 0x400, &code);
        fini.store(true);
        changeur.join();
        ASSERT_TRUE(fait.load()) << "the copy's temporary never showed";
        EXPECT_FALSE(copie);
        EXPECT_EQ(code, k.code);
        EXPECT_EQ(QDir(path(QStringLiteral("Dest"))).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_EQ(linesSince(m).filter(QString::fromLatin1(k.mots)).size(), 1) << linesSince(m).join('\n').toStdString();
        EXPECT_TRUE(linesSince(m).filter(QStringLiteral("Free space")).isEmpty());
    }
    // Unchanged, it is copied.
    writeFile(QStringLiteral("Gros/petit.bin"), QByteArray(3000, 'p'));
    qint32 code = -1;
    EXPECT_TRUE(File_CopyWhileTheLoopTurns(QStringLiteral("A:\\Gros\\petit.bin"), QStringLiteral("A:\\Dest\\petit.bin"),
                                           0x400, &code));
    EXPECT_EQ(code, SHELL_OK);
    EXPECT_EQ(readFile(QStringLiteral("Dest/petit.bin")), QByteArray(3000, 'p'));
    QFile::remove(src);
}

TEST_F(FilesTest, CopyReplacesTheTargetWholeAndKeepsTheSourcesTimeAndMode) {
    writeFile(QStringLiteral("Sons/a.wav"), QByteArray(300000, 'n'));
    writeFile(QStringLiteral("Dest/a.wav"), "old");
    SetMode(path(QStringLiteral("Sons/a.wav")), 0444);
    const QDateTime past = QDateTime::currentDateTime().addDays(-3);
    {
        QFile f(path(QStringLiteral("Sons/a.wav")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ASSERT_TRUE(f.setFileTime(past, QFileDevice::FileModificationTime));
    }

    EXPECT_TRUE(File_Copy(QStringLiteral("A:\\Sons\\a.wav"), QStringLiteral("A:\\Dest\\a.wav"),
                          0x400, nullptr));
    EXPECT_EQ(readFile(QStringLiteral("Dest/a.wav")), QByteArray(300000, 'n'));
    EXPECT_EQ(ModeOf(path(QStringLiteral("Dest/a.wav"))), 0444u);
    EXPECT_EQ(QFileInfo(path(QStringLiteral("Dest/a.wav"))).lastModified().toSecsSinceEpoch(),
              past.toSecsSinceEpoch());
    // A read-only copy is replaced all the same.
    writeFile(QStringLiteral("Sons/b.wav"), "new");
    EXPECT_TRUE(File_Copy(QStringLiteral("A:\\Sons\\b.wav"), QStringLiteral("A:\\Dest\\a.wav"), 0,
                          nullptr));
    EXPECT_EQ(readFile(QStringLiteral("Dest/a.wav")), QByteArray("new"));

    // Into a folder, into a missing folder, and with a pattern.
    writeFile(QStringLiteral("Sons/c.mp3"), "c");
    QDir().mkpath(path(QStringLiteral("Sons/sub.mp3")));
    EXPECT_TRUE(
        File_Copy(QStringLiteral("A:\\Sons\\a.wav"), QStringLiteral("A:\\Dest\\"), 0, nullptr));
    EXPECT_TRUE(File_Copy(QStringLiteral("A:\\Sons\\a.wav"), QStringLiteral("A:\\New\\Deep\\n.wav"),
                          0x1684, nullptr));
    EXPECT_EQ(readFile(QStringLiteral("New/Deep/n.wav")), QByteArray(300000, 'n'));
    EXPECT_TRUE(
        File_Copy(QStringLiteral("A:\\Sons\\*.MP3"), QStringLiteral("A:\\Mp3"), 0x1684, nullptr));
    EXPECT_EQ(entries(QStringLiteral("Mp3")), QStringList{QStringLiteral("c.mp3")});
    // No temporary file stays behind anywhere.
    EXPECT_EQ(entries(QStringLiteral("Dest")), QStringList{QStringLiteral("a.wav")});
    EXPECT_EQ(entries(QStringLiteral("New/Deep")), QStringList{QStringLiteral("n.wav")});
    EXPECT_TRUE(LignesRecentes().isEmpty());
}

// A copy refused by a disk that then stops answering (a share whose server
// froze): its room is said unknown after a moment and the caller goes on; a
// run's copy keeps the loop turning meanwhile.
TEST_F(ShellCodesTest, TheRoomOfATargetOnAFrozenShareIsSaidUnknownAndHoldsNobody) {
    auto disque = std::make_unique<SlowDisk>(path(QStringLiteral("Gele")), QStringLiteral("gros.wav"), 1 << 20, 0, -1,
                                             SlowDisk::Hang::Everything);
    if (!disque->mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    std::thread lecteur = FreezeByAReader(*disque);
    // A look that never comes back is let go by the share's end: the test
    // fails instead of hanging.
    HangGuard garde(disque);
    const QString src = QStringLiteral("A:\\Sons\\a.wav");
    const QString dst = QStringLiteral("A:\\Gele\\a.wav");
    answer = 112;
    for (const bool boucleTourne : {false, true}) {
        SCOPED_TRACE(boucleTourne);
        int tours = 0;
        QTimer battement;
        QObject::connect(&battement, &QTimer::timeout, [&] { ++tours; });
        battement.start(5);
        const qsizetype m = mark();
        EXPECT_FALSE(boucleTourne ? File_CopyWhileTheLoopTurns(src, dst, 0x400) : File_Copy(src, dst, 0x400, nullptr));
        battement.stop();
        const QStringList lignes = linesSince(m);
        EXPECT_TRUE(lignes.contains(QStringLiteral("Free space for A:\\Gele\\: unknown (its disk did not answer within "
                                                   "1000 ms)")))
            << lignes.join('\n').toStdString();
        if (boucleTourne) {
            EXPECT_GT(tours, 0);
        }
    }
    EXPECT_FALSE(garde.stop()) << "a caller waited on the frozen share";
    disque.reset();
    lecteur.join();
}

// A copy refused by a full disk mounted below the drive names that disk's
// room, not the drive root's.
TEST_F(FilesTest, AFullTargetDiskIsTheOneWhoseRoomIsSaid) {
    SmallDisk disque(path(QStringLiteral("Plein")));
    if (!disque.mounted()) GTEST_SKIP() << "a small disk needs root";
    disque.fill();
    writeFile(QStringLiteral("Sons/gros.wav"), QByteArray(300000, 'x'));
    const qsizetype m = LignesRecentes().size();
    EXPECT_FALSE(File_Copy(QStringLiteral("A:\\Sons\\gros.wav"), QStringLiteral("A:\\Plein\\gros.wav"), 0x400, nullptr));
    const QStringList lignes = LignesRecentes().mid(m).filter(QStringLiteral("Free space for "));
    ASSERT_EQ(lignes.size(), 1) << LignesRecentes().mid(m).join('\n').toStdString();
    EXPECT_TRUE(lignes[0].startsWith(QStringLiteral("Free space for A:\\Plein\\: "))) << lignes[0].toStdString();
    EXPECT_EQ(LignesRecentes().mid(m).filter(QStringLiteral("File_Copy: Err: 112 |Disk full: ")).size(), 1)
        << LignesRecentes().mid(m).join('\n').toStdString();
    EXPECT_LT(EspaceLibreDisque(QStringLiteral("A:\\Plein\\")), 100000.0);
    EXPECT_GT(EspaceLibreDisque(QStringLiteral("A:\\")), 1000000.0);
}

TEST_F(FilesTest, CopyOntoItselfOrThroughAFileFailsWithItsLine) {
    writeFile(QStringLiteral("Sons/a.wav"), "RIFF");
    writeFile(QStringLiteral("shares/SRV"), "a file where the server folder would be");
    const struct {
        const char* target;
        qint32 code;
        const char* text;
        bool freeSpace;
    } cases[] = {
        {"A:\\Sons\\a.wav", 113, " |Fichiers source et cible identiques. Source: ", true},
        {"a:\\SONS\\A.WAV", 113, " |Fichiers source et cible identiques. Source: ", true},
        {"A:\\Sons\\", 113, " |Fichiers source et cible identiques. Source: ", true},
        {"A:\\Sons\\a.wav\\x.wav", 53, " |Folder not found. Source: ", true},
        {"\\\\SRV\\Share\\a.wav", 53, " |Folder not found. Source: ", false},
    };
    for (const auto& c : cases) {
        const qsizetype m = mark();
        const QString target = QString::fromUtf8(c.target);
        EXPECT_FALSE(File_Copy(QStringLiteral("A:\\Sons\\a.wav"), target, 0x400, nullptr));
        const QStringList lines = linesSince(m);
        ASSERT_EQ(lines.size(), c.freeSpace ? 2 : 1) << c.target;
        EXPECT_EQ(lines[0], QStringLiteral("File_Copy: Err: ") + QString::number(c.code) +
                                QString::fromUtf8(c.text) + QStringLiteral("A:\\Sons\\a.wav") +
                                QStringLiteral("  Target: ") + target);
        if (c.freeSpace) {
            // The disk of the target's own folder, which may not be the drive's.
            EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Free space for ") +
                                            target.left(target.lastIndexOf(QLatin1Char('\\')) + 1) +
                                            QStringLiteral(": ")))
                << lines[1].toStdString();
        }
    }
    EXPECT_EQ(readFile(QStringLiteral("Sons/a.wav")), QByteArray("RIFF"));
    EXPECT_EQ(entries(QStringLiteral("Sons")), QStringList{QStringLiteral("a.wav")});
}

TEST_F(FilesTest, ACopyCutShortLeavesTheOldTargetWhole) {
    writeFile(QStringLiteral("Sons/long.wav"), QByteArray(1 << 20, 'n'));
    writeFile(QStringLiteral("Dest/long.wav"), "the old sound");
    // A file-size limit makes the write fail half-way, as a full disk would.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* previous = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = File_Copy(QStringLiteral("A:\\Sons\\long.wav"),
                              QStringLiteral("A:\\Dest\\long.wav"), 0x400, nullptr);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, previous);

    EXPECT_FALSE(ok);
    EXPECT_EQ(readFile(QStringLiteral("Dest/long.wav")), QByteArray("the old sound"));
    EXPECT_EQ(entries(QStringLiteral("Dest")), QStringList{QStringLiteral("long.wav")});
    ASSERT_FALSE(LignesRecentes().isEmpty());
    EXPECT_TRUE(
        LignesRecentes().first().startsWith(QStringLiteral("File_Copy: Err: 112 |Disk full: free space on the target's disk. Source: ")));
}

// A long copy from a disk that reads slowly, cut by the program's end once
// it is under way: it stops between two blocks, says nothing (its run records
// the stop), leaves no temporary and the old target whole. A run's copy
// moves its bytes while the event loop turns; the others hold the thread.
TEST_F(FilesTest, AProgramsEndCutsALongCopyBetweenTwoBlocks) {
    constexpr qint64 kTaille = 64 * 1024 * 1024;
    constexpr qint64 kVite = 2 * 1024 * 1024;
    for (const bool boucleTourne : {true, false}) {
        SCOPED_TRACE(boucleTourne ? "while the loop turns" : "holding the thread");
        SlowDisk disque(path(QStringLiteral("Lent")), QStringLiteral("long.wav"), kTaille, kVite, 10);
        if (!disque.mounted()) GTEST_SKIP() << "a slow disk needs root and FUSE";
        writeFile(QStringLiteral("Dest/long.wav"), "the old sound");
        struct Remise {
            ~Remise() { ArretSystemeRecu = false; }
        } remise;
        // The system's request, as its signal handler records it, once the
        // copy reads past what the disk gives at once.
        std::atomic<bool> fin{false};
        std::thread systeme([&] {
            while (!fin.load() && disque.served() <= kVite) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ArretSystemeRecu = true;
        });
        int tours = 0;
        QTimer minuterie;
        QObject::connect(&minuterie, &QTimer::timeout, [&] { ++tours; });
        minuterie.start(1);
        const qsizetype m = mark();
        const bool ok = boucleTourne ? File_CopyWhileTheLoopTurns(QStringLiteral("A:\\Lent\\long.wav"),
                                                                  QStringLiteral("A:\\Dest\\long.wav"), 0x400)
                                     : File_Copy(QStringLiteral("A:\\Lent\\long.wav"),
                                                 QStringLiteral("A:\\Dest\\long.wav"), 0x400, nullptr);
        minuterie.stop();
        fin = true;
        systeme.join();
        EXPECT_FALSE(ok);
        EXPECT_LT(disque.served(), kTaille) << "the copy read the whole file";
        EXPECT_EQ(readFile(QStringLiteral("Dest/long.wav")), QByteArray("the old sound"));
        EXPECT_EQ(entries(QStringLiteral("Dest")), QStringList{QStringLiteral("long.wav")});
        EXPECT_TRUE(linesSince(m).isEmpty()) << linesSince(m).join('\n').toStdString();
        if (boucleTourne) {
            EXPECT_GT(tours, 0) << "the loop never turned while the copy ran";
        }
    }
}

// A run's copy that nothing cuts is the same whole copy.
TEST_F(FilesTest, ARunsCopyMovesItsBytesWhileTheLoopTurnsAndIsWhole) {
    QByteArray octets(3 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < octets.size(); ++i) octets[i] = char(i * 7);
    writeFile(QStringLiteral("Sons/a.wav"), octets);
    writeFile(QStringLiteral("Dest/a.wav"), "old");
    EXPECT_TRUE(File_CopyWhileTheLoopTurns(QStringLiteral("A:\\Sons\\a.wav"), QStringLiteral("A:\\Dest\\a.wav"), 0x400));
    EXPECT_EQ(readFile(QStringLiteral("Dest/a.wav")), octets);
    EXPECT_EQ(entries(QStringLiteral("Dest")), QStringList{QStringLiteral("a.wav")});
    // A missing source is said as by the copy that holds the thread.
    const qsizetype m = mark();
    EXPECT_FALSE(File_CopyWhileTheLoopTurns(QStringLiteral("A:\\Sons\\absent.wav"), QStringLiteral("A:\\Dest\\"), 0x400));
    EXPECT_EQ(linesSince(m), QStringList{QStringLiteral("Warning: File_Copy: File not found: A:\\Sons\\absent.wav")});
}

TEST_F(FilesTest, DeleteTakesFilesOnlyAndANameAsWrittenBeforeAnyPattern) {
    writeFile(QStringLiteral("T/a.tmp"), "a");
    writeFile(QStringLiteral("T/B.TMP"), "b");
    writeFile(QStringLiteral("T/keep.wav"), "k");
    writeFile(QStringLiteral("T/sub.tmp/inner.tmp"), "folder matching the pattern");
    EXPECT_TRUE(File_Delete(QStringLiteral("A:\\T\\*.tmp"), QStringLiteral("T:D"), 0, nullptr));
    EXPECT_EQ(entries(QStringLiteral("T")),
              (QStringList{QStringLiteral("keep.wav"), QStringLiteral("sub.tmp")}));
    EXPECT_EQ(entries(QStringLiteral("T/sub.tmp")), QStringList{QStringLiteral("inner.tmp")});

    // A file from outside may carry "*" in its name: deleting it deletes it alone.
    writeFile(QStringLiteral("U/x*.mp3"), "downloaded");
    writeFile(QStringLiteral("U/xa.mp3"), "in the library");
    EXPECT_TRUE(File_Delete(QStringLiteral("A:\\U\\x*.mp3"), QStringLiteral("T:D"), 0, nullptr));
    EXPECT_EQ(entries(QStringLiteral("U")), QStringList{QStringLiteral("xa.mp3")});

    // A read-only file goes like any other; a folder named as such goes whole.
    writeFile(QStringLiteral("V/ro.wav"), "r");
    SetMode(path(QStringLiteral("V/ro.wav")), 0444);
    EXPECT_TRUE(File_Delete(QStringLiteral("A:\\V\\ro.wav"), QStringLiteral("T:D"), 0, nullptr));
    EXPECT_TRUE(File_Delete(QStringLiteral("A:\\T\\sub.tmp"), QStringLiteral("T:D"), 0, nullptr));
    EXPECT_EQ(entries(QStringLiteral("T")), QStringList{QStringLiteral("keep.wav")});
    EXPECT_TRUE(LignesRecentes().isEmpty());

    const QStringList expected{
        QStringLiteral("File_Delete: Warning: 2 |File not found: A:\\T\\absent.wav |Sub: "
                       "Lib_DL:LaunchDownload>Lib_Systeme:File_Delete"),
        QStringLiteral("File_Delete: Warning: 2 |File not found: A:\\T\\*.ogg |Sub: "
                       "Lib_DL:LaunchDownload>Lib_Systeme:File_Delete"),
        // A path ending in "\" names no file: the folder is not touched.
        QStringLiteral("File_Delete: Err: 1026 |Source file missing: A:\\T\\ |Sub: "
                       "Lib_DL:LaunchDownload>Lib_Systeme:File_Delete"),
    };
    for (const char* p : {"A:\\T\\absent.wav", "A:\\T\\*.ogg", "A:\\T\\"})
        EXPECT_FALSE(
            File_Delete(QString::fromUtf8(p), QStringLiteral("Lib_DL:LaunchDownload"), 0, nullptr));
    EXPECT_EQ(LignesRecentes(), expected);
    EXPECT_EQ(entries(QStringLiteral("T")), QStringList{QStringLiteral("keep.wav")});
}

// In both forms: on the caller's thread, and on a worker while the loop turns.
TEST_F(FilesTest, RenameNeverReplacesAnExistingFile) {
    for (const bool boucleTourne : {false, true}) {
        SCOPED_TRACE(boucleTourne ? "on a worker" : "on the caller's thread");
        QDir(path(QStringLiteral("R"))).removeRecursively();
        QDir(path(QStringLiteral("S"))).removeRecursively();
        const auto renommer = [boucleTourne](const QString& a, const QString& b, qint32 flags,
                                             QWidget*, const QString& appelant, bool taille) {
            return boucleTourne ? File_RenameWhileTheLoopTurns(a, b, flags, appelant, taille)
                                : File_Rename(a, b, flags, nullptr, appelant, taille);
        };
        writeFile(QStringLiteral("R/a.wav"), "A");
        writeFile(QStringLiteral("R/b.wav"), "B");
        for (const char* target : {"A:\\R\\b.wav", "A:\\R\\B.WAV"}) {
            const qsizetype m = mark();
            EXPECT_FALSE(renommer(QStringLiteral("A:\\R\\a.wav"), QString::fromUtf8(target), 0x400,
                                  nullptr, QStringLiteral("Lib_DL:LaunchDownload"), true));
            EXPECT_EQ(linesSince(m).value(1),
                      QStringLiteral("File_Rename: Err: 183 |Target file already exists: Source: "
                                     "A:\\R\\a.wav |Target: ") +
                          QString::fromUtf8(target) +
                          QStringLiteral(" |Sub: Lib_DL:LaunchDownload"));
            EXPECT_EQ(readFile(QStringLiteral("R/a.wav")), QByteArray("A"));
            EXPECT_EQ(readFile(QStringLiteral("R/b.wav")), QByteArray("B"));
        }

        // A change of letter case is a rename of the file itself.
        EXPECT_TRUE(renommer(QStringLiteral("A:\\R\\a.wav"), QStringLiteral("A:\\R\\A.WAV"), 0x400,
                             nullptr, QStringLiteral("T:R"), true));
        EXPECT_EQ(entries(QStringLiteral("R")),
                  (QStringList{QStringLiteral("A.WAV"), QStringLiteral("b.wav")}));
        // A plain rename into another folder.
        QDir().mkpath(path(QStringLiteral("S")));
        EXPECT_TRUE(renommer(QStringLiteral("A:\\R\\A.WAV"), QStringLiteral("A:\\s\\c.wav"), 0x400,
                             nullptr, QStringLiteral("T:R"), true));
        EXPECT_EQ(readFile(QStringLiteral("S/c.wav")), QByteArray("A"));
        EXPECT_EQ(entries(QStringLiteral("R")), QStringList{QStringLiteral("b.wav")});
        // Into a folder that does not exist.
        const qsizetype m = mark();
        EXPECT_FALSE(renommer(QStringLiteral("A:\\R\\b.wav"), QStringLiteral("A:\\Nulle\\b.wav"),
                              0x400, nullptr, QStringLiteral("T:R"), true));
        EXPECT_EQ(
            linesSince(m).value(1),
            QStringLiteral("File_Rename: Err: 3 |Source: A:\\R\\b.wav |Target: A:\\Nulle\\b.wav "
                           "|Sub: T:R"));
        EXPECT_EQ(readFile(QStringLiteral("R/b.wav")), QByteArray("B"));
    }
}

// A run's rename on a share whose server froze: the look at the file is made
// on a worker, the loop hears the stop, and nothing more is said.
TEST_F(FilesTest, ARunsRenameOnAFrozenShareHoldsNeitherTheLoopNorTheStop) {
    FrozenShare gele(path(QStringLiteral("Gele")));
    if (!gele.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    const qsizetype m = mark();
    {
        const auto battement = gele.stopWhenHeld();
        EXPECT_FALSE(File_RenameWhileTheLoopTurns(QStringLiteral("A:\\Gele\\gel.wav"),
                                                  QStringLiteral("A:\\Gele\\gel.mp2"), 1024,
                                                  QStringLiteral("T:R"), false));
    }
    const QStringList l = linesSince(m);
    EXPECT_TRUE(ArretSystemeRecu.load()) << "the loop did not turn while the share held the rename";
    EXPECT_FALSE(gele.guardFired()) << "the rename waited on the frozen share";
    EXPECT_EQ(l.size(), 1) << l.join('\n').toStdString();
}

// Looks made one after the other from the loop's thread, as a download of
// many files makes them, share the disk's few long-lived workers: none is a
// thread of its own.
TEST_F(FilesTest, ThousandsOfLooksFromTheLoopShareAFewWorkers) {
    writeFile(QStringLiteral("Sons/a.wav"), "A");
    const platform::DiskWorkerCounts avant = platform::CountDiskWorkers();
    int vus = 0;
    for (int i = 0; i < 2000; ++i)
        vus += FichierPresentWhileTheLoopTurns(QStringLiteral("A:\\Sons\\a.wav"), false) ? 1 : 0;
    const platform::DiskWorkerCounts apres = platform::CountDiskWorkers();
    EXPECT_EQ(vus, 2000);
    EXPECT_GE(apres.calls - avant.calls, 2000u);
    // One at a time: a second worker is made only while the first is on its
    // way back to the queue, which a busy machine may keep it from for a
    // while; a worker made for each look would make thousands.
    EXPECT_LE(apres.made - avant.made, 32u) << "a worker made for each look";
}

// A worker held by a share whose server froze is left behind: looks at other
// folders meanwhile are answered by another worker, never queued behind it.
TEST_F(FilesTest, AWorkerHeldByAFrozenShareHoldsNoOtherLook) {
    FrozenShare gele(path(QStringLiteral("Gele")));
    if (!gele.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    writeFile(QStringLiteral("Sons/a.wav"), "A");
    const QString gelee = path(QStringLiteral("Gele/gel.wav"));
    // Given up after a moment; its worker stays held on the share.
    EXPECT_EQ(OnAWorkerAtMost([gelee] { return QFileInfo::exists(gelee) ? 1 : 2; }, 200, true), ETIMEDOUT);
    EXPECT_GE(platform::CountDiskWorkers().busy, 1);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(FichierPresentWhileTheLoopTurns(QStringLiteral("A:\\Sons\\a.wav"), false)) << i;
    EXPECT_FALSE(gele.fired()) << "a look waited behind the frozen share";
    EXPECT_FALSE(gele.guardFired());
}

// A run's own file (a folder download's source) held itself is called a
// file; a request held on another file of its folder names the folder.
TEST_F(FilesTest, ARunGivesUpItsOwnFileSilentPastItsBoundCallingItAFile) {
    for (const ShareFreeze& cas : kShareFreezes) {
        SCOPED_TRACE(cas.what);
        FrozenShare gele(path(QString::fromLatin1(cas.folder)), QStringLiteral("gel.wav"), cas.hang);
        if (!gele.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
        const QString dossier = QStringLiteral("A:\\") + QString::fromLatin1(cas.folder) + QStringLiteral("\\");
        for (const bool sonFichier : {true, false}) {
            BorneRequetesRun borne(300);
            borne.Dossier(dossier);
            borne.Fichier(dossier + (sonFichier ? QStringLiteral("gel.wav") : QStringLiteral("autre.wav")));
            const std::optional<QByteArray> lu = ValueWhileTheLoopTurns<QByteArray>(
                [f = path(QString::fromLatin1(cas.folder)) + QStringLiteral("/gel.wav")] {
                    QFile fichier(f);
                    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
                });
            EXPECT_FALSE(lu.has_value());
            ASSERT_TRUE(borne.Depassee());
            const QString attendu = sonFichier ? QStringLiteral("The file ") + dossier + QStringLiteral("gel.wav (") +
                                                     path(QString::fromLatin1(cas.folder)) + QStringLiteral("/gel.wav")
                                               : QStringLiteral("The folder ") + dossier + QStringLiteral(" (") +
                                                     path(QString::fromLatin1(cas.folder));
            EXPECT_TRUE(borne.Retenue().startsWith(attendu)) << borne.Retenue().toStdString();
        }
        EXPECT_FALSE(gele.guardFired()) << "a request waited on the frozen share past the bound";
    }
}

// A request held on a share gives the line its place in the station's form
// first, whatever the shape: a share at C:\A holding the run's folder
// C:\A\B (its folder alone, or with its file), a drive mapped to a share's
// mount point (S:\Journal), a path that lies in none of the run's folders
// (its own Windows form); the machine's paths follow in parentheses, and a
// path no drive holds is said as it is.
TEST_F(FilesTest, AHeldRequestIsNamedInTheStationsFormFirst) {
    const QString montage = path(QStringLiteral("montage"));
    ASSERT_TRUE(QDir().mkpath(montage + QStringLiteral("/Journal")));
    writeInstallation("[Drives]\r\nS=" + montage.toUtf8() + "\r\n");
    const QString c = path(QStringLiteral("drives/C"));
    const struct {
        const char* quoi;
        QStringList dossiers;
        QStringList fichiers;
        QString tenu;
        QString debut;
        QString ensuite;
    } cas[] = {
        {"a share at C:\\A, the run's folder C:\\A\\B", {QStringLiteral("C:\\A\\B\\")}, {}, c + QStringLiteral("/A"),
         QStringLiteral("The folder C:\\A\\B\\ (") + c + QStringLiteral("/A/B/, drive C: "),
         QStringLiteral(" (statx on ") + c + QStringLiteral("/A)")},
        {"a share at C:\\A, the run's file C:\\A\\B\\gros.wav", {QStringLiteral("C:\\A\\B\\")},
         {QStringLiteral("C:\\A\\B\\gros.wav")}, c + QStringLiteral("/A"),
         QStringLiteral("The folder C:\\A\\B\\ (") + c + QStringLiteral("/A/B/, drive C: "),
         QStringLiteral(" (statx on ") + c + QStringLiteral("/A)")},
        {"a drive mapped to a share's mount point", {QStringLiteral("S:\\Journal\\")}, {}, montage,
         QStringLiteral("The folder S:\\Journal\\ (") + montage + QStringLiteral("/Journal/, drive S: of [Drives]"),
         QStringLiteral(" (statx on ") + montage + QLatin1Char(')')},
        {"a path in none of the run's folders", {QStringLiteral("C:\\X\\")}, {}, c + QStringLiteral("/Y/z.wav"),
         QStringLiteral("The path C:\\Y\\z.wav (") + c + QStringLiteral("/Y/z.wav) has not answered"),
         QStringLiteral(" (statx on ") + c + QStringLiteral("/Y/z.wav)")},
        {"a path no drive holds", {QStringLiteral("C:\\X\\")}, {}, QStringLiteral("/proc/nulle"),
         QStringLiteral("The path /proc/nulle has not answered"), QStringLiteral(" (statx on /proc/nulle)")},
    };
    for (const auto& k : cas) {
        SCOPED_TRACE(k.quoi);
        BorneRequetesRun borne(300);
        for (const QString& d : k.dossiers) borne.Dossier(d);
        for (const QString& f : k.fichiers) borne.Fichier(f);
        borne.Noter(platform::HeldCall{QStringLiteral("statx"), k.tenu}, 60000);
        EXPECT_TRUE(borne.Retenue().startsWith(k.debut)) << borne.Retenue().toStdString();
        EXPECT_TRUE(borne.Retenue().contains(QStringLiteral(" has not answered for 60.0 s"))) << borne.Retenue().toStdString();
        EXPECT_TRUE(borne.Retenue().endsWith(k.ensuite)) << borne.Retenue().toStdString();
    }
}

// A run whose folder stops answering gives it up within its bound, naming
// the folder by its Windows and Linux paths and how long it waited (a run
// that named none of its folders yet, by the path held itself, never the
// folder above it); from then on its requests fail at once, and the next run
// is held by nothing.
// A copy that keeps moving is never given up, however long it lasts.
TEST_F(FilesTest, ARunGivesUpAFolderSilentPastItsBoundAndItsLaterRequestsFailAtOnce) {
    writeFile(QStringLiteral("Sons/a.wav"), "A");
    for (const ShareFreeze& cas : kShareFreezes) {
        SCOPED_TRACE(cas.what);
        FrozenShare gele(path(QString::fromLatin1(cas.folder)), QStringLiteral("gel.wav"), cas.hang);
        if (!gele.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
        const QString dossier = QStringLiteral("A:\\") + QString::fromLatin1(cas.folder) + QStringLiteral("\\");
        {
            BorneRequetesRun borne(300);
            borne.Dossier(QStringLiteral("A:\\Sons\\"));
            borne.Dossier(dossier);
            const std::optional<QByteArray> lu = ValueWhileTheLoopTurns<QByteArray>([f = path(QString::fromLatin1(cas.folder)) + QStringLiteral("/gel.wav")] {
                QFile fichier(f);
                return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
            });
            EXPECT_FALSE(lu.has_value());
            ASSERT_TRUE(borne.Depassee());
            const QString dit = borne.Retenue();
            EXPECT_TRUE(dit.startsWith(QStringLiteral("The folder ") + dossier + QStringLiteral(" (") +
                                       path(QString::fromLatin1(cas.folder))))
                << dit.toStdString();
            EXPECT_TRUE(dit.contains(QRegularExpression(QStringLiteral(" has not answered for \\d+\\.\\d s \\("))))
                << dit.toStdString();
            // Even a folder that answers: the run's requests go nowhere now.
            EXPECT_FALSE(FichierPresentWhileTheLoopTurns(QStringLiteral("A:\\Sons\\a.wav"), false));
        }
        // A run that named none of its folders yet: the path held itself,
        // never the folder above it.
        {
            BorneRequetesRun borne(300);
            borne.Dossier(QStringLiteral("A:\\Sons\\"));
            EXPECT_FALSE(ValueWhileTheLoopTurns<QByteArray>([f = path(QString::fromLatin1(cas.folder)) + QStringLiteral("/gel.wav")] {
                             QFile fichier(f);
                             return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
                         }).has_value());
            ASSERT_TRUE(borne.Depassee());
            EXPECT_TRUE(borne.Retenue().startsWith(QStringLiteral("The path A:\\") + QString::fromLatin1(cas.folder)))
                << borne.Retenue().toStdString();
            EXPECT_TRUE(borne.Retenue().contains(QStringLiteral(" (") + path(QString::fromLatin1(cas.folder))))
                << borne.Retenue().toStdString();
        }
        // The next run.
        BorneRequetesRun suivante(300);
        EXPECT_TRUE(FichierPresentWhileTheLoopTurns(QStringLiteral("A:\\Sons\\a.wav"), false));
        EXPECT_FALSE(suivante.Depassee());
        EXPECT_FALSE(gele.guardFired()) << "a request waited on the frozen share past the bound";
    }
    // Twice the bound in all, each read well within it.
    SlowDisk lent(path(QStringLiteral("Lent2")), QStringLiteral("long.wav"), 16 * 1024 * 1024, 0, 25);
    if (!lent.mounted()) return;
    BorneRequetesRun borne(1500);
    EXPECT_TRUE(File_CopyWhileTheLoopTurns(QStringLiteral("A:\\Lent2\\long.wav"), QStringLiteral("A:\\Dest\\long.wav"),
                                           0x400));
    EXPECT_FALSE(borne.Depassee()) << borne.Retenue().toStdString();
    EXPECT_EQ(QFileInfo(path(QStringLiteral("Dest/long.wav"))).size(), 16 * 1024 * 1024);
}

// -------------------------------------------- failures root cannot see itself

class AsNobodyTest : public NobodyTest {
  protected:
    QStringList entries(const QString& rel) const {
        return QDir(path(rel)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                         QDir::Name);
    }
};

TEST_F(AsNobodyTest, DeleteCopyAndIniWriteInAFolderThatIsNotTheirs) {
    if (child()) {
        report(QStringLiteral("delete"),
               File_Delete(QStringLiteral("A:\\Locked\\a.wav"), QStringLiteral("T:D"), 0, nullptr)
                   ? QStringLiteral("true")
                   : QStringLiteral("false"));
        report(QStringLiteral("copy"),
               File_Copy(QStringLiteral("A:\\Locked\\a.wav"), QStringLiteral("A:\\Locked\\b.wav"),
                         0x400, nullptr)
                   ? QStringLiteral("true")
                   : QStringLiteral("false"));
        File_RemoveFlag(QStringLiteral("A:\\Locked\\ro.ini"), 1);
        report(QStringLiteral("ini"),
               EcritureIni(QStringLiteral("A:\\Locked\\ro.ini"), QStringLiteral("S"),
                           QStringLiteral("K"), QStringLiteral("v"))
                   ? QStringLiteral("true")
                   : QStringLiteral("false"));
        // Their own file, in a folder where they may make no file: never
        // rewritten in place.
        report(QStringLiteral("own"),
               EcritureIni(QStringLiteral("A:\\Locked\\own.ini"), QStringLiteral("S"),
                           QStringLiteral("K"), QStringLiteral("v"))
                   ? QStringLiteral("true")
                   : QStringLiteral("false"));
        reportLines();
        return;
    }
    writeFile(QStringLiteral("Locked/a.wav"), "RIFF");
    writeFile(QStringLiteral("Locked/ro.ini"), "[S]\r\nK=old\r\n");
    writeFile(QStringLiteral("Locked/own.ini"), "[S]\r\nK=theirs\r\n");
    ASSERT_EQ(::chown(QFile::encodeName(path(QStringLiteral("Locked/own.ini"))).constData(), 65534,
                      65534),
              0);
    SetMode(path(QStringLiteral("Locked")), 0755);
    SetMode(path(QStringLiteral("Locked/ro.ini")), 0444);

    const auto reported = runAsNobody();
    QStringList lines;
    QMap<QString, QString> results;
    for (const auto& [k, v] : reported) {
        if (k == QLatin1String("line"))
            lines << v;
        else
            results[k] = v;
    }
    EXPECT_EQ(results.value(QStringLiteral("delete")), QStringLiteral("false"));
    EXPECT_EQ(results.value(QStringLiteral("copy")), QStringLiteral("false"));
    EXPECT_EQ(results.value(QStringLiteral("ini")), QStringLiteral("false"));
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("File_Delete: Err: 5 |A:\\Locked\\a.wav |Sub: "
                                       "T:D>Lib_Systeme:File_Delete"));
    EXPECT_EQ(lines[1], QStringLiteral("File_Copy: Err: 5 |Source: A:\\Locked\\a.wav  Target: "
                                       "A:\\Locked\\b.wav"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Free space for A:\\Locked\\: ")));
    // The INI file is not the program's own: its read-only mode stays, and
    // the setting that was not kept is said.
    ASSERT_EQ(lines.size(), 5) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(
        lines[3],
        QStringLiteral("Err: Setting not written (Access denied): [S] K in A:\\Locked\\ro.ini"));
    EXPECT_EQ(results.value(QStringLiteral("own")), QStringLiteral("false"));
    EXPECT_EQ(
        lines[4],
        QStringLiteral("Err: Setting not written (Access denied): [S] K in A:\\Locked\\own.ini"));
    EXPECT_EQ(readFile(QStringLiteral("Locked/own.ini")), QByteArray("[S]\r\nK=theirs\r\n"));

    EXPECT_EQ(readFile(QStringLiteral("Locked/a.wav")), QByteArray("RIFF"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Locked/b.wav"))));
    EXPECT_EQ(readFile(QStringLiteral("Locked/ro.ini")), QByteArray("[S]\r\nK=old\r\n"));
    EXPECT_EQ(ModeOf(path(QStringLiteral("Locked/ro.ini"))), 0444u);
    EXPECT_TRUE(QDir(path(QStringLiteral("nobody")))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());  // the child cleaned up after itself
    EXPECT_EQ(entries(QStringLiteral("Locked")),
              (QStringList{QStringLiteral("a.wav"), QStringLiteral("own.ini"),
                           QStringLiteral("ro.ini")}));
}

}  // namespace
}  // namespace dz::test
