/*
 * Checks what InformationsFichier puts into a FileInfoRecord, and the date and size
 * DateModificationFichier gives, on files written to disk in the test's own folder. Fichier makes
 * a file of a given size with a fixed write time and returns the drive path the tested functions
 * take; Lettres picks out of the recent log lines the letters a call wrote.
 * DateModificationFichier returns the date but leaves the size in the global TailleDernierFichier,
 * so a value put there before a call shows whether the call moved it.
 */
#include <time.h>

// A file's size and dates, as the engines read them.
#include <gtest/gtest.h>

#include <QFile>
#include <QTimeZone>

#include "core/log.h"
#include "sound/file_info.h"
#include "support/fixture.h"
#include "system/clock.h"
#include "support/time_zone.h"

namespace dz::test {
namespace {

class FileInfoTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        // Comes after the base SetUp, which calls ResetClockState. With the hour fixed, a result
        // can be compared with Maintenant() exactly, with no tolerance.
        SetClockForTests([] { return QDateTime(QDate(2026, 3, 1), QTime(8, 0)); });
    }
    // The letters of the lines written since `depuis`.
    static QString Lettres(qsizetype depuis) {
        QString l;
        // The prefix is 24 characters long, so at(24) is the letter right after its last colon:
        // "DL: InformationsFichier:A |Sub: ..." gives "A". Lines of other origins are skipped, and
        // the order of writing is kept.
        for (const QString& ligne : LignesRecentes().mid(depuis))
            if (ligne.startsWith(QStringLiteral("DL: InformationsFichier:"))) l += ligne.at(24);
        return l;
    }
    // A file with its last write at 10:00 UTC on 2026-02-10.
    QString Fichier(const QString& nom, qint64 taille) {
        QFile f(path(nom));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(taille));
        f.close();
        // setFileTime needs an open file. The first handle is closed beforehand so that the resize
        // cannot touch the write time afterwards, and ReadWrite is used because WriteOnly alone
        // would truncate the file to 0 bytes.
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        EXPECT_TRUE(f.setFileTime(QDateTime(QDate(2026, 2, 10), QTime(10, 0), Qt::UTC),
                                  QFileDevice::FileModificationTime));
        // The file lies at the root of the test's folder, which the program sees as A:\, so the
        // name alone completes the path.
        return QStringLiteral("A:\\") + nom;
    }
};

// The two flags choose the mode: false, true fills size, date and paths; true, true the date
// alone; false, false every column. The letters differ by mode (D, C or E in third place), so a
// change in the steps shows even when the fields come out right.
TEST_F(FileInfoTest, EachModeFillsItsFieldsAndWritesItsLetters) {
    const QString f = Fichier(QStringLiteral("son.mp3"), 12345);
    const QDateTime ecrit = QDateTime(QDate(2026, 2, 10), QTime(10, 0), Qt::UTC).toLocalTime();

    FileInfoRecord r;
    r.Detail04 = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    qsizetype avant = LignesRecentes().size();
    InformationsFichier(f, r, false, true, QStringLiteral("Lib_DL:LaunchDownload:A"));
    EXPECT_EQ(Lettres(avant), QStringLiteral("ABDFGHIJZ"));
    // The count taken before the call is the index of the first line the call writes. value()
    // gives an empty string when there is no such line, so the check fails instead of going out of
    // range.
    EXPECT_EQ(LignesRecentes().value(avant), QStringLiteral("DL: InformationsFichier:A |Sub: Lib_DL:LaunchDownload:A"));
    EXPECT_EQ(r.Taille, 12345);
    EXPECT_EQ(r.DateModification, ecrit);
    EXPECT_EQ(r.Detail04, QDateTime(QDate(2000, 1, 1), QTime(0, 0))) << "left as the caller set it";
    EXPECT_EQ(r.CheminComplet, f);
    EXPECT_EQ(r.DossierParent, QStringLiteral("A:\\"));
    EXPECT_EQ(r.NomSansExtension, QStringLiteral("son"));
    EXPECT_EQ(r.Extension, QStringLiteral("mp3"));
    EXPECT_EQ(r.NomCourt, QStringLiteral("son.mp3"));

    // Date only: neither the size nor the paths move.
    FileInfoRecord d;
    // A value no file here has: if the date-only mode wrote the size, 7 would become 12345.
    d.Taille = 7;
    avant = LignesRecentes().size();
    InformationsFichier(f, d, true, true, QStringLiteral("T:T:B"));
    EXPECT_EQ(Lettres(avant), QStringLiteral("ABCFGZ"));
    EXPECT_EQ(d.Taille, 7);
    EXPECT_EQ(d.DateModification, ecrit);
    EXPECT_TRUE(d.CheminComplet.isEmpty());

    // Every column: the empty ones leave their fields alone.
    FileInfoRecord t;
    t.Detail00 = QStringLiteral("kept");
    avant = LignesRecentes().size();
    InformationsFichier(f, t, false, false, QStringLiteral("T:T:C"));
    EXPECT_EQ(Lettres(avant), QStringLiteral("ABEFGHIJZ"));
    EXPECT_EQ(t.Detail00, QStringLiteral("kept"));
    EXPECT_EQ(t.Taille, 12345);
    EXPECT_TRUE(t.Detail04.isValid());
    EXPECT_TRUE(t.Detail05.isValid());
    EXPECT_FALSE(t.Detail25.isValid());
}

