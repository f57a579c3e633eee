// The real program killed without warning at random moments, start-up and
// transfers alike, again and again: nothing under a final name is short, the
// database stays whole, and the next start clears what a cut run left.
#include <signal.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include "database/btrieve_files.h"
#include "database/catalogue.h"
#include "platform/btrieve/btrieve.h"
#include "program_test.h"
#include "tasks/task_history.h"
#include "tasks/task_record.h"

namespace dz::test {
namespace {

class KillTest : public ProgramTest {
  protected:
    QString data() const { return home() + QStringLiteral("/drives/C/SX_Data"); }

    // Calls the record engine on one file of the demo base, the program
    // being stopped.
    template <typename F>
    void avecFichier(qint16 no, F&& f) {
        btr::SetDataRoot(data());
        InitGeneralData();
        char position[btr::kPositionBlockSize];
        QByteArray cle = QFile::encodeName(data() + QLatin1Char('/') + NomFichierBTR(no, 0));
        cle.append('\0');
        uint32_t longueur = 0;
        char vide = 0;
        ASSERT_EQ(btr::BTRCALL(btr::op::kOpen, position, &vide, &longueur, cle.data(),
                               uint8_t(std::min<qsizetype>(cle.size(), 255)), 0),
                  0);
        f(position);
        longueur = 0;
        btr::BTRCALL(btr::op::kClose, position, &vide, &longueur, nullptr, 0, 0);
        btr::ResetBtrieveState();
    }

    // Ten copies of the demo's local task, numbered from `premier`, due at
    // `minute`, all fetching `source`.
    void taches(int premier, int minute, const QString& source) {
        avecFichier(kFichierTaches, [&](char* position) {
            QByteArray image(4096, '\0');
            char cle[255];
            uint32_t longueur = uint32_t(image.size());
            ASSERT_EQ(btr::BTRCALL(btr::op::kGetFirst, position, image.data(), &longueur, cle, 255, 0), 0);
            image.resize(qsizetype(longueur));
            const TaskRecord modele = TaskRecord::FromImage(image);
            for (int n = premier; n < premier + 10; ++n) {
                TaskRecord t = modele;
                t.TypeTache = QStringLiteral("DL");
                t.No = QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0'));
                t.Minute = qint16(minute);
                t.DossierDownload = source;
                QByteArray e = t.ToImage();
                longueur = uint32_t(e.size());
                ASSERT_EQ(btr::BTRCALL(btr::op::kInsert, position, e.data(), &longueur, cle, 255, 0), 0);
            }
        });
    }

    // Every file in the slots' temporary folders.
    QStringList temporaires() const {
        QStringList l;
        QDirIterator it(home() + QStringLiteral("/Local/SX3_Dozeror/Download"), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) l << it.next();
        return l;
    }

