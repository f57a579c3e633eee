#include <QStringList>
#include <optional>

#include <QDate>
#include <QDir>

#include "core/cut_runs.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/log_writer.h"
#include "core/options_state.h"
#include "support/fixture.h"

namespace dz::test {
namespace {

using CutRunsTest = DozerorTest;

// Each run under way records its cut once, the innermost first, with the
// reason of the end; a run that left its wait records nothing.
TEST_F(CutRunsTest, EachRunUnderWayRecordsItsCutOnceInnermostFirst) {
    QStringList dit;
    SiFinImmediate telechargement([&](const QString& r) { dit << QStringLiteral("DL ") + r; });
    std::optional<SiFinImmediate> fini;
    fini.emplace([&](const QString& r) { dit << QStringLiteral("done ") + r; });
    fini.reset();
    SiFinImmediate envoi([&](const QString& r) {
        dit << QStringLiteral("UL ") + r;
        throw 1;  // a failing recorder does not keep the others from theirs
    });
    EnregistrerRunsCoupes(QStringLiteral("lost"));
    EXPECT_EQ(dit, (QStringList{QStringLiteral("UL lost"), QStringLiteral("DL lost")}));
    EnregistrerRunsCoupes(QStringLiteral("again"));
    EXPECT_EQ(dit.size(), 2) << "a cut is recorded once";
}

// A record may hang on its base (a data folder that froze): every run's line
// is in the day's file before the first record begins.
TEST_F(CutRunsTest, EveryRunsLineReachesTheLogBeforeAnyRecord) {
    QDir().mkpath(path(QStringLiteral("Log")));
    DossierLog = QStringLiteral("A:\\Log\\");
    OptionsChargees = true;
    const QString jour = QStringLiteral("Log/") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                         QStringLiteral(".Log");
    QStringList dansLeLog;
    auto enregistrer = [&](const QString&) {
        // What the log's thread got before this record, written.
        AttendreLogEcrit(10000);
        dansLeLog << QString::fromLatin1(readFile(jour));
    };
    auto dire = [](const char* texte) {
        return [texte](const QString& r) { TraceLog(QString::fromLatin1(texte) + r); };
    };
    SiFinImmediate telechargement(enregistrer, QStringLiteral("Err: DL: "), dire("Err: DL: 000009 |Err: 12017: "));
    SiFinImmediate envoi(enregistrer, QStringLiteral("Err: UL: "), dire("Err: UL: 000003 |Err: 12017: "));
    EnregistrerRunsCoupes(QStringLiteral("stopped"));
    ASSERT_EQ(dansLeLog.size(), 2);
    for (const QString& texte : dansLeLog) {
        EXPECT_TRUE(texte.contains(QStringLiteral("Err: DL: 000009 |Err: 12017: stopped"))) << texte.toStdString();
        EXPECT_TRUE(texte.contains(QStringLiteral("Err: UL: 000003 |Err: 12017: stopped"))) << texte.toStdString();
    }
}

// A run's own entry gives its line only when no entry made after it (its
// file's transfer) gives one: a run held between transfers still says its
// cut, and a run says it once; to the guard as on the loop's path.
TEST_F(CutRunsTest, ARunsOwnLineIsSaidOnlyWhenItsTransferSaysNone) {
    for (const bool enTransfert : {false, true}) {
        SCOPED_TRACE(enTransfert ? "in a transfer" : "between transfers");
        for (const bool garde : {false, true}) {
            SCOPED_TRACE(garde ? "taken by the guard" : "on the loop's path");
            QStringList dit;
            auto dire = [&](const QString& ligne) { return [&dit, ligne](const QString& r) { dit << ligne + r; }; };
            const QString run = QStringLiteral("Err: DL: 000005 |Err: 12017: ");
            const QString fichier = QStringLiteral("Err: DL: 000005 |File: a.wav |Err: 12017: ");
            SiFinImmediate autre([](const QString&) {}, QStringLiteral("Err: UL: 000002 |Err: 12017: "),
                                 dire(QStringLiteral("Err: UL: 000002 |Err: 12017: ")), true);
            SiFinImmediate duRun([](const QString&) {}, run, dire(run), true);
            std::optional<SiFinImmediate> transfert;
            if (enTransfert) transfert.emplace([](const QString&) {}, fichier, dire(fichier));
            if (garde)
                dit = PrendreLignesRunsCoupes(1000);
            else
                EnregistrerRunsCoupes(QString());
            EXPECT_EQ(dit, (QStringList{enTransfert ? fichier : run, QStringLiteral("Err: UL: 000002 |Err: 12017: ")}));
        }
    }
}

}  // namespace
}  // namespace dz::test
