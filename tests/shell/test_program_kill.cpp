// The real program killed without warning at random moments, start-up,
// transfers and imports alike, again and again: nothing under a final name is
// short, the database stays whole, the next start clears what a cut run left,
// and a file whose import was cut is fetched and imported again. Killed in the
// middle of a put and of an exchange, it leaves the server only whole files.
#include <signal.h>
#include <sqlite3.h>

#include <cstring>
#include <functional>

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <QUdpSocket>

#include "database/btrieve_files.h"
#include "database/catalogue.h"
#include "database/typed_table.h"
#include "platform/btrieve/btrieve.h"
#include "program_test.h"
#include "support/test_servers.h"
#include "upload/exchange_base.h"
#include "upload/exchange_journal.h"
#include "tasks/task_history.h"
#include "tasks/task_record.h"

namespace dz::test {
namespace {

class KillTest : public ProgramTest {
  protected:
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
        importes.clear();
        // The fetched files (the converter's output and the energy files are
        // made aside by their writers; a copy goes to a hidden name first).
        for (const QString& f : temporaires()) {
            if (!f.endsWith(QStringLiteral(".dzpart")) && !f.contains(QStringLiteral("_Converted_")) &&
                !f.endsWith(QStringLiteral(".gpx")) && !QFileInfo(f).fileName().startsWith(QLatin1Char('.'))) {
                EXPECT_EQ(QFileInfo(f).size(), tailleSource) << f.toStdString() << "\n"
                                                             << journal().right(4000).toStdString();
            }
        }
        // The library: one source, so every title's sound and energy file
        // are the same size when whole.
        QMap<QString, QSet<qint64>> tailles;
        QDirIterator lib(home() + QStringLiteral("/drives/C/SX_Sons"), QDir::Files, QDirIterator::Subdirectories);
        while (lib.hasNext()) {
            const QFileInfo fi(lib.next());
            if (!fi.fileName().startsWith(QLatin1Char('.'))) tailles[fi.suffix()].insert(fi.size());
        }
        for (auto it = tailles.cbegin(); it != tailles.cend(); ++it)
            EXPECT_EQ(it.value().size(), 1) << it.key().toStdString() << "\n" << journal().right(4000).toStdString();
        QDirIterator it(data(), {QStringLiteral("*.bt6")}, QDir::Files);
        int bases = 0;
        while (it.hasNext()) {
            const QByteArray chemin = QFile::encodeName(it.next());
            sqlite3* db = nullptr;
            // Opened for writing, as the program's next start opens it: a
            // writer killed in a commit leaves its log's index to be rebuilt,
            // which a read-only connection may not do ("attempt to write a
            // readonly database") though nothing is lost.
            EXPECT_EQ(sqlite3_open_v2(chemin.constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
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
                // Imported, or cut before its import ended: then it does not
                // count as fetched.
                if (h.Message == QStringLiteral("Ok")) {
                    EXPECT_EQ(h.Taille, tailleSource) << h.No.toStdString();
                    EXPECT_TRUE(h.CodeMorceau.startsWith(QStringLiteral("JIN"))) << h.No.toStdString();
                    importes << h.No;
                } else {
                    EXPECT_EQ(h.Message, QStringLiteral("Err: Import: Not ended")) << h.No.toStdString();
                    EXPECT_EQ(h.Taille, 0) << h.No.toStdString();
                }
                ++historiques;
                op = btr::op::kGetNext;
                longueur = uint32_t(image.size());
            }
        });
        return historiques;
    }
    // Tasks whose file was imported, as the last check found them.
    QStringList importes;

