// The player rules at the end of a download run, on a real sound-file table
// and real sound files: which notices go out on which sending channels, which
// sound is deleted or replaced, and what the log says.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTimer>
#include <optional>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <initializer_list>
#include <vector>

#include "core/folders.h"
#include "database/db_fixture.h"
#include "download/player_rules.h"
#include "messaging/udp_send.h"
#include "support/slow_disk.h"
#include "support/udp_receiver.h"
#include "core/system_stop.h"
#include "options/options_store.h"
#include "system/file_operation.h"

namespace dz::test {
namespace {

// Runs LaunchDownloadReglesPlayer on prepared download runs and checks what it leaves behind: log
// lines, UDP notices received, sound files on disk and the song code it hands back. The fixture
// fills table 26, the sound folders and the sending channels; each test then lays down the sounds,
// sets the run's outcome flags and rule columns, marks the log and makes the call. The first test
// covers the choice of rules case by case, the next two the replacement copy when it works and
// when it fails, and the last a frozen share. Channels, folders and the stop flag are global, so
// what one case changes must be put back before the next.
const QString kTitre = QStringLiteral("A:\\Sons\\Mus\\00000100.s48");
const QString kJingle = QStringLiteral("A:\\Sons\\Jin\\JIN00001.s48");
const QString kSansFichier = QStringLiteral("A:\\Sons\\Mus\\00000200.s48");

// Expected lines of the run: "=" in front marks a framed line; every text
// gets the run's "DL: 000001: " in front.
QStringList Lignes(std::initializer_list<QString> attendues) {
    QStringList out;
    for (const QString& a : attendues) {
        if (a.startsWith(QLatin1Char('='))) {
            const QString texte = QStringLiteral("DL: 000001: ") + a.mid(1);
            // The frame is as wide as the text with its prefix but without the marker: for "=Err:
            // Remove SongId : JIN00001" that is 12 + 29 = 41 signs.
            const QString cadre(texte.size(), QLatin1Char('='));
            out << cadre << texte << cadre;
        } else {
            out << QStringLiteral("DL: 000001: ") + a;
        }
    }
    return out;
}

// Lists compared as text, one entry a line, so that a failure reads.
std::string T(const QStringList& l) {
    return l.join(QLatin1Char('\n')).toStdString();
}

// The rows' peers, and what they received, "row text".
PairsUdp& Pairs() {
    // Built on first use and kept for the whole process, so notices from an earlier case stay in
    // it until Vider is called.
    static PairsUdp p;
    return p;
}
QStringList Envois() {
    QStringList out;
    // The row number comes first, so an expected "7 ..." checks the channel as well as the text.
    for (const EnvoiUDP& e : Pairs().Envois()) out << QString::number(e.NoAdresse) + QLatin1Char(' ') + e.Chaine;
    return out;
}

class PlayerRulesTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // The table has to be open before the inserts below.
        CreerEtOuvrir(26);
        DossiersSons[0][0] = QStringLiteral("A:\\Sons\\Mus");
        DossiersSons[1][0] = QStringLiteral("A:\\Sons\\Jin");
        // 00009999 is left out on purpose: a case below uses it as a replacement without a record.
        for (const char* code : {"00000100", "JIN00001", "00000200"}) {
            QByteArray enr =
                Image(150, {{0, QString::fromLatin1(code)}, {111, QStringLiteral("0")}});
            QString cle;
            // A failed insert ends SetUp, and googletest then skips the test body, so no case runs
            // on a half-filled table.
            ASSERT_EQ(BTRieve(0, 2, cle, 0, 26, 1, QStringLiteral("T"), enr), 0);
        }
        // Three ticked channels, one of them without a port; a channel with
        // a target that is not ticked.
        auto& envoi = StockOptions.UDP.Envoi;
        envoi[0] = {QStringLiteral("127.0.0.2"), QStringLiteral("5000"), {}, {}, {}, 0};
        envoi[1] = {QStringLiteral("127.0.0.2"), QStringLiteral("5001"), {}, {}, {}, 1};
        envoi[4] = {QStringLiteral("127.0.0.2"), QStringLiteral("  "), {}, {}, {}, 1};
        envoi[7] = {QStringLiteral("127.0.0.2"), QStringLiteral("5007"), {}, {}, {}, 1};
        // Row 0 is listened to although it is not ticked, so that a notice sent there by mistake
        // shows up in the comparison.
        for (size_t i : {0, 1, 7}) Pairs().Recevoir(i);
        Pairs().Vider();
        // Copied once the receivers are in place; the cases restore the channels from this copy
        // after one of them has unticked every row.
        canaux_ = envoi;
        run_.NoDL = QStringLiteral("000001");
        run_.NoBase = 0;
    }
    // The title's and the jingle's sounds as a run finds them; the third
    // code has a record but no sound.
    void Sons() {
        writeFile(QStringLiteral("Sons/Mus/00000100.s48"), "titre du jour");
        writeFile(QStringLiteral("Sons/Jin/JIN00001.s48"), "jingle de remplacement");
        QFile::remove(path(QStringLiteral("Sons/Mus/00000200.s48")));
    }
    bool Present(const QString& relatif) const { return QFile::exists(path(relatif)); }
    // What this run wrote: its own lines and their frames.
    static QStringList LignesDuRun(qsizetype depuis) {
        QStringList out;
        for (const QString& l : LignesDepuis(depuis)) {
            // A frame carries no "DL: " prefix and is known by being made of equal signs only. The
            // empty test matters: an empty line has 0 signs for a size of 0 and would pass as a
            // frame.
            const bool cadre = !l.isEmpty() && l.count(QLatin1Char('=')) == l.size();
            if (cadre || l.startsWith(QStringLiteral("DL: "))) out << l;
        }
        return out;
    }

