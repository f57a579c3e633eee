#include "shell/system_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <thread>

#include "core/log.h"
#include "core/system_stop.h"
#include "shell/frm_main.h"
#include "shell/state.h"
#include "shell/stop_guard.h"

namespace dz {

namespace {

int g_tube[2] = {-1, -1};

// What a signal asks, said to the loop (one byte into its pipe) and, for a
// stop, to the stop guard. Also the handler of a thread that would unblock
// the signals (a library's own): only what is safe in a handler.
void Recevoir(int numero) {
    const int sauve = errno;
    const bool arret = numero == SIGTERM || numero == SIGINT || numero == SIGHUP;
    if (arret) ArretSystemeRecu.store(true);
    const char octet = char(numero);
    [[maybe_unused]] const ssize_t n = ::write(g_tube[1], &octet, 1);
    if (arret) ReveillerGardeArret(numero);
    errno = sauve;
}

// The thread that takes the signals: every other thread keeps them blocked,
// so the kernel hands them here, whatever the loop's thread is held in.
void Ecouter() {
    const sigset_t pris = platform::SignauxPris();
    for (;;) {
        siginfo_t info{};
        const int numero = ::sigwaitinfo(&pris, &info);
        if (numero > 0) Recevoir(numero);
    }
}

QString NomSignal(int numero) {
    switch (numero) {
        case SIGINT: return QStringLiteral("SIGINT");
        case SIGHUP: return QStringLiteral("SIGHUP");
        case SIGUSR1: return QStringLiteral("SIGUSR1");
        case SIGUSR2: return QStringLiteral("SIGUSR2");
        case SIGALRM: return QStringLiteral("SIGALRM");
        default: return QStringLiteral("SIGTERM");
    }
}

bool EstArret(int numero) {
    return numero == SIGTERM || numero == SIGINT || numero == SIGHUP;
}

}  // namespace

bool InstallerSignauxArret() {
    if (g_tube[0] >= 0) return true;
    // Blocked from here on in this thread and in every thread it starts.
    const sigset_t pris = platform::SignauxPris();
    const bool masque = ::pthread_sigmask(SIG_BLOCK, &pris, nullptr) == 0;
    if (::pipe2(g_tube, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // A peer that goes away under a write is that write's failure, never the
    // program's end.
    ::signal(SIGPIPE, SIG_IGN);
    const bool garde = DemarrerGardeArret();
    // A closed terminal, or a habitual "reload", ends the program as a stop
    // does: recorded, never by the signal's own default. The handler only
    // serves a thread that unblocked them.
    struct sigaction action {};
    action.sa_handler = Recevoir;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool ok = masque;
    for (const int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM})
        ok = ::sigaction(s, &action, nullptr) == 0 && ok;
    sigset_t tous, avant;
    ::sigfillset(&tous);
    ::pthread_sigmask(SIG_BLOCK, &tous, &avant);
    try {
        std::thread(Ecouter).detach();
    } catch (...) {
        ok = false;
    }
    ::pthread_sigmask(SIG_SETMASK, &avant, nullptr);
    return ok && garde;
}

void EcouterSignauxArret() {
    static QSocketNotifier* notificateur = nullptr;
    if (notificateur || g_tube[0] < 0) return;
    // A byte already in the pipe (a signal during the start's first steps)
    // wakes the notifier at the loop's first turn.
    notificateur = new QSocketNotifier(g_tube[0], QSocketNotifier::Read);
    QObject::connect(notificateur, &QSocketNotifier::activated, notificateur, [] {
        char tampon[64];
        int arret = 0;
        QList<int> ignores;
        for (ssize_t n; (n = ::read(g_tube[0], tampon, sizeof tampon)) > 0;)
            for (ssize_t i = 0; i < n; ++i) {
                const int numero = tampon[i];
                if (EstArret(numero)) {
                    if (arret == 0) arret = numero;
                } else if (!ignores.contains(numero)) {
                    ignores << numero;
                }
            }
        // One line for each kind in a burst: a flood of them is a few lines.
        for (const int numero : ignores)
            TraceLog(QStringLiteral("Warning: Signal %1 received: ignored (SIGTERM, SIGINT and SIGHUP end the program)")
                         .arg(NomSignal(numero)));
        if (arret == 0) return;
        if (RaisonArret.isEmpty()) RaisonArret = QStringLiteral("asked to end by the system (%1)").arg(NomSignal(arret));
        if (MainWindowExiste()) MainWindow().FermetureSysteme();
    });
}

}  // namespace dz
