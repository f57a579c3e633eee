// The current user: read from the registry the user program leaves, its
// rights by character, the options item and the refusal, the users-required
// switch, and the user program run and waited for.
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include "core/log.h"
#include "core/site.h"
#include "dialogs/lib_utilisateurs.h"
#include "dialogs/msgbox.h"
#include "platform/winapi/ini_engine.h"
#include "platform/winapi/registry.h"
#include "support/fixture.h"

namespace dz::test {
namespace {

// Each test sets up the registry values and the ini file that the user functions read, calls one
// of them, then checks what came back through callbacks recorded in the members. The user state is
// global to the program, not held by this object, so it is reset both before and after each test;
// otherwise one test's rights would still be in force in the next.
class UtilisateursTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        ResetUtilisateursState();
        SetCrochetsUtilisateurs({[this](bool visible, const QString& legende) {
                                     itemVisible_ = visible;
                                     // The caption is kept only while the item is shown, so item_
                                     // still holds the last visible caption after a hide.
                                     if (visible) item_ = legende;
                                 },
                                 [this](bool actif) { options_ = actif; },
                                 [this](bool visible) { fenetre_ << visible; }});
        // Replaces the real box, so no test waits for a click; the text is all that is kept, and
        // OK is the answer.
        SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            return vbOK;
        });
        DossierConfigSite[0] = QStringLiteral("A:\\Config\\");
    }
    void TearDown() override {
        // The callbacks capture this object, so empty ones take their place before it is
        // destroyed.
        SetCrochetsUtilisateurs({});
        ResetUtilisateursState();
        DozerorTest::TearDown();
    }
    // What the user program leaves; a null text removes nothing, it writes "".
    static void Utilisateur(const QString& login, const QString& droits, const QString& bouton = QString(),
                            const QString& nom = QStringLiteral("Ana Pilote")) {
        // The four values are always written together. A caller that leaves out the button thus
        // writes "" over a "Fermer" left by an earlier call.
        const std::pair<const char*, QString> valeurs[] = {
            {"SX_User", login}, {"SX_User_Name", nom}, {"SX_User_Droits", droits}, {"SX_User_Button", bouton}};
        for (const auto& [cle, v] : valeurs)
            reg::SetValue(reg::HKEY_LOCAL_MACHINE, kCleUtilisateur, QString::fromLatin1(cle), reg::REG_SZ, v);
    }
    // Three cases can be told apart: null gives a file without the section, "" gives the key with
    // nothing after the equals sign, and any other text gives that value.
    void Obligatoire(const char* actif) {
        writeFile(QStringLiteral("Config/SX3_Systeme.ini"),
                  actif ? QByteArray("[DroitsUsers]\r\nActif=") + actif + "\r\n" : QByteArray("[Autre]\r\n"));
        // The file was rewritten without going through the ini engine, so its cache is emptied to
        // make the next read see the new content.
        ini::ClearCache();
    }
    // Character n, counted from 1, is right n: Droits(26) ends just before right 27.
    static QString Droits(int longueur, QChar remplissage = QLatin1Char('1')) { return QString(longueur, remplissage); }

    // This and options_ start true, so a test expecting false passes only if the callback was
    // really called.
    bool itemVisible_ = true;
    QString item_;
    bool options_ = true;
    // Keeps every call in order: {false, true} means hidden, then shown again.
    QList<bool> fenetre_;
    QStringList boites_;
};

