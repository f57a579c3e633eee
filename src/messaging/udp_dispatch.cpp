#include "messaging/udp_dispatch.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QNetworkInterface>
#include <QTimer>
#include <memory>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "database/base_open.h"
#include "messaging/tags.h"
#include "messaging/udp_limits.h"
#include "messaging/udp_send.h"
#include "options/options_store.h"
#include "platform/udp/udp_socket.h"
#include "platform/winapi/installation.h"
#include "system/clock.h"
#include "tasks/station_rule.h"
#include "tasks/tableur.h"
#include "tasks/udp_upload_queue.h"

namespace dz {

namespace {

const QString kTag = QStringLiteral("Frm_MainBis:UDPDataArrival");
// A name that gives no answer in this time gives none.
constexpr int kDelaiNomMs = 5000;
constexpr qint64 kGardeNomMs = 5 * 60 * 1000;
constexpr qint64 kGardeEchecMs = 60 * 1000;

struct NomPair {
    QString adresse;
    qint64 quand = -1;
    bool enCours = false;
};

struct Etat {
    std::function<void(const QString&)> lancement;
    std::function<void(int)> donneesRecues;
    QStringList enAttente;
    // Codes ordered while the task lists were loading: their task is looked
    // up once the lists are whole.
    QStringList codesEnAttente;
    std::unique_ptr<QTimer> reprise;
    // Owns the lookups and posted launches: gone with it, they do nothing.
    std::unique_ptr<QObject> contexte;
    QHash<QString, NomPair> noms;
    QList<QHostAddress> ici;
    QStringList pairs;
    qint64 lusQuand = -1;
    LimiteParSeconde reponses;
    CompteMinute reponsesRefusees{QStringLiteral(
        "Warning: UDP: %1 presence checks not answered in the last minute: one answer a second to each address and port")};
    LimiteParSeconde refus;
    CompteMinute refusTus{
        QStringLiteral("Warning: UDP: %1 more datagrams refused in the last minute from senders nobody configured")};
};
Etat& E() {
    static Etat e;
    return e;
}

QObject* Contexte() {
    if (!E().contexte) E().contexte = std::make_unique<QObject>();
    return E().contexte.get();
}

// This computer's addresses and the configured peers, read again every
// 10 s at most: a flood of datagrams costs no system call nor file read each.
void LireIciEtPairs() {
    const qint64 maintenant = TickCountMs();
    if (E().lusQuand >= 0 && maintenant - E().lusQuand <= 10000) return;
    E().ici.clear();
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) E().ici << a;
    E().pairs.clear();
    for (const LigneUDPEnvoi& l : StockOptions.UDP.Envoi) E().pairs << l.IP.trimmed();
    E().pairs << SynchroPeer.AdresseIP.trimmed();
    for (const QString& p : platform::InstallationValue(QStringLiteral("PairsUDP")).split(QLatin1Char(';')))
        E().pairs << p.trimmed();
    E().pairs.removeAll(QString());
    E().lusQuand = maintenant;
}

void ChercherNom(const QString& nom) {
    NomPair& n = E().noms[nom];
    n.enCours = true;
    platform::ResoudreNomAsync(nom, kDelaiNomMs, Contexte(), [nom](qint32 code, const QString& adresse) {
        NomPair& m = E().noms[nom];
        m.enCours = false;
        m.quand = TickCountMs();
        // A peer's address known before stays until a lookup gives another.
        if (code == 0) m.adresse = adresse;
        if (code == 11002)
            TraceLog(QStringLiteral("Warning: UDP: the peer name ") + TexteVisible(nom) +
                     QStringLiteral(" gave no answer within 5 s (PairsUDP, the sending rows, the synchronisation peer)"));
    });
}

void Lancer(const QString& no) {
    if (!E().lancement) return;
    // The run starts from the event loop once this dispatch has returned:
    // datagrams that come during the download are still read and handled.
    OrdreUDPEnCours = true;
    QTimer::singleShot(0, Contexte(), [no] {
        if (E().lancement) Guarded(kTag, 9, [&] { E().lancement(no); });
        OrdreUDPEnCours = false;
    });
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
    TraceLog(QStringLiteral("UDP: Download order not run: no active task of this computer refreshes ") + TexteVisible(code));
}

// A presence check from a sender that passed: answered where it asks, if
// that is a place this station talks to, once a second at most there.
void RepondrePresence(const QString& Texte) {
    const QString adresse = ExtraireBalise(Texte, QStringLiteral("<Address:"), QString());
    const QString textePort = ExtraireBalise(Texte, QStringLiteral("<NoPort:"), QString());
    const qint32 port = NombrePort(textePort);
    const QString reponse = QStringLiteral("<Check:") + ExtraireBalise(Texte, QStringLiteral("Id:"), QString()) + QLatin1Char('>');
    const QString cible = TexteVisible(adresse) + QLatin1Char(':') + TexteVisible(textePort);
    if (adresse.trimmed().isEmpty() || port < 1 || port > 65535) {
        TraceLog(QStringLiteral("UDP: Check not answered: no usable address and port: ") + cible);
        return;
    }
    if (!E().reponses.Permis(adresse.trimmed().toLower() + QStringLiteral(":%1").arg(port))) {
        E().reponsesRefusees.Compter();
        return;
    }
    QString ip;
    QHostAddress a;
    if (a.setAddress(adresse.trimmed()) && a.protocol() == QAbstractSocket::IPv4Protocol) {
        ip = a.toString();
    } else {
        const qint32 r = platform::ResoudreNomEnAttendant(adresse.trimmed(), ip, kDelaiNomMs);
        if (r != 0) {
            TraceLog(QStringLiteral("UDP: Check not answered: ") + TexteVisible(adresse) +
                     (r == 11002 ? QStringLiteral(" gave no answer within 5 s") : QStringLiteral(" does not resolve")));
            return;
        }
    }
    if (!PairUDPAutorise(ip)) {
        TraceLog(QStringLiteral("UDP: Check not answered: ") + TexteVisible(adresse) +
                 QStringLiteral(" is neither this computer nor a configured peer"));
        return;
    }
    if (EnvoyerUDPCanal(0, ip, port, reponse))
        TraceLog(QStringLiteral("UDP: Send to: ") + TexteVisible(adresse) + QStringLiteral(":%1 ").arg(port) + TexteVisible(reponse));
}

}  // namespace

