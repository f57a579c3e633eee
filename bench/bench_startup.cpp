// The real program started offscreen, as a service starts it, up to its main
// window: the demo station beside the same station with 1,000 more download
// tasks, and beside it with a long history on the task the window shows at
// start (10,000 and 100,000 files: an hourly task after one and after eleven
// years, each file naming the title its run made), each started a few times,
// one start of each station in turn. Each station has its file of last runs,
// as from its first scan on; the first start of a station without it is
// measured beside them. The figure is the program's own
// "Init: Duration" line, with the CPU time and the resident memory the
// process has at that moment; nothing asserts a time.
//
// Then, in this process, the history pane of the 10,000 files on a shown
// table: the click that lists them, and the listing again after a run of the
// task wrote one more file, in CPU time.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <cstdio>
#include <tuple>
#include <utility>
#include <vector>

#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <QTimer>
#include <QWidget>

#include "bench_stats.h"
#include "core/folders.h"
#include "core/site.h"
#include "core/state.h"
#include "database/btrieve_files.h"
#include "database/catalogue.h"
#include "platform/btrieve/btrieve.h"
#include "platform/grid/grid.h"
#include "tasks/history_tables.h"
#include "tasks/tableur.h"
#include "tasks/task_history.h"

namespace {

constexpr int kTachesEnPlus = 1000;
constexpr int kDemarrages = 5;
constexpr int kHistoireLongue = 10000;
constexpr int kHistoireTresLongue = 100000;

// The UDP port each station listens on (its reception row 0, 127.0.0.1).
QHash<QString, quint16>& PortsUdp() {
    static QHash<QString, quint16> ports;
    return ports;
}

QString Station(const QString& nom, int enPlus, int historique = 0) {
    const QString home = qEnvironmentVariable("DOZEROR_HOME") + QLatin1Char('/') + nom;
    QDir().mkpath(home);
    // A port free now, for the station's presence checks.
    quint16 port = 0;
    {
        QUdpSocket libre;
        if (libre.bind(QHostAddress::LocalHost, 0)) port = libre.localPort();
    }
    QProcess seed;
    QStringList arguments{home, QStringLiteral("--extra-tasks=%1").arg(enPlus),
                          QStringLiteral("--history=%1").arg(historique), QStringLiteral("--minute=0")};
    if (port) arguments << QStringLiteral("--udp-port=%1").arg(port);
    seed.start(QStringLiteral(DOZEROR_SEED_EXE), arguments);
    if (!seed.waitForFinished(600000) || seed.exitCode() != 0) return QString();
    if (port) PortsUdp().insert(home, port);
    // Each station as it is from its first scan on, with its file of last
    // runs; the seeding writes one only for a history it made. A station that
    // never ran a task has the file's two sections alone. The first start of
    // a new station, which reads every task's history instead, is measured
    // apart (sansPassages).
    const QString passages = home + QStringLiteral("/Settings/SX3_Dozeror_Runs.ini");
    if (!QFileInfo::exists(passages)) {
        QFile f(passages);
        if (!f.open(QIODevice::WriteOnly) || f.write("[DL]\r\n[UL]\r\n") < 0) return QString();
    }
    return home;
}

// This computer's own address as the program sees it: it answers a check
// only to itself or a peer, and never to 127.0.0.1.
QHostAddress AdresseDeCetOrdinateur() {
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) return a;
    return {};
}

// Presence checks sent to the program while it starts, every 250 ms, each
// answered to a port of its own (the program answers each port once a
// second, five answers a second in all): the delay of each answer.
struct Sondes {
    static constexpr int kPorts = 40;
    static constexpr qint64 kIntervalleMs = 250;
    QHostAddress ici = AdresseDeCetOrdinateur();
    quint16 port = 0;
    std::vector<std::unique_ptr<QUdpSocket>> reponses;
    QUdpSocket envoi;
    QElapsedTimer horloge;
    std::vector<qint64> envoyees;      // when each check went, by its number
    std::map<int, qint64> recues;      // when its answer came
    qint64 prochaine = 0;
    bool ok = false;