    // The starting point of a run, with number 000001 and base 0; tests set only the flags and
    // rules they need on top of it.
    DownloadRun run_;
    std::array<LigneUDPEnvoi, kNbCanauxUDP> canaux_;
};

TEST_F(PlayerRulesTest, EachOutcomeActsThroughItsOwnRulesOnly) {
    // Each state stands for a mix of run flags, set further down. kInchange is a failed run with
    // the same size and date, kInchangeSansEchec has the same size and date without the failure,
    // and kReussi sets none of them.
    enum Etat { kAbsent, kAbsentEtEchec, kInchange, kInchangeSansEchec, kEchec, kReussi };
    // The cases show which columns answer which outcome: 81 and 82 when the source is absent, 78
    // and 80 when it is unchanged, 77, 79 and 83 when the run failed. Columns foreign to the
    // outcome are often switched on too, to prove that they stay still. An absent and failed run
    // goes through both its sets.
    struct Cas {
        const char* nom;
        Etat etat;
        std::vector<int> regles;  // columns 77-83 that are on
        QString songId, history;
        qint16 mode;
        QString aEcraser, remplacant;  // columns 54 and 84
        // False unticks every channel for the case, which leaves no one to notify.
        bool canaux;
        QStringList lignes, envois;
        bool titreSupprime;
        // The code is passed by reference and may come back changed: filled from the history or
        // the title to overwrite, padded from "JIN1" to 8 characters, or blanked in mode 2.
        QString songIdApres;
    };
    // Serves both as a replacement title that counts as empty and as the code handed back by the
    // mode 2 case.
    const QString blanc8(8, QLatin1Char(' '));
    // Expected twice in most removals, since one framed line is logged for each eligible channel,
    // here rows 1 and 7. Deleting the sound adds no line of its own.
    const QString retirer100 = QStringLiteral("=Err: Remove SongId : 00000100");
    const QStringList retraits100{QStringLiteral("1 <Info:Remove><Song:00000100>"),
                                  QStringLiteral("7 <Info:Remove><Song:00000100>")};
    // clang-format off
    const Cas cas[] = {
        {"absent: 81 and 82 act on the title to overwrite", kAbsent, {81, 82}, "", "", 1, "00000100", "",
         true, Lignes({retirer100, retirer100}), retraits100, true, "00000100"},
        {"absent: the history's code comes before the title to overwrite", kAbsent, {81}, "", "JIN00001", 1,
         "00000100", "", true, Lignes({"=Err: Remove SongId : JIN00001", "=Err: Remove SongId : JIN00001"}),
         {"1 <Info:Remove><Song:JIN00001>", "7 <Info:Remove><Song:JIN00001>"}, false, "JIN00001"},
        {"absent: a title without its sound is left alone, silently", kAbsent, {82}, "", "", 1, "00000200", "",
         true, {}, {}, false, "00000200"},
        {"absent: nothing to name", kAbsent, {81, 82}, "", "", 3, "", "",
         true, Lignes({"Remove SongId: Empty"}), {}, false, ""},
        {"absent: the failed-run rules are not the absent ones", kAbsent, {77, 79, 83}, "00000100", "", 1, "", "",
         true, {}, {}, false, "00000100"},
        {"absent and failed: both sets of rules", kAbsentEtEchec, {81, 79}, "00000100", "", 1, "", "",
         true, Lignes({retirer100, retirer100}), retraits100, true, "00000100"},
        {"unchanged: 78 and 80, not 77", kInchange, {77, 78, 80}, "00000100", "", 1, "", "",
         true, Lignes({retirer100, retirer100}), retraits100, true, "00000100"},
        {"unchanged: the failed-run rules stay still", kInchange, {77, 79, 83}, "00000100", "", 1, "", "JIN00001",
         true, {}, {}, false, "00000100"},
        {"same date and size without a failure: no rule", kInchangeSansEchec, {78, 80}, "00000100", "", 1, "", "",
         true, {}, {}, false, "00000100"},
        {"failed: 77 and 79 on the title to overwrite", kEchec, {77, 79}, "", "", 1, "00000100", "",
         true, Lignes({retirer100, retirer100}), retraits100, true, "00000100"},
        {"failed: 77 and 83, the removal only", kEchec, {77, 83}, "00000100", "", 1, "", "JIN00001",
         true, Lignes({retirer100, retirer100}), retraits100, false, "00000100"},
        {"failed: the code is brought to 8 characters", kEchec, {77}, "JIN1", "", 1, "", "",
         true, Lignes({"=Err: Remove SongId : JIN1    ", "=Err: Remove SongId : JIN1    "}),
         {"1 <Info:Remove><Song:JIN1    >", "7 <Info:Remove><Song:JIN1    >"}, false, "JIN1    "},
        {"failed in mode 2 with nothing imported: nothing named, nothing sent", kEchec, {77, 79}, "", "JIN00001", 2,
         "00000100", "", true, Lignes({"Remove SongId: Empty"}), {}, false, blanc8},
        {"failed: no eligible channel, no remove line", kEchec, {77}, "00000100", "", 1, "", "",
         false, {}, {}, false, "00000100"},
        {"failed: 83 without a replacement title", kEchec, {83}, "00000100", "", 1, "", blanc8,
         true, Lignes({"Replace SongId: Empty"}), {}, false, "00000100"},
        {"failed: the replacement is the title", kEchec, {83}, "00000100", "", 1, "", "00000100",
         true, Lignes({"=Err: Remplace SongId by : 00000100", "Unable to copy " + kTitre + " = " + kTitre}), {},
         false, "00000100"},
        {"failed: the replacement's sound is missing", kEchec, {83}, "00000100", "", 1, "", "00000200",
         true, Lignes({"=Err: Remplace SongId by : 00000200", "Unable to found " + kSansFichier}), {},
         false, "00000100"},
        {"failed: a replacement without a record", kEchec, {83}, "00000100", "", 1, "", "00009999",
         true, Lignes({"=Err: Remplace SongId by : 00009999"}), {}, false, "00000100"},
        {"a run that went well: no rule", kReussi, {77, 78, 79, 80, 83}, "00000100", "", 1, "", "JIN00001",
         true, {}, {}, false, "00000100"},
    };
    // clang-format on
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // An earlier case may have deleted the title's sound, so the files are written afresh for
        // each one.
        Sons();
        Pairs().Vider();
        StockOptions.UDP.Envoi = canaux_;
        if (!c.canaux)
            for (auto& e : StockOptions.UDP.Envoi) e.Actif = 0;
        DownloadRun r = run_;
        r.FileAbsent = c.etat == kAbsent || c.etat == kAbsentEtEchec;
        r.ErrDL = c.etat == kAbsentEtEchec || c.etat == kInchange || c.etat == kEchec;
        r.SameFileSize = r.SameFileDate = c.etat == kInchange || c.etat == kInchangeSansEchec;
        // The rules array starts at column 77, so column 83 is index 6.
        for (int col : c.regles) r.Settings.ReglesPlayer[size_t(col - 77)] = true;
        r.Settings.MorceauAEcraser = c.aEcraser;
        r.Settings.SupprimerSonId = c.remplacant;
        QString songId = c.songId;
        // Marked after all the preparation, so that only lines from the call itself are compared.
        const qsizetype m = Marque();

        LaunchDownloadReglesPlayer(r, songId, c.history, c.mode);

        EXPECT_EQ(T(LignesDuRun(m)), T(c.lignes));
        EXPECT_EQ(T(Envois()), T(c.envois));
        EXPECT_EQ(Present(QStringLiteral("Sons/Mus/00000100.s48")), !c.titreSupprime);
        // Holds even where the jingle is the code named in the removal notices: that case has rule
        // 81 on but not 82, so it notifies and deletes nothing.
        EXPECT_TRUE(Present(QStringLiteral("Sons/Jin/JIN00001.s48")))
            << "only the title's sound may go";
        EXPECT_EQ(readFile(QStringLiteral("Sons/Mus/00000100.s48")).toStdString(),
                  c.titreSupprime ? "" : "titre du jour");
        EXPECT_EQ(songId.toStdString(), c.songIdApres.toStdString());
    }
}

