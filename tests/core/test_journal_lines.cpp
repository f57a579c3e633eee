// The lines the service's journal gets on standard error: a failure during a
// task's run names that run.
#include "core/log.h"
#include "core/unattended.h"
#include "support/fixture.h"
#include "support/standard_error.h"

namespace dz::test {
namespace {

using JournalLinesTest = DozerorTest;

TEST_F(JournalLinesTest, AFailureDuringARunNamesTheInnermostRun) {
    StandardError err;
    TraceLog(QStringLiteral("Err: before any run"));
    {
        TravailAutomatique run(true, QStringLiteral("download task 000001"));
        TraceLog(QStringLiteral("Err: Converter: SX3_Dozeror_Converter not found"));
        // A line that names the task already gets nothing more.
        TraceLog(QStringLiteral("Err: DL: 000001 |File: a.mp3 |Err: 12290: Local file error (Disk full)"));
        // Lines that are no failure stay in the day's log only.
        TraceLog(QStringLiteral("DL: 000001: Convert Sound file: Begin"));
        {
            // A run started inside the other's wait names itself.
            TravailAutomatique nested(false, QStringLiteral("upload task 000002"));
            TraceLog(QStringLiteral("Err: UL: FTP: Fail to connect: 10061: Connection refused"));
        }
        {
            // The scheduler's own work inside the wait is no task's run.
            TravailAutomatique tick;
            TraceLog(QStringLiteral("Err: UDP: something of the scheduler"));
        }
        TraceLog(-1, -1, -1, QStringLiteral("Err: 61 (Disk full)  Source:Lib_Files:File_Copy:3"), true);
    }
    TraceLog(QStringLiteral("Err: after the run"));
    const QStringList lignes = err.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList attendues{
        QStringLiteral("SX3_Dozeror: Err: before any run"),
        QStringLiteral("SX3_Dozeror: Err: Converter: SX3_Dozeror_Converter not found (during download task 000001)"),
        QStringLiteral("SX3_Dozeror: Err: DL: 000001 |File: a.mp3 |Err: 12290: Local file error (Disk full)"),
        QStringLiteral("SX3_Dozeror: Err: UL: FTP: Fail to connect: 10061: Connection refused (during upload task 000002)"),
        QStringLiteral("SX3_Dozeror: Err: UDP: something of the scheduler"),
        QStringLiteral("SX3_Dozeror: Err: 61 (Disk full) Source:Lib_Files:File_Copy:3 (during download task 000001)"),
        QStringLiteral("SX3_Dozeror: Err: after the run"),
    };
    EXPECT_EQ(lignes, attendues) << lignes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(TacheDuTravail().isEmpty());
    // The day's log keeps the lines as they were said.
    EXPECT_TRUE(LignesRecentes().contains(QStringLiteral("Err: Converter: SX3_Dozeror_Converter not found")));
}

}  // namespace
}  // namespace dz::test