    // The tasks from `premier` are due at `minute` from now on.
    void replanifier(int premier, int minute) {
        avecFichier(kFichierTaches, [&](char* position) {
            QByteArray image(4096, '\0');
            char cle[255];
            uint32_t longueur = uint32_t(image.size());
            uint16_t op = btr::op::kGetFirst;
            while (btr::BTRCALL(op, position, image.data(), &longueur, cle, 255, 0) == 0) {
                image.resize(qsizetype(longueur));
                TaskRecord t = TaskRecord::FromImage(image);
                const int no = t.No.toInt();
                if (t.TypeTache == QStringLiteral("DL") && no >= premier && no < premier + 10) {
                    t.Minute = qint16(minute);
                    QByteArray e = t.ToImage();
                    longueur = uint32_t(e.size());
                    EXPECT_EQ(btr::BTRCALL(btr::op::kUpdate, position, e.data(), &longueur, cle, 255, 0), 0);
                }
                op = btr::op::kGetNext;
                image.resize(4096);
                longueur = uint32_t(image.size());
            }
        });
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
    // Twenty seconds of stereo tone: a copy, a conversion and an import to cut.
    const QString wav = home() + QStringLiteral("/drives/C/Depot/gros_") + jour + QStringLiteral(".wav");
    QDir().mkpath(QFileInfo(wav).absolutePath());
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                        "sine=frequency=440:sample_rate=48000:duration=20", "-ac", "2", wav});
    ASSERT_TRUE(ff.waitForFinished(60000));
    const qint64 tailleSource = QFileInfo(wav).size();
    ASSERT_GT(tailleSource, 1000000);
    const QString source = QStringLiteral("C:\\Depot\\gros_<YYYYMMDD>.wav");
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
    EXPECT_EQ(verifier(tailleSource), 0);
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
        historiques = verifier(tailleSource);
    }
    EXPECT_GT(historiques, 0);
    // The first burst's tasks once more, left to run: each file whose
    // import was cut is fetched and imported again.
    replanifier(10, (m1 + 2) % 60);
    {
        QProcess p;
        demarrer(p);
        const QDateTime echeance = du.addSecs(120);
        while (QDateTime::currentDateTime() < echeance && p.state() == QProcess::Running) QThread::msleep(200);
        QElapsedTimer attente;
        attente.start();
        auto premiers = [&] {
            QStringList l;
            for (const QString& no : importes)
                if (no.toInt() < 20) l << no;
            return l.size();
        };
        for (;;) {
            verifier(tailleSource);
            if (premiers() == 10 || attente.elapsed() > 150000 || p.state() != QProcess::Running) break;
            QThread::msleep(1000);
        }
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(60000));
        historiques = verifier(tailleSource);
        EXPECT_EQ(premiers(), 10) << importes.join(QLatin1Char(' ')).toStdString() << "\n"
                                  << journal().right(8000).toStdString();
    }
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
    EXPECT_EQ(verifier(tailleSource), historiques) << journal().right(8000).toStdString();
    // No title without its sound: the codes reserved by cut imports were
    // freed by that start, on every station.
    const QStringList chansons = QDir(home() + QStringLiteral("/drives/C/SX_Data"))
                                     .entryList({QStringLiteral("VUVE?22.bt6")}, QDir::Files);
    ASSERT_FALSE(chansons.isEmpty());
    for (const QString& f : chansons) {
        const QByteArray chemin = QFile::encodeName(home() + QStringLiteral("/drives/C/SX_Data/") + f);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(chemin.constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM dz_records WHERE substr(data, 24, 10) = CAST('Dozeror_DL' AS BLOB)",
                                     -1, &st, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(st, 0), 0) << f.toStdString();
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
}


