// History records on a real history file: the image, reading, writing over
// an existing record, the conversion time, listing a task and deleting.
#include <QDateTime>
#include <QTimer>

#include "core/system_stop.h"
#include "database/btrieve_files.h"
#include "database/db_fixture.h"
#include "platform/btrieve/btrieve.h"
#include "support/time_zone.h"
#include "system/clock.h"
#include "tasks/last_runs.h"
#include "tasks/task_history.h"

namespace dz::test {
namespace {

class TaskHistoryTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        CreerEtOuvrir(kFichierHistoriques);
    }
    static TaskHistoryRecord Historique(const QString& type, const QString& no,
                                        const QString& fichier, qint32 taille = 1000) {
        TaskHistoryRecord h;
        h.TypeTache = type;
        h.No = no;
        h.Fichier = fichier;
        h.SetMomentTransfert(QDateTime(QDate(2024, 3, 21), QTime(23, 59, 59)));
        h.SetMomentFichier(QDateTime(QDate(2024, 3, 20), QTime(8, 5, 1)));
        h.Duree = 12;
        h.Taille = taille;
        h.Mode = QStringLiteral("O");
        h.Status = 0;
        h.Message = QStringLiteral("Ok");
        h.CodeMorceau = QStringLiteral("MUS00001");
        return h;
    }
    qint16 Ecrire(const TaskHistoryRecord& h) {
        return EcrireHistorique(0, h, QStringLiteral("Lib_DL:LaunchDownload"));
    }
    QStringList Noms(const QString& type, const QString& no) {
        QStringList out;
        for (const TaskHistoryRecord& h :
             ListerHistorique(0, type, no, QStringLiteral("Lib_DL:ListeHistorique")))
            out << h.TypeTache + h.No + QLatin1Char(':') + h.Fichier;
        return out;
    }
};

TEST_F(TaskHistoryTest, TheImageHoldsEveryFieldAtItsOffset) {
    TaskHistoryRecord h = Historique(QStringLiteral("DL"), QStringLiteral("000003"),
                                     QStringLiteral("jingle été.mp3"));
    h.Status = -3;
    h.Message = QStringLiteral("Err: ") + QString(70, QLatin1Char('x'));
    const QByteArray img = h.ToImage();
    ASSERT_EQ(img.size(), kLongueurHistorique);
    EXPECT_EQ(img.left(8), QByteArray("DL000003"));
    EXPECT_EQ(img.mid(8, 60), QByteArray("jingle \xE9t\xE9.mp3").leftJustified(60, ' '));
    EXPECT_EQ(img.mid(68, 14), QByteArray("20240321235959"));
    EXPECT_EQ(img.mid(84, 4), QByteArray("\x0C\0\0\0", 4));
    EXPECT_EQ(img.mid(88, 14), QByteArray("20240320080501"));
    EXPECT_EQ(img.mid(104, 4), QByteArray("\xE8\x03\0\0", 4));
    EXPECT_EQ(img.mid(108, 1), QByteArray("O"));
    EXPECT_EQ(img.mid(110, 2), QByteArray("\xFD\xFF", 2));
    EXPECT_EQ(img.mid(112, 60), ("Err: " + QByteArray(55, 'x')));
    EXPECT_EQ(img.mid(172, 8), QByteArray("MUS00001"));
    const TaskHistoryRecord r = TaskHistoryRecord::FromImage(img);
    EXPECT_EQ(r.ToImage(), img);
    EXPECT_EQ(r.Fichier, h.Fichier);
    EXPECT_EQ(r.Status, -3);

    // Values beyond their fields are held at the limits, not wrapped.
    TaskHistoryRecord g;
    g.SetTaille(qint64(5) << 30);
    g.SetStatus(70000);
    EXPECT_EQ(g.Taille, 2147483647);
    EXPECT_EQ(g.Status, 32767);
    g.SetStatus(-70000);
    EXPECT_EQ(g.Status, -32768);
}

