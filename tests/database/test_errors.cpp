// Reports of failed calls: the status texts, what each status shows, the
// network statuses, and the dialog when the program is not in the tray.
#include <QDate>
#include <QTime>
#include <QTimer>

#include "db_fixture.h"
#include "dialogs/task_dialog.h"
#include "messaging/frm_mainbis.h"
#include "shell/frm_main.h"
#include "system/clock.h"

namespace dz::test {
namespace {

class ErrorsTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        SetClockForTests([] { return QDateTime(QDate(2024, 3, 21), QTime(18, 23, 5)); });
        HistoriqueBTR[0][0] = QStringLiteral("File:38 Station:1 OP:04 K:00 [DL000001] [Lib_DL:X]");
        HistoriqueBTR[0][1] = QStringLiteral("S:00000 File:38 Station:1 OP:05 K:00 [DL000001] [A]");
    }
    QStringList Rapporter(qint16 statut, qint16 fichier = 38, qint16 op = 5) {
        BtrStatus = statut;
        BtrOP = op;
        const qsizetype depuis = Marque();
        ErreurBTrieve(0, fichier, QStringLiteral("DL000001"), QStringLiteral("Lib_DL:X"));
        return LignesDepuis(depuis);
    }
};

TEST_F(ErrorsTest, StatusTexts) {
    const QString chemin = QStringLiteral("A:\\Data\\VUVEA22.bt6");
    const struct {
        qint16 statut;
        const char* texte;
    } cas[] = {
        {1, "Err: 1: The operation parameter is invalid"},
        {5, "Err: 5: The record has a key field containing a duplicate key value"},
        {11, "Err: 11: The specified filename is invalid (A:\\Data\\VUVEA22.bt6)"},
        {12, "Err: 12: The MicroKernel cannot find the specified file (A:\\Data\\VUVEA22.bt6)"},
        {46, "Err: 46: Access to the requested file is denied (File locked ?)"},
        {161, "Err: 161: The maximum number of user count licenses has been reached"},
        {2007, "Err: 2007: A pointer parameter is invalid"},
        {3103, "Err: 3103: Network error"},
        {3132, "Err: 3132: Network error"},
        {3102, "Err: 3102"},
        {85, "Err: 85"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(ErreurBTrieveLibelle(c.statut, chemin),
                  QString::fromUtf8(c.texte) + QLatin1Char('\n'))
            << c.statut;
}

TEST_F(ErrorsTest, TheReportNamesTheFileTheStatusAndTheLastCalls) {
    const QStringList lignes = Rapporter(6);
    const QString rapport = QStringLiteral(
        "Err: Fichier: VUVE038  (SX3_Dozeror)  (21/03/2024 18:23:05)\n"
        "Err: 6: The key number parameter is invalid\n\n"
        " 0>S:00006 File:38 Station:1 OP:04 K:00 [DL000001] [Lib_DL:X]\n"
        " 1>S:00000 File:38 Station:1 OP:05 K:00 [DL000001] [A]\n");
    EXPECT_EQ(lignes, QStringList({QString(rapport.size(), QLatin1Char('=')), rapport,
                                   QString(rapport.size(), QLatin1Char('='))}));
    EXPECT_EQ(MainWindow().ListeIncidents[0]->count(), 1) << "an incident";
}

TEST_F(ErrorsTest, WhatEachStatusShows) {
    struct Cas {
        const char* nom;
        qint16 statut;
        qint16 fichier;
        qint16 op;
        int lignes;  // log lines written
        const char* contient;
        const char* absent;
    } cas[] = {
        {"no failure", 0, 38, 5, 0, nullptr, nullptr},
        {"conflict", 80, 38, 3, 0, nullptr, nullptr},
        {"not an engine file", 30, 38, 0, 0, nullptr, nullptr},
        {"licences: no history", 161, 38, 5, 3, "reached\n\n", " 0>"},
        {"no file: date only", 7, -1, 6, 3, "Err: 21/03/2024 18:23:05\nErr: 7:", "Fichier:"},
        {"key not found on delete", 4, 38, 4, 3, "\nFaîtes une restauration de ce fichier\n",
         nullptr},
        {"key not found on read", 4, 38, 5, 3, nullptr, "restauration"},
        {"I/O error", 2, 38, 2, 3, "\nFaîtes une restauration de ce fichier\n", nullptr},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        HistoriqueBTR[0][0] = QStringLiteral("File:38 Station:1 OP:04 K:00 [DL000001] [Lib_DL:X]");
        const QStringList lignes = Rapporter(c.statut, c.fichier, c.op);
        EXPECT_EQ(lignes.size(), c.lignes) << lignes.join(QLatin1Char('|')).toStdString();
        const QString tout = lignes.join(QLatin1Char('|'));
        if (c.contient) {
            EXPECT_TRUE(tout.contains(QString::fromUtf8(c.contient)));
        }
        if (c.absent) {
            EXPECT_FALSE(tout.contains(QString::fromUtf8(c.absent)));
        }
        const bool marque = c.statut != 0 && c.statut != 161;
        EXPECT_EQ(HistoriqueBTR[0][0].startsWith(QStringLiteral("S:")), marque);
    }
}

TEST_F(ErrorsTest, ANetworkStatusIsLoggedAndHandedToTheRecovery) {
    const QStringList lignes = Rapporter(3106);
    const QString texte =
        QStringLiteral("Pervasive Err: 3106 |Sub: Lib_DL:X |NoFic: 38 |Key: DL000001");
    // The options are not loaded: no recovery button is selected, so the
    // framed line is all (the recoveries are tested with the options).
    ASSERT_EQ(lignes.size(), 3);
    EXPECT_EQ(lignes[1], texte);
    EXPECT_TRUE(HistoriqueBTR[0][0].startsWith(QStringLiteral("S:03106 ")));
}

TEST_F(ErrorsTest, NothingIsReportedWhileTheProgramCloses) {
    FermetureEnCours = true;
    EXPECT_TRUE(Rapporter(2).isEmpty());
    EXPECT_FALSE(HistoriqueBTR[0][0].startsWith(QStringLiteral("S:")));
}

TEST_F(ErrorsTest, OutsideTheTrayTheReportIsShownInTheSelfClosingDialog) {
    TrayActif = false;
    QString montre;
    QTimer::singleShot(200, [&] {
        TaskDialog& d = MainBis().taskDialog();
        montre = d.MainInstructionText();
        d.ClickButton(TaskDialog::kBoutonOK);
    });
    const QStringList lignes = Rapporter(2);
    EXPECT_TRUE(montre.startsWith(QStringLiteral("Fichier: VUVE038  (SX3_Dozeror)")));
    EXPECT_TRUE(montre.endsWith(QStringLiteral("Faîtes une restauration de ce fichier\n")));
    EXPECT_EQ(Compte(lignes, QStringLiteral("TaskDialog: Fichier: VUVE038")), 1);
}

}  // namespace
}  // namespace dz::test
