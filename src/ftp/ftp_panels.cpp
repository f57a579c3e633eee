#include "ftp/ftp_panels.h"

#include <memory>

#include "ftp/ftp_errors.h"

namespace dz {

namespace {

std::array<std::unique_ptr<FtpClient>, kNbSlotsFtp>& Clients(bool upload) {
    static std::array<std::unique_ptr<FtpClient>, kNbSlotsFtp> dl, ul;
    return upload ? ul : dl;
}

FtpClient& Client(bool upload, int index) {
    auto& c = Clients(upload)[size_t(index)];
    if (!c) {
        c = std::make_unique<FtpClient>();
        QObject::connect(c.get(), &FtpClient::OnError, c.get(),
                         [upload, index](qint32 code, const QString& texte) {
                             (upload ? FTPClientUL_OnError : FTPClientDL_OnError)(qint16(index), code,
                                                                                  texte);
                         });
    }
    return *c;
}

}  // namespace

PanneauxFtp& SignalPanneaux() {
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
    for (auto* panneaux : {&PanneauDL, &PanneauUL})
        for (int i = 0; i < kNbSlotsFtp; ++i) {
            (*panneaux)[size_t(i)] = PanneauFtp{};
            (*panneaux)[size_t(i)].TexteOnglet = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        }
    FtpTransferStatsDL.fill({});
    FtpTransferStatsUL.fill({});
    DernierDossierFtpDL.fill({});
    DernierDossierFtpUL.fill({});
    for (bool upload : {false, true})
        for (auto& c : Clients(upload)) c.reset();
}

}  // namespace dz
