/*
 * Keeps one hidden window for the whole program and gives its callers a single object through
 * which to reach the UDP senders and the shared task dialog. MainBis creates the window on demand
 * and DetruireMainBis deletes it; the senders only forward to the free functions that do the work.
 */
#include "messaging/frm_mainbis.h"

#include "messaging/udp_listen.h"
#include "messaging/udp_send.h"

#include "dialogs/dialog_msg.h"
#include "dialogs/task_dialog.h"

namespace dz {

namespace {
Frm_MainBis* g_instance = nullptr;
}

Frm_MainBis::Frm_MainBis() {
    setObjectName(QStringLiteral("Frm_MainBis"));
    setWindowTitle(QStringLiteral("Frm_MainBis"));
}

Frm_MainBis::~Frm_MainBis() {
    // The listeners of the first family are let go with the window.
    FermerEcoutesUDP();
    DetruireTaskDialogPartage();
    // Clearing the pointer here lets MainBis build a new window after a deletion; the test keeps
    // another instance's end from forgetting the shared one.
    if (g_instance == this) g_instance = nullptr;
}

TaskDialog& Frm_MainBis::taskDialog() {
    return TaskDialogPartage();
}

Frm_MainBis& MainBis() {
    if (!g_instance) g_instance = new Frm_MainBis();
    return *g_instance;
}

bool MainBisExiste() {
    return g_instance != nullptr;
}

void DetruireMainBis() {
    // Deleting null does nothing, so a call without a window is harmless.
    delete g_instance;
}

void Frm_MainBis::SendDataUDPSocket(qint16 Index, const QString& AdresseIP, qint32 NoPort, const QString& Message) {
    ::dz::SendDataUDPSocket(Index, AdresseIP, NoPort, Message);
}

void Frm_MainBis::SendDataUDPSocketWrench(qint16 Index, const QString& AdresseIP, qint32 NoPort, const QString& Message) {
    ::dz::SendDataUDPSocketWrench(Index, AdresseIP, NoPort, Message);
}

void Frm_MainBis::SendDataUDPSocketWrenchSynchro(qint16 Index, const QString& AdresseIP, qint32 NoPort,
                                                 const QString& Message) {
    EnvoyerUDPSynchro(Index, AdresseIP, NoPort, Message);
}

}  // namespace dz
