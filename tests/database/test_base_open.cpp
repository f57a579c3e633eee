// Opening and closing a whole base: the order of the files, the splash steps,
// the optional files and the synchronisation settings.
#include "db_fixture.h"
#include "dialogs/frm_msg.h"

namespace dz::test {
namespace {

// Looks at an opened base from two sides: ToutOuvert asks for the state of the handles, while
// Etapes and Etape work on the log. The tests take Marque() just before the call under test and
// hand LignesDepuis(mark) to Etapes, so the preparation does not count.
class BaseOpenTest : public BaseTest {
  protected:
    // A file marked "O" in the catalogue has one handle per station, so stations 1 to NbStation
    // are looked at; another file has a single handle, asked for under station 1. With NbStation
    // 3, file 22 needs three open handles and file 38 one. NbStation has to be filled before the
    // call.
    static bool ToutOuvert(qint16 n) {
        const bool parStation = DescriptionFichierBTR[size_t(n)].ParStation == QStringLiteral("O");
        for (qint32 s = 1; s <= (parStation ? BaseRecord[0].NbStation : 1); ++s)
            if (!FichierOuvert(0, s, n)) return false;
        return true;
    }
    // Keeps order and repeats, so whole lists can be compared. The plural prefix matters: closing
    // a single file logs "Pervasive File: 38: Closed", which is not taken as a step.
    static QStringList Etapes(const QStringList& lignes) {
        QStringList r;
        for (const QString& l : lignes)
            if (l.startsWith(QStringLiteral("----- ")) ||
                l.startsWith(QStringLiteral("Pervasive Files: ")))
                r << l;
        return r;
    }
    static QString Etape(const QString& t) {
        return QStringLiteral("----- Dozeror  Open DataBase: ") + t + QStringLiteral(" -----");
    }
};

TEST_F(BaseOpenTest, FirstOpeningAnnouncesEachStepInOrderAndOpensEveryFile) {
    CreerBase();
    Halvern("[General]\r\nSettings_00=1\r\n");
    // Both flags go before the opening: without SplashActif no step is logged, and with the
    // catalogue already loaded the InitGeneralData step does not appear.
    SplashActif = true;
    CatalogueCharge = false;
    const qsizetype depuis = Marque();
    OuvrirBase();

    QStringList attendu{Etape(QStringLiteral("InitGeneralData"))};
    for (const char* n :
         {"20", "21", "22", "23", "24", "25", "26", "29", "31", "32", "35", "37", "38", "39"})
        attendu << Etape(QStringLiteral("VUVEx") + QLatin1String(n));
    // Files 50, 53 and 65 are announced after the base has been declared opened, so their steps
    // follow the Opened line.
    attendu << Etape(QStringLiteral("End")) << QStringLiteral("Pervasive Files: Opened")
            << Etape(QStringLiteral("VUVEx50")) << Etape(QStringLiteral("VUVEx53"))
            << Etape(QStringLiteral("VEDEd65"));
    EXPECT_EQ(Etapes(LignesDepuis(depuis)), attendu);
    for (qint16 n : kFichiersBase) EXPECT_TRUE(ToutOuvert(n)) << "file " << n;
    EXPECT_TRUE(BaseOuverte[0]);
    EXPECT_TRUE(CatalogueCharge);
    EXPECT_TRUE(PbBVUVEA037Present);
    EXPECT_TRUE(PbBVUVEA050Present);
    EXPECT_TRUE(SynchroActive);
    EXPECT_TRUE(SftButtonSynchro.Enabled);
    EXPECT_TRUE(SftButtonSynchro.Pressed);
    EXPECT_EQ(WaitWindow().Status(), QStringLiteral("Dozeror  Open DataBase: VEDEd65"));
}

TEST_F(BaseOpenTest, ReopeningClosesFirstAndDoesNotBuildTheCatalogueAgain) {
    CreerBase();
    SplashActif = true;
    OuvrirBase();
    // The handle count of the first opening is the reference: a second opening that skipped the
    // closing would leave more.
    const int poignees = btr::OpenFileCount();
    const qsizetype depuis = Marque();
    OuvrirBase();
    const QStringList etapes = Etapes(LignesDepuis(depuis));
    EXPECT_FALSE(etapes.contains(Etape(QStringLiteral("InitGeneralData"))));
    // Stops here on a short list, since etapes[0] is read next.
    ASSERT_GE(etapes.size(), 3);
    EXPECT_EQ(etapes[0], Etape(QStringLiteral("PervasiveFermetureFichiers")));
    EXPECT_LT(etapes.indexOf(QStringLiteral("Pervasive Files: Closed")),
              etapes.indexOf(QStringLiteral("Pervasive Files: Opened")));
    EXPECT_TRUE(ToutOuvert(38));
    EXPECT_EQ(btr::OpenFileCount(), poignees) << "one set of handles, not two";
}

TEST_F(BaseOpenTest, WithoutTheSplashNoStepIsLogged) {
    CreerBase();
    const qsizetype depuis = Marque();
    OuvrirBase();
    EXPECT_EQ(Compte(LignesDepuis(depuis), QStringLiteral("----- ")), 0);
    // The Opened line does not depend on the splash, unlike the steps.
    EXPECT_EQ(Compte(LignesDepuis(depuis), QStringLiteral("Pervasive Files: Opened")), 1);
}

TEST_F(BaseOpenTest, OptionalFilesDecideThePresenceFlags) {
    // The numbers given are the files left out of the base on disk.
    CreerBase({37, 50});
    const qsizetype depuis = Marque();
    OuvrirBase();
    EXPECT_FALSE(PbBVUVEA050Present);
    EXPECT_FALSE(FichierOuvert(0, 1, 50));
    // File 37 is created empty when missing, so it is present afterwards.
    EXPECT_TRUE(PbBVUVEA037Present);
    EXPECT_TRUE(QFile::exists(Linux(37)));
    EXPECT_EQ(Compte(LignesDepuis(depuis), QStringLiteral("File not found: A:\\Data\\VUVE050")), 0)
        << "file 50 is not even tried";

    // -1 as the last argument closes the whole base; a file number there closes that file alone.
    PervasiveFermetureFichiers(0, 1, 3, -1);
    EXPECT_FALSE(BaseOuverte[0]);
    for (qint16 n : kFichiersBase) EXPECT_FALSE(FichierOuvert(0, 1, n)) << "file " << n;
}

TEST_F(BaseOpenTest, SynchronisationIsOnOnlyWithTheSettingAndFile65) {
    // The first character of Settings_00 decides: "10" begins with 1 and switches on, "01" begins
    // with 0 and does not. The setting is not enough without file 65, nor file 65 without the
    // setting.
    struct Cas {
        const char* nom;
        const char* halvern;  // nullptr: no file
        bool avec65;
        bool actif;
    } cas[] = {
        {"on", "[General]\r\nSettings_00=1\r\n", true, true},
        {"first character counts", "[General]\r\nSettings_00=10\r\n", true, true},
        {"01 is off", "[General]\r\nSettings_00=01\r\n", true, false},
        {"no settings file", nullptr, true, false},
        {"on without file 65", "[General]\r\nSettings_00=1\r\n", false, false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // GoogleTest runs SetUp once per test, not per case, so each case resets the state and
        // prepares its base itself.
        ResetProgramState();
        SetUp();
        if (c.avec65)
            CreerBase();
        else
            CreerBase({65});
        if (c.halvern) Halvern(c.halvern);
        // The button starts enabled and pressed, so a false afterwards was set by the opening and
        // is not just the starting value.
        SetSftButtonSynchroEnabled(true);
        SetSftButtonSynchroPressed(true);
        OuvrirBase();
        EXPECT_EQ(SynchroActive, c.actif);
        EXPECT_EQ(FichierOuvert(0, 1, 65), c.actif);
        EXPECT_EQ(SftButtonSynchro.Enabled, c.actif);
        EXPECT_EQ(SftButtonSynchro.Pressed, c.actif);
        PervasiveFermetureFichiers(0, 1, 3, -1);
        EXPECT_FALSE(FichierOuvert(0, 1, 65));
    }
}

TEST_F(BaseOpenTest, ThePeerIsTheFirstEnabledUdpEntry) {
    struct Cas {
        const char* nom;
        const char* entrees;
        QString adresse;
        qint32 port;
    } cas[] = {
        {"entry 1 wins over entry 2",
         "Settings_01=1|x|10.0.0.1|5001|\r\nSettings_02=1|x|10.0.0.2|5002|\r\n",
         QStringLiteral("10.0.0.1"), 5001},
        {"four fields: the port is not read", "Settings_00=1|x|10.0.0.3|5003\r\n",
         QStringLiteral("10.0.0.3"), 7},
        {"address kept as read", "Settings_00= 1 |x| 10.0.0.4|5004|z\r\n",
         QStringLiteral(" 10.0.0.4"), 5004},
        {"none enabled: peer unchanged", "Settings_00=0|x|10.0.0.5|5005|\r\n",
         QStringLiteral("earlier"), 7},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ResetProgramState();
        SetUp();
        CreerBase();
        // Settings_00 occurs in two sections: under [General] it is the switch, under the UDP
        // section it is a peer entry.
        Halvern(QByteArray("[General]\r\nSettings_00=1\r\n[Periph_UDP_In_Local]\r\n") + c.entrees);
        // Set after the reset and before the opening, so that a part left alone can be told by
        // "earlier" or 7.
        SynchroPeer = PeerSynchro{QStringLiteral("earlier"), 7};
        OuvrirBase();
        EXPECT_EQ(SynchroPeer.AdresseIP, c.adresse);
        EXPECT_EQ(SynchroPeer.NoPort, c.port);
        // The switch alone decides this, even when no peer entry is enabled.
        EXPECT_TRUE(SynchroActive);
        PervasiveFermetureFichiers(0, 1, 3, -1);
    }
}

TEST_F(BaseOpenTest, ClosingOneFileLeavesTheBaseOpen) {
    CreerBase();
    OuvrirBase();
    const qsizetype depuis = Marque();
    PervasiveFermetureFichiers(0, 1, 3, 38);
    EXPECT_FALSE(FichierOuvert(0, 1, 38));
    EXPECT_TRUE(FichierOuvert(0, 1, 39));
    // The base still counts as open after one of its files is closed.
    EXPECT_TRUE(BaseOuverte[0]);
    EXPECT_TRUE(LignesDepuis(depuis).contains(QStringLiteral("Pervasive File: 38: Closed")));
}

TEST_F(BaseOpenTest, ABaseOutsideTheTablesIsRefusedAsTheCallersError) {
    // No base is created first, so the handle count has to stay at zero.
    const qsizetype depuis = Marque();
    PervasiveOuvertureFichiers(5, 1, 3, QStringLiteral("Test:Open:B"));
    EXPECT_EQ(Compte(LignesDepuis(depuis), QStringLiteral("Pervasive Files: Opened")), 0);
    EXPECT_EQ(btr::OpenFileCount(), 0);
}

}  // namespace
}  // namespace dz::test