    explicit Sondes(quint16 p) : port(p) {
        if (ici.isNull() || !port) return;
        for (int i = 0; i < kPorts; ++i) {
            auto r = std::make_unique<QUdpSocket>();
            if (!r->bind(ici, 0)) return;
            reponses.push_back(std::move(r));
        }
        horloge.start();
        ok = true;
    }
    void tour() {
        if (!ok) return;
        for (auto& r : reponses)
            while (r->hasPendingDatagrams()) {
                const QByteArray d = r->receiveDatagram().data();
                if (d.startsWith("<Check:"))
                    recues.emplace(d.mid(7, d.size() - 8).toInt(), horloge.elapsed());
            }
        if (horloge.elapsed() < prochaine) return;
        const int n = int(envoyees.size());
        envoyees.push_back(horloge.elapsed());
        envoi.writeDatagram("<Do:Check><Address:" + ici.toString().toLatin1() + "><NoPort:" +
                                QByteArray::number(reponses[size_t(n % kPorts)]->localPort()) +
                                "><Id:" + QByteArray::number(n) + ">",
                            QHostAddress::LocalHost, port);
        prochaine += kIntervalleMs;
    }
    // The longest delay of a check sent once the program listened (from the
    // first one answered on); a check never answered counts until the end.
    double pire() const {
        if (recues.empty()) return -1;
        const int premiere = recues.begin()->first;
        double p = 0;
        for (int n = premiere; n < int(envoyees.size()); ++n) {
            const auto it = recues.find(n);
            const qint64 fin = it != recues.end() ? it->second : horloge.elapsed();
            p = std::max(p, double(fin - envoyees[size_t(n)]));
        }
        return p;
    }
};

struct Demarrage {
    double ms = -1;       // the program's own "Init: Duration"
    // A history listed in slices from the event loop: how long its walk took
    // from the listing's call to the pane's rows, and in how many slices.
    double remplissageMs = -1;
    double tranches = -1;
    // The longest a presence check waited for its answer during the start.
    double pireCheckMs = -1;
    double cpu = -1;      // CPU seconds (user and system) at that moment
    double memoire = -1;  // resident memory then, in MB
};

// CPU seconds and resident MB of a running process, from /proc.
std::pair<double, double> CpuEtMemoire(qint64 pid) {
    double cpu = -1, mo = -1;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        // The fields after the command's closing parenthesis; utime and
        // stime are the 12th and 13th of them.
        const QByteArray t = stat.readAll();
        const QList<QByteArray> champs = t.mid(t.lastIndexOf(')') + 2).split(' ');
        if (champs.size() > 12)
            cpu = double(champs[11].toLongLong() + champs[12].toLongLong()) /
                  double(sysconf(_SC_CLK_TCK));
    }
    QFile statut(QStringLiteral("/proc/%1/status").arg(pid));
    if (statut.open(QIODevice::ReadOnly))
        for (const QByteArray& l : statut.readAll().split('\n'))
            if (l.startsWith("VmRSS:"))
                mo = l.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return {cpu, mo};
}