// The rows share one state and run in order. The last one leaves right 27 granted, and the check
// after the loop depends on that.
TEST_F(UtilisateursTest, RightsAreReadByCharacterAndRightTwentySevenOpensTheOptions) {
    Obligatoire(nullptr);
    const QString refus = QStringLiteral("Utilisateur (Ana Pilote) non autorisé");
    QString avecLettre = Droits(68);
    // Index 26 is right 27, as rights count from 1 and the text from 0.
    avecLettre[26] = QLatin1Char('x');
    QString avecBlanc = Droits(68);
    avecBlanc[26] = QLatin1Char(' ');
    QString trente = Droits(68, QLatin1Char('0'));
    // All zeros except right 27 at 5 and right 30 at 7, which shows that a right keeps its digit
    // instead of becoming a mere yes or no.
    trente[26] = QLatin1Char('5');
    trente[29] = QLatin1Char('7');
    const struct {
        const char* quoi;
        QString droits, bouton;
        bool apresFermer;
        bool refuse;
        bool boite;
        qint16 d27, d30;
    } cas[] = {
        {"all rights", Droits(68), {}, false, false, false, 1, 1},
        {"digits as values", trente, {}, false, false, false, 5, 7},
        {"shorter than 27", Droits(26), {}, false, true, true, 0, 0},
        {"a letter at 27", avecLettre, {}, false, true, true, 0, 1},
        {"a blank at 27", avecBlanc, {}, false, true, true, 0, 1},
        {"closed with Fermer, quietly", Droits(26), QStringLiteral("Fermer"), false, true, false, 0, 0},
        {"closed with Fermer, at the start", Droits(26), QStringLiteral("Fermer"), true, true, true, 0, 0},
        {"\"fermer\" is no plain close", Droits(26), QStringLiteral("fermer"), false, true, true, 0, 0},
        {"right 27 back after a refusal", Droits(27), {}, false, false, false, 1, 0},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        Utilisateur(QStringLiteral("ana"), c.droits, c.bouton);
        boites_.clear();
        // Starts as the opposite of the expected answer, so the call has to write it in both
        // directions.
        bool refuse = !c.refuse;
        GestionDroitsUser(refuse, c.apresFermer);
        EXPECT_EQ(refuse, c.refuse);
        EXPECT_EQ(boites_, c.boite ? QStringList{refus} : QStringList{});
        // The options item follows the right itself, even in the row where the refusal shows no
        // box.
        EXPECT_EQ(options_, !c.refuse);
        EXPECT_TRUE(itemVisible_);
        EXPECT_EQ(item_, QStringLiteral("Utilisateur en cours: Ana Pilote"));
        EXPECT_EQ(UtilisateurCourant.Droit(27), c.d27);
        EXPECT_EQ(UtilisateurCourant.Droit(30), c.d30);
        // Right 68 is past the end of the 26 and 27 character texts and must then read as 0.
        EXPECT_EQ(UtilisateurCourant.Droit(68), c.droits.size() >= 68 && c.droits[67] == QLatin1Char('1') ? 1 : 0);
    }
    // No current user, users optional: the item hides, nothing is refused and
    // the previous rights and the options item stay as they were.
    Utilisateur(QStringLiteral("   "), Droits(68, QLatin1Char('0')));
    // Starts true, so the call has to clear it. The zeros just written are not taken over: right
    // 27 stays at 1 from the last row.
    bool refuse = true;
    GestionDroitsUser(refuse, true);
    EXPECT_FALSE(refuse);
    EXPECT_FALSE(itemVisible_);
    EXPECT_EQ(UtilisateurCourant.Droit(27), 1);
    EXPECT_TRUE(options_);
}

TEST_F(UtilisateursTest, WhileUsersAreRequiredNobodyKeepsNoRights) {
    Obligatoire("1");
    Utilisateur(QStringLiteral("ana"), Droits(68));
    bool refuse = false;
    GestionDroitsUser(refuse, true);
    ASSERT_TRUE(options_);
    // Marks the end of the log, so that only lines added by the next call are compared.
    const qsizetype m = LignesRecentes().size();
    // Only the login is emptied. The 68 granted rights are still in the registry, so the 0 read
    // below comes from the missing user and not from the rights text.
    reg::SetValue(reg::HKEY_LOCAL_MACHINE, kCleUtilisateur, QStringLiteral("SX_User"), reg::REG_SZ, QString());
    GestionDroitsUser(refuse, true);
    EXPECT_FALSE(refuse);
    EXPECT_FALSE(itemVisible_);
    EXPECT_FALSE(options_);
    EXPECT_EQ(UtilisateurCourant.Droit(27), 0);
    EXPECT_EQ(LignesRecentes().mid(m), QStringList{QStringLiteral("Users: No current user: Options disabled")});
}

