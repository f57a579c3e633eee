// A folder of 100,000 files of varied sizes and dates on proftpd on loopback,
// listed two ways in the same run. Side A: curl's LIST of the folder (libcurl, one connection kept
// between runs): the transfer and nothing else. Side B: the program's own
// work once the listing has arrived (from the LIST's 226 reply on): the slot
// reads it into its list (ListDir), the pane's model and view take it, the
// download run's selection narrows it (folders out, a file filter, a
// validity date), the pane takes the narrowed list. (The heap trim that
// follows a dropped listing waits for the event loop, so it falls outside
// side B.) Prints min / median / max of both sides, their ratio (goal:
// side B no longer than side A), the cost of one status change shown in the
// pane, and the resident memory when idle, at its peak and after the runs
// (goal: within 20 MB of idle), with the load average before and after.
// BENCH_LISTING_ENTRIES and BENCH_LISTING_RUNS set other counts. Asserts
// nothing.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "core/folders.h"
#include "core/options_state.h"
#include "download/file_selection.h"
#include "ftp/ftp_connexion.h"
#include "ftp/ftp_list_model.h"
#include "ftp/ftp_panels.h"
#include "ftp/ftp_slots.h"
#include "options/frm_setup.h"
#include "platform/winapi/app_folder.h"
#include "support/test_servers.h"

