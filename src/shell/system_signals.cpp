#include "shell/system_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

#include "core/system_stop.h"
#include "shell/frm_main.h"
#include "shell/state.h"

namespace dz {

namespace {

int g_tube[2] = {-1, -1};

// Only what is safe inside a signal handler: a lock-free flag and one byte
// into the pipe.
void SurSignal(int numero) {
    const int sauve = errno;
    ArretSystemeRecu.store(true);
    const char octet = char(numero);
    [[maybe_unused]] const ssize_t n = ::write(g_tube[1], &octet, 1);
    errno = sauve;
}

}  // namespace

bool InstallerSignauxArret() {
    if (g_tube[0] >= 0) return true;
    if (::pipe2(g_tube, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = SurSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGINT, &action, nullptr) == 0;
}

void EcouterSignauxArret() {
    static QSocketNotifier* notificateur = nullptr;
    if (notificateur || g_tube[0] < 0) return;
    // A byte already in the pipe (a signal during the start's first steps)
    // wakes the notifier at the loop's first turn.
    notificateur = new QSocketNotifier(g_tube[0], QSocketNotifier::Read);
    QObject::connect(notificateur, &QSocketNotifier::activated, notificateur, [] {
        char tampon[64];
        int numero = 0;
        for (ssize_t n; (n = ::read(g_tube[0], tampon, sizeof tampon)) > 0;) numero = tampon[n - 1];
        if (RaisonArret.isEmpty())
            RaisonArret = QStringLiteral("asked to end by the system (%1)")
                              .arg(numero == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"));
        if (MainWindowExiste()) MainWindow().FermetureSysteme();
    });
}

}  // namespace dz
