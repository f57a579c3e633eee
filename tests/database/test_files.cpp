// Opening, creating and closing the copies of a file: the log of each step,
// the optional files made when missing, the presence test, failed opens in
// the call history, stations outside the tables.
#include <QFile>
#include <QFileInfo>

#include "db_fixture.h"

namespace dz::test {
namespace {

class FilesTest : public DatabaseTest {};

TEST_F(FilesTest, AMissingOptionalFileIsCreatedFromItsEntryThenOpened) {
    const qsizetype depuis = Marque();
    Ouvrir(37);
    const QString chemin = QStringLiteral("A:\\Data\\VUVE037.bt6");
    EXPECT_EQ(LignesDepuis(depuis),
              QStringList({QStringLiteral("File to Open: ") + chemin +
                               QStringLiteral(" |Base: 0 |Station: 1"),
                           QStringLiteral("File: ") + chemin +
                               QStringLiteral(" not found |Create empty structure")}));
    EXPECT_TRUE(QFileInfo(Linux(37)).size() > 0);
    EXPECT_TRUE(FichierOuvert(0, 1, 37));
    EXPECT_EQ(LongueurEnreg(37), 500);
    EXPECT_EQ(ListeFichiersOuverts, chemin + QStringLiteral("::"));
    EXPECT_EQ(CheminFichier(0, 37, 1), chemin);

    // Made empty, with the catalogue's keys: a record goes in and is found by
    // each of them.
    QByteArray enr = Image(508, {{0, QStringLiteral("S0000001")},
                                 {8, QStringLiteral("ABCDEFGHIJKL")},
                                 {20, QStringLiteral("MNOPQRSTUVWX")}});
    QString cle;
    ASSERT_EQ(BTRieve(0, 2, cle, 0, 37, 1, QStringLiteral("T"), enr), 0);
    for (auto [noCle, valeur] : {std::pair<qint16, const char*>{0, "S0000001"},
                                 {1, "ABCDEFGHIJKL"},
                                 {2, "MNOPQRSTUVWX"}}) {
        QByteArray lu(508, ' ');
        cle = QString::fromLatin1(valeur);
        EXPECT_EQ(BTRieve(0, 5, cle, noCle, 37, 1, QStringLiteral("T"), lu), 0) << noCle;
    }
}

TEST_F(FilesTest, AnOptionalFileDeletedWhileTheProgramRunsIsMadeAgainAtItsNextOpen) {
    Ouvrir(37);
    ASSERT_TRUE(FichierOuvert(0, 1, 37));
    FichierPervasiveFermer(0, 1, 1, 37);
    for (const QString& side : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(Linux(37) + side);
    const qsizetype depuis = Marque();
    Ouvrir(37);
    EXPECT_TRUE(LignesDepuis(depuis).contains(
        QStringLiteral("File: A:\\Data\\VUVE037.bt6 not found |Create empty structure")));
    EXPECT_TRUE(FichierOuvert(0, 1, 37));
    EXPECT_TRUE(QFileInfo(Linux(37)).size() > 0);
}

TEST_F(FilesTest, AMissingCopyOfAFileEveryBaseHasIsLoggedAndLeftClosed) {
    ASSERT_EQ(Creer(22, 1), 0);
    ASSERT_EQ(Creer(22, 3), 0);
    const qsizetype depuis = Marque();
    Ouvrir(22, 1, 3);
    EXPECT_TRUE(FichierOuvert(0, 1, 22));
    EXPECT_FALSE(FichierOuvert(0, 2, 22));
    EXPECT_TRUE(FichierOuvert(0, 3, 22));
    EXPECT_TRUE(LignesDepuis(depuis).contains(
        QStringLiteral("File not found: A:\\Data\\VUVEB22.bt6 |Base: 0 |Station: 2")));
    EXPECT_FALSE(QFileInfo::exists(Linux(22, 2))) << "only optional files are created";
    EXPECT_EQ(ListeFichiersOuverts,
              QStringLiteral("A:\\Data\\VUVEA22.bt6::A:\\Data\\VUVEC22.bt6::"));
}

TEST_F(FilesTest, AnEmptyFileIsMissingUntilItsPathWasOnceOpened) {
    writeFile(QStringLiteral("Data/VUVEA20.bt6"), QByteArray());
    qsizetype depuis = Marque();
    Ouvrir(20);
    EXPECT_TRUE(LignesDepuis(depuis).contains(
        QStringLiteral("File not found: A:\\Data\\VUVEA20.bt6 |Base: 0 |Station: 1")));

    QFile::remove(Linux(20));
    ASSERT_EQ(Creer(20), 0);
    Ouvrir(20);
    ASSERT_TRUE(FichierOuvert(0, 1, 20));
    FichierPervasiveFermer(0, 1, 1, 20);
    ASSERT_FALSE(FichierOuvert(0, 1, 20));
    QFile::remove(Linux(20));
    QFile::remove(Linux(20) + QStringLiteral("-wal"));
    QFile::remove(Linux(20) + QStringLiteral("-shm"));
    writeFile(QStringLiteral("Data/VUVEA20.bt6"), QByteArray());

    // Known from the list, so the engine is asked, and refuses an empty file.
    depuis = Marque();
    Ouvrir(20);
    const QStringList lignes = LignesDepuis(depuis);
    EXPECT_FALSE(FichierOuvert(0, 1, 20));
    EXPECT_TRUE(lignes.contains(
        QStringLiteral("File not opened: A:\\Data\\VUVEA20.bt6 |Base: 0 |Station: 1")));
    EXPECT_EQ(HistoriqueBTR[0][0],
              QStringLiteral("S:00030 File:20 Station:1 OP:00 K:00 [A:\\Data\\VUVEA20.bt6]"));
}

TEST_F(FilesTest, AFailedOpenIsWrittenIntoTheHistoryAndReported) {
    // A copy that leads out of the data folder is refused by the engine.
    writeFile(QStringLiteral("Ailleurs/VUVEB22.bt6"), QByteArray("x"));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("Ailleurs/VUVEB22.bt6")), Linux(22, 2)));
    qsizetype depuis = Marque();
    Ouvrir(22, 2, 2);
    QStringList lignes = LignesDepuis(depuis);
    EXPECT_FALSE(FichierOuvert(0, 2, 22));
    EXPECT_EQ(HistoriqueBTR[0][0],
              QStringLiteral("S:00046 File:22 Station:2 OP:00 K:00 [A:\\Data\\VUVEB22.bt6]"));
    ASSERT_EQ(Rapports(lignes), 1);
    EXPECT_TRUE(lignes.join(QLatin1Char('|'))
                    .contains(QStringLiteral(
                        "Err: 46: Access to the requested file is denied (File locked ?)\n\n 0>")));
    EXPECT_TRUE(lignes.contains(
        QStringLiteral("File not opened: A:\\Data\\VUVEB22.bt6 |Base: 0 |Station: 2")));