PairUDP PairUDPConnu(const QHostAddress& Adresse) {
    const QHostAddress v4(Adresse.toIPv4Address());
    if (v4.isNull()) return PairUDP::Non;
    if (v4 == QHostAddress(QHostAddress::LocalHost)) return PairUDP::Oui;
    LireIciEtPairs();
    for (const QHostAddress& ici : E().ici)
        if (ici == v4) return PairUDP::Oui;
    bool enCours = false;
    const qint64 maintenant = TickCountMs();
    for (const QString& t : E().pairs) {
        QHostAddress b;
        if (b.setAddress(t)) {
            if (QHostAddress(b.toIPv4Address()) == v4) return PairUDP::Oui;
            continue;
        }
        const QString nom = t.toLower();
        const NomPair n = E().noms.value(nom);
        if (!n.adresse.isEmpty() && QHostAddress(n.adresse) == v4) return PairUDP::Oui;
        const bool frais = n.quand >= 0 && maintenant - n.quand < (n.adresse.isEmpty() ? kGardeEchecMs : kGardeNomMs);
        if (!frais && !n.enCours) ChercherNom(nom);
        if (!frais || n.enCours) enCours = true;
    }
    return enCours ? PairUDP::EnCours : PairUDP::Non;
}

bool PairUDPAutorise(const QString& Adresse) {
    QHostAddress a;
    if (!a.setAddress(Adresse.trimmed())) return false;
    PairUDP p = PairUDPConnu(a);
    // Each lookup ends within its own limit: this wait is bounded by them.
    QElapsedTimer t;
    t.start();
    while (p == PairUDP::EnCours && t.elapsed() < kDelaiNomMs + 1000) {
        QEventLoop boucle;
        QTimer::singleShot(10, &boucle, &QEventLoop::quit);
        boucle.exec();
        p = PairUDPConnu(a);
    }
    return p == PairUDP::Oui;
}

void RefuserUDP(const QString& Texte, const QHostAddress& Expediteur, quint16 PortExpediteur) {
    const QString de = QHostAddress(Expediteur.toIPv4Address()).toString();
    if (!E().refus.Permis(de)) {
        E().refusTus.Compter();
        return;
    }
    TraceLog(QStringLiteral("Warning: UDP: Datagram refused: ") + de + QStringLiteral(":%1").arg(PortExpediteur) +
             QStringLiteral(" is neither this computer nor a configured peer (PairsUDP): ") + TexteVisible(Texte));
}

void DispatcherUDP(qint16 Index, const QString& Texte, const QHostAddress& Expediteur, quint16 PortExpediteur) {
    // The sender first: a stranger costs one line at most, and no lookup
    // of what its text names.
    const QString de = QHostAddress(Expediteur.toIPv4Address()).toString();
    if (!PairUDPAutorise(de)) {
        RefuserUDP(Texte, Expediteur, PortExpediteur);
        return;
    }
    TraceLog(QStringLiteral("UDP: Data arrival: ") + TexteVisible(Texte));
    TraceLog(QStringLiteral("UDP: From: ") + de + QStringLiteral(":%1").arg(PortExpediteur));
    if (Index >= 0 && size_t(Index) < kNbCanauxUDP) {
        StockOptions.UDP.Ecoute[size_t(Index)].DonneesRecues = Texte;
        if (E().donneesRecues) E().donneesRecues(Index);
    }
    if (Texte.startsWith(QStringLiteral("<Do:Check>"), Qt::CaseInsensitive)) {
        Guarded(kTag, 3, [&] { RepondrePresence(Texte); });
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
                TraceLog(QStringLiteral("UDP: Download order deferred: ") + TexteVisible(code) +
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

void SetDonneesRecuesHook(std::function<void(int)> Hook) {
    E().donneesRecues = std::move(Hook);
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
    E().donneesRecues = nullptr;
    E().enAttente.clear();
    E().codesEnAttente.clear();
    E().reprise.reset();
    E().contexte.reset();
    E().noms.clear();
    E().lusQuand = -1;
    E().reponses.Vider();
    E().reponsesRefusees.Vider();
    E().refus.Vider();
    E().refusTus.Vider();
}

}  // namespace dz