TEST_F(TaskHistoryTest, AWriteCreatesThenReplacesTheRecordOfTheFile) {
    const QString nom = QStringLiteral("Journal 0700.mp3");
    TaskHistoryRecord lu;
    EXPECT_EQ(LireHistorique(0, QStringLiteral("DL"), QStringLiteral("000001"), nom, lu,
                             QStringLiteral("T")),
              4);
    ASSERT_EQ(Ecrire(Historique(QStringLiteral("DL"), QStringLiteral("000001"), nom, 1000)), 0);
    TaskHistoryRecord ensuite = Historique(QStringLiteral("DL"), QStringLiteral("000001"), nom, 0);
    ensuite.SetStatus(550);
    ensuite.Message = QStringLiteral("Err: File unavailable");
    ASSERT_EQ(Ecrire(ensuite), 0);
    ASSERT_EQ(LireHistorique(0, QStringLiteral("DL"), QStringLiteral("000001"),
                             nom + QStringLiteral("   "), lu, QStringLiteral("T")),
              0)
        << "trailing blanks of a name are not significant";
    EXPECT_EQ(lu.Taille, 0);
    EXPECT_EQ(lu.Status, 550);
    EXPECT_EQ(lu.Message, QStringLiteral("Err: File unavailable"));
    EXPECT_EQ(Noms(QStringLiteral("DL"), QStringLiteral("000001")).size(), 1);
    EXPECT_EQ(EnrVUVE039.mid(0, 8), QByteArray("DL000001"));

    ASSERT_EQ(AjouterDureeConversion(0, QStringLiteral("DL"), QStringLiteral("000001"), nom, 7,
                                     QStringLiteral("T")),
              0);
    ASSERT_EQ(LireHistorique(0, QStringLiteral("DL"), QStringLiteral("000001"), nom, lu,
                             QStringLiteral("T")),
              0);
    EXPECT_EQ(lu.Duree, 12 + 7);
    EXPECT_EQ(lu.Status, 550) << "the rest of the record stays";
}

TEST_F(TaskHistoryTest, NamesAreKeyedOnSixtyCharactersWithTheirCase) {
    ASSERT_EQ(Ecrire(Historique(QStringLiteral("UL"), QStringLiteral("000002"),
                                QStringLiteral("News.mp3"))),
              0);
    ASSERT_EQ(Ecrire(Historique(QStringLiteral("UL"), QStringLiteral("000002"),
                                QStringLiteral("news.mp3"))),
              0);
    EXPECT_EQ(
        Noms(QStringLiteral("UL"), QStringLiteral("000002")),
        (QStringList{QStringLiteral("UL000002:News.mp3"), QStringLiteral("UL000002:news.mp3")}));
}

