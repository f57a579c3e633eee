#include "messaging/udp_dispatch.h"

#include <QNetworkInterface>
#include <QTimer>
#include <cmath>
#include <memory>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "database/base_open.h"
#include "messaging/tags.h"
#include "messaging/udp_send.h"
#include "options/options_store.h"
#include "platform/udp/udp_socket.h"
#include "platform/winapi/installation.h"
#include "tasks/station_rule.h"
#include "tasks/tableur.h"
#include "tasks/udp_upload_queue.h"

namespace dz {

namespace {

const QString kTag = QStringLiteral("Frm_MainBis:UDPDataArrival");

struct Etat {
    std::function<void(const QString&)> lancement;
    QStringList enAttente;
    // Codes ordered while the task lists were loading: their task is looked
    // up once the lists are whole.
    QStringList codesEnAttente;
    std::unique_ptr<QTimer> reprise;
};
Etat& E() {
    static Etat e;
    return e;
}

QString Resolu(const QString& texte) {
    const QString t = texte.trimmed();
    if (t.isEmpty()) return QString();
    QHostAddress a;
    if (a.setAddress(t)) return a.toString();
    QString r;
    return platform::ResoudreNom(t, r) == 0 ? r : QString();
}

void Lancer(const QString& no) {
    if (!E().lancement) return;
    OrdreUDPEnCours = true;
    Guarded(kTag, 9, [&] { E().lancement(no); });
    OrdreUDPEnCours = false;
}

void ArmerReprise() {
    if (!E().reprise) {
        E().reprise = std::make_unique<QTimer>();
        E().reprise->setInterval(500);
        QObject::connect(E().reprise.get(), &QTimer::timeout, [] { ExecuterOrdresDownloadEnAttente(); });
    }
    E().reprise->start();
}

// Orders that came while a download ran wait for it, one entry per task.
void Differer(const QString& no) {
    if (!E().enAttente.contains(no)) E().enAttente << no;
    TraceLog(QStringLiteral("UDP: Download order deferred: ") + no + QStringLiteral(": a download is running"));
    ArmerReprise();
}

// The first active task of this computer that refreshes the title runs,
// or waits for the download under way.
void OrdonnerDownload(const QString& code) {
    FpSpread& g = fpSpreadDL();
    for (int r = 1; r <= g.MaxRows(); ++r) {
        if (g.GetText(4, r) != QLatin1String("1")) continue;
        if (!TraiterSurCePosteDL(g.GetText(8, r))) continue;
        if (g.GetText(54, r) != code) continue;
        const QString no = g.GetText(1, r);
        // One run at a time: an order during a download waits for it.
        if (DownloadEnCours || OrdreUDPEnCours)
            Differer(no);
        else
            Lancer(no);
        return;
    }
    TraceLog(QStringLiteral("UDP: Download order not run: no active task of this computer refreshes ") + code);
}

}  // namespace

bool PairUDPAutorise(const QString& Adresse) {
    QHostAddress a;
    if (!a.setAddress(Adresse.trimmed())) return false;
    if (a.isEqual(QHostAddress(QHostAddress::LocalHost), QHostAddress::ConvertV4MappedToIPv4)) return true;
    const QHostAddress v4(a.toIPv4Address());
    for (const QHostAddress& ici : QNetworkInterface::allAddresses())
        if (ici.protocol() == QAbstractSocket::IPv4Protocol && ici == v4) return true;
    QStringList pairs;
    for (const LigneUDPEnvoi& l : StockOptions.UDP.Envoi) pairs << l.IP;
    pairs << SynchroPeer.AdresseIP;
    pairs << platform::InstallationValue(QStringLiteral("PairsUDP")).split(QLatin1Char(';'));
    // Addresses first: a name costs a lookup, which may hang on a dead name.
    QStringList noms;
    for (const QString& p : pairs) {
        QHostAddress b;
        if (b.setAddress(p.trimmed())) {
            if (b == v4) return true;
        } else if (!p.trimmed().isEmpty()) {
            noms << p;
        }
    }
    for (const QString& n : noms) {
        const QString r = Resolu(n);
        if (!r.isEmpty() && QHostAddress(r) == v4) return true;
    }
    return false;
}

void DispatcherUDP(qint16 Index, const QString& Texte, const QHostAddress& Expediteur, quint16 PortExpediteur) {
    TraceLog(QStringLiteral("UDP: Data arrival: ") + Texte);
    const QString de = QHostAddress(Expediteur.toIPv4Address()).toString();
    TraceLog(QStringLiteral("UDP: From: ") + de + QStringLiteral(":%1").arg(PortExpediteur));
    Q_UNUSED(Index);
    // Presence check: the answer goes where the check says, if that is a
    // place this station talks to.
    if (Texte.startsWith(QStringLiteral("<Do:Check>"), Qt::CaseInsensitive)) {
        Guarded(kTag, 3, [&] {
            const QString adresse = ExtraireBalise(Texte, QStringLiteral("<Address:"), QString());
            const qint32 port = qint32(std::nearbyint(NombreEnTete(ExtraireBalise(Texte, QStringLiteral("<NoPort:"), QString()))));
            const QString reponse = QStringLiteral("<Check:") + ExtraireBalise(Texte, QStringLiteral("Id:"), QString()) +
                                    QLatin1Char('>');
            if (adresse.trimmed().isEmpty() || port < 1 || port > 65535) {
                TraceLog(QStringLiteral("UDP: Check not answered: no usable address and port: ") + adresse +
                         QStringLiteral(":%1").arg(port));
                return;
            }
            if (!PairUDPAutorise(Resolu(adresse))) {
                TraceLog(QStringLiteral("UDP: Check not answered: ") + adresse +
                         QStringLiteral(" is neither this computer nor a configured peer"));
                return;
            }
            if (FamilleSocketWrench())
                SendDataUDPSocketWrench(0, adresse, port, reponse);
            else
                SendDataUDPSocket(0, adresse, port, reponse);
            TraceLog(QStringLiteral("UDP: Send to: ") + adresse + QStringLiteral(":%1 ").arg(port) + reponse);
        });
        return;
    }
    // Orders and commands: from this computer or a configured peer only.
    if (!PairUDPAutorise(de)) {
        TraceLog(QStringLiteral("Warning: UDP: Order refused: ") + de +
                 QStringLiteral(" is neither this computer nor a configured peer (PairsUDP)"));
        return;
    }
    if (Texte.contains(QStringLiteral("<Do:Download>"), Qt::CaseInsensitive)) {
        Guarded(kTag, 4, [&] {
            const QString code = ExtraireBalise(Texte, QStringLiteral("<SongId:"), QString());
            if (code.trimmed().isEmpty()) {
                TraceLog(QStringLiteral("UDP: Download order not run: it names no title (<SongId:>)"));
                return;
            }
            // An order received while the lists load would miss the rows
            // not read yet: it waits for the whole list.
            if (ChargementTachesEnCours) {
                if (!E().codesEnAttente.contains(code)) E().codesEnAttente << code;
                TraceLog(QStringLiteral("UDP: Download order deferred: ") + code +
                         QStringLiteral(": the task lists are loading"));
                ArmerReprise();
                return;
            }
            OrdonnerDownload(code);
        });
        return;
    }
    Guarded(kTag, 5, [&] { UDPDataArrival(Texte); });
}

void SetLancementDownloadUDPHook(std::function<void(const QString&)> Hook) {
    E().lancement = std::move(Hook);
}

int OrdresDownloadEnAttente() {
    return int(E().enAttente.size() + E().codesEnAttente.size());
}

void ExecuterOrdresDownloadEnAttente() {
    if (DownloadEnCours || OrdreUDPEnCours || FermetureEnCours || ChargementTachesEnCours) return;
    if (!E().codesEnAttente.isEmpty()) {
        Guarded(kTag, 6, [] { OrdonnerDownload(E().codesEnAttente.takeFirst()); });
        return;
    }
    if (E().enAttente.isEmpty()) {
        if (E().reprise) E().reprise->stop();
        return;
    }
    const QString no = E().enAttente.takeFirst();
    Lancer(no);
}

void ResetUdpDispatchState() {
    E().lancement = nullptr;
    E().enAttente.clear();
    E().codesEnAttente.clear();
    E().reprise.reset();
}

}  // namespace dz