// Killed while it puts a file and while it sends the exchange between
// stations, on a slow server: the server's final names only ever hold whole
// files, old or new, its journal names only titles whose sound is there, and
// the next runs complete.
class KillPutTest : public KillTest {
  protected:
    void TearDown() override {
        serveur_.Stop();
        KillTest::TearDown();
    }
    // A record inserted into database file `no` of station 1.
    void inserer(qint16 no, const QByteArray& enregistrement) {
        avecFichier(no, [&](char* position) {
            QByteArray e = enregistrement;
            char cle[255];
            uint32_t longueur = uint32_t(e.size());
            ASSERT_EQ(btr::BTRCALL(btr::op::kInsert, position, e.data(), &longueur, cle, 255, 0), 0) << no;
        });
    }
    // An empty database file as the record engine makes it.
    void creer(qint16 no, qint16 station) {
        btr::SetDataRoot(data());
        InitGeneralData();
        InitStructureFichierBTR(no, true);
        auto bloc = StructureFichierBTR;
        uint32_t longueur = uint32_t(bloc.size());
        QByteArray cle = QFile::encodeName(data() + QLatin1Char('/') + NomFichierBTR(no, station));
        cle.append('\0');
        char position[btr::kPositionBlockSize];
        ASSERT_EQ(btr::BTRCALL(btr::op::kCreate, position, bloc.data(), &longueur, cle.data(),
                               uint8_t(std::min<qsizetype>(cle.size(), 255)), btr::createmode::kNoOverwrite),
                  0);
        btr::ResetBtrieveState();
    }
    // The demo's UDP-started upload task, copied under another number.
    void tacheUpload(const QString& no, const QString& commande, qint16 typeServeur,
                     const std::function<void(TaskRecord&)>& regler) {
        copieDeTache("UL000001", [&](TaskRecord& t) {
            t.No = no;
            t.Libelle = QStringLiteral("Envoi ") + no;
            t.CommandeUDP = commande;
            t.TypeServeur = typeServeur;
            SurServeurDeTest(t, serveur_.port);
            t.TimeOut = 20;
            regler(t);
        });
    }
    void ton(const QString& wav, int secondes) {
        QProcess ff;
        ff.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                            QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(secondes),
                                            "-ac", "2", wav});
        ASSERT_TRUE(ff.waitForFinished(60000));
    }
    bool demarrerEtAttendre(QProcess& p) {
        demarrer(p);
        if (!attendre(p, 60000, [&] { return journal().count(QStringLiteral("----- Init: Duration: ")) > demarrages_; }))
            return false;
        ++demarrages_;
        return true;
    }
    void ordre(const QByteArray& texte) {
        QUdpSocket pair;
        pair.writeDatagram(texte, QHostAddress::LocalHost, port_);
        pair.waitForBytesWritten(1000);
    }
    QString racine() const { return serveur_.dir + QStringLiteral("/root/"); }
    // The server's final names (no temporary one) and their bytes.
    QMap<QString, QByteArray> finals() const {
        QMap<QString, QByteArray> m;
        for (const QFileInfo& fi : QDir(racine()).entryInfoList(QDir::Files)) {
            QFile f(fi.absoluteFilePath());
            if (f.open(QIODevice::ReadOnly)) m[fi.fileName()] = f.readAll();
        }
        return m;
    }
    bool temporaire() const {
        return !QDir(racine()).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden).isEmpty();
    }
    // The titles the server's journal names, with the sound size it gives.
    QMap<QString, qint64> journalServeur() const {
        QMap<QString, qint64> m;
        const QByteArray chemin = QFile::encodeName(racine() + QStringLiteral("VUVE050.bt6"));
        if (!QFileInfo::exists(QString::fromLocal8Bit(chemin))) return m;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(chemin.constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT data FROM dz_records", -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            const QByteArray ligne(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
            m[QString::fromLatin1(ligne.mid(journal::kSongId, 8)).trimmed()] =
                ligne.mid(journal::kFileSize, 10).toLongLong();
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return m;
    }
    // Every final name holds a whole file: the put's old or new bytes, the
    // sound at a size a journal gave it, database files that open whole;
    // every title the journal names has its sound there.
    void verifierServeur(const QByteArray& ancien, const QByteArray& nouveau, const QSet<qint64>& tailles) {
        const QMap<QString, QByteArray> f = finals();
        if (f.contains(put_)) {
            EXPECT_TRUE(f[put_] == ancien || f[put_] == nouveau) << f[put_].size();
        }
        for (auto it = f.cbegin(); it != f.cend(); ++it) {
            if (it.key().endsWith(QStringLiteral(".s48"))) {
                EXPECT_TRUE(tailles.contains(it.value().size())) << it.key().toStdString() << " " << it.value().size();
            }
            if (it.key().endsWith(QStringLiteral(".bt6"))) {
                sqlite3* db = nullptr;
                const QByteArray chemin = QFile::encodeName(racine() + it.key());
                ASSERT_EQ(sqlite3_open_v2(chemin.constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
                sqlite3_stmt* st = nullptr;
                const bool lu = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
                                sqlite3_step(st) == SQLITE_ROW;
                EXPECT_TRUE(lu && QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok")
                    << it.key().toStdString();
                sqlite3_finalize(st);
                sqlite3_close(db);
            }
        }
        const QMap<QString, qint64> j = journalServeur();
        for (auto it = j.cbegin(); it != j.cend(); ++it)
            EXPECT_TRUE(f.contains(it.key() + QStringLiteral(".s48"))) << it.key().toStdString();
    }
    TestServer serveur_;
    quint16 port_ = 0;
    int demarrages_ = 0;
    QString put_;
};

TEST_F(KillPutTest, KilledInAPutOrAnExchangeTheServerKeepsOnlyWholeFiles) {
    {
        QUdpSocket libre;
        libre.bind(QHostAddress::LocalHost, 0);
        port_ = libre.localPort();
    }
    const int loin = (QTime::currentTime().minute() + 30) % 60;
    seed({QStringLiteral("--minute=%1").arg(loin), QStringLiteral("--udp-port=%1").arg(port_)});
    // A slow server: about five seconds for the sound and for the put.
    // Beside the station, not inside it: the server's user must reach it.
    QTemporaryDir dossierServeur;
    {
        QFile conf(dossierServeur.path() + QStringLiteral("/extra.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("TransferRate STOR 200\nSocketOptions rcvbuf 32768\n");
    }
    ASSERT_TRUE(serveur_.Start(QStringLiteral("ftp_start"), dossierServeur.path(), {QStringLiteral("plain")},
                               {QStringLiteral("FTP_PASSWORD=pw-42")}))
        << serveur_.erreurs.toStdString();
    const QString jour = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    put_ = QStringLiteral("now_") + jour + QStringLiteral(".xml");
    // The server already holds yesterday's whole put under today's name.
    const QByteArray ancien(600 * 1024, 'o'), nouveau(1024 * 1024, 'n');
    {
        QFile f(racine() + put_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ancien);
    }
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("2121:2121"), racine()});
    QDir().mkpath(home() + QStringLiteral("/drives/C/Depart"));
    {
        QFile f(home() + QStringLiteral("/drives/C/Depart/") + jour + QStringLiteral(".xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(nouveau);
    }
    tacheUpload(QStringLiteral("000010"), QStringLiteral("ENVOI"), 1, [&](TaskRecord& t) {
        EnvoiDuFichierDuJour(t);
    });
    tacheUpload(QStringLiteral("000011"), QStringLiteral("ECHANGE"), 7, [](TaskRecord&) {});
    // The model jingle's category takes part in the exchange, whose base
    // files the station holds.
    TypedTableRecord categorie;
    categorie.Type = QStringLiteral("CAT_2");
    categorie.Code = QStringLiteral("JING");
    categorie.SetDataAt(849, QStringLiteral("O"));
    inserer(21, categorie.ToImage());
    for (qint16 f : kFichiersBaseEchange) creer(f, qint16(kStationEchange - 1));
    // The model jingle's source: a sound the slow server takes seconds over.
    const QString flash = home() + QStringLiteral("/drives/C/Depot/") + jour + QStringLiteral("_flash.wav");
    ton(flash, 12);

    // A first whole exchange.
    QSet<qint64> tailles;
    {
        QProcess p;
        ASSERT_TRUE(demarrerEtAttendre(p)) << journal().right(4000).toStdString();
        ordre("<Do:Download><SongId:JIN00010>");
        ASSERT_TRUE(attendre(p, 120000, [&] { return journal().contains(QStringLiteral("DL: 000005: ErrDL: False")); }))
            << journal().right(6000).toStdString();
        ordre("ECHANGE");
        ASSERT_TRUE(attendre(p, 120000, [&] { return journalServeur().contains(QStringLiteral("JIN00010")); }))
            << journal().right(6000).toStdString();
        tailles << journalServeur().value(QStringLiteral("JIN00010"));
        // The jingle changes: a longer sound, imported again.
        ton(flash, 16);
        const qsizetype avant = journal().count(QStringLiteral("DL: 000005: ErrDL: False"));
        ordre("<Do:Download><SongId:JIN00010>");
        ASSERT_TRUE(attendre(p, 120000, [&] { return journal().count(QStringLiteral("DL: 000005: ErrDL: False")) > avant; }))
            << journal().right(6000).toStdString();
        QThread::msleep(500);
        tuer(p);
    }
    QDirIterator sons(home() + QStringLiteral("/drives/C/SX_Sons"), {QStringLiteral("JIN00010.s48")}, QDir::Files,
                      QDirIterator::Subdirectories);
    ASSERT_TRUE(sons.hasNext());
    const qint64 tailleNouvelle = QFileInfo(sons.next()).size();
    ASSERT_FALSE(tailles.contains(tailleNouvelle));
    tailles << tailleNouvelle;
    verifierServeur(ancien, nouveau, tailles);

    // Killed in the put, then in the exchange, at a random moment once
    // bytes go.
    for (const QByteArray& commande : {QByteArray("ENVOI"), QByteArray("ECHANGE")}) {
        SCOPED_TRACE(commande.constData());
        QProcess p;
        ASSERT_TRUE(demarrerEtAttendre(p)) << journal().right(4000).toStdString();
        ordre(commande);
        ASSERT_TRUE(attendre(p, 60000, [&] { return temporaire(); })) << journal().right(6000).toStdString();
        QThread::msleep(QRandomGenerator::global()->bounded(4000));
        tuer(p);
        verifierServeur(ancien, nouveau, tailles);
    }
    // The next runs complete: the new bytes, the new sound, the journal
    // naming it at its size, no temporary file left.
    {
        QProcess p;
        ASSERT_TRUE(demarrerEtAttendre(p)) << journal().right(4000).toStdString();
        ordre("ENVOI");
        ASSERT_TRUE(attendre(p, 60000, [&] { return finals().value(put_) == nouveau; })) << journal().right(6000).toStdString();
        ordre("ECHANGE");
        ASSERT_TRUE(attendre(p, 120000, [&] { return journalServeur().value(QStringLiteral("JIN00010")) == tailleNouvelle; }))
            << journal().right(6000).toStdString();
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(60000));
    }
    verifierServeur(ancien, nouveau, tailles);
    EXPECT_EQ(finals().value(QStringLiteral("JIN00010.s48")).size(), tailleNouvelle);
    EXPECT_FALSE(temporaire()) << QDir(racine()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
}

}  // namespace
}  // namespace dz::test