TEST_F(FileInfoTest, AMissingFileEmptiesTheRecordAndABigFileKeepsItsExactSize) {
    FileInfoRecord r;
    r.CheminComplet = QStringLiteral("old");
    r.Taille = 99;
    r.Detail18 = 4;
    const qsizetype avant = LignesRecentes().size();
    InformationsFichier(QStringLiteral("A:\\absent.mp3"), r, false, true, QStringLiteral("T:T:A"));
    // Two A lines come before L and Z; none of the letters of the field-filling modes above
    // appears.
    EXPECT_EQ(Lettres(avant), QStringLiteral("AALZ"));
    EXPECT_EQ(r.Taille, 0);
    EXPECT_EQ(r.Detail18, 0);
    EXPECT_TRUE(r.CheminComplet.isEmpty());
    EXPECT_EQ(r.DateModification, Maintenant());
    EXPECT_EQ(r.Detail25, Maintenant());

    // Sparse: no disk is used.
    const qint64 gros = 3LL * 1024 * 1024 * 1024 + 5;
    const QString f = Fichier(QStringLiteral("gros.s48"), gros);
    InformationsFichier(f, r, false, true, QStringLiteral("T:T:A"));
    EXPECT_EQ(r.Taille, gros);
    // Cleared first, so that the size found below can come only from this call.
    TailleDernierFichier = 0;
    DateModificationFichier(0, f, false);
    EXPECT_EQ(TailleDernierFichier, gros);
}

TEST_F(FileInfoTest, TheModificationDateIsTheFileTimeInUtcPlusTheOffsetReadOnce) {
    int lectures = 0;
    // The offset is in minutes: 10:00 UTC plus 120 gives the 12:00 expected below. The counter
    // shows that two dated files cost a single reading.
    SetGmtOffsetReaderForTests([&lectures]() -> std::optional<qint32> {
        ++lectures;
        return 120;
    });
    const QString f = Fichier(QStringLiteral("err.Log"), 0);
    TailleDernierFichier = 55;
    EXPECT_EQ(DateModificationFichier(0, f, false), QDateTime(QDate(2026, 2, 10), QTime(12, 0)));
    EXPECT_EQ(TailleDernierFichier, 0) << "an empty error log";
    // The returned path is not needed; the call below spells it out.
    Fichier(QStringLiteral("b.Log"), 3);
    EXPECT_EQ(DateModificationFichier(0, QStringLiteral("A:\\b.Log"), false), QDateTime(QDate(2026, 2, 10), QTime(12, 0)));
    EXPECT_EQ(TailleDernierFichier, 3);
    EXPECT_EQ(lectures, 1);

    // Blank: now, the size unchanged; missing: now, size 0, and no copy
    // and no warning.
    const qsizetype avant = LignesRecentes().size();
    EXPECT_EQ(DateModificationFichier(0, QStringLiteral("  "), false), Maintenant());
    EXPECT_EQ(TailleDernierFichier, 3);
    EXPECT_EQ(DateModificationFichier(0, QStringLiteral("A:\\absent.Log"), false), Maintenant());
    EXPECT_EQ(TailleDernierFichier, 0);
    EXPECT_EQ(LignesRecentes().size(), avant);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("File.tmp"))));
}

