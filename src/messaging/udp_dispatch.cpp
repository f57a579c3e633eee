#include "messaging/udp_dispatch.h"

#include <QNetworkInterface>
#include <QTimer>
#include <deque>
#include <memory>

#include "core/dispatch_udp.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "database/base_open.h"
#include "messaging/tags.h"
#include "messaging/udp_limits.h"
#include "messaging/udp_listen.h"
#include "messaging/udp_names.h"
#include "messaging/udp_send.h"
#include "options/options_store.h"
#include "platform/winapi/installation.h"
#include "system/clock.h"
#include "system/processes.h"
#include "tasks/launch_queues.h"
#include "tasks/station_rule.h"
#include "tasks/tableur.h"
#include "tasks/udp_upload_queue.h"

namespace dz {

namespace {

const QString kTag = QStringLiteral("Frm_MainBis:UDPDataArrival");
// Answers go out one at a time, this far apart, whatever asks for them.
constexpr int kRythmeReponsesMs = 200;
// The newest answer goes first: its peer waits for it now. An answer whose
// check came this long ago is let go (counted): while checks keep coming at
// the answers' pace, the newest first would otherwise hold an older one for
// as long as they come, and its peer has given up on it. The time counts
// from the check's arrival as the system stamped it: a check that waited in
// the socket while the program was held is as old as its peer thinks.
constexpr qint64 kAttenteMaxReponseMs = 2000;
// The queue's bound against a burst: more than the wait above lets go out.
constexpr size_t kMaxReponsesEnFile = 20;
// Checks whose place waits for its name's lookup.
constexpr size_t kMaxReponsesParquees = 64;
// Refusal lines: this many a second in all, each quoting this much.
constexpr int kMaxRefusParSeconde = 10;
constexpr int kMaxCitation = 100;
// A run ordered while a datagram is being handled tries again this soon.
constexpr int kRepriseLancementMs = 50;

// An answer to a presence check: where (as the check named it and as an
// address) and what.
struct Reponse {
    QString nom;
    QString ip;
    qint32 port = 0;
    QString texte;
    // When the check came (TickCountMs).
    qint64 arrivee = 0;
};

struct Etat {
    std::function<void(const QString&)> lancement;
    std::function<void(int)> donneesRecues;
    QStringList enAttente;
    // Codes ordered while the task lists were loading: their task is looked
    // up once the lists are whole.
    QStringList codesEnAttente;
    std::unique_ptr<QTimer> reprise;
    // Owns the posted launches and the answers' pace: gone with it, they do
    // nothing.
    std::unique_ptr<QObject> contexte;
    QList<QHostAddress> ici;
    QStringList pairs;
    qint64 lusQuand = -1;
    bool noms = false;
    std::deque<Reponse> reponsesEnFile;
    std::deque<Reponse> reponsesParquees;
    std::unique_ptr<QTimer> rythme;
    LimiteParSeconde reponses;
    CompteMinute reponsesRefusees{QStringLiteral(
        "Warning: UDP: %1 presence checks not answered in the last minute: one answer a second to each address "
        "and port, five a second in all, each within 2 s of its check")};
    LimiteGlobale refusGlobal{kMaxRefusParSeconde};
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

// The configured peers: the sending rows' targets, the synchronisation peer
// and the installation's "PairsUDP".
QStringList PairsConfigures() {
    QStringList pairs;
    for (const LigneUDPEnvoi& l : StockOptions.UDP.Envoi) pairs << l.IP.trimmed();
    pairs << SynchroPeer.AdresseIP.trimmed();
    for (const QString& p : platform::InstallationValue(QStringLiteral("PairsUDP")).split(QLatin1Char(';')))
        pairs << p.trimmed();
    pairs.removeAll(QString());
    return pairs;
}

void ReprendreReponsesParquees();

// This computer's addresses and the configured peers, read again every
// 10 s at most: a flood of datagrams costs no system call nor file read each.
// The peers' names are looked up ahead from then on.
void LireIciEtPairs() {
    const qint64 maintenant = TickCountMs();
    if (E().lusQuand >= 0 && maintenant - E().lusQuand <= 10000 && maintenant >= E().lusQuand) return;
    E().ici.clear();
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) E().ici << a;
    E().pairs = PairsConfigures();
    E().lusQuand = maintenant;
    if (!E().noms) {
        E().noms = true;
        SetNomUDPResoluHook([] {
            ReprendreDatagrammesParques();
            ReprendreReponsesParquees();
        });
        NomsUDPAResoudre([] { return PairsConfigures(); });
    }
}

void Differer(const QString& no);

// A download run is under way: the engine's, or the queue's from the entry
// it took to the end of its pause.
bool DownloadSousCours() {
    return DownloadEnCours || FileDLEnCours;
}

// The run starts from the event loop once no datagram is being handled and
// no program's start awaits its answer (its bound is never spent in a run):
// datagrams that come during the download are still read and handled. A
// download begun since the order was posted (the queue turns the loop
// before its run) is waited for: the order runs after it, never inside.
void LancerDepuisLaBoucle(const QString& no) {
    if (!E().lancement) {
        OrdreUDPEnCours = false;
        return;
    }
    if ((DispatchUDPEnCours > 0 || DemarrageProgrammeEnCours > 0) && !FermetureEnCours) {
        QTimer::singleShot(kRepriseLancementMs, Contexte(), [no] { LancerDepuisLaBoucle(no); });
        return;
    }
    if (DownloadSousCours() && !FermetureEnCours) {
        OrdreUDPEnCours = false;
        Differer(no);
        return;
    }
    Guarded(kTag, 9, [&] { E().lancement(no); });
    OrdreUDPEnCours = false;
}

void Lancer(const QString& no) {
    if (!E().lancement) return;
    OrdreUDPEnCours = true;
    QTimer::singleShot(0, Contexte(), [no] { LancerDepuisLaBoucle(no); });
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
        if (DownloadSousCours() || OrdreUDPEnCours)
            Differer(no);
        else
            Lancer(no);
        return;
    }
    TraceLog(QStringLiteral("UDP: Download order not run: no active task of this computer refreshes ") + TexteVisible(code));
}

// The newest answer of the queue, then the pause before the next one: the
// answers' pace holds nothing else. Those that waited too long go first,
// counted (an answer parked for its name's lookup may be older than the ones
// behind it).
void EnvoyerReponseSuivante() {
    if (FermetureEnCours) return;
    const qint64 maintenant = TickCountMs();
    const size_t avant = E().reponsesEnFile.size();
    std::erase_if(E().reponsesEnFile, [maintenant](const Reponse& r) {
        return maintenant - r.arrivee >= kAttenteMaxReponseMs;
    });
    for (size_t i = E().reponsesEnFile.size(); i < avant; ++i) E().reponsesRefusees.Compter();
    if (E().reponsesEnFile.empty()) return;
    const Reponse r = std::move(E().reponsesEnFile.back());
    E().reponsesEnFile.pop_back();
    if (!E().rythme) {
        E().rythme = std::make_unique<QTimer>();
        E().rythme->setSingleShot(true);
        E().rythme->setInterval(kRythmeReponsesMs);
        QObject::connect(E().rythme.get(), &QTimer::timeout,
                         [] { Guarded(kTag, 10, [] { EnvoyerReponseSuivante(); }); });
    }
    E().rythme->start();
    if (EnvoyerReponseUDP(r.ip, r.port, r.texte))
        TraceLog(QStringLiteral("UDP: Send to: ") + TexteVisible(r.nom) + QStringLiteral(":%1 ").arg(r.port) +
                 TexteVisible(r.texte));
}

void Parquer(Reponse r) {
    if (E().reponsesParquees.size() >= kMaxReponsesParquees) {
        E().reponsesParquees.pop_front();
        E().reponsesRefusees.Compter();
    }
    E().reponsesParquees.push_back(std::move(r));
}

// Where an answer goes, once its place is known: to the queue, aside while
// a name it depends on is being looked up, or not at all with its line.
void Decider(Reponse r) {
    qint32 code = 0;
    const NomUDP n = AdresseNomUDP(r.nom, r.ip, &code);
    if (n == NomUDP::EnCours) return Parquer(std::move(r));
    if (n == NomUDP::Inconnu) {
        TraceLog(QStringLiteral("UDP: Check not answered: ") + TexteVisible(r.nom) +
                 (code == 11002   ? QStringLiteral(" gave no answer within 5 s")
                  : code == 11003 ? QStringLiteral(" was not looked up: too many names waited for a lookup")
                                  : QStringLiteral(" does not resolve")));
        return;
    }
    const PairUDP p = PairUDPConnu(QHostAddress(r.ip));
    if (p == PairUDP::EnCours) return Parquer(std::move(r));
    if (p == PairUDP::Non) {
        TraceLog(QStringLiteral("UDP: Check not answered: ") + TexteVisible(r.nom) +
                 QStringLiteral(" is neither this computer nor a configured peer"));
        return;
    }
    // Full: the oldest waiting goes (counted); the newest is answered next.
    if (E().reponsesEnFile.size() >= kMaxReponsesEnFile) {
        E().reponsesEnFile.pop_front();
        E().reponsesRefusees.Compter();
    }
    E().reponsesEnFile.push_back(std::move(r));
    if (!E().rythme || !E().rythme->isActive()) EnvoyerReponseSuivante();
}

void ReprendreReponsesParquees() {
    std::deque<Reponse> parquees;
    parquees.swap(E().reponsesParquees);
    for (Reponse& r : parquees) Guarded(kTag, 11, [&] { Decider(std::move(r)); });
}

// A presence check from a sender that passed: answered where it asks, if
// that is a place this station talks to, once a second at most there.
void RepondrePresence(const QString& Texte, qint64 arrivee) {
    // Too late already: its peer has given up on it.
    if (TickCountMs() - arrivee >= kAttenteMaxReponseMs) {
        E().reponsesRefusees.Compter();
        return;
    }
    const QString adresse = ExtraireBalise(Texte, QStringLiteral("<Address:"), QString());
    const QString textePort = ExtraireBalise(Texte, QStringLiteral("<NoPort:"), QString());
    const qint32 port = PortEntier(textePort);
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
    Decider({adresse, QString(), port, reponse, arrivee});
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
    for (const QString& t : E().pairs) {
        QString adresse;
        const NomUDP n = AdresseNomUDP(t, adresse);
        if (n == NomUDP::Connu && QHostAddress(adresse) == v4) return PairUDP::Oui;
        if (n == NomUDP::EnCours) enCours = true;
    }
    return enCours ? PairUDP::EnCours : PairUDP::Non;
}

void PreparerPairsUDP() {
    LireIciEtPairs();
}

void RefuserUDP(const QString& Texte, const QHostAddress& Expediteur, quint16 PortExpediteur) {
    const QString de = QHostAddress(Expediteur.toIPv4Address()).toString();
    // One line a second for each sender, then ten a second in all, whatever
    // addresses a flood forges: a sender that floods uses its own second,
    // never the others' share.
    if (!E().refus.Permis(de) || !E().refusGlobal.Permis()) {
        E().refusTus.Compter();
        return;
    }
    // The quote as written, escapes included, at most this long: never an
    // escape cut in two.
    QString citation;
    qsizetype i = 0;
    for (; i < Texte.size(); ++i) {
        const QString c = TexteVisible(Texte.mid(i, 1));
        if (citation.size() + c.size() > kMaxCitation) break;
        citation += c;
    }
    TraceLog(QStringLiteral("Warning: UDP: Datagram refused: ") + de + QStringLiteral(":%1").arg(PortExpediteur) +
             QStringLiteral(" is neither this computer nor a configured peer (PairsUDP): ") + citation +
             (i < Texte.size() ? QStringLiteral(" [%1 characters in all]").arg(Texte.size()) : QString()));
}

void DispatcherUDP(qint16 Index, const QString& Texte, const QHostAddress& Expediteur, quint16 PortExpediteur,
                   qint64 Arrivee) {
    if (Arrivee < 0) Arrivee = TickCountMs();
    // The sender first: a stranger costs one line at most, and no lookup
    // of what its text names; one that a lookup under way may still let
    // in waits aside, holding nothing.
    const QString de = QHostAddress(Expediteur.toIPv4Address()).toString();
    const PairUDP pair = PairUDPConnu(Expediteur);
    if (pair == PairUDP::EnCours) {
        ParquerDatagrammeUDP(Index, Texte, Expediteur, PortExpediteur, Arrivee);
        return;
    }
    if (pair == PairUDP::Non) {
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
        Guarded(kTag, 3, [&] { RepondrePresence(Texte, Arrivee); });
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

int ReponsesUDPEnFile() {
    return int(E().reponsesEnFile.size());
}

void DireComptesUDP() {
    // The answers still waiting will not go.
    for (size_t i = 0; i < E().reponsesEnFile.size() + E().reponsesParquees.size(); ++i)
        E().reponsesRefusees.Compter();
    E().reponsesEnFile.clear();
    E().reponsesParquees.clear();
    E().reponsesRefusees.Dire();
    E().refusTus.Dire();
    DireDatagrammesPerdus();
    // Orders that waited for a run and never ran: the station knows which
    // to order again.
    // Each says where it came from: a task the calendar made due is no
    // UDP order, and the station orders again only what it ordered.
    const QString parUdp = QStringLiteral("UDP order");
    bool toutParUdp = true;
    const auto nommer = [&](const QString& texte, const QString& origine) {
        if (origine != parUdp) toutParUdp = false;
        return origine.isEmpty() ? texte : texte + QStringLiteral(" (") + origine + QLatin1Char(')');
    };
    QStringList attente;
    for (const QString& no : E().enAttente) attente << nommer(QStringLiteral("task ") + no, parUdp);
    for (const QString& code : E().codesEnAttente)
        attente << nommer(QStringLiteral("title ") + TexteVisible(code), parUdp);
    // Download and upload tasks still queued (a command's, or a timed
    // one's) go unrun too; the running one is its run's own to record.
    for (const int liste : {FileLancement::kHaute, FileLancement::kBasse})
        for (const QString& ligne : FileDL().Lignes(liste)) {
            const QString no = ligne.left(6);
            if (!E().enAttente.contains(no))
                attente << nommer(QStringLiteral("download task ") + no, FileDL().Origine(no));
        }
    QStringList envois;
    for (const int liste : {FileLancement::kHaute, FileLancement::kBasse})
        for (const QString& ligne : FileUL().Lignes(liste))
            envois << nommer(QStringLiteral("upload task ") + ligne.left(6), FileUL().Origine(ligne.left(6)));
    QStringList combien;
    if (!attente.isEmpty()) combien << QStringLiteral("%1 download order(s)").arg(attente.size());
    if (!envois.isEmpty()) combien << QStringLiteral("%1 upload order(s)").arg(envois.size());
    if (!combien.isEmpty())
        TraceLog(QStringLiteral("Warning: ") + (toutParUdp ? QStringLiteral("UDP: ") : QString()) +
                 combien.join(QStringLiteral(" and ")) +
                 QStringLiteral(" deferred and not run before the end: ") + (attente + envois).join(QStringLiteral(", ")));
    E().enAttente.clear();
    E().codesEnAttente.clear();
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
    if (DownloadSousCours() || OrdreUDPEnCours || FermetureEnCours || ChargementTachesEnCours) return;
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
    E().lusQuand = -1;
    E().noms = false;
    E().reponsesEnFile.clear();
    E().reponsesParquees.clear();
    E().rythme.reset();
    E().reponses.Vider();
    E().reponsesRefusees.Vider();
    E().refusGlobal.Vider();
    E().refus.Vider();
    E().refusTus.Vider();
    ResetUdpNamesState();
}

}  // namespace dz
