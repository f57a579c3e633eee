// A station folder for the shell's tests: the launcher stand-in beside a
// pretend executable, a seeded demo base on demand, and readers of the log.
#pragma once

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include "core/identity.h"
#include "core/log.h"
#include "core/log_writer.h"
#include "platform/power/power.h"
#include "shell/frm_main.h"
#include "shell/pending.h"
#include "shell/restart.h"
#include "shell/state.h"
#include "support/fixture.h"
#include "system/clock.h"

namespace dz::test {

class ShellTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        QDir().mkpath(path(QStringLiteral("bin")));
        SetDossierExecutableForTests(path(QStringLiteral("bin")));
        writeFile(QStringLiteral("bin/SX3_Dozeror_Launcher"), "#!/bin/sh\n");
        // The demo's hourly task must not run inside tests of the start and
        // the shut-down; the scheduler's own tests let it.
        ScanRetenu = true;
    }

    // The demo station folder of dz_seed_demo, in this test's folder.
    void seed(const QStringList& options = {}) {
        QProcess p;
        p.start(QStringLiteral(DOZEROR_SEED_EXE), QStringList{home()} + options);
        // A busy machine may hold the seeder: the failure says what was
        // awaited and what the seeder had said by then.
        if (!p.waitForFinished(60000)) {
            const QString etat = p.state() == QProcess::NotRunning ? QStringLiteral("never started: ") + p.errorString()
                                                                   : QStringLiteral("still running, stopped");
            p.kill();
            p.waitForFinished(10000);
            FAIL() << "the demo seeder " << DOZEROR_SEED_EXE << " on " << home().toStdString()
                   << " did not end within 60 s (" << etat.toStdString() << "); its stderr: «"
                   << p.readAllStandardError().toStdString() << "», its stdout: «"
                   << p.readAllStandardOutput().toStdString() << "»";
        }
        ASSERT_EQ(p.exitStatus(), QProcess::NormalExit)
            << "the demo seeder crashed; its stderr: " << p.readAllStandardError().toStdString();
        ASSERT_EQ(p.exitCode(), 0) << "the demo seeder failed; its stderr: " << p.readAllStandardError().toStdString();
        writeInstallation(readFile(QStringLiteral("Settings/SX3_Installation.ini")));
        ChargerIdentiteInstallation();
    }

    // A tick that moves 250 ms at each reading: waits end at once in real time.
    void fastTicks() {
        auto tick = std::make_shared<qint64>(1000000);
        SetTickSourceForTests([tick] { return *tick += 250; });
    }

    void fixedClock(const QDateTime& moment) {
        SetClockForTests([moment] { return moment; });
    }

    static qsizetype mark() { return LignesRecentes().size(); }
    // Every daily log file below the application folder, one after the other.
    QString journalDesLogs() const {
        AttendreLogEcrit(10000);
        QString texte;
        QDirIterator it(home(), {QStringLiteral("*.Log")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly)) texte += QString::fromLatin1(f.readAll());
        }
        return texte;
    }

    static QStringList linesSince(qsizetype m) { return LignesRecentes().mid(m); }

    // True when `wanted` appear in this order among `lines` (others between).
    static bool inOrder(const QStringList& lines, const QStringList& wanted, QString* missing) {
        qsizetype at = 0;
        for (const QString& w : wanted) {
            while (at < lines.size() && !lines[at].startsWith(w)) ++at;
            if (at == lines.size()) {
                if (missing) *missing = w;
                return false;
            }
            ++at;
        }
        return true;
    }

    static QStringList actions() {
        QStringList a;
        for (const power::Call& c : power::RecordedCalls()) a << c.action;
        return a;
    }
};

}  // namespace dz::test