// Names alike in their first 60 characters each keep a record of their own,
// read back by their whole name; the first keeps the plain key.
TEST_F(TaskHistoryTest, NamesSharingTheirFirstSixtyCharactersKeepRecordsOfTheirOwn) {
    const QString tronc = QString(60, QLatin1Char('a'));
    const QString nom1 = tronc + QStringLiteral("-1.mp3"), nom2 = tronc + QStringLiteral("-2.mp3"),
                  nom3 = tronc + QStringLiteral("-3.mp3");
    const QString dl = QStringLiteral("DL"), no = QStringLiteral("000002"), t = QStringLiteral("T");
    ASSERT_EQ(Ecrire(Historique(dl, no, nom1, 111)), 0);
    ASSERT_EQ(Ecrire(Historique(dl, no, nom2, 222)), 0);
    TaskHistoryRecord lu;
    EXPECT_EQ(LireHistorique(0, dl, no, nom3, lu, t), 4) << "a third name is not yet fetched";
    ASSERT_EQ(LireHistorique(0, dl, no, nom1, lu, t), 0);
    EXPECT_EQ(lu.Taille, 111);
    EXPECT_EQ(lu.Fichier, tronc);
    ASSERT_EQ(LireHistorique(0, dl, no, nom2, lu, t), 0);
    EXPECT_EQ(lu.Taille, 222);
    const QString propre =
        QString(43, QLatin1Char('a')) + QLatin1Char('~') + EmpreinteHistorique(nom2);
    EXPECT_EQ(lu.Fichier, propre);
    EXPECT_EQ(CleHistoriqueEnBase(0, dl, no, nom2, t), dl + no + propre);
    EXPECT_EQ(LignesRecentes().filter(QStringLiteral("shares its first 60 characters")).size(), 1);

    // Written again, read back and written, conversion time added: each
    // stays with its own name.
    ASSERT_EQ(Ecrire(Historique(dl, no, nom2, 333)), 0);
    ASSERT_EQ(LireHistorique(0, dl, no, nom2, lu, t), 0);
    lu.Message = QStringLiteral("Err: Import: Not ended");
    ASSERT_EQ(Ecrire(lu), 0);
    ASSERT_EQ(AjouterDureeConversion(0, dl, no, nom2, 5, t), 0);
    ASSERT_EQ(LireHistorique(0, dl, no, nom2, lu, t), 0);
    EXPECT_EQ(lu.Taille, 333);
    EXPECT_EQ(lu.Duree, 12 + 5);
    EXPECT_EQ(lu.Message, QStringLiteral("Err: Import: Not ended"));
    ASSERT_EQ(LireHistorique(0, dl, no, nom1, lu, t), 0);
    EXPECT_EQ(lu.Taille, 111);
    EXPECT_EQ(lu.Duree, 12);
    EXPECT_EQ(Noms(dl, no).size(), 2);

    // The listing's name deletes that very record.
    ASSERT_EQ(SupprimerHistorique(0, dl, no, propre, t), 0);
    EXPECT_EQ(LireHistorique(0, dl, no, nom2, lu, t), 4);
    EXPECT_EQ(LireHistorique(0, dl, no, nom1, lu, t), 0);
}

// A record written before names had fingerprints, on a key that several
// long names share, is the name's whose file's size and date it holds: a
// sibling asking with its own file's figures does not take it, and its
// record, once written, goes under a key of its own. Asked without figures,
// it is the asking name's, as it always was.
TEST_F(TaskHistoryTest, ARecordWithoutFingerprintIsTheNameWhoseFileItHolds) {
    const QString tronc = QString(60, QLatin1Char('b'));
    const QString dl = QStringLiteral("DL"), no = QStringLiteral("000004"), t = QStringLiteral("T");
    const QString un = tronc + QStringLiteral("-1.mp3"), neuf = tronc + QStringLiteral("-9.mp3");
    TaskHistoryRecord ancien = Historique(dl, no, un, 444);
    QByteArray image = ancien.ToImage();
    image.replace(kOffsetEmpreinteHistorique, kLargeurEmpreinteHistorique, QByteArray(16, '\0'));
    TaskHistoryRecord brut = TaskHistoryRecord::FromImage(image);
    EXPECT_TRUE(brut.Empreinte.isEmpty());
    ASSERT_EQ(Ecrire(brut), 0);
    const QDateTime date(QDate(2024, 3, 20), QTime(8, 5, 1));
    const TailleEtDate ficheUn{444, date}, ficheNeuf{999, date};
    TaskHistoryRecord lu;
    ASSERT_EQ(LireHistorique(0, dl, no, neuf, lu, t), 0) << "no figures: the asking name's";
    EXPECT_EQ(lu.Taille, 444);
    EXPECT_EQ(LireHistorique(0, dl, no, neuf, lu, t, &ficheNeuf), 4);
    ASSERT_EQ(LireHistorique(0, dl, no, un, lu, t, &ficheUn), 0);
    EXPECT_EQ(lu.Taille, 444);
    // The sibling's own record goes beside it, whoever asks first.
    ASSERT_EQ(Ecrire(Historique(dl, no, neuf, 999)), 0);
    for (int fois = 0; fois < 2; ++fois) {
        ASSERT_EQ(LireHistorique(0, dl, no, neuf, lu, t, fois ? &ficheNeuf : nullptr), 0);
        EXPECT_EQ(lu.Taille, 999);
        EXPECT_EQ(lu.Empreinte, EmpreinteHistorique(neuf));
        ASSERT_EQ(LireHistorique(0, dl, no, un, lu, t, &ficheUn), 0);
        EXPECT_EQ(lu.Taille, 444);
    }
    EXPECT_EQ(Noms(dl, no).size(), 2);
}