// One start: the duration the program logs, -1 when it never says it.
Demarrage UnDemarrage(const QString& home, bool sansPassages, bool historiqueLong) {
    // A start after the file of last runs was lost reads each task's last
    // run from its history. The file is put back after it: the station's
    // other starts keep theirs, as the seeding wrote it.
    const QString passages = home + QStringLiteral("/Settings/SX3_Dozeror_Runs.ini");
    QByteArray gardes;
    if (sansPassages) {
        QFile f(passages);
        if (f.open(QIODevice::ReadOnly)) gardes = f.readAll();
        f.close();
        QFile::remove(passages);
    }
    struct RemiseDesPassages {
        QString chemin;
        QByteArray texte;
        ~RemiseDesPassages() {
            if (texte.isEmpty()) return;
            QFile f(chemin);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(texte);
        }
    } remise{passages, gardes};
    const QString journaux = home + QStringLiteral("/drives/C/AudioLog/Histo_SX3_Dozeror");
    QDir(journaux).removeRecursively();
    QProcess programme;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DOZEROR_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // As the service unit and the launcher start it: its heap on huge pages.
    env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.hugetlb=1"));
    programme.setProcessEnvironment(env);
    programme.setStandardOutputFile(QProcess::nullDevice());
    programme.setStandardErrorFile(QProcess::nullDevice());
    Sondes sondes(PortsUdp().value(home));
    programme.start(QStringLiteral(DOZEROR_EXE));
    static const QRegularExpression duree(QStringLiteral("Init: Duration: (\\d+) ms"));
    static const QRegularExpression liste(
        QStringLiteral("History table of DL000001: (\\d+) rows listed in (\\d+) slices, (\\d+) ms"));
    double ms = -1;
    Demarrage d;
    QElapsedTimer t;
    t.start();
    // The start's figure; and, where the shown history is long, its
    // listing's end, which the log may say before or after it.
    const auto attendu = [&] { return ms >= 0 && (!historiqueLong || d.remplissageMs >= 0); };
    qint64 fin = -1;  // once the awaited lines are there: 1.5 s more of checks
    qint64 lu = -100;
    while ((fin < 0 || t.elapsed() < fin) && t.elapsed() < 120000 &&
           programme.state() != QProcess::NotRunning) {
        if (fin < 0 && attendu()) fin = t.elapsed() + 1500;
        // Waiting on the process also notices when it has ended.
        programme.waitForFinished(5);
        sondes.tour();
        if (t.elapsed() - lu < 50) continue;
        lu = t.elapsed();
        QDirIterator it(journaux, {QStringLiteral("*.Log")}, QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QString texte = QString::fromLatin1(f.readAll());
            const QRegularExpressionMatch m = duree.match(texte);
            if (m.hasMatch() && ms < 0) {
                ms = m.captured(1).toDouble();
                std::tie(d.cpu, d.memoire) = CpuEtMemoire(programme.processId());
            }
            const QRegularExpressionMatch l = liste.match(texte);
            if (l.hasMatch()) {
                d.tranches = l.captured(2).toDouble();
                d.remplissageMs = l.captured(3).toDouble();
            }
        }
    }
    d.ms = ms;
    d.pireCheckMs = sondes.pire();
    programme.terminate();
    if (!programme.waitForFinished(30000)) {
        programme.kill();
        programme.waitForFinished(5000);
    }
    return d;
}

// Min, median and max of the durations, the CPU seconds and the memory.
struct Mesures {
    std::array<double, 3> ms, cpu, memoire, remplissage, tranches, checks;
    std::vector<double> parDemarrage;  // each start's duration, in the order of the rounds
};

// Per round, a station's start over the demo's start of the same round: the
// starts of a round follow each other, so a change of the machine's load
// falls on both sides of a ratio alike. Min, median and max.
std::array<double, 3> RatiosParTour(const Mesures& station, const Mesures& demo) {
    std::vector<double> r;
    for (size_t i = 0; i < station.parDemarrage.size() && i < demo.parDemarrage.size(); ++i)
        if (demo.parDemarrage[i] > 0 && station.parDemarrage[i] > 0)
            r.push_back(station.parDemarrage[i] / demo.parDemarrage[i]);
    return dz::bench::MinMedianeMax(std::move(r));
}

// The starts of each station, interleaved: one of each in turn, so that a
// change of the machine's load falls on every station alike.
std::vector<Mesures> Demarrages(const std::vector<std::pair<QString, bool>>& stations) {
    std::vector<std::vector<double>> ms(stations.size()), cpu(stations.size()),
        memoire(stations.size()), remplissage(stations.size()), tranches(stations.size()),
        checks(stations.size());
    for (int i = 0; i < kDemarrages; ++i)
        for (size_t s = 0; s < stations.size(); ++s) {
            const Demarrage d = UnDemarrage(stations[s].first, stations[s].second,
                                            stations[s].first.contains(QLatin1String("histoire_longue")));
            ms[s].push_back(d.ms);
            cpu[s].push_back(d.cpu);
            memoire[s].push_back(d.memoire);
            remplissage[s].push_back(d.remplissageMs);
            tranches[s].push_back(d.tranches);
            checks[s].push_back(d.pireCheckMs);
        }
    std::vector<Mesures> m;
    for (size_t s = 0; s < stations.size(); ++s)
        m.push_back({dz::bench::MinMedianeMax(ms[s]),
                     dz::bench::MinMedianeMax(std::move(cpu[s])),
                     dz::bench::MinMedianeMax(std::move(memoire[s])),
                     dz::bench::MinMedianeMax(std::move(remplissage[s])),
                     dz::bench::MinMedianeMax(std::move(tranches[s])),
                     dz::bench::MinMedianeMax(std::move(checks[s])), ms[s]});
    return m;
}

