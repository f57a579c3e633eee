// The real program started as a service on the shell tests' demo station,
// with proftpd on loopback beside it, and the readings of its log that the
// program benches share.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>
#include <cstdio>
#include <vector>

#include <signal.h>

#include "shell/program_test.h"
#include "support/test_servers.h"

namespace dz::bench {

// A task's number as the task file holds it.
inline QString Numero(int n) {
    return QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0'));
}

// The log's clock: milliseconds of the day within ten hours, since the log
// may mark a line by putting a star in place of its first figure.
constexpr qint64 kDixHeures = 10LL * 3600 * 1000;

// A log line's moment; -1 when the line has none.
inline qint64 Instant(const QString& ligne) {
    static const QRegularExpression heure(QStringLiteral("^.(\\d):(\\d\\d):(\\d\\d):(\\d\\d\\d)"));
    const QRegularExpressionMatch m = heure.match(ligne);
    if (!m.hasMatch()) return -1;
    return ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 + m.captured(3).toLongLong()) * 1000 +
           m.captured(4).toLongLong();
}

// A moment of the day on the log's clock.
inline qint64 InstantDe(const QTime& t) {
    return ((t.hour() % 10) * 60LL + t.minute()) * 60000LL + t.second() * 1000LL + t.msec();
}

// From `de` to `a` on the log's clock, in ms, either way up to five hours.
inline qint64 Ecart(qint64 de, qint64 a) {
    return ((a - de) % kDixHeures + kDixHeures + kDixHeures / 2) % kDixHeures - kDixHeures / 2;
}

// One run of task `no` through its launch queue ("DL" or "UL"): the moments
// of the queue's "Remove from TODO List: <no> and Add to Current List" and
// "Remove from Current List: <no>" (the queue's pause after a run is outside
// them); -1 where a line is not there.
struct Passage {
    qint64 debut = -1;
    qint64 fin = -1;
    bool entier() const { return debut >= 0 && fin >= 0; }
    double duree() const { return entier() ? double(Ecart(debut, fin)) : -1; }
};

inline Passage PassageDansLaFile(const QString& journal, const QString& prefixe, const QString& no) {
    const QString entree = prefixe + QStringLiteral(": Remove from TODO List: ") + no + QStringLiteral(" and Add to Current List");
    const QString sortie = prefixe + QStringLiteral(": Remove from Current List: ") + no;
    Passage p;
    for (const QString& l : journal.split(QLatin1Char('\n'))) {
        if (l.contains(entree)) p.debut = Instant(l);
        if (p.debut >= 0 && l.contains(sortie)) p.fin = Instant(l);
    }
    return p;
}

// With BENCH_LOG set, the run's log is kept in that file to be read after.
// Runs the peer's measure `fois` times into `v`; false at the first run that
// failed (a negative time), which the bench reports.
template <typename F>
bool Repeter(int fois, F&& mesure, std::vector<double>& v) {
    for (int i = 0; i < fois; ++i) {
        const double ms = mesure();
        if (ms < 0) return false;
        v.push_back(ms);
    }
    return true;
}

inline void GarderJournal(const QString& journal) {
    if (!qEnvironmentVariableIsSet("BENCH_LOG")) return;
    QFile f(qEnvironmentVariable("BENCH_LOG"));
    if (f.open(QIODevice::WriteOnly)) f.write(journal.toLatin1());
}

// The demo station (its own tasks far from the coming minutes) and proftpd
// on loopback with the test login; the bench adds its tasks and files.
class StationProgramme : public dz::test::ProgramTest {
  public:
    void TestBody() override {}

    bool Demarrer() {
        SetUp();
        seed({QStringLiteral("--minute=%1").arg((QTime::currentTime().minute() + 30) % 60)});
        if (!serveur_.Start(QStringLiteral("ftp_start"), serveurDir_.path(), {QStringLiteral("plain")},
                            {QStringLiteral("FTP_PASSWORD=pw-42")})) {
            std::fprintf(stderr, "proftpd: %s\n", qPrintable(serveur_.erreurs));
            return false;
        }
        return true;
    }

    // The server's root folder, as Linux sees it.
    QString Racine() const { return serveurDir_.path() + QStringLiteral("/root/"); }

    // The start of a minute at least 30 s from now: time enough to write the
    // tasks before the program reads them.
    static QTime ProchaineEcheance() {
        const QTime maintenant = QTime::currentTime();
        const QTime t = maintenant.addSecs(maintenant.second() > 30 ? 120 : 60);
        return QTime(t.hour(), t.minute());
    }

    // Starts the program, waits until the queue `prefixe` has ended every
    // task's run (or `limiteMs`), stops it as a service manager does; the log.
    QString Executer(const QString& prefixe, const QStringList& numeros, qint64 limiteMs = 30 * 60000) {
        QProcess p;
        p.setProcessEnvironment(ServiceEnvironment());
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(home() + QStringLiteral("/program.err"));
        p.start(QStringLiteral(DOZEROR_EXE), {});
        p.waitForStarted();
        QElapsedTimer t;
        t.start();
        auto finis = [&] {
            const QString j = journal();
            for (const QString& n : numeros)
                if (!j.contains(prefixe + QStringLiteral(": Remove from Current List: ") + n)) return false;
            return true;
        };
        while (t.elapsed() < limiteMs && p.state() == QProcess::Running && !finis()) QThread::msleep(200);
        if (p.state() != QProcess::Running)
            std::fprintf(stderr, "the program ended with status %d after %lld ms\n", p.exitCode(), t.elapsed());
        ::kill(pid_t(p.processId()), SIGTERM);
        if (!p.waitForFinished(60000)) p.kill();
        p.waitForFinished(5000);
        return journal();
    }

    QString Erreurs() const { return QString::fromLocal8Bit(readFile(QStringLiteral("program.err"))); }

    void Finir() {
        serveur_.Stop();
        TearDown();
    }

    QTemporaryDir serveurDir_;
    dz::test::TestServer serveur_;
};

}  // namespace dz::bench