TEST_F(PlayerRulesTest, TheReplacementLandsWholeAndIsAnnouncedOnTheEligibleChannels) {
    Sons();
    run_.ErrDL = true;
    run_.Settings.ReglesPlayer[size_t(83 - 77)] = true;
    run_.Settings.SupprimerSonId = QStringLiteral("JIN00001");
    // The player is reading the title's sound while it is replaced.
    QFile lecteur(path(QStringLiteral("Sons/Mus/00000100.s48")));
    ASSERT_TRUE(lecteur.open(QIODevice::ReadOnly));
    QString songId = QStringLiteral("00000100");
    const qsizetype m = Marque();

    LaunchDownloadReglesPlayer(run_, songId, QString(), 1);

    // One framed line for the whole replacement, although two channels are notified; removals log
    // one for each channel.
    EXPECT_EQ(T(LignesDuRun(m)), T(Lignes({"=Err: Remplace SongId by : JIN00001"})));
    // The notice names the title whose sound changed, not the jingle it was taken from.
    EXPECT_EQ(T(Envois()), "1 <Info:Changed><Song:00000100>\n7 <Info:Changed><Song:00000100>");
    EXPECT_EQ(readFile(QStringLiteral("Sons/Mus/00000100.s48")).toStdString(),
              "jingle de remplacement");
    // The handle was opened before the call. Writing over the file in place would show here as
    // jingle bytes or a cut text, so the new sound has to take the name without touching the old
    // content.
    EXPECT_EQ(lecteur.readAll().toStdString(), "titre du jour")
        << "the old sound stays whole for its reader";
    // Hidden files are listed too, since a temporary copy with a dot name would otherwise go
    // unseen.
    EXPECT_EQ(T(QDir(path(QStringLiteral("Sons/Mus"))).entryList(QDir::Files | QDir::Hidden)),
              "00000100.s48")
        << "no part-copy left beside the title";
    // The replacement is copied, not moved: the jingle must remain for its own use.
    EXPECT_EQ(readFile(QStringLiteral("Sons/Jin/JIN00001.s48")).toStdString(),
              "jingle de remplacement");
}

