/*
 * Keeps one FTP client per direction and slot and connects its signals to the handlers that update
 * the panels and the log. FtpClientDL and FtpClientUL both go through Client, which creates and
 * wires a client on its first request and returns the same one afterwards. ResetFtpPanelsState
 * drops the clients and puts the shared arrays back to their defaults, so the next request starts
 * with a new client.
 */
#include "ftp/ftp_panels.h"

#include <memory>

#include "ftp/ftp_errors.h"
#include "core/log.h"
#include "ftp/ftp_events.h"
#include "system/file_operation.h"

namespace dz {

namespace {

// Local statics are built on the first call, so they don't depend on the initialisation order
// between source files.
std::array<std::unique_ptr<FtpClient>, kNbSlotsFtp>& Clients(bool upload) {
    static std::array<std::unique_ptr<FtpClient>, kNbSlotsFtp> dl, ul;
    return upload ? ul : dl;
}

// The index is not checked here: callers must pass 0 to kNbSlotsFtp - 1.
FtpClient& Client(bool upload, int index) {
    auto& c = Clients(upload)[size_t(index)];
    if (!c) {
        c = std::make_unique<FtpClient>();
        const auto i = qint16(index);
        FtpClient* client = c.get();
        // A get's own file is finished on the disk's workers under the bound
        // of the run that holds the slot: a task folder on a share that hangs
        // fails that run, never holds the loop nor the runs behind it.
        client->TravailFichierLocal = [](std::function<int()> travail) { return WhileTheLoopTurns(std::move(travail)); };
        // The handlers capture direction and slot by value, as they outlive this call. With the
        // client as context, the connections end with it.
        QObject::connect(client, &FtpClient::OnError, client, [upload, i](qint32 code, const QString& texte) {
            (upload ? FTPClientUL_OnError : FTPClientDL_OnError)(i, code, texte);
        });
        QObject::connect(client, &FtpClient::OnCommand, client, [upload, i](qint32 code, const QString& texte) {
            (upload ? FTPClientUL_OnCommand : FTPClientDL_OnCommand)(i, code, texte);
        });
        QObject::connect(client, &FtpClient::OnProgress, client,
                         [upload, i](const QString& f, qint64 taille, qint64 fait, qint32 pourcent) {
                             (upload ? FTPClientUL_OnProgress : FTPClientDL_OnProgress)(i, f, taille, fait,
                                                                                        pourcent);
                         });
        QObject::connect(client, &FtpClient::OnCancel, client,
                         [upload, i] { (upload ? FTPClientUL_OnCancel : FTPClientDL_OnCancel)(i); });
        QObject::connect(client, &FtpClient::OnTimeout, client,
                         [upload, i] { (upload ? FTPClientUL_OnTimeout : FTPClientDL_OnTimeout)(i); });
        // A warning is just logged; the panel stays as it is.
        QObject::connect(client, &FtpClient::OnWarning, client, [upload, i](const QString& texte) {
            TraceLog(QStringLiteral("%1: %2: ").arg(upload ? QStringLiteral("UL") : QStringLiteral("DL")).arg(i) + texte);
        });
        QObject::connect(client, &FtpClient::TransferStarted, client, [upload, i] {
            (upload ? FTPClientUL_TransferStarted : FTPClientDL_TransferStarted)(i);
        });
    }
    return *c;
}

}  // namespace

PanneauxFtp& SignalPanneaux() {
    // Allocated once and not deleted, so it can still be signalled while other statics are
    // destroyed at exit.
    static auto* p = new PanneauxFtp;
    return *p;
}

FtpClient& FtpClientDL(int Index) {
    return Client(false, Index);
}

FtpClient& FtpClientUL(int Index) {
    return Client(true, Index);
}

void ResetFtpPanelsState() {
    // Tab texts count from 1 with two digits: slot 0 shows "01", slot 4 "05". No change is
    // signalled to the window here.
    for (auto* panneaux : {&PanneauDL, &PanneauUL})
        for (int i = 0; i < kNbSlotsFtp; ++i) {
            (*panneaux)[size_t(i)] = PanneauFtp{};
            (*panneaux)[size_t(i)].TexteOnglet = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        }
    FtpTransferStatsDL.fill({});
    FtpTransferStatsUL.fill({});
    DernierDossierFtpDL.fill({});
    DernierDossierFtpUL.fill({});
    // References obtained earlier from FtpClientDL or FtpClientUL dangle after this, so they must
    // not be kept across a reset.
    for (bool upload : {false, true})
        for (auto& c : Clients(upload)) c.reset();
}

}  // namespace dz