TEST_F(TaskHistoryTest, AListingHoldsOneTaskOfOneKindAndDeletingRemovesIt) {
    const struct {
        const char* type;
        const char* no;
        const char* fichier;
    } lignes[] = {
        {"DL", "000001", "b.mp3"}, {"DL", "000001", "a.mp3"}, {"DL", "000002", "a.mp3"},
        {"UL", "000001", "a.mp3"}, {"DL", "000000", "z.mp3"},
    };
    for (const auto& l : lignes)
        ASSERT_EQ(Ecrire(Historique(QString::fromLatin1(l.type), QString::fromLatin1(l.no),
                                    QString::fromLatin1(l.fichier))),
                  0);
    EXPECT_EQ(Noms(QStringLiteral("DL"), QStringLiteral("000001")),
              (QStringList{QStringLiteral("DL000001:a.mp3"), QStringLiteral("DL000001:b.mp3")}));
    EXPECT_EQ(Noms(QStringLiteral("DL"), QStringLiteral("000009")), QStringList());

    EXPECT_EQ(SupprimerHistorique(0, QStringLiteral("DL"), QStringLiteral("000001"),
                                  QStringLiteral("a.mp3"), QStringLiteral("T")),
              0);
    EXPECT_EQ(Noms(QStringLiteral("DL"), QStringLiteral("000001")),
              QStringList{QStringLiteral("DL000001:b.mp3")});
    ASSERT_EQ(
        Ecrire(Historique(QStringLiteral("DL"), QStringLiteral("000001"), QStringLiteral("c.mp3"))),
        0);
    EXPECT_EQ(SupprimerHistoriquesTache(0, QStringLiteral("DL"), QStringLiteral("000001"),
                                        QStringLiteral("T")),
              2);
    EXPECT_EQ(Noms(QStringLiteral("DL"), QStringLiteral("000001")), QStringList());
    // The neighbours are untouched.
    EXPECT_EQ(Noms(QStringLiteral("DL"), QStringLiteral("000002")).size(), 1);
    EXPECT_EQ(Noms(QStringLiteral("UL"), QStringLiteral("000001")).size(), 1);
    EXPECT_EQ(Noms(QStringLiteral("DL"), QStringLiteral("000000")).size(), 1);
}

