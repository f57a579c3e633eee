#include "shell/stop_guard.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QStringList>
#include <QTime>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/cut_runs.h"
#include "core/log_file.h"
#include "core/log_writer.h"
#include "core/system_stop.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/held_call.h"
#include "platform/cp1252/cp1252.h"
#include "shell/shutdown.h"
#include "shell/state.h"

namespace dz {

namespace {

int g_reveil[2] = {-1, -1};
// Who carries the stop's end: 0 nobody yet, 1 the loop's thread, 2 the guard.
std::atomic<int> g_fin{0};

// Past the loop's own fallback (kAttenteTransfertsMs), the guard takes the
// end unless the loop's thread has; then it gives that thread a little more.
constexpr int kPriseMs = int(kAttenteTransfertsMs) + 500;
constexpr int kBorneMs = int(kAttenteTransfertsMs) + 2000;
// What the guard gives the day's log before the process ends.
constexpr qint64 kAttenteLogGardeMs = 1000;

QString NomSignal(int numero) {
    switch (numero) {
        case SIGHUP: return QStringLiteral("SIGHUP");
        case SIGINT: return QStringLiteral("SIGINT");
        default: return QStringLiteral("SIGTERM");
    }
}

void Ecrire(int fd, const QByteArray& octets) {
    platform::WriteAll(fd, octets.constData(), std::size_t(octets.size()));
}

// The lines to the day's file through the log's own thread, given at most
// kAttenteLogGardeMs: a log folder that does not answer holds neither the
// end nor its status.
void Journaliser(const QStringList& lignes) {
    const QString dossier = DossierLogPublie();
    if (dossier.isEmpty() || lignes.isEmpty()) return;
    MorceauLog morceau;
    morceau.Fichier =
        dossier + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".Log");
    morceau.CheminLinux = true;
    morceau.Synchroniser = true;
    const QString heure = QTime::currentTime().toString(QStringLiteral("HH:mm:ss:zzz"));
    for (const QString& l : lignes) morceau.Lignes << cp1252::Encode(heure + QStringLiteral(" : : : :    :") + l) + "\r\n";
    ConfierAuLog(std::move(morceau));
    AttendreLogEcrit(kAttenteLogGardeMs);
}

[[noreturn]] void Finir(int numero) {
    const QString signal = NomSignal(numero);
    const QString appel = AppelRetenu(long(::getpid()));
    QStringList lignes;
    lignes << QStringLiteral("Err: Stop held: the program did not end within %1 ms of the system's request (%2); ")
                      .arg(kAttenteTransfertsMs)
                      .arg(signal) +
                  (appel.isEmpty() ? QStringLiteral("what holds its main thread cannot be told")
                                   : QStringLiteral("its main thread is held in ") + appel) +
                  QStringLiteral(": the runs under way are recorded as cut, and the program ends");
    const QString raison = QString::fromLatin1(kTexteArretSysteme);
    for (const QString& l : PrendreLignesRunsCoupes(500)) lignes << l + raison;
    // Standard error first: it waits on no folder.
    if (PrendreAnnonceArret()) {
        QByteArray sortie = "SX3_Dozeror: " + lignes.first().toLocal8Bit() + "\n";
        sortie += "SX3_Dozeror: Stopped: asked to end by the system (" + signal.toLatin1() + ") (exit status 0)\n";
        Ecrire(STDERR_FILENO, sortie);
    }
    Journaliser(lignes);
    DireLignesNonEcrites();
    ::_exit(0);
}

void Garder() {
    char octet = 0;
    for (;;) {
        const ssize_t n = ::read(g_reveil[0], &octet, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;  // no wake-up any more: nothing to guard
    }
    const auto debut = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(debut + std::chrono::milliseconds(kPriseMs));
    int personne = 0;
    if (!g_fin.compare_exchange_strong(personne, 2)) {
        // The loop's thread carries the end: a little more for it.
        std::this_thread::sleep_until(debut + std::chrono::milliseconds(kBorneMs));
        g_fin.store(2);
    }
    Finir(int(octet));
}

}  // namespace

bool DemarrerGardeArret() {
    if (g_reveil[0] >= 0) return true;
    if (::pipe2(g_reveil, O_CLOEXEC) != 0) return false;
    // The write end never blocks a handler.
    ::fcntl(g_reveil[1], F_SETFL, ::fcntl(g_reveil[1], F_GETFL) | O_NONBLOCK);
    sigset_t tous, avant;
    ::sigfillset(&tous);
    ::pthread_sigmask(SIG_BLOCK, &tous, &avant);
    bool ok = true;
    try {
        std::thread(Garder).detach();
    } catch (...) {
        ok = false;
    }
    ::pthread_sigmask(SIG_SETMASK, &avant, nullptr);
    return ok;
}

void ReveillerGardeArret(int numero) noexcept {
    if (g_reveil[1] < 0) return;
    const char octet = char(numero);
    [[maybe_unused]] const ssize_t n = ::write(g_reveil[1], &octet, 1);
}

bool FinPriseParLaBoucle() {
    int personne = 0;
    if (g_fin.compare_exchange_strong(personne, 1)) return true;
    return personne == 1;
}

QString AppelRetenu(long tid) {
    return platform::DescribeHeldCall(tid);
}

}  // namespace dz