void StartToMainWindow(benchmark::State& state) {
    const QString demo = Station(QStringLiteral("demo"), 0);
    const QString grande = Station(QStringLiteral("grande"), kTachesEnPlus);
    const QString longue = Station(QStringLiteral("histoire"), 0, kHistoireLongue);
    const QString tresLongue = Station(QStringLiteral("histoire_longue"), 0, kHistoireTresLongue);
    if (demo.isEmpty() || grande.isEmpty() || longue.isEmpty() || tresLongue.isEmpty()) {
        state.SkipWithError("the stations could not be seeded");
        return;
    }
    for (auto _ : state) {
        const double chargeAvant = dz::bench::Charge();
        const std::vector<Mesures> m = Demarrages(
            {{demo, false}, {grande, false}, {longue, false}, {tresLongue, false}, {tresLongue, true},
             {grande, true}});
        const Mesures& md = m[0];
        const Mesures& mg = m[1];
        const Mesures& ml = m[2];
        const Mesures& mt = m[3];
        const Mesures& mp = m[4];
        const Mesures& mgp = m[5];
        const auto& d = md.ms;
        const auto& g = mg.ms;
        if (d[0] < 0 || g[0] < 0 || ml.ms[0] < 0 || mt.ms[0] < 0) {
            state.SkipWithError("a start never logged its duration");
            return;
        }
        std::printf("load average %.2f before, %.2f after\n", chargeAvant, dz::bench::Charge());
        std::printf(
            "start to the main window: demo %.0f / %.0f / %.0f ms (min/median/max); with %d more "
            "tasks "
            "%.0f / %.0f / %.0f ms; ratio of the medians: %.2f (goal: at most 1.3)\n",
            d[0], d[1], d[2], kTachesEnPlus, g[0], g[1], g[2], d[1] > 0 ? g[1] / d[1] : 0.0);
        std::printf(
            "CPU at the main window: demo %.2f / %.2f / %.2f s; with %d more tasks %.2f / %.2f / "
            "%.2f s "
            "(goal: at most 1.0 s)\n",
            md.cpu[0], md.cpu[1], md.cpu[2], kTachesEnPlus, mg.cpu[0], mg.cpu[1], mg.cpu[2]);
        std::printf(
            "resident memory at the main window: demo %.0f / %.0f / %.0f MB; with %d more tasks "
            "%.0f / %.0f / %.0f MB (goal: at most 80 MB)\n",
            md.memoire[0], md.memoire[1], md.memoire[2], kTachesEnPlus, mg.memoire[0],
            mg.memoire[1], mg.memoire[2]);
        const auto ligne = [&](int fichiers, const Mesures& m, double but) {
            std::printf(
                "start with %d files in the shown task's history: %.0f / %.0f / %.0f ms, ratio of "
                "the medians to the demo's: %.2f (goal: at most %.1f); CPU %.2f / %.2f / %.2f s; "
                "resident memory %.0f / %.0f / %.0f MB\n",
                fichiers, m.ms[0], m.ms[1], m.ms[2], d[1] > 0 ? m.ms[1] / d[1] : 0.0, but, m.cpu[0],
                m.cpu[1], m.cpu[2], m.memoire[0], m.memoire[1], m.memoire[2]);
        };
        ligne(kHistoireLongue, ml, 1.5);
        ligne(kHistoireTresLongue, mt, 2.0);
        std::printf(
            "its history listed in slices from the event loop (the start turns it): the walk "
            "%.0f / %.0f / %.0f ms from the listing's call to the pane's rows, in %.0f / %.0f / "
            "%.0f slices of about 50 ms\n",
            mt.remplissage[0], mt.remplissage[1], mt.remplissage[2], mt.tranches[0],
            mt.tranches[1], mt.tranches[2]);
        std::printf(
            "the longest a presence check (every 250 ms from the start) waited for its answer, "
            "once the program listened, up to 1.5 s after the start and its listing: demo %.0f / "
            "%.0f / %.0f ms; %d files %.0f / %.0f / %.0f ms (goal: at most 500 ms; -1: no answer "
            "at all)\n",
            md.checks[0], md.checks[1], md.checks[2], kHistoireTresLongue, mt.checks[0],
            mt.checks[1], mt.checks[2]);
        std::printf(
            "the same start without its file of last runs (each task's last run read from its "
            "history): %.0f / %.0f / %.0f ms, ratio of the medians to the demo's: %.2f\n",
            mp.ms[0], mp.ms[1], mp.ms[2], d[1] > 0 ? mp.ms[1] / d[1] : 0.0);
        std::printf(
            "the first start of the station with %d more tasks (no file of last runs yet: each "
            "task's last run read from its history): %.0f / %.0f / %.0f ms, ratio of the medians "
            "to the demo's: %.2f\n",
            kTachesEnPlus, mgp.ms[0], mgp.ms[1], mgp.ms[2], d[1] > 0 ? mgp.ms[1] / d[1] : 0.0);
        const auto tours = [&](const char* quoi, const Mesures& m, const char* but) {
            const auto r = RatiosParTour(m, md);
            std::printf("ratio per round, %-44s median %.2f, min %.2f, max %.2f%s\n", quoi, r[1],
                        r[0], r[2], but);
        };
        std::printf("\nthe start over the demo's start of the same round (%d rounds):\n",
                    kDemarrages);
        tours("1,000 more tasks / demo:", mg, " (goal: every one at most 1.3)");
        tours("10,000 history files / demo:", ml, " (goal: at most 1.5)");
        tours("100,000 history files / demo:", mt, " (goal: at most 2)");
        tours("100,000 files, no file of last runs / demo:", mp, "");
        tours("1,000 more tasks, first start / demo:", mgp, "");
    }
}
BENCHMARK(StartToMainWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

double CpuSecondes() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// What a listing costs until the pane is drawn: the listing, the layout the
// event loop does after it, and one paint.
double CpuListage(const QString& no, QWidget* pane) {
    const double debut = CpuSecondes();
    dz::AfficherDetailDL(no);
    // A long listing goes on from the event loop.
    while (dz::RemplissageHistoriqueEnCours(QStringLiteral("DL"))) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    pane->repaint();
    return CpuSecondes() - debut;
}

// The history pane of a station of 10,000 files on task 000001, in this
// process: the click on the task (from another task's short history), and
// the same listing after each run of the task, which wrote one more file.
void HistoryPaneOfALongHistory(benchmark::State& state) {
    if (Station(QStringLiteral("histoire"), 0, kHistoireLongue).isEmpty()) {
        state.SkipWithError("the station could not be seeded");
        return;
    }
    dz::TrayActif = true;  // a failure is logged, no dialog waits
    dz::DossierData[0] = QStringLiteral("A:\\histoire\\drives\\C\\SX_Data\\");
    dz::BaseRecord[0].NbStation = 2;
    dz::InitGeneralData();
    for (const qint16 fichier : {dz::kFichierHistoriques, qint16(22), qint16(21)})
        dz::FichierPervasiveOuvrir(0, 1, 1, fichier, 0);
    dz::InitGeneralTableur(true, true);
    QWidget* pane = dz::fpSpreadDLDetail().widget();
    pane->resize(1200, 300);
    pane->show();
    QCoreApplication::processEvents();
    std::vector<double> clics, apresRun;
    int lignes = 0;
    for (auto _ : state) {
        for (int i = 0; i < 7; ++i) {
            CpuListage(QStringLiteral("000002"), pane);
            clics.push_back(CpuListage(QStringLiteral("000001"), pane));
            dz::TaskHistoryRecord h;
            h.TypeTache = QStringLiteral("DL");
            h.No = QStringLiteral("000001");
            h.Fichier = QStringLiteral("run_%1_flash.wav").arg(i);
            h.SetMomentTransfert(QDateTime::currentDateTime());
            h.SetMomentFichier(QDateTime::currentDateTime());
            h.Mode = QStringLiteral("O");
            h.Message = QStringLiteral("Ok");
            h.CodeMorceau = QStringLiteral("JIN00010");
            dz::EcrireHistorique(0, h, QStringLiteral("Bench:History"));
            apresRun.push_back(CpuListage(QStringLiteral("000001"), pane));
        }
        lignes = dz::fpSpreadDLDetail().MaxRows();
    }
    // The pane goes before the application does.
    delete pane;
    const auto c = dz::bench::MinMedianeMax(clics);
    const auto r = dz::bench::MinMedianeMax(apresRun);
    std::printf(
        "history pane of %d files, shown: the click on the task %.3f / %.3f / %.3f s of CPU; "
        "the pane after a run of the task %.3f / %.3f / %.3f s (min/median/max of %zu; goal: "
        "at most 0.3 s each)\n",
        lignes, c[0], c[1], c[2], r[0], r[1], r[2], clics.size());
}
BENCHMARK(HistoryPaneOfALongHistory)->Unit(benchmark::kMillisecond)->Iterations(1);

// "Supprimer tous les historiques..." on a task of 10,000 files shown in its
// pane, in this process: the deletion and the listing again after it, with a
// timer ticking every 10 ms meanwhile; the figure is the time it took, the
// longest the loop went without turning, and the commits the deletion made.
void DeleteALongHistory(benchmark::State& state) {
    constexpr int kFichiers = kHistoireLongue;
    const QString home = Station(QStringLiteral("suppression"), 0, kFichiers);
    if (home.isEmpty()) {
        state.SkipWithError("the station could not be seeded");
        return;
    }
    dz::TrayActif = true;  // a failure is logged, no dialog waits
    dz::DossierData[0] = QStringLiteral("A:\\suppression\\drives\\C\\SX_Data\\");
    dz::BaseRecord[0].NbStation = 2;
    dz::InitGeneralData();
    const qint16 fichiers[] = {dz::kFichierHistoriques, 22, 21};
    for (const qint16 fichier : fichiers) dz::FichierPervasiveOuvrir(0, 1, 1, fichier, 0);
    dz::InitGeneralTableur(true, true);
    QWidget* pane = dz::fpSpreadDLDetail().widget();
    pane->resize(1200, 300);
    pane->show();
    dz::AfficherDetailDL(QStringLiteral("000001"));
    while (dz::RemplissageHistoriqueEnCours(QStringLiteral("DL"))) QCoreApplication::processEvents();
    const int avant = dz::fpSpreadDLDetail().MaxRows();
    double secondes = 0, plusLongue = 0;
    qint32 supprimes = 0;
    uint64_t commits = 0;
    for (auto _ : state) {
        QElapsedTimer horloge;
        qint64 dernier = 0, ecart = 0;
        QTimer tic;
        tic.setInterval(10);
        QObject::connect(&tic, &QTimer::timeout, [&] {
            ecart = std::max(ecart, horloge.elapsed() - dernier);
            dernier = horloge.elapsed();
        });
        tic.start();
        const uint64_t commitsAvant = dz::btr::CommitCount();
        horloge.start();
        supprimes = dz::SupprimerHistoriquesTache(0, QStringLiteral("DL"), QStringLiteral("000001"),
                                                  QStringLiteral("Bench:Delete"));
        dz::AfficherDetailDL(QStringLiteral("000001"));
        while (dz::RemplissageHistoriqueEnCours(QStringLiteral("DL")))
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        pane->repaint();
        secondes = double(horloge.elapsed()) / 1000.0;
        ecart = std::max(ecart, horloge.elapsed() - dernier);
        plusLongue = double(ecart) / 1000.0;
        commits = dz::btr::CommitCount() - commitsAvant;
    }
    delete pane;
    for (const qint16 fichier : fichiers) dz::FichierPervasiveFermer(0, 1, 1, fichier);
    std::printf(
        "all the history of a task of %d files deleted from its shown pane, listed again: %.2f s "
        "(goal: at most 2 s), %d removed, the loop unturned at most %.3f s (goal: at most 0.3 s), "
        "%llu commits\n",
        avant, secondes, int(supprimes), plusLongue, static_cast<unsigned long long>(commits));
}
BENCHMARK(DeleteALongHistory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