TEST_F(PlayerRulesTest, AFailedReplacementKeepsTheTitlesSoundAndAnnouncesNothing) {
    Sons();
    run_.ErrDL = true;
    run_.Settings.ReglesPlayer[size_t(83 - 77)] = true;
    run_.Settings.SupprimerSonId = QStringLiteral("JIN00001");
    // The disk fills up under the copy.
    SetShellFileOperationForTests([](const ShellFileRequest& r) {
        // Only the copy reports a full disk; any other operation is refused as well, so nothing in
        // this test can succeed through the shell call.
        return r.function == FO_COPY ? qint32(SHELL_DISK_FULL) : qint32(SHELL_INVALID_SOURCE);
    });
    QString songId = QStringLiteral("00000100");
    const qsizetype m = Marque();

    LaunchDownloadReglesPlayer(run_, songId, QString(), 1);

    // The framed line is written before the copy is tried, so it appears even though the copy
    // fails; the plain line after it names source and target.
    EXPECT_EQ(T(LignesDuRun(m)), T(Lignes({"=Err: Remplace SongId by : JIN00001",
                                           "Unable to copy " + kJingle + " to " + kTitre})));
    // Players must not be told of a change that did not happen.
    EXPECT_TRUE(Envois().isEmpty());
    EXPECT_EQ(readFile(QStringLiteral("Sons/Mus/00000100.s48")).toStdString(), "titre du jour");
}