TEST_F(UtilisateursTest, TheRequiredSwitchIsAnythingButZeroAndIsReadOncePerRun) {
    // "00" counts as on, so the value is compared as text and not as a number, and a key with an
    // empty value is on as well.
    const struct {
        const char* actif;  // nullptr: no key
        bool obligatoire;
    } cas[] = {{nullptr, false}, {"0", false}, {"", true}, {"1", true}, {"oui", true}, {"00", true}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.actif ? c.actif : "absent");
        // Forgets the answer kept from the previous row, which would otherwise be returned again.
        ResetUtilisateursState();
        Obligatoire(c.actif);
        EXPECT_EQ(UserObligatoire(), c.obligatoire);
        // Turns the file to the opposite setting; getting the same answer shows that it is not
        // read again.
        Obligatoire(c.obligatoire ? "0" : "1");
        EXPECT_EQ(UserObligatoire(), c.obligatoire) << "read once per run";
    }
}

// The real thing: an executable "SX3_Tesmond" in the application folder
// that notes its arguments and leaves a user, started and waited for while
// the main window is hidden.
TEST_F(UtilisateursTest, TheUserProgramRunsHiddenBehindAndItsUserIsRead) {
    Obligatoire("1");
    bool refuse = false;
    // Missing: one box naming it, refused, the window never hidden.
    SelectUser(refuse);
    EXPECT_TRUE(refuse);
    EXPECT_TRUE(ProgrammeUtilisateursAbsent());
    EXPECT_EQ(boites_, QStringList{QStringLiteral("Programme non trouvé:\r\n\r\nA:\\SX3_Tesmond")});
    EXPECT_TRUE(fenetre_.isEmpty());
    EXPECT_FALSE(LignesRecentes().filter(QStringLiteral("MsgBox: Programme non trouvé:")).isEmpty());

    // Empties the user first, so "bob" can only come from what is written while the program runs.
    Utilisateur(QString(), QString());
    // Writes its arguments one per line beside itself, then stays alive for 0.3 s, which leaves
    // room for the 100 ms timer to fire before it ends.
    QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments.txt\"\nsleep 0.3\n";
    writeFile(QStringLiteral("SX3_Tesmond"), script);
    QFile::setPermissions(path(QStringLiteral("SX3_Tesmond")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // While it runs, the user it will leave is written, as it would do.
    QTimer::singleShot(100, [] { Utilisateur(QStringLiteral("bob"), QString(30, QLatin1Char('1'))); });
    boites_.clear();
    // The timer fires only if events are processed during the wait, and the registry has to be
    // read after the program ends for "bob" to be found.
    SelectUser(refuse);
    EXPECT_FALSE(refuse);
    EXPECT_FALSE(ProgrammeUtilisateursAbsent());
    EXPECT_EQ(fenetre_, (QList<bool>{false, true}));
    EXPECT_EQ(readFile(QStringLiteral("arguments.txt")), QByteArray("/Close\n"));
    EXPECT_EQ(UtilisateurCourant.Login, QStringLiteral("bob"));
    // Thirty granted characters are enough, since the options depend on right 27.
    EXPECT_TRUE(options_);
    EXPECT_TRUE(boites_.isEmpty());

    // Users required and the login left exactly empty: refused; a login of
    // blanks is a login there.
    QTimer::singleShot(100, [] { Utilisateur(QString(), QString(30, QLatin1Char('1'))); });
    SelectUser(refuse);
    EXPECT_TRUE(refuse);
    QTimer::singleShot(100, [] { Utilisateur(QStringLiteral("  "), QString(30, QLatin1Char('1'))); });
    // Two blanks are accepted here, whereas GestionDroitsUser hid the item for a login of three
    // blanks in the first test.
    SelectUser(refuse);
    EXPECT_FALSE(refuse);
}

}  // namespace
}  // namespace dz::test