    // Whole files, whole database files, whole history records; returns how
    // many history records there are.
    int verifier(qint64 tailleSource) {
        for (const QString& f : temporaires()) {
            if (!f.endsWith(QStringLiteral(".dzpart"))) {
                EXPECT_EQ(QFileInfo(f).size(), tailleSource) << f.toStdString();
            }
        }
        QDirIterator it(data(), {QStringLiteral("*.bt6")}, QDir::Files);
        int bases = 0;
        while (it.hasNext()) {
            const QByteArray chemin = QFile::encodeName(it.next());
            sqlite3* db = nullptr;
            EXPECT_EQ(sqlite3_open_v2(chemin.constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok") << chemin.constData();
            else
                ADD_FAILURE() << "unreadable: " << chemin.constData() << ": " << sqlite3_errmsg(db);
            sqlite3_finalize(st);
            sqlite3_close(db);
            ++bases;
        }
        EXPECT_GT(bases, 10);
        int historiques = 0;
        avecFichier(kFichierHistoriques, [&](char* position) {
            QByteArray image(4096, '\0');
            char cle[255];
            uint32_t longueur = uint32_t(image.size());
            uint16_t op = btr::op::kGetFirst;
            while (btr::BTRCALL(op, position, image.data(), &longueur, cle, 255, 0) == 0) {
                const TaskHistoryRecord h = TaskHistoryRecord::FromImage(image.left(qsizetype(longueur)));
                EXPECT_EQ(h.TypeTache, QStringLiteral("DL"));
                EXPECT_EQ(h.Message, QStringLiteral("Ok")) << h.No.toStdString();
                EXPECT_EQ(h.Taille, tailleSource) << h.No.toStdString();
                ++historiques;
                op = btr::op::kGetNext;
                longueur = uint32_t(image.size());
            }
        });
        return historiques;
    }

    void demarrer(QProcess& p) {
        p.setProcessEnvironment(ServiceEnvironment());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(DOZEROR_EXE), {});
        ASSERT_TRUE(p.waitForStarted());
    }
    static void tuer(QProcess& p) {
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished(30000);
    }
};

TEST_F(KillTest, KilledAtRandomMomentsTheProgramLosesNothing) {
    // Two bursts of runs at the coming minutes, far enough ahead for a start.
    const QTime maintenant = QTime::currentTime();
    const int m1 = (maintenant.minute() + (maintenant.second() < 40 ? 1 : 2)) % 60;
    seed({QStringLiteral("--minute=%1").arg((m1 + 30) % 60)});
    const QString jour = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    QByteArray contenu(24 * 1024 * 1024, '\0');
    for (char& c : contenu) c = char(QRandomGenerator::global()->generate());
    writeFile(QStringLiteral("drives/C/Depot/gros_") + jour + QStringLiteral(".mp3"), contenu);
    const QString source = QStringLiteral("C:\\Depot\\gros_<YYYYMMDD>.mp3");
    taches(10, m1, source);
    taches(20, (m1 + 1) % 60, source);
    QDateTime du = QDateTime::currentDateTime();
    du.setTime(QTime(du.time().hour(), m1));
    if (du < QDateTime::currentDateTime().addSecs(-60)) du = du.addSecs(3600);

    // First during its start-up.
    {
        QProcess p;
        demarrer(p);
        QThread::msleep(200 + QRandomGenerator::global()->bounded(2500));
        tuer(p);
    }
    EXPECT_EQ(verifier(contenu.size()), 0);
    // Then while the due runs copy.
    int historiques = 0;
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        QProcess p;
        demarrer(p);
        const QDateTime echeance = du.addSecs(60 * (cycle - 1));
        while (QDateTime::currentDateTime() < echeance && p.state() == QProcess::Running) QThread::msleep(100);
        // The runs have begun once a copy shows in a slot's folder.
        QElapsedTimer attente;
        attente.start();
        while (temporaires().isEmpty() && p.state() == QProcess::Running && attente.elapsed() < 30000)
            QThread::msleep(20);
        const bool copies = !temporaires().isEmpty();
        if (copies) QThread::msleep(QRandomGenerator::global()->bounded(1500));
        const bool enMarche = p.state() == QProcess::Running;
        tuer(p);
        ASSERT_TRUE(enMarche) << p.readAll().toStdString();
        ASSERT_TRUE(copies) << journal().right(6000).toStdString();
        historiques = verifier(contenu.size());
    }
    EXPECT_GT(historiques, 0);
    // The next start empties the slots' folders before anything is due.
    const QString demarre = QStringLiteral("----- Init: Duration: ");
    const qsizetype avant = journal().count(demarre);
    QProcess p;
    demarrer(p);
    QElapsedTimer attente;
    attente.start();
    while (journal().count(demarre) == avant && p.state() == QProcess::Running && attente.elapsed() < 60000)
        QThread::msleep(100);
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(temporaires().join(QLatin1Char('\n')), QString()) << journal().right(8000).toStdString();
    EXPECT_EQ(verifier(contenu.size()), historiques);
}

}  // namespace
}  // namespace dz::test