// A task's whole history goes in one commit (one per record took minutes
// for a year of it). A stop asked while the removal lets the loop turn ends
// it there: what was removed is committed, every record left is whole, and
// the records left are the task's last ones in key order.
TEST_F(TaskHistoryTest, AWholeHistoryGoesInOneCommitAndAStopLeavesTheRestWhole) {
    constexpr int kFichiers = 300;
    const QString no = QStringLiteral("000001");
    auto remplir = [&] {
        for (int i = 0; i < kFichiers; ++i)
            ASSERT_EQ(Ecrire(Historique(QStringLiteral("DL"), no,
                                        QStringLiteral("f%1.wav").arg(i, 4, 10, QLatin1Char('0')),
                                        i)),
                      0);
    };
    ASSERT_EQ(Ecrire(Historique(QStringLiteral("DL"), QStringLiteral("000002"), QStringLiteral("a"))),
              0);
    remplir();
    // However slow the machine, the whole removal within one stretch.
    SetTrancheSuppressionHistoriquesForTests(600000);
    const uint64_t avant = btr::CommitCount();
    EXPECT_EQ(SupprimerHistoriquesTache(0, QStringLiteral("DL"), no, QStringLiteral("T")), kFichiers);
    EXPECT_EQ(btr::CommitCount() - avant, 1u);
    EXPECT_EQ(Noms(QStringLiteral("DL"), no), QStringList());

    remplir();
    // The loop turns after every record; the stop comes at its fifth turn.
    SetTrancheSuppressionHistoriquesForTests(0);
    int tours = 0;
    QTimer tour;
    tour.setInterval(0);
    QObject::connect(&tour, &QTimer::timeout, [&] {
        if (++tours == 5) ArretSystemeRecu = true;
    });
    tour.start();
    const qint32 supprimes =
        SupprimerHistoriquesTache(0, QStringLiteral("DL"), no, QStringLiteral("T"));
    tour.stop();
    ArretSystemeRecu = false;
    SetTrancheSuppressionHistoriquesForTests(-1);
    EXPECT_GT(supprimes, 0);
    EXPECT_LT(supprimes, kFichiers);
    // What the file holds now, as another program would read it.
    FichierPervasiveFermer(0, 1, 1, kFichierHistoriques);
    FichierPervasiveOuvrir(0, 1, 1, kFichierHistoriques, 0);
    const QList<TaskHistoryRecord> restes =
        ListerHistorique(0, QStringLiteral("DL"), no, QStringLiteral("T"));
    ASSERT_EQ(restes.size(), kFichiers - supprimes);
    for (int i = 0; i < restes.size(); ++i) {
        const int n = supprimes + i;
        EXPECT_EQ(restes[i].Fichier, QStringLiteral("f%1.wav").arg(n, 4, 10, QLatin1Char('0')));
        EXPECT_EQ(restes[i].Taille, n);
        EXPECT_EQ(restes[i].Message, QStringLiteral("Ok"));
    }
    EXPECT_EQ(Noms(QStringLiteral("DL"), QStringLiteral("000002")).size(), 1);
}

// The last automatic transfer of a task, whatever the order of its names:
// runs by hand, unreadable moments and other tasks' records do not count.
TEST_F(TaskHistoryTest, TheLastAutomaticTransferIsTheLatestAutomaticRecordOfTheTask) {
    const struct {
        const char* type;
        const char* no;
        const char* fichier;
        const char* quand;  // yyyy-MM-dd HH:mm:ss, or figures as stored
        const char* mode;
    } lignes[] = {
        {"DL", "000001", "a.mp3", "2026-10-25 01:30:00", "O"},
        {"DL", "000001", "m.mp3", "2026-10-25 02:10:00", "O"},  // the latest automatic one
        {"DL", "000001", "b.mp3", "2026-10-25 09:00:00", "N"},  // by hand
        {"DL", "000001", "c.mp3", "2026-13-40 02:00:00", "O"},  // a moment that cannot be
        {"DL", "000001", "z.mp3", "2026-10-24 23:00:00", "O"},
        {"DL", "000002", "a.mp3", "2026-12-01 00:00:00", "O"},  // another task
        {"UL", "000001", "a.mp3", "2026-12-01 00:00:00", "O"},  // another kind
    };
    for (const auto& l : lignes) {
        TaskHistoryRecord h = Historique(QString::fromLatin1(l.type), QString::fromLatin1(l.no),
                                         QString::fromLatin1(l.fichier));
        const QString quand = QString::fromLatin1(l.quand);
        h.DateTransfert = quand.left(10).remove(QLatin1Char('-'));
        h.HeureTransfert = quand.mid(11).remove(QLatin1Char(':'));
        h.Mode = QString::fromLatin1(l.mode);
        ASSERT_EQ(Ecrire(h), 0);
    }
    const QString tag = QStringLiteral("Lib_Dozeror:DernierPassage");
    EXPECT_EQ(DernierTransfertAutomatique(0, QStringLiteral("DL"), QStringLiteral("000001"), tag),
              QDateTime(QDate(2026, 10, 25), QTime(2, 10, 0), Qt::UTC));
    EXPECT_FALSE(DernierTransfertAutomatique(0, QStringLiteral("DL"), QStringLiteral("000009"), tag)
                     .isValid());
}