    // A path that vanished before the engine's open: status 12, with the path.
    const QString absent = QStringLiteral("A:\\Data\\VUVEC22.bt6");
    qint32 longueur = 900;
    depuis = Marque();
    EXPECT_FALSE(OuvertureFichierBTrieve_0049(0, 22, absent, longueur, 3, 0));
    EXPECT_EQ(BtrStatus, 12);
    EXPECT_EQ(HistoriqueBTR[0][0],
              QStringLiteral("S:00012 File:22 (A:\\Data\\VUVEC22.bt6) Station:3 OP:00 K:00 "
                             "[A:\\Data\\VUVEC22.bt6]"));
    lignes = LignesDepuis(depuis);
    EXPECT_TRUE(lignes.join(QLatin1Char('|'))
                    .contains(QStringLiteral("Err: 12: The MicroKernel cannot find the specified "
                                             "file (A:\\Data\\VUVEC22.bt6)")));

    // Missing before the engine is asked: status 12, no history, no report.
    const auto historique = HistoriqueBTR[0];
    depuis = Marque();
    EXPECT_FALSE(OuvertureFichierBTrieve(0, 22, absent, longueur, 3, 0));
    EXPECT_EQ(BtrStatus, 12);
    EXPECT_EQ(Rapports(LignesDepuis(depuis)), 0);
    EXPECT_EQ(HistoriqueBTR[0], historique);
}

