// What an idle station costs: the demo station seeded in a folder of its
// own, the real program started on it as a service starts it (no display),
// then, once its start is over, its processor time and that of its starters
// over a window with nothing due (its hourly task falls half an hour away),
// and how often each of their threads ran, read from the system's own
// accounts (/proc/<pid>/stat and /proc/<pid>/task/<tid>/schedstat). Idle, or
// beside `stress-ng --cpu N` (`--busy N`), stopped however the bench ends.
//   bench_idle [--seconds S] [--busy N]
// Prints figures, asserts none.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "busy_loops.h"

extern char** environ;

namespace {

// The program, asked to end however the bench ends.
struct Programme {
    QProcess p;
    ~Programme() {
        if (p.state() == QProcess::NotRunning) return;
        p.terminate();
        if (!p.waitForFinished(20000)) p.kill();
        p.waitForFinished(5000);
    }
};

QByteArray Lire(const QString& chemin) {
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fields of /proc/.../stat after the command's closing parenthesis
// (the command may hold spaces); empty when the process is gone.
QList<QByteArray> ChampsStat(const QString& chemin) {
    const QByteArray s = Lire(chemin);
    const qsizetype fin = s.lastIndexOf(')');
    if (fin < 0) return {};
    return s.mid(fin + 2).simplified().split(' ');
}

// utime + stime of a whole process (its ended threads included), in ms.
double CpuProcessusMs(pid_t pid) {
    const QList<QByteArray> c = ChampsStat(QStringLiteral("/proc/%1/stat").arg(pid));
    // Fields 14 and 15 of the line; 12 and 13 after the state's field 3.
    if (c.size() < 13) return -1;
    return (c[11].toDouble() + c[12].toDouble()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

struct Fil {
    QString nom;
    double cpuMs = 0;   // time on a processor, ns read, in ms
    qint64 tours = 0;   // times it was given a processor
};

// Every thread of a process, by its id.
std::map<pid_t, Fil> Fils(pid_t pid) {
    std::map<pid_t, Fil> fils;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& t : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QList<QByteArray> s = Lire(base + QLatin1Char('/') + t + QStringLiteral("/schedstat")).simplified().split(' ');
        if (s.size() < 3) continue;
        Fil f;
        f.nom = QString::fromUtf8(Lire(base + QLatin1Char('/') + t + QStringLiteral("/comm")).trimmed());
        f.cpuMs = s[0].toDouble() / 1e6;
        f.tours = s[2].toLongLong();
        fils[pid_t(t.toInt())] = f;
    }
    return fils;
}

// The program's starters: its children that say they are one.
std::vector<pid_t> Starters(pid_t programme) {
    std::vector<pid_t> v;
    for (const QString& e : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = pid_t(e.toInt(&ok));
        if (!ok) continue;
        const QList<QByteArray> c = ChampsStat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (c.size() < 2 || c[1].toInt() != programme) continue;
        const QByteArray nom = Lire(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed();
        if (nom.startsWith("dozeror-")) v.push_back(pid);
    }
    std::sort(v.begin(), v.end());
    return v;
}

struct Releve {
    std::map<pid_t, double> cpu;                  // by process
    std::map<pid_t, std::map<pid_t, Fil>> fils;  // by process, by thread
};

Releve Relever(const std::vector<pid_t>& processus) {
    Releve r;
    for (pid_t p : processus) {
        r.cpu[p] = CpuProcessusMs(p);
        r.fils[p] = Fils(p);
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int secondes = 1200;
    int busy = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            secondes = std::atoi(argv[++i]);
        else if (a == "--busy" && i + 1 < argc)
            busy = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: bench_idle [--seconds S] [--busy N]\n");
            return 2;
        }
    }
    if (secondes <= 0 || busy < 0) {
        std::fprintf(stderr, "usage: bench_idle [--seconds S (> 0)] [--busy N (>= 0)]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir dossier;
    if (!dossier.isValid()) {
        std::fprintf(stderr, "no temporary folder: %s\n", qPrintable(dossier.errorString()));
        return 1;
    }
    const QString home = dossier.path();
    // The hourly task half an hour from now: nothing falls due in a window
    // of up to 25 minutes after the start.
    const int minute = (QTime::currentTime().minute() + 30) % 60;
    QProcess seed;
    seed.start(QStringLiteral(DOZEROR_SEED_EXE), {home, QStringLiteral("--minute=%1").arg(minute)});
    if (!seed.waitForFinished(600000) || seed.exitCode() != 0) {
        std::fprintf(stderr, "the demo station could not be seeded: %s\n", seed.readAllStandardError().constData());
        return 1;
    }
    if (secondes > 25 * 60)
        std::fprintf(stderr, "warning: a window over 25 minutes may hold the hourly task's run\n");

    dz::bench::BusyLoops stress;
    if (busy > 0) {
        if (!stress.Start(busy)) return 1;
    }

    // As a service starts it: no display, a runtime folder of its own, the
    // heap on huge pages as the unit and the launcher give it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QLatin1String(v));
    env.insert(QStringLiteral("DOZEROR_HOME"), home);
    const QString runtime = home + QStringLiteral("/.runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.hugetlb=1"));
    Programme prog;
    prog.p.setProcessEnvironment(env);
    prog.p.setStandardOutputFile(QProcess::nullDevice());
    prog.p.setStandardErrorFile(QProcess::nullDevice());
    prog.p.start(QStringLiteral(DOZEROR_EXE));
    if (!prog.p.waitForStarted(30000)) {
        std::fprintf(stderr, "the program did not start: %s\n", qPrintable(prog.p.errorString()));
        return 1;
    }
    const pid_t pid = pid_t(prog.p.processId());
    // The start is over at its "Init: Duration" line; its looks and the
    // first scans settle within a few seconds more.
    const QString jour = home + QStringLiteral("/drives/C/AudioLog/Histo_SX3_Dozeror/") +
                         QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".Log");
    QElapsedTimer t;
    t.start();
    while (!Lire(jour).contains("Init: Duration") && t.elapsed() < 180000 && prog.p.state() != QProcess::NotRunning)
        prog.p.waitForFinished(200);
    if (!Lire(jour).contains("Init: Duration")) {
        std::fprintf(stderr, "waited %lld ms for the start's \"Init: Duration\" line in %s; the log ends:\n%s\n",
                     static_cast<long long>(t.elapsed()), qPrintable(jour), Lire(jour).right(3000).constData());
        return 1;
    }
    prog.p.waitForFinished(15000);
    if (prog.p.state() == QProcess::NotRunning) {
        std::fprintf(stderr, "the program ended after its start (exit %d)\n", prog.p.exitCode());
        return 1;
    }
    std::vector<pid_t> processus{pid};
    const std::vector<pid_t> starters = Starters(pid);
    processus.insert(processus.end(), starters.begin(), starters.end());
    const double chargeAvant = dz::bench::Charge();
    const qint64 tailleAvant = Lire(jour).size();
    const Releve avant = Relever(processus);
    QElapsedTimer fenetre;
    fenetre.start();
    // The program's end is the only thing this waits for before the window's.
    prog.p.waitForFinished(secondes * 1000);
    const Releve apres = Relever(processus);
    const double duree = double(fenetre.elapsed()) / 1000.0;
    if (prog.p.state() == QProcess::NotRunning) {
        std::fprintf(stderr, "the program ended during the window (exit %d)\n", prog.p.exitCode());
        return 1;
    }

    std::printf("idle demo station, %s, %.0f s (load %.2f at the start, %.2f at the end)\n",
                busy > 0 ? ("beside stress-ng --cpu " + std::to_string(busy)).c_str() : "idle", duree, chargeAvant,
                dz::bench::Charge());
    double total = 0, totalFils = 0;
    qint64 maxStarterParMinute = 0;
    for (pid_t p : processus) {
        const double cpu = apres.cpu.at(p) - avant.cpu.at(p);
        total += cpu;
        const QString nom = p == pid ? QStringLiteral("SX3_Dozeror") : apres.fils.at(p).begin()->second.nom;
        std::printf("  %-16s pid %-7d %8.1f ms of processor time, %.4f %% of a core\n", qPrintable(nom), int(p), cpu,
                    cpu / (duree * 10.0));
        for (const auto& [tid, f] : apres.fils.at(p)) {
            const auto a = avant.fils.at(p).find(tid);
            const bool neuf = a == avant.fils.at(p).end();
            const qint64 tours = f.tours - (neuf ? 0 : a->second.tours);
            const double ms = f.cpuMs - (neuf ? 0 : a->second.cpuMs);
            totalFils += ms;
            if (p != pid) maxStarterParMinute = std::max<qint64>(maxStarterParMinute, qint64(tours * 60 / duree + 0.999));
            if (tours == 0) continue;
            std::printf("    thread %-7d %-16s ran %5lld times (%.1f a minute), %7.2f ms%s\n", int(tid), qPrintable(f.nom),
                        static_cast<long long>(tours), double(tours) * 60.0 / duree, ms, neuf ? " (new in the window)" : "");
        }
        qsizetype finis = 0;
        for (const auto& [tid, f] : avant.fils.at(p))
            if (!apres.fils.at(p).count(tid)) ++finis;
        if (finis > 0) std::printf("    %lld threads ended in the window\n", static_cast<long long>(finis));
    }
    // The processes' figures count whole clock ticks but hold the threads
    // that ended in the window; the threads' own are exact.
    std::printf("  program and starters: %.1f ms (to the clock tick of %.0f ms; the threads alive at both ends: %.2f ms), "
                "%.4f %% of a core; a starter's busiest thread ran %lld times a minute at most; the day's log grew by "
                "%lld bytes\n",
                total, 1000.0 / double(::sysconf(_SC_CLK_TCK)), totalFils, total / (duree * 10.0),
                static_cast<long long>(maxStarterParMinute),
                static_cast<long long>(Lire(jour).size() - tailleAvant));
    return 0;
}
