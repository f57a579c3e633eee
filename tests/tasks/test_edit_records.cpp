// The records of the task being edited: the defaults of a new task, and what
// a new task inherits from the task edited before it.
#include "support/fixture.h"
#include "system/clock.h"
#include "tasks/edit_records.h"

namespace dz::test {
namespace {

// Gives each test a clock that stands still and two blank records. The records are globals, so
// without the reset a test would inherit whatever the one before it had left there.
class EditRecordsTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        // The lambda reads now_ through the fixture on each call, so a test could move the clock
        // by assigning to now_.
        SetClockForTests([this] { return now_; });
        CurrentDownloadRecord = DownloadEditRecord{};
        CurrentUploadRecord = UploadEditRecord{};
    }
    // The 31st is chosen with care: the next month has no such day, which puts the end date
    // calculation to the test.
    QDateTime now_{QDate(2024, 1, 31), QTime(10, 20, 30)};
};

TEST_F(EditRecordsTest, ANewDownloadTaskStartsNowAndEndsOneCalendarMonthLater) {
    // Old values are planted first, so that the checks below prove a reset and not just a blank
    // start.
    CurrentDownloadRecord.Libelle = QStringLiteral("old");
    CurrentDownloadRecord.Modifie = -1;
    InitStructureData(0, false);
    const DownloadEditRecord& r = CurrentDownloadRecord;
    EXPECT_EQ(r.DateDebut, now_);
    // One month after 31 January is the last day of February, the 29th in leap year 2024, and does
    // not run over into March.
    EXPECT_EQ(r.DateFin, QDateTime(QDate(2024, 2, 29), QTime(10, 20, 30)));
    EXPECT_EQ(r.DateMinimale, now_);
    // A new Id is six spaces, not an empty text, so isEmpty would not recognise it.
    EXPECT_EQ(r.Id, QStringLiteral("      "));
    EXPECT_EQ(r.IdExclusion.size(), 5);
    EXPECT_EQ(r.FichierSon.size(), 200);
    EXPECT_TRUE(r.Libelle.isEmpty());
    EXPECT_EQ(r.Modifie, 0);
    // Actif, Convertir and some others start at -1, not 1, so comparing them with 1 would miss
    // them. JourMois is 1 although the clock stands on the 31st, so it does not follow the current
    // day.
    const struct {
        const char* field;
        qint32 value, expected;
    } cases[] = {
        {"Actif", r.Actif, -1},
        {"ActifPermanent", r.ActifPermanent, -1},
        {"Frequence", r.Frequence, 1},
        {"Annee", r.Annee, 2024},
        {"Mois", r.Mois, 1},
        {"JourSemaine", r.JourSemaine, 1},
        {"JourMois", r.JourMois, 1},
        {"Heure", r.Heure, 0},
        {"Priorite", r.Priorite, 2},
        {"Analyse", r.Analyse, 1},
        {"Nature", r.Nature, 1},
        {"Port", r.Port, 21},
        {"NbEssais", r.NbEssais, 1},
        {"TimeOut", r.TimeOut, 60},
        {"Convertir", r.Convertir, -1},
        {"ConvertirS48", r.ConvertirS48, 0},
        {"FicheMorceau", r.FicheMorceau, 1},
        {"DupliquerSiNouveau", r.DupliquerSiNouveau, -1},
        {"Normaliser", r.Normaliser, 0},
        {"NormalisationAuto", r.NormalisationAuto, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.field;
}

TEST_F(EditRecordsTest, ANewTaskInheritsTheFileRulesAndThePodcastOrder) {
    DownloadEditRecord& d = CurrentDownloadRecord;
    // All six delete rules start at -1, so the checks below can tell the four that survive from
    // SupprimerDuPlayer and SupprimerDuPlayerMemes, which go back to 0.
    d.SupprimerFichier = d.SupprimerFichierMemes = d.SupprimerDuPlayerAbsent = -1;
    d.SupprimerFichierAbsent = d.SupprimerDuPlayer = d.SupprimerDuPlayerMemes = -1;
    d.RemplacerSon = -1;
    d.Parties[3] = -1;
    d.Regles[1] = 5;
    InitStructureData(0, false);
    EXPECT_EQ(d.SupprimerFichier, -1);
    EXPECT_EQ(d.SupprimerFichierMemes, -1);
    EXPECT_EQ(d.SupprimerDuPlayerAbsent, -1);
    EXPECT_EQ(d.SupprimerFichierAbsent, -1);
    EXPECT_EQ(d.SupprimerDuPlayer, 0);
    EXPECT_EQ(d.SupprimerDuPlayerMemes, 0);
    // The inheritance is selective: the sound replacement, Parties and Regles are cleared by the
    // same call.
    EXPECT_EQ(d.RemplacerSon, 0);
    EXPECT_EQ(d.Parties[3], 0);
    EXPECT_EQ(d.Regles[1], 0);

    UploadEditRecord& u = CurrentUploadRecord;
    u.PodcastServeur = QStringLiteral("10.0.0.5");
    u.PodcastPort = 5000;
    u.PodcastRAZXml = 1;
    // This date differs from the test clock, so a record refilled with the current time could not
    // pass for a kept one.
    u.PodcastDate = QDateTime(QDate(2024, 3, 5), QTime(0, 0));
    u.IcecastServeur = QStringLiteral("ice.test");
    InitStructureData(1, false);
    EXPECT_EQ(u.PodcastServeur, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(u.PodcastPort, 5000);
    EXPECT_EQ(u.PodcastRAZXml, 1);
    EXPECT_EQ(u.PodcastDate.date(), QDate(2024, 3, 5));
    // The Icecast server is the counterpart to the podcast fields: it was set in the same way but
    // must not carry over.
    EXPECT_TRUE(u.IcecastServeur.isEmpty());
    EXPECT_EQ(u.TypeConversion, 1);
    EXPECT_EQ(u.Declenchement, 1);
    EXPECT_EQ(u.FiltreLocal, 1);
    EXPECT_EQ(u.DateFin.date(), QDate(2024, 2, 29));
}

TEST_F(EditRecordsTest, KeepOrAnotherKindChangesNothing) {
    CurrentDownloadRecord.Libelle = QStringLiteral("kept");
    CurrentUploadRecord.Libelle = QStringLiteral("kept");
    // The first argument selects the record, 0 for download and 1 for upload, and true as the
    // second leaves it as it is. Kind 2 matches neither, so even with false both records keep
    // their text.
    InitStructureData(0, true);
    InitStructureData(2, false);
    EXPECT_EQ(CurrentDownloadRecord.Libelle, QStringLiteral("kept"));
    EXPECT_EQ(CurrentUploadRecord.Libelle, QStringLiteral("kept"));
}

}  // namespace
}  // namespace dz::test
