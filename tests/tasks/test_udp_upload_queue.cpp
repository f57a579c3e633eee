// Upload tasks queued by a received UDP text: which rows a text matches,
// which list each goes to, and what is never queued twice.
#include <vector>

#include "core/log.h"
#include "options/options_store.h"
#include "support/fixture.h"
#include "system/clock.h"
#include "tasks/launch_queues.h"
#include "tasks/tableur.h"
#include "tasks/udp_upload_queue.h"

namespace dz::test {
namespace {

class UdpUploadQueueTest : public DozerorTest {
  protected:
    // The base fixture is set up first, then the clock is pinned to noon on 15 June 2024; the date
    // cases below are built around that day.
    void SetUp() override {
        DozerorTest::SetUp();
        SetClockForTests([] { return QDateTime(QDate(2024, 6, 15), QTime(12, 0)); });
        // Rows naming a computer are matched against this name. The row with "studio1" is expected
        // to run, so case does not count, while "STUDIO2" is turned away.
        StockOptions.UDP.NomPoste = QStringLiteral("STUDIO1");
        InitGeneralTableur(true, true);
    }
};

// An upload row: active, permanent and for any computer unless told.
struct Ligne {
    // Rows are brace-initialised by position, so the order of these fields is part of every case:
    // {"000031", "GO", "2"} sets the priority and leaves the rest at their defaults. A new field
    // belongs at the end.
    const char* no;
    const char* commande;
    const char* priorite = "1";
    const char* actif = "1";
    const char* permanent = "1";
    const char* debut = "";
    const char* fin = "";
    const char* poste = "";
};

QString Q(const char* s) {
    return QString::fromLatin1(s);
}
// The log names the bare task number, while the queue entry for the same task carries a trailing
// O, as in "000007O".
QString Haute(const char* no) {
    return QStringLiteral("UL: Add to TODO List: ") + Q(no) +
           QStringLiteral(" |Auto: True |Priority: High");
}
QString Basse(const char* no) {
    return QStringLiteral("UL: Add to TODO List: ") + Q(no) +
           QStringLiteral(" |Auto: True |Priority: Low");
}

// Each case gives rows, running tasks and received texts, then the expected lists and log. Lists
// are split by priority but the log keeps row order: codes 2, 0, blank, 1, 3, 7 put the second to
// fourth rows in the high list and the others in the low one. Date limits are inclusive: with the
// clock on the 15th, a range ending on the 14th or starting on the 16th is refused, and one
// covering only the 15th is accepted.
TEST_F(UdpUploadQueueTest, AReceivedTextQueuesEveryValidTaskItNamesOnce) {
    const struct {
        const char* nom;
        std::vector<Ligne> lignes;
        QStringList enCours;
        QStringList textes;
        QStringList haute, basse, log;
    } cas[] = {
        {"the command queues its task as an automatic high entry",
         {{"000007", "START"}},
         {},
         {"START"},
         {"000007O"},
         {},
         {Haute("000007")}},
        {"a text sent again before the run is queued once",
         {{"000007", "START"}},
         {},
         {"START", "START"},
         {"000007O"},
         {},
         {Haute("000007")}},
        {"the text must be the command exactly",
         {{"000007", "START"}},
         {},
         {"start", " START", "START ", "START NEWS", "STAR"},
         {},
         {},
         {}},
        {"the command must be the text exactly",
         {{"000011", "start"}, {"000012", " START"}, {"000013", "START NEWS"}, {"000014", "START"}},
         {},
         {"START"},
         {"000014O"},
         {},
         {Haute("000014")}},
        {"a blank text queues nothing, not even rows without a command",
         {{"000015", ""}, {"000016", "   "}},
         {},
         {"", "   "},
         {},
         {},
         {}},
        {"tasks sharing a command are all queued, in row order",
         {{"000021", "GO"}, {"000020", "GO"}},
         {},
         {"GO"},
         {"000021O", "000020O"},
         {},
         {Haute("000021"), Haute("000020")}},
        {"the priority code chooses the list",
         {{"000031", "GO", "2"},
          {"000032", "GO", "0"},
          {"000033", "GO", ""},
          {"000034", "GO", "1"},
          {"000035", "GO", "3"},
          {"000036", "GO", "7"}},
         {},
         {"GO"},
         {"000032O", "000033O", "000034O"},
         {"000031O", "000035O", "000036O"},
         {Basse("000031"), Haute("000032"), Haute("000033"), Haute("000034"), Basse("000035"),
          Basse("000036")}},
        {"a row that may not run now is not queued",
         {{"000041", "GO", "1", "0"},
          {"000042", "GO", "1", "1", "1", "", "", "STUDIO2"},
          {"000043", "GO", "1", "1", "0", "2024-06-01", "2024-06-14"},
          {"000044", "GO", "1", "1", "0", "2024-06-16", "2024-06-30"},
          {"000045", "GO", "1", "1", "0", "2024-06-15", "2024-06-15", "studio1"}},
         {},
         {"GO"},
         {"000045O"},
         {},
         {Haute("000045")}},
        {"a running task is not queued again",
         {{"000007", "START"}, {"000008", "START", "2"}},
         {"000007"},
         {"START"},
         {},
         {"000008O"},
         {Basse("000008")}},
    };
    // The grid and the queue outlive a case, so each pass must reset both before sending its
    // texts.
    FpSpread& t = fpSpreadUL();
    FileLancement& f = FileUL();
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        f.Vider();
        // Running tasks are seeded without the O suffix, so the check against them has to go by
        // task number.
        for (const QString& e : c.enCours) f.Ajouter(FileLancement::kEnCours, e);
        t.SetMaxRows(int(c.lignes.size()));
        // Grid rows count from 1 and the vector from 0. All eight columns are written even when
        // empty, otherwise a row would keep values from the case before.
        for (int r = 1; r <= int(c.lignes.size()); ++r) {
            const Ligne& l = c.lignes[size_t(r - 1)];
            t.SetText(1, r, Q(l.no));
            t.SetText(4, r, Q(l.actif));
            t.SetText(5, r, Q(l.permanent));
            t.SetText(6, r, Q(l.debut));
            t.SetText(7, r, Q(l.fin));
            t.SetText(8, r, Q(l.poste));
            t.SetText(19, r, Q(l.priorite));
            t.SetText(53, r, Q(l.commande));
        }
        // Taken after the seeding, so that only lines logged by the received texts are compared.
        const qsizetype avant = LignesRecentes().size();
        // Nothing drains the queue between texts, so a second "START" meets the entry left by the
        // first.
        for (const QString& texte : c.textes) UDPDataArrival(texte);
        EXPECT_EQ(f.Lignes(FileLancement::kHaute), c.haute);
        EXPECT_EQ(f.Lignes(FileLancement::kBasse), c.basse);
        EXPECT_EQ(f.Lignes(FileLancement::kEnCours), c.enCours);
        EXPECT_EQ(LignesRecentes().mid(avant), c.log);
        // A log line is expected for each queued task, so the timer must run exactly when
        // something was queued. This also needs Vider to leave it stopped, as a case that queues
        // nothing follows one that does.
        EXPECT_EQ(f.TimerActif(), !c.log.isEmpty());
    }
}

}  // namespace
}  // namespace dz::test
