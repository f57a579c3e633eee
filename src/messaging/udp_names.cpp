#include "messaging/udp_names.h"

#include <QEventLoop>
#include <QHash>
#include <QHostAddress>
#include <QTimer>
#include <memory>
#include <vector>

#include "core/dispatch_udp.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "platform/udp/udp_socket.h"
#include "system/clock.h"

namespace dz {

namespace {

// A name that gives no answer in this time gives none.
constexpr int kDelaiNomMs = 5000;
constexpr qint64 kGardeNomMs = 5 * 60 * 1000;
constexpr qint64 kGardeEchecMs = 60 * 1000;
// A name looked up ahead is looked up again this long before its answer
// would be too old, so that it never lapses.
constexpr qint64 kAvanceMs = 30 * 1000;
constexpr int kPeriodeAvanceMs = 10000;
// Names come from the peers' checks too: the table stays small.
constexpr int kMaxNoms = 1024;

struct Entree {
    QString adresse;
    qint32 code = 0;
    qint64 quand = -1;
    bool enCours = false;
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
    int recherches = 0;
};
Etat& E() {
    static Etat e;
    return e;
}

void Oublier() {
    for (auto i = E().noms.begin(); i != E().noms.end(); ++i)
        if (!i.value().enCours && !E().avance.contains(i.key())) {
            E().noms.erase(i);
            return;
        }
}

void Chercher(const QString& nom) {
    if (!E().noms.contains(nom) && E().noms.size() >= kMaxNoms) Oublier();
    E().noms[nom].enCours = true;
    ++E().recherches;
    platform::ResoudreNomAsync(nom, kDelaiNomMs, E().contexte.get(), [nom](qint32 code, const QString& adresse) {
        Entree& m = E().noms[nom];
        m.enCours = false;
        m.quand = TickCountMs();
        // An address known before stays until a lookup gives another.
        if (code == 0 || m.adresse.isEmpty()) m.code = code;
        if (code == 0) m.adresse = adresse;
        if (code == 11002)
            TraceLog(QStringLiteral("Warning: UDP: the name ") + TexteVisible(nom) +
                     QStringLiteral(" gave no answer within 5 s: tried again in a minute"));
        for (QEventLoop* b : E().attentes) b->quit();
        if (E().resolu) E().resolu();
    });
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

void ResetUdpNamesState() {
    for (QEventLoop* b : E().attentes) b->quit();
    E().noms.clear();
    E().avance.clear();
    E().source = nullptr;
    E().minuterie.reset();
    E().contexte = std::make_unique<QObject>();
    E().resolu = nullptr;
    E().recherches = 0;
}

}  // namespace dz
