#include "messaging/udp_names.h"

#include <QEventLoop>
#include <QHash>
#include <QHostAddress>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "core/dispatch_udp.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "platform/udp/hosts_file.h"
#include "platform/udp/udp_socket.h"
#include "system/clock.h"

namespace dz {

namespace {

// A name that gives no answer in this time is said so to whoever waits for
// it; its lookup goes on, and its answer, whenever it comes, is kept.
constexpr int kDelaiNomMs = 5000;
// A lookup the system never ends frees its place after this.
constexpr int kAbandonNomMs = 10 * 60 * 1000;
constexpr qint64 kGardeNomMs = 5 * 60 * 1000;
constexpr qint64 kGardeEchecMs = 60 * 1000;
// A name dropped from a full queue is not asked again for this long.
constexpr qint64 kGardeEcarteMs = 10 * 1000;
// A name looked up ahead is looked up again this long before its answer
// would be too old, so that it never lapses.
constexpr qint64 kAvanceMs = 30 * 1000;
constexpr int kPeriodeAvanceMs = 10000;
// Names come from the peers' checks too: the table stays small.
constexpr int kMaxNoms = 1024;
// Lookups under way at once (the system's pool has room for all of them),
// of which the names of strangers' checks may take only some: the
// station's own names always find a place.
constexpr int kMaxEnVol = 12;
constexpr int kMaxEnVolEtrangers = 8;
// Names waiting for a place; beyond, the oldest stranger's name is dropped.
constexpr size_t kMaxEnFile = 64;

struct Entree {
    QString adresse;
    qint32 code = 0;
    qint64 quand = -1;
    // Waiting for a place or being looked up.
    bool enCours = false;
    // Being looked up for longer than its limit: said as no answer.
    bool lent = false;
};

struct Etat {
    QHash<QString, Entree> noms;
    QStringList avance;
    std::function<QStringList()> source;
    std::unique_ptr<QTimer> minuterie;
    // Owns the lookups: gone with it, their answers are not heard.
    std::unique_ptr<QObject> contexte = std::make_unique<QObject>();
    std::function<void()> resolu;
    std::vector<QEventLoop*> attentes;
    // The names waiting for a place, the station's own ahead.
    std::deque<QString> file;
    int enVol = 0;
    int enVolEtrangers = 0;
    int recherches = 0;
    int ecartes = 0;
};
Etat& E() {
    static Etat e;
    return e;
}

bool DeLaStation(const QString& nom) {
    return E().avance.contains(nom);
}

void Oublier() {
    for (auto i = E().noms.begin(); i != E().noms.end(); ++i)
        if (!i.value().enCours && !DeLaStation(i.key())) {
            E().noms.erase(i);
            return;
        }
}

void Prevenir() {
    for (QEventLoop* b : E().attentes) b->quit();
    if (E().resolu) E().resolu();
}

void Lancer();

void Fin(const QString& nom, bool etranger, qint32 code, const QString& adresse) {
    --E().enVol;
    if (etranger) --E().enVolEtrangers;
    Entree& m = E().noms[nom];
    m.enCours = false;
    m.lent = false;
    m.quand = TickCountMs();
    // An address known before stays until a lookup gives another.
    if (code == 0 || m.adresse.isEmpty()) m.code = code;
    if (code == 0) m.adresse = adresse;
    Lancer();
    Prevenir();
}

// Starts the names waiting, as far as there are places.
void Lancer() {
    while (!E().file.empty() && E().enVol < kMaxEnVol) {
        auto i = E().file.begin();
        bool etranger = !DeLaStation(*i);
        if (etranger && E().enVolEtrangers >= kMaxEnVolEtrangers) {
            // The station's names may still pass the strangers waiting.
            i = std::find_if(E().file.begin(), E().file.end(), [](const QString& n) { return DeLaStation(n); });
            if (i == E().file.end()) return;
            etranger = false;
        }
        const QString nom = *i;
        E().file.erase(i);
        ++E().enVol;
        if (etranger) ++E().enVolEtrangers;
        ++E().recherches;
        QObject* contexte = E().contexte.get();
        // Its own limit: said to whoever waits, never kept as a failure.
        QTimer::singleShot(kDelaiNomMs, contexte, [nom] {
            auto n = E().noms.find(nom);
            if (n == E().noms.end() || !n->enCours) return;
            n->lent = true;
            TraceLog(QStringLiteral("Warning: UDP: the name ") + TexteVisible(nom) +
                     QStringLiteral(" gave no answer within 5 s: its lookup goes on"));
            Prevenir();
        });
        platform::ResoudreNomAsync(nom, kAbandonNomMs, contexte, [nom, etranger](qint32 code, const QString& adresse) {
            Fin(nom, etranger, code, adresse);
        });
    }
}

void Chercher(const QString& nom) {
    if (!E().noms.contains(nom) && E().noms.size() >= kMaxNoms) Oublier();
    Entree& e = E().noms[nom];
    e.enCours = true;
    e.lent = false;
    if (DeLaStation(nom)) {
        // Ahead of every stranger's name, behind the station's waiting.
        auto i = std::find_if(E().file.begin(), E().file.end(), [](const QString& n) { return !DeLaStation(n); });
        E().file.insert(i, nom);
    } else {
        if (E().file.size() >= kMaxEnFile) {
            // The oldest stranger's name waiting makes room, not asked again
            // for a while.
            auto i = std::find_if(E().file.begin(), E().file.end(), [](const QString& n) { return !DeLaStation(n); });
            if (i == E().file.end()) {
                e.enCours = false;
                if (e.adresse.isEmpty()) e.code = 11003;
                e.quand = TickCountMs();
                ++E().ecartes;
                return;
            }
            Entree& vieux = E().noms[*i];
            vieux.enCours = false;
            if (vieux.adresse.isEmpty()) vieux.code = 11003;
            vieux.quand = std::max<qint64>(0, TickCountMs() - (kGardeEchecMs - kGardeEcarteMs));
            ++E().ecartes;
            E().file.erase(i);
            QTimer::singleShot(0, E().contexte.get(), [] { Prevenir(); });
        }
        E().file.push_back(nom);
    }
    Lancer();
}

// Too old: an address after 5 minutes, a failure after 1; a name looked up
// ahead a little earlier.
bool AChercher(const QString& nom, const Entree& n, qint64 maintenant) {
    if (n.enCours) return false;
    if (n.quand < 0) return true;
    qint64 garde = n.adresse.isEmpty() ? kGardeEchecMs : kGardeNomMs;
    if (!n.adresse.isEmpty() && E().avance.contains(nom)) garde -= kAvanceMs;
    return maintenant - n.quand >= garde || maintenant < n.quand;
}

NomUDP Reponse(const Entree& n, QString& Adresse, qint32* Code) {
    if (Code) *Code = n.code;
    if (!n.adresse.isEmpty()) {
        Adresse = n.adresse;
        return NomUDP::Connu;
    }
    if (n.lent) {
        if (Code) *Code = 11002;
        return NomUDP::Inconnu;
    }
    return n.quand < 0 ? NomUDP::EnCours : NomUDP::Inconnu;
}

void Avancer() {
    if (E().source) {
        QStringList noms;
        for (const QString& n : E().source()) {
            const QString nom = n.trimmed().toLower();
            QHostAddress ip;
            if (!nom.isEmpty() && !ip.setAddress(nom) && !noms.contains(nom)) noms << nom;
        }
        E().avance = noms;
    }
    QString a;
    for (const QString& nom : E().avance) AdresseNomUDP(nom, a);
}

}  // namespace

NomUDP AdresseNomUDP(const QString& Nom, QString& Adresse, qint32* Code) {
    Adresse.clear();
    if (Code) *Code = 0;
    const QString nom = Nom.trimmed().toLower();
    QHostAddress ip;
    if (ip.setAddress(nom) && ip.protocol() == QAbstractSocket::IPv4Protocol) {
        Adresse = ip.toString();
        return NomUDP::Connu;
    }
    if (nom.isEmpty()) {
        if (Code) *Code = 11001;
        return NomUDP::Inconnu;
    }
    // What the station's own hosts file says needs no lookup nor place.
    const QString hote = platform::AdresseFichierHosts(nom);
    if (!hote.isEmpty()) {
        Adresse = hote;
        return NomUDP::Connu;
    }
    const auto i = E().noms.constFind(nom);
    if (i == E().noms.cend() || AChercher(nom, i.value(), TickCountMs())) Chercher(nom);
    return Reponse(E().noms.value(nom), Adresse, Code);
}

NomUDP AdresseNomUDPEnAttendant(const QString& Nom, QString& Adresse, qint32* Code) {
    NomUDP r = AdresseNomUDP(Nom, Adresse, Code);
    if (r != NomUDP::EnCours || DispatchUDPEnCours > 0) return r;
    // Each lookup answers within its limit: this wait is bounded by it.
    QEventLoop boucle;
    QTimer limite;
    limite.setSingleShot(true);
    QObject::connect(&limite, &QTimer::timeout, &boucle, &QEventLoop::quit);
    E().attentes.push_back(&boucle);
    limite.start(kDelaiNomMs + 1000);
    while (r == NomUDP::EnCours && limite.isActive() && !FermetureEnCours) {
        boucle.exec();
        r = AdresseNomUDP(Nom, Adresse, Code);
    }
    std::erase(E().attentes, &boucle);
    return r;
}

void NomsUDPAResoudre(std::function<QStringList()> Noms) {
    E().source = std::move(Noms);
    if (!E().minuterie) {
        E().minuterie = std::make_unique<QTimer>();
        E().minuterie->setInterval(kPeriodeAvanceMs);
        QObject::connect(E().minuterie.get(), &QTimer::timeout, [] { Avancer(); });
    }
    if (!E().minuterie->isActive()) E().minuterie->start();
    Avancer();
}

void SetNomUDPResoluHook(std::function<void()> Hook) {
    E().resolu = std::move(Hook);
}

int RecherchesNomsUDP() {
    return E().recherches;
}

int NomsUDPEcartes() {
    return E().ecartes;
}

void ResetUdpNamesState() {
    for (QEventLoop* b : E().attentes) b->quit();
    E().noms.clear();
    E().avance.clear();
    E().source = nullptr;
    E().minuterie.reset();
    E().contexte = std::make_unique<QObject>();
    E().resolu = nullptr;
    E().file.clear();
    E().enVol = 0;
    E().enVolEtrangers = 0;
    E().recherches = 0;
    E().ecartes = 0;
}

}  // namespace dz