// With no file of last runs, an upload's run that a scan queued a few
// seconds ahead of its due time and that ended before it serves that due
// time, as a download's does; the next due time is not served.
TEST_F(TaskHistoryTest, WithoutTheFileOfLastRunsAnUploadsQuickEarlyRunServesItsDueTime) {
    // A new test folder holds no file of last runs.
    OublierDerniersPassages();
    const QDateTime due(QDate(2026, 10, 25), QTime(2, 8, 0), Qt::UTC);
    for (const char* type : {"UL", "DL"}) {
        SCOPED_TRACE(type);
        TaskHistoryRecord h = Historique(QString::fromLatin1(type), QStringLiteral("000007"), QStringLiteral("f.mp3"));
        h.DateTransfert = QStringLiteral("20261025");
        h.HeureTransfert = QStringLiteral("020756");
        h.Mode = QStringLiteral("O");
        ASSERT_EQ(Ecrire(h), 0);
        const QString sens = QString::fromLatin1(type);
        EXPECT_TRUE(DejaPasse(sens, QStringLiteral("000007"), due, due.addSecs(30)));
        EXPECT_FALSE(DejaPasse(sens, QStringLiteral("000007"), due.addSecs(3600), due.addSecs(3600)));
    }
    OublierDerniersPassages();
}

// With no file of last runs, a daily 02:59 held in the queue past the
// clocks' going back ran at 02:00 by the clock, the second time that hour
// showed: its record's figures come before 02:59, yet the run began after
// 02:59's first showing, so the 02:59 the clock shows again is served. Read
// before that hour's second showing, the same figures can only be the first:
// the 02:59 to come is not.
TEST_F(TaskHistoryTest, WithoutTheFileOfLastRunsARunHeldAcrossTheClocksGoingBackServesItsDueTime) {
    const ZoneHoraire paris("Europe/Paris");
    const QDateTime due(QDate(2026, 10, 25), QTime(2, 59, 0), Qt::UTC);
    const struct {
        const char* cas;
        QTime utc, horloge;
        bool servi;
    } cas[] = {
        {"at 02:59 CET", QTime(1, 59), QTime(2, 59), true},
        {"at 02:30 CEST", QTime(0, 30), QTime(2, 30), false},
    };
    TaskHistoryRecord h = Historique(QStringLiteral("DL"), QStringLiteral("000046"), QStringLiteral("f.mp3"));
    h.DateTransfert = QStringLiteral("20261025");
    h.HeureTransfert = QStringLiteral("020023");
    ASSERT_EQ(Ecrire(h), 0);
    for (const auto& c : cas) {
        SCOPED_TRACE(c.cas);
        OublierDerniersPassages();
        const QDateTime maintenant(due.date(), c.utc, Qt::UTC), horloge(due.date(), c.horloge, Qt::UTC);
        SetClockForTests([maintenant] { return maintenant; });
        EXPECT_EQ(DejaPasse(QStringLiteral("DL"), QStringLiteral("000046"), due, horloge), c.servi);
        // The next day's 02:59 is the next run's.
        EXPECT_FALSE(DejaPasse(QStringLiteral("DL"), QStringLiteral("000046"), due.addDays(1), horloge));
    }
    SetClockForTests(nullptr);
    OublierDerniersPassages();
}

TEST_F(TaskHistoryTest, AListingWhoseReadsKeepFailingStopsAfterThreeTries) {
    ASSERT_EQ(
        Ecrire(Historique(QStringLiteral("DL"), QStringLiteral("000001"), QStringLiteral("a.mp3"))),
        0);
    FichierPervasiveFermer(0, 1, 1, kFichierHistoriques);
    const QList<TaskHistoryRecord> liste =
        ListerHistorique(0, QStringLiteral("DL"), QStringLiteral("000001"), QStringLiteral("T"));
    EXPECT_TRUE(liste.isEmpty());
    EXPECT_EQ(
        LignesRecentes().filter(QStringLiteral("listing stopped after 3 failed reads")).size(), 1);
}

}  // namespace
}  // namespace dz::test