namespace {

int Variable(const char* nom, int defaut) {
    const int v = qEnvironmentVariableIntValue(nom);
    return v > 0 ? v : defaut;
}

const int kEntrees = Variable("BENCH_LISTING_ENTRIES", 100000);
const int kTours = Variable("BENCH_LISTING_RUNS", 5);

// VmRSS or VmHWM of this process, in MB.
double Memoire(const char* cle) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith(cle))
            return l.mid(int(qstrlen(cle))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

struct Serie {
    std::vector<double> ms;
    double Min() const { return dz::bench::MinMedianeMax(ms)[0]; }
    double Mediane() const { return dz::bench::MinMedianeMax(ms)[1]; }
    double Max() const { return dz::bench::MinMedianeMax(ms)[2]; }
};

void Ligne(const char* quoi, const Serie& s) {
    std::printf("  %-38s min %8.1f  median %8.1f  max %8.1f ms\n", quoi, s.Min(), s.Mediane(),
                s.Max());
}

size_t Recevoir(char*, size_t t, size_t n, void* u) {
    *static_cast<size_t*>(u) += t * n;
    return t * n;
}

// The pane shows what its model holds: the model catches up with the list,
// the view lays out and paints.
void Montrer(dz::ModeleListeFtp& modele, QTreeView& vue) {
    modele.Actualiser();
    vue.viewport()->repaint();
}

// A station's folder as years of work leave it: sizes from a few KB to tens
// of MB, even on a log scale (jingles, news, whole programmes), dates over
// five years. The files are sparse: the folder takes no room on the disk.
// The same seed gives the same sizes and the same ages; ages count back from
// today's midnight (UTC), so that the share of entries of the last six
// months, which the LIST shows with their time of day, and of older ones,
// shown with their year, is the same on every day the bench runs.
bool CreerDossierStation(const QString& dossier, int fichiers) {
    constexpr double kTailleMin = 4e3, kTailleMax = 40e6;
    constexpr double kAgeMax = 5 * 365.25 * 86400;
    std::mt19937 alea(20240517);
    // From the generator's own numbers, which the standard fixes, rather
    // than through a distribution, whose results are each library's own.
    auto fraction = [&alea] { return double(alea()) / 4294967296.0; };
    const time_t minuit = std::time(nullptr) / 86400 * 86400;
    bool ok = true;
    for (int i = 0; i < fichiers; ++i) {
        const auto taille =
            off_t(std::llround(kTailleMin * std::pow(kTailleMax / kTailleMin, fraction())));
        const time_t date = minuit - 1 - time_t(fraction() * kAgeMax);
        const QByteArray nom =
            QFile::encodeName(dossier + (i % 3 == 0 ? QStringLiteral("/news_%1.mp3")
                                                    : QStringLiteral("/jingle_%1.wav"))
                                            .arg(i, 6, 10, QLatin1Char('0')));
        const int fd = ::open(nom.constData(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) return false;
        const timespec dates[2] = {{date, 0}, {date, 0}};
        ok = ok && ::ftruncate(fd, taille) == 0 && ::futimens(fd, dates) == 0;
        ::close(fd);
    }
    return ok;
}

void ListingOf100000Entries(benchmark::State& state) {
    QTemporaryDir serveurDir;
    dz::test::TestServer serveur;
    if (!serveur.Start(QStringLiteral("ftp_start"), serveurDir.path())) {
        state.SkipWithError("proftpd could not start");
        return;
    }
    const QString dossier = serveurDir.path() + QStringLiteral("/root/cent_mille");
    QDir().mkpath(dossier);
    QDir().mkpath(dossier + QStringLiteral("/sous_dossier"));
    if (!CreerDossierStation(dossier, kEntrees - 1)) {
        state.SkipWithError("the folder's files could not be made");
        return;
    }

    // The log as the program keeps it: a day's file in the log folder, the
    // lines written out as they come.
    QDir().mkpath(dz::platform::ApplicationFolder() + QStringLiteral("/Log"));
    dz::DossierLog = QStringLiteral("A:\\Log\\");
    dz::OptionsWindow();
    dz::OptionsChargees = true;
    // The slot as a download run finds it: connected, in the folder.
    dz::ResetFtpSlotsState();
    dz::PreparerSlotFtp(dz::ListeDLFTPFiles[0], dz::ListingAnalyseDL[0], dz::ListingBrutDL[0],
                        dz::TriListeFtpDL[0]);
    dz::PanneauFtp& p = dz::PanneauDL[0];
    p.Serveur = QStringLiteral("127.0.0.1");
    p.NoPort = QString::number(serveur.port);
    p.Utilisateur = QStringLiteral("tester");
    p.MotDePasse = QStringLiteral("secret");
    p.Timeout = QStringLiteral("120");
    QTreeView vue;
    vue.setUniformRowHeights(true);
    vue.setRootIsDecorated(false);
    dz::ModeleListeFtp modele(dz::ListeDLFTPFiles[0]);
    vue.setModel(&modele);
    vue.resize(1200, 400);
    vue.show();
    QCoreApplication::processEvents();
    if (dz::ConnexionDL(0, false, QString()) != 0 ||
        dz::FtpClientDL(0).ChangeDirectory(QStringLiteral("cent_mille")) != 0) {
        state.SkipWithError("the slot could not connect");
        return;
    }
    Montrer(modele, vue);
    QCoreApplication::processEvents();
    const double idle = Memoire("VmRSS:");
    const double chargeAvant = dz::bench::Charge();

    QElapsedTimer horloge;
    horloge.start();
    qint64 finListe = -1;
    QObject contexte;
    QObject::connect(&dz::FtpClientDL(0), &dz::FtpClient::OnCommand, &contexte,
                     [&](qint32 code, const QString&) {
                         if (code == 226) finListe = horloge.nsecsElapsed();
                     });

    CURL* curl = curl_easy_init();
    const QByteArray url =
        QStringLiteral("ftp://127.0.0.1:%1/cent_mille/").arg(serveur.port).toUtf8();
    size_t octets = 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_USERPWD, "tester:secret");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Recevoir);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &octets);

    Serie a, b, lecture, paneListe, selection, paneSelection, statut, statutModele;
    size_t lues = 0, gardees = 0;
    const QDateTime dateMin = QDateTime::currentDateTime().addDays(-30);
    for (auto _ : state) {
        for (int tour = 0; tour < kTours; ++tour) {
            octets = 0;
            QElapsedTimer t;
            t.start();
            const CURLcode rc = curl_easy_perform(curl);
            a.ms.push_back(t.nsecsElapsed() / 1e6);
            if (rc != CURLE_OK || octets == 0)
                state.SkipWithError("curl could not list the folder");

            finListe = -1;
            dz::ListDirDL(0);
            const qint64 t1 = horloge.nsecsElapsed();
            if (finListe < 0) {
                state.SkipWithError("the listing's end was not seen");
                break;
            }
            lues = dz::ListeDLFTPFiles[0].Lignes.size();
            Montrer(modele, vue);
            const qint64 t2 = horloge.nsecsElapsed();
            dz::LaunchDownloadUnselectFolder(0);
            dz::LaunchDownloadSelectFiltre(0, QStringLiteral("news_*.mp3"));
            dz::LaunchDownloadSelectDateValidite(0, QStringLiteral("000001"), dateMin, 1, 0);
            const qint64 t3 = horloge.nsecsElapsed();
            gardees = dz::ListeDLFTPFiles[0].Lignes.size();
            Montrer(modele, vue);
            const qint64 t4 = horloge.nsecsElapsed();
            lecture.ms.push_back((t1 - finListe) / 1e6);
            paneListe.ms.push_back((t2 - t1) / 1e6);
            selection.ms.push_back((t3 - t2) / 1e6);
            paneSelection.ms.push_back((t4 - t3) / 1e6);
            b.ms.push_back((t4 - finListe) / 1e6);

            // A download writes each file's status and shows it: one row
            // changes, the pane shows it (here without the pane's own limit
            // of ten showings a second).
            auto& lignes = dz::ListeDLFTPFiles[0].Lignes;
            const int n = int(std::min<size_t>(200, lignes.size()));
            qint64 modeleNs = 0, toutNs = 0;
            for (int i = 0; i < n; ++i) {
                lignes[size_t(i)][6] = QStringLiteral("Téléchargé");
                QElapsedTimer s;
                s.start();
                modele.Actualiser();
                modeleNs += s.nsecsElapsed();
                vue.viewport()->repaint();
                toutNs += s.nsecsElapsed();
            }
            if (n > 0) {
                statutModele.ms.push_back(modeleNs / 1e6 / n);
                statut.ms.push_back(toutNs / 1e6 / n);
            }
        }
    }
    curl_easy_cleanup(curl);

    // The run is over: the slot is given back, the pane shows it empty.
    dz::ConnexionDL(0, false, QString());
    Montrer(modele, vue);
    QCoreApplication::processEvents();
    const double apres = Memoire("VmRSS:");
    const double pic = Memoire("VmHWM:");
    const double chargeApres = dz::bench::Charge();

    std::printf("\nListing of %d entries (%zu read, %zu kept by the selection), %d runs\n",
                kEntrees, lues, gardees, int(a.ms.size()));
    std::printf("  load average %.2f before, %.2f after\n", chargeAvant, chargeApres);
    Ligne("A  curl LIST", a);
    Ligne("B  after the LIST, in all", b);
    Ligne("     read into the slot's list", lecture);
    Ligne("     pane takes the listing", paneListe);
    Ligne("     selection (3 steps)", selection);
    Ligne("     pane takes the selection", paneSelection);
    std::printf("  ratio B / A (medians): %.2f (goal <= 1)\n",
                a.Mediane() > 0 ? b.Mediane() / a.Mediane() : 0.0);
    std::printf(
        "  one file's status shown among %zu rows: model %.3f ms, with the repaint %.3f ms "
        "(medians)\n",
        gardees, statutModele.Mediane(), statut.Mediane());
    std::printf(
        "  memory (VmRSS): idle %.1f MB, peak %.1f MB, after %.1f MB; after - idle %.1f MB (goal "
        "<= 20)\n\n",
        idle, pic, apres, apres - idle);
    state.counters["A_median_ms"] = a.Mediane();
    state.counters["B_median_ms"] = b.Mediane();
    state.counters["ratio"] = a.Mediane() > 0 ? b.Mediane() / a.Mediane() : 0.0;
    state.counters["after_minus_idle_MB"] = apres - idle;
}
BENCHMARK(ListingOf100000Entries)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