// The title's library on a share whose server froze: the rules' looks, copy
// and deletion there hold workers only. The loop turns meanwhile, and the
// program's stop ends the rules with nothing said as a failure.
TEST_F(PlayerRulesTest, ALibraryOnAFrozenShareHoldsNeitherTheLoopNorTheStop) {
    // Clears the global stop flag however the test is left, skip and failed assertion included, so
    // that later tests do not start in a stopping program.
    struct Remise {
        ~Remise() { ArretSystemeRecu = false; }
    } remise;
    Sons();
    auto disque = std::make_unique<SlowDisk>(path(QStringLiteral("Gele")), QStringLiteral("gel.wav"), 1 << 20, 0, -1,
                                             SlowDisk::Hang::Everything);
    if (!disque->mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    // Only the title's folder moves to the share; the jingle stays on the ordinary disk, so what
    // blocks is the access to the title.
    DossiersSons[0][0] = QStringLiteral("A:\\Gele\\Mus");
    std::thread lecteur = FreezeByAReader(*disque);
    // A call that never comes back is let go by the share's end: the test
    // fails instead of hanging.
    HangGuard garde(disque);
    const struct {
        const char* nom;
        bool absent;  // the source was not there: the deletion rule
        int regle;
    } cas[] = {{"replacement", false, 83}, {"deletion", true, 82}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // Once the guard has ended the share nothing would be held any more, and a second pass
        // would prove nothing.
        if (garde.fired()) break;  // the share is gone
        // The previous pass ended by raising the stop; left up, it would end the rules before they
        // reach the share.
        ArretSystemeRecu = false;
        // A fresh run drops the flags of the pass before; otherwise rule 83 would still be on
        // during the deletion pass.
        run_ = DownloadRun{};
        run_.NoDL = QStringLiteral("000001");
        run_.NoBase = 0;
        // The replacement needs a failed run and the deletion an absent source, so exactly one of
        // the two flags is set in each pass.
        run_.ErrDL = !c.absent;
        run_.FileAbsent = c.absent;
        run_.Settings.ReglesPlayer[size_t(c.regle - 77)] = true;
        run_.Settings.SupprimerSonId = QStringLiteral("JIN00001");
        QString songId = QStringLiteral("00000100");
        // The stop comes from the loop once a request on the share is held.
        std::optional<WhenHeld> battement(std::in_place, disque, garde, [] { ArretSystemeRecu = true; });
        const qsizetype m = Marque();
        LaunchDownloadReglesPlayer(run_, songId, QString(), 1);
        // Ended here by hand, before the checks, so that it cannot raise the stop again in the
        // next pass.
        battement.reset();
        // The flag is raised only by the callback run from the loop, so finding it up proves that
        // the loop turned during the call.
        EXPECT_TRUE(ArretSystemeRecu.load()) << "the loop did not turn while the share held the rules";
        // Both failure texts, for a copy and for a missing sound, begin with these words; a stop
        // must not be reported as either.
        EXPECT_TRUE(LignesDuRun(m).filter(QStringLiteral("Unable to")).isEmpty()) << T(LignesDuRun(m));
    }
    // The guard is stopped before the share is taken down below, as it holds the same pointer; a
    // true result means it had to step in.
    EXPECT_FALSE(garde.stop()) << "the rules waited on the frozen share";
    // Ending the share frees the reader blocked on it. Joining the thread first would wait for a
    // read that never returns.
    disque.reset();
    lecteur.join();
}

}  // namespace
}  // namespace dz::test