// Seen in December under Europe/Paris, a file written on a July afternoon
// keeps its summer hour; one written in January its winter hour.
TEST_F(FileInfoTest, EachFileDateTakesTheOffsetOfItsOwnSeason) {
    ZoneHoraire paris("Europe/Paris");
    SetClockForTests([] { return QDateTime(QDate(2026, 12, 13), QTime(9, 0)); });
    const QString f = Fichier(QStringLiteral("ete.mp3"), 10);
    // July and January; then across the spring gap (29 March 2026, 02:00
    // CET becomes 03:00 CEST) and the autumn's repeated hour.
    const struct {
        // The instant given to the file, and the wall-clock time expected for it in Paris. July
        // adds two hours, January one. One second apart in UTC, 00:59:59 and 01:00:00 on 29 March
        // give 01:59:59 and 03:00:00. On 25 October 02:30 UTC is already past the repeated hour,
        // hence 03:30.
        QDateTime utc;
        QDateTime mur;
    } cas[] = {
        {QDateTime(QDate(2026, 7, 15), QTime(12, 34, 56), Qt::UTC), QDateTime(QDate(2026, 7, 15), QTime(14, 34, 56))},
        {QDateTime(QDate(2026, 1, 15), QTime(12, 34, 56), Qt::UTC), QDateTime(QDate(2026, 1, 15), QTime(13, 34, 56))},
        {QDateTime(QDate(2026, 3, 29), QTime(0, 59, 59), Qt::UTC), QDateTime(QDate(2026, 3, 29), QTime(1, 59, 59))},
        {QDateTime(QDate(2026, 3, 29), QTime(1, 0, 0), Qt::UTC), QDateTime(QDate(2026, 3, 29), QTime(3, 0, 0))},
        {QDateTime(QDate(2026, 3, 29), QTime(1, 30, 0), Qt::UTC), QDateTime(QDate(2026, 3, 29), QTime(3, 30, 0))},
        {QDateTime(QDate(2026, 3, 29), QTime(2, 30, 0), Qt::UTC), QDateTime(QDate(2026, 3, 29), QTime(4, 30, 0))},
        {QDateTime(QDate(2026, 10, 25), QTime(2, 30, 0), Qt::UTC), QDateTime(QDate(2026, 10, 25), QTime(3, 30, 0))},
    };
    QFile fichier(path(QStringLiteral("ete.mp3")));
    for (const auto& c : cas) {
        SCOPED_TRACE(c.utc.toString(Qt::ISODate).toStdString());
        // One file serves for all cases: it is reopened, redated and closed before the date is
        // read. ASSERT stops here, since a file left with the previous case's date would make the
        // checks below misleading.
        ASSERT_TRUE(fichier.open(QIODevice::ReadWrite));
        ASSERT_TRUE(fichier.setFileTime(c.utc, QFileDevice::FileModificationTime));
        fichier.close();
        const QDateTime lu = DateModificationFichier(0, f, false);
        EXPECT_TRUE(lu.isValid());
        // Date and time are compared apart because QDateTime equality compares instants; the rule
        // under test is about the hour shown on the wall.
        EXPECT_EQ(lu.date(), c.mur.date());
        EXPECT_EQ(lu.time(), c.mur.time());
    }
}

}  // namespace
}  // namespace dz::test