TEST_F(FilesTest, ClosingStopsOnlyOpenCopiesAndForgetsTheirPosition) {
    ASSERT_EQ(Creer(25, 1), 0);
    ASSERT_EQ(Creer(25, 2), 0);
    Ouvrir(25, 1, 2);
    ASSERT_TRUE(FichierOuvert(0, 2, 25));
    FichierPervasiveFermer(0, 2, 2, 25);
    EXPECT_FALSE(FichierOuvert(0, 2, 25));
    EXPECT_TRUE(FichierOuvert(0, 1, 25));
    BlocPositionBTR blancs;
    blancs.fill(' ');
    EXPECT_EQ(BlocPosition(0, 2, 25), blancs);

    QByteArray enr(250, ' ');
    QString cle = QStringLiteral("X");
    EXPECT_EQ(BTRieve(0, 5, cle, 0, 25, 2, QStringLiteral("T"), enr), 20);
    cle = QStringLiteral("X");
    EXPECT_EQ(BTRieve(0, 5, cle, 0, 25, 1, QStringLiteral("T"), enr), 4);

    // A close the engine refuses keeps the copy marked open.
    CheminFichier(0, 25, 1) = QStringLiteral("A:\\") + QString(300, QLatin1Char('n'));
    const qsizetype depuis = Marque();
    FichierPervasiveFermer(0, 1, 3, 25);
    EXPECT_TRUE(FichierOuvert(0, 1, 25));
    const QStringList lignes = LignesDepuis(depuis);
    EXPECT_EQ(Compte(lignes, QStringLiteral("Unable to close: A:\\nnn")), 1);
    EXPECT_EQ(Rapports(lignes), 1) << "station 3 was never open: nothing said about it";
}

TEST_F(FilesTest, AStationOutsideTheTablesIsReportedAndNeverReachesTheEngine) {
    const qsizetype depuis = Marque();
    Ouvrir(38, 20, 21);
    const QStringList lignes = LignesDepuis(depuis);
    EXPECT_EQ(Compte(lignes, QStringLiteral("File to Open: ")), 1);
    EXPECT_EQ(Compte(lignes, QStringLiteral("Err: 9 (Subscript out of range)")), 1);
    EXPECT_EQ(btr::OpenFileCount(), 0);
}

TEST_F(FilesTest, FilesOutsideTheDataFoldersOfTheBasesAreRefused) {
    // The engine may work only in the bases' data folders: a second base with
    // its own folder is served too, nothing else.
    QDir().mkpath(path(QStringLiteral("Data2")));
    DossierData[1] = QStringLiteral("A:\\Data2\\");
    InitStructureFichierBTR(38, true);
    EXPECT_EQ(CreationStructureVide(QStringLiteral("A:\\Data2\\VUVE038.bt6")), 0);
    EXPECT_EQ(CreationStructureVide(QStringLiteral("A:\\VUVE038.bt6")), 46);
    FichierPervasiveOuvrir(1, 1, 1, 38, 0);
    EXPECT_TRUE(FichierOuvert(1, 1, 38));
}

// The task file keeps the tasks' FTP passwords: a new file gives others no
// right, and an old one loses them at start-up, with one line.
TEST_F(FilesTest, TheTaskFileIsNeverReadableByOthers) {
    ASSERT_EQ(Creer(38), 0);
    const mode_t neuf = ModeOf(Linux(38));
    EXPECT_EQ(neuf & S_IRWXO, 0u) << std::oct << neuf;
    EXPECT_EQ(neuf & S_IRWXU, mode_t(S_IRUSR | S_IWUSR)) << std::oct << neuf;

    SetMode(Linux(38), 0644);
    writeFile(QStringLiteral("Data/VUVE038.bt6-wal"), "");
    SetMode(path(QStringLiteral("Data/VUVE038.bt6-wal")), 0664);
    const qsizetype depuis = Marque();
    EXPECT_EQ(RetirerDroitsAutresFichierTaches(0), 2);
    EXPECT_EQ(ModeOf(Linux(38)), mode_t(0640));
    EXPECT_EQ(ModeOf(path(QStringLiteral("Data/VUVE038.bt6-wal"))), mode_t(0660));
    const QStringList lignes = LignesDepuis(depuis);
    ASSERT_EQ(lignes.size(), 2);
    EXPECT_EQ(lignes[0], QStringLiteral("Task file: other users may no longer read it (it holds FTP passwords): ") +
                             Linux(38));
    // Done once: nothing more to say at the next start.
    EXPECT_EQ(RetirerDroitsAutresFichierTaches(0), 0);
    Ouvrir(38);
    EXPECT_TRUE(FichierOuvert(0, 1, 38));
}

}  // namespace
}  // namespace dz::test
