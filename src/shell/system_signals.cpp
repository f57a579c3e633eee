#include "shell/system_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

#include "core/log.h"
#include "core/system_stop.h"
#include "shell/frm_main.h"
#include "shell/state.h"
#include "shell/stop_guard.h"

namespace dz {

namespace {

int g_tube[2] = {-1, -1};

// Only what is safe inside a signal handler: a lock-free flag and one byte
// into each pipe (the loop's and the stop guard's).
void SurSignal(int numero) {
    const int sauve = errno;
    ArretSystemeRecu.store(true);
    const char octet = char(numero);
    [[maybe_unused]] const ssize_t n = ::write(g_tube[1], &octet, 1);
    ReveillerGardeArret(numero);
    errno = sauve;
}

// A signal the program has no use for: said in the log, never its end.
void SurSignalIgnore(int numero) {
    const int sauve = errno;
    const char octet = char(numero);
    [[maybe_unused]] const ssize_t n = ::write(g_tube[1], &octet, 1);
    errno = sauve;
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
    if (::pipe2(g_tube, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // A peer that goes away under a write is that write's failure, never the
    // program's end.
    ::signal(SIGPIPE, SIG_IGN);
    const bool garde = DemarrerGardeArret();
    struct sigaction action {};
    action.sa_handler = SurSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A closed terminal, or a habitual "reload", ends the program as a stop
    // does: recorded, never by the signal's own default.
    bool ok = ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0 &&
              ::sigaction(SIGHUP, &action, nullptr) == 0;
    struct sigaction ignore {};
    ignore.sa_handler = SurSignalIgnore;
    ::sigemptyset(&ignore.sa_mask);
    ignore.sa_flags = SA_RESTART;
    for (const int s : {SIGUSR1, SIGUSR2, SIGALRM}) ok = ::sigaction(s, &ignore, nullptr) == 0 && ok;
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
