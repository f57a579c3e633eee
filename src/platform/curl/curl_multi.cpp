#include "platform/curl/curl_multi.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/curl/wire_bytes.h"

namespace dz::net {

namespace {

// How often the calling thread looks at the connections while a step of
// libcurl runs, and how long an ending step may take after a stop before
// its connections are cut.
constexpr int kTicMs = 100;
constexpr int kTicCourtMs = 5;
constexpr qint64 kFinDEtapeMs = 1000;
// The goodbye to a server when a session ends, and when the program ends.
constexpr qint64 kAdieuMs = 3000;
// How long a watched connection libcurl closes on an error may still bring
// the server's reply.
constexpr qint64 kParolesMs = 1000;
// A program that ends says its goodbye in a hurry.
constexpr qint64 kAdieuPresseMs = 200;

}  // namespace

void InitialiserCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlMulti::CurlMulti() {
    InitialiserCurl();
    Creer();
}

CurlMulti::~CurlMulti() {
    if (fil_.joinable()) {
        {
            std::lock_guard l(verrou_);
            quitter_ = true;
        }
        reveil_.notify_all();
        fil_.join();
    }
    // No event loop here: the goodbye has its few seconds on another
    // thread, then the connections are cut under it.
    bool vide = false;
    {
        std::lock_guard l(filsVerrou_);
        vide = fils_.empty();
    }
    if (vide) {
        curl_multi_cleanup(multi_);
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool fait = false;
    std::thread t([&] {
        curl_multi_cleanup(multi_);
        std::lock_guard l(m);
        fait = true;
        cv.notify_all();
    });
    {
        std::unique_lock l(m);
        if (!cv.wait_for(l, std::chrono::milliseconds(kAdieuMs), [&] { return fait; })) {
            l.unlock();
            Couper();
        }
    }
    t.join();
}

void CurlMulti::Creer() {
    multi_ = curl_multi_init();
}

void CurlMulti::HorsDuFil(const std::function<void()>& Travail, qint64 LimiteMs) {
    std::mutex m;
    std::condition_variable cv;
    bool fait = false;
    std::thread t([&] {
        Travail();
        std::lock_guard l(m);
        fait = true;
        cv.notify_all();
    });
    bool attendu = false;
    {
        // Most goodbyes take a few milliseconds: no event runs meanwhile.
        std::unique_lock l(m);
        attendu = cv.wait_for(l, std::chrono::milliseconds(50), [&] { return fait; });
    }
    if (!attendu) {
        QElapsedTimer depuis;
        depuis.start();
        bool coupe = false;
        QEventLoop boucle;
        QTimer tic;
        QObject::connect(&tic, &QTimer::timeout, &boucle, [&] {
            {
                std::lock_guard l(m);
                if (fait) {
                    boucle.quit();
                    return;
                }
            }
            if (!coupe && depuis.elapsed() > LimiteMs) {
                coupe = true;
                Couper();
            }
        });
        tic.start(20);
        boucle.exec();
    }
    t.join();
}

void CurlMulti::Fermer(bool Presse) {
    if (boucle_) return;  // a transfer runs: its own call ends it
    bool vide = false;
    {
        std::lock_guard l(filsVerrou_);
        vide = fils_.empty();
    }
    if (vide)
        curl_multi_cleanup(multi_);
    else
        HorsDuFil([this] { curl_multi_cleanup(multi_); }, Presse ? kAdieuPresseMs : kAdieuMs);
    {
        std::lock_guard l(filsVerrou_);
        fils_.clear();
        fenetreMax_.clear();
    }
    Creer();
}

int CurlMulti::SocketOuverte(void* clientp, curl_socket_t s, curlsocktype) {
    auto* self = static_cast<CurlMulti*>(clientp);
    std::lock_guard l(self->filsVerrou_);
    self->fils_.insert(s);
    return CURL_SOCKOPT_OK;
}

namespace {

quint16 PortDuPair(curl_socket_t s) {
    sockaddr_storage adresse{};
    socklen_t taille = sizeof adresse;
    if (::getpeername(s, reinterpret_cast<sockaddr*>(&adresse), &taille) != 0) return 0;
    if (adresse.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&adresse)->sin_port);
    if (adresse.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&adresse)->sin6_port);
    return 0;
}

// Keep-alive probes every second on an idle connection: each is answered
// with the window the peer's system shows now.
void Sonder(curl_socket_t s, int Essais) {
    const int oui = 1, seconde = 1;
    ::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &oui, sizeof oui);
    ::setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &seconde, sizeof seconde);
    ::setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &seconde, sizeof seconde);
    ::setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, &Essais, sizeof Essais);
}

// What the peer sent that nobody has read yet, left where it is.
QByteArray NonLu(curl_socket_t s) {
    QByteArray b(4096, '\0');
    const ssize_t n = ::recv(s, b.data(), size_t(b.size()), MSG_PEEK | MSG_DONTWAIT);
    b.resize(n > 0 ? qsizetype(n) : 0);
    return b;
}

}  // namespace

QByteArray CurlMulti::NonLuSurVeille() const {
    const quint16 port = portVeille_.load();
    if (port == 0) return {};
    std::lock_guard l(filsVerrou_);
    for (const curl_socket_t s : fils_)
        if (PortDuPair(s) == port) return NonLu(s);
    return {};
}

QByteArray CurlMulti::NonLuALaFermeture() const {
    std::lock_guard l(filsVerrou_);
    return nonLuFermeture_;
}

int CurlMulti::SocketFermee(void* clientp, curl_socket_t s) {
    auto* self = static_cast<CurlMulti*>(clientp);
    // A watched connection libcurl closes by itself (it ended the call on a
    // broken data connection): the server's reply, which it sends just
    // after breaking it, is its own word on what happened. Waited for a
    // moment here, on the transfer thread, outside the lock.
    const quint16 veille = self->portVeille_.load();
    QByteArray reste;
    if (veille != 0 && !self->arret_.load() && PortDuPair(s) == veille) {
        pollfd attente{s, POLLIN, 0};
        ::poll(&attente, 1, int(kParolesMs));
        reste = NonLu(s);
    }
    // Under the lock: a cut from the other thread never reaches a number
    // the system has already given to another file.
    std::lock_guard l(self->filsVerrou_);
    if (!reste.isEmpty()) self->nonLuFermeture_ = reste;
    self->fils_.erase(s);
    self->fenetreMax_.erase(s);
    if (self->garder_.load()) {
        // The end of the data goes out now; the number stays ours until the
        // peer ends its side, so that its reading can be seen. Its system is
        // asked every second whether it is still there: a peer gone silent
        // ends the connection within a few seconds.
        ::shutdown(s, SHUT_WR);
        Sonder(s, 5);
        self->gardes_.insert(s);
        self->gardeVu_.store(true);
        return 0;
    }
    return ::close(s);
}

void CurlMulti::Couper() {
    std::lock_guard l(filsVerrou_);
    for (const curl_socket_t s : fils_) ::shutdown(s, SHUT_RDWR);
    for (const curl_socket_t s : gardes_) ::shutdown(s, SHUT_RDWR);
}

void CurlMulti::DernierePhase(qint64 Octets, qint64 DepuisDonneesMs) {
    tailleDerniere_ = Octets;
    donneesAvantPhaseMs_ = DepuisDonneesMs;
    premiereOuvertureMs_ = 0;
    quint64 fenetres = 0;
    {
        std::lock_guard l(filsVerrou_);
        for (const curl_socket_t s : fils_) Sonder(s, 5);
    }
    tenusDerniere_ = ChezLePair();
    LectureEnCours(fenetres);
    hautFenetre_ = fenetreDebut_ = fenetres;
    ouverturesDerniere_ = 0;
    ecartMaxDerniereMs_ = 0;
    derniereOuvertureMs_ = 0;
    lectureFinieMs_ = -1;
    derniereDepuis_.start();
    derniere_ = true;
    // The server's system took the last byte but one: a sign.
    activite_.start();
}

qint64 CurlMulti::RythmeEnDernierePhase() const {
    // From the phase's start: its program read at least what its window
    // showed in that time, so the pace is never taken for faster than it is.
    if (ouverturesDerniere_ < kOuverturesRythme || LectureMontreeMs() <= 0 || hautFenetre_ <= fenetreDebut_) return 0;
    return std::max<qint64>(1, qint64(hautFenetre_ - fenetreDebut_) * 1000 / derniereOuvertureMs_);
}

bool CurlMulti::FenetreRevenue() const {
    std::lock_guard l(filsVerrou_);
    for (const curl_socket_t s : fils_) {
        const auto max = fenetreMax_.find(s);
        if (max == fenetreMax_.end()) continue;
        if (quint64(FenetreDuPair(int(s))) * 32 < quint64(max->second) * 31) return false;
    }
    return true;
}

void CurlMulti::LectureJusquALaFin() {
    garder_.store(true);
}

bool CurlMulti::LectureEnCours(quint64& Fenetres) {
    std::lock_guard l(filsVerrou_);
    bool lit = false;
    Fenetres = 0;
    for (const curl_socket_t s : fils_) Fenetres += FenetreDuPair(int(s));
    for (auto it = gardes_.begin(); it != gardes_.end();) {
        // Our end sent, the peer's not yet: its program still reads.
        if (FinDuPairAttendue(int(*it))) {
            lit = true;
            Fenetres += FenetreDuPair(int(*it));
            ++it;
        } else {
            ::close(*it);
            it = gardes_.erase(it);
        }
    }
    return lit;
}

void CurlMulti::FermerGardes() {
    garder_.store(false);
    std::lock_guard l(filsVerrou_);
    for (const curl_socket_t s : gardes_) ::close(s);
    gardes_.clear();
}

qint64 CurlMulti::EnAttenteDEnvoi() const {
    std::lock_guard l(filsVerrou_);
    qint64 n = 0;
    for (const curl_socket_t s : fils_) n += OctetsNonAcquittes(int(s));
    return n;
}

qint64 CurlMulti::ChezLePair() const {
    std::lock_guard l(filsVerrou_);
    qint64 n = 0;
    for (const auto& [s, max] : fenetreMax_) {
        const quint32 maintenant = FenetreDuPair(int(s));
        if (max > maintenant) n += max - maintenant;
    }
    return n;
}

namespace {
qint64 AuDixieme(qint64 ms) {
    return (ms + 50) / 100 * 100;
}
}  // namespace

bool CurlMulti::CaleDernierePhase() {
    quint64 fenetres = 0;
    const bool lit = LectureEnCours(fenetres);
    const qint64 t = derniereDepuis_.elapsed();
    // Its window opened further than ever in this phase: its program read
    // a block of what its system held. (A window that shrinks as the last
    // byte and the end come, and opens again as far, shows nothing.)
    if (fenetres > hautFenetre_ && lectureFinieMs_ < 0) {
        ecartMaxDerniereMs_ = std::max(ecartMaxDerniereMs_, t - derniereOuvertureMs_);
        derniereOuvertureMs_ = t;
        hautFenetre_ = fenetres;
        if (++ouverturesDerniere_ == 1) premiereOuvertureMs_ = t;
        activite_.start();
    }
    // Its end of the data connection: it read everything, its reply
    // follows within the limit.
    if (lectureFinieMs_ < 0 && gardeVu_.load() && !lit) {
        lectureFinieMs_ = t;
        activite_.start();
    }
    qint64 marge = lectureFinieMs_ < 0 ? kMargeBlocMs : 0;
    Allonge raison = lectureFinieMs_ < 0 ? Allonge::Bloc : Allonge::Aucune;
    bool plafonne = false;
    if (const qint64 rythme = RythmeEnDernierePhase(); lectureFinieMs_ < 0 && rythme > 0) {
        // What its program still had to read after its last sign, at the
        // pace it showed, of the put it has read since the data's first
        // byte; for at most twice as long as its openings showed it reading.
        const qint64 lectureMs = tailleDerniere_ * 1000 / rythme;
        const qint64 plafondMs = kFoisLecture * LectureMontreeMs();
        qint64 reste = lectureMs - donneesAvantPhaseMs_ - (t - activite_.elapsed());
        const bool plafond = reste > plafondMs;
        reste = AuDixieme(std::min(reste, plafondMs));
        if (reste > marge) {
            marge = reste;
            raison = Allonge::Lecture;
            plafonne = plafond;
        }
    }
    if (activite_.elapsed() <= caleMs_.load() + marge) return false;
    silenceMs_ = AuDixieme(activite_.elapsed());
    borneMs_ = caleMs_.load() + marge;
    raison_ = raison;
    baseAllongeMs_ = marge;
    plafonnee_ = plafonne;
    return true;
}

bool CurlMulti::Cale() {
    if (derniere_) return CaleDernierePhase();
    quint64 somme = 0, fenetres = 0, plusGrandeFenetre = 0;
    bool bloque = false;
    {
        std::lock_guard l(filsVerrou_);
        for (const curl_socket_t s : fils_) {
            const quint32 fenetre = FenetreDuPair(int(s));
            quint32& max = fenetreMax_[s];
            if (fenetre > max) max = fenetre;
            plusGrandeFenetre = std::max<quint64>(plusGrandeFenetre, max);
            fenetres += fenetre;
            somme += OctetsSurLeFil(int(s));
            // Held back by the peer: its system is full, its program reads.
            if (fenetre == 0 && OctetsNonAcquittes(int(s)) > 0) bloque = true;
        }
    }
    // A peer's system opens a shut window only once its program has read:
    // how long that took is the pace of the program, whatever its system
    // holds.
    const bool ouverture = bloqueAvant_ && somme > acquisAvant_;
    acquisAvant_ = somme;
    bloqueAvant_ = bloque;
    const quint64 total = somme + fenetres;
    if (total != surLeFil_) {
        if (ouverture) ouvertureMaxMs_ = std::max(ouvertureMaxMs_, activite_.elapsed());
        surLeFil_ = total;
        activite_.start();
        dernierMouvement_ = debutAppel_.elapsed();
    }
    if (!bloque) return activite_.elapsed() > caleMs_.load();
    // The server holds bytes of ours behind a shut window. Once its
    // program has opened it again, three times the longest that took, and
    // at least the first opening's time (its buffers may have grown);
    // before, as long as what it holds took to come (at most the call's
    // time up to the last movement: a server that stopped ends soon), and
    // at least the first opening's time.
    Allonge raison = Allonge::Ouverture;
    qint64 base = AuDixieme(ouvertureMaxMs_);
    qint64 allonge = kMargeOuverture * base;
    if (base == 0) {
        // What it holds is at most its widest window; it came at the rate
        // this call has seen.
        const quint64 venu = somme > acquisDebut_ ? somme - acquisDebut_ : 1;
        base = allonge = AuDixieme(
            std::min<qint64>(dernierMouvement_, qint64(plusGrandeFenetre * quint64(dernierMouvement_) / venu)));
        raison = Allonge::Arrivee;
        if (base < kPremiereOuvertureMs) {
            base = allonge = kPremiereOuvertureMs;
            raison = Allonge::Premiere;
        }
    } else if (allonge < kPremiereOuvertureMs) {
        base = allonge = kPremiereOuvertureMs;
        raison = Allonge::Premiere;
    }
    const bool plafonnee = allonge > kAllongeMaxMs;
    allonge = std::min(allonge, kAllongeMaxMs);
    if (activite_.elapsed() <= caleMs_.load() + allonge) return false;
    silenceMs_ = activite_.elapsed();
    borneMs_ = caleMs_.load() + allonge;
    raison_ = raison;
    baseAllongeMs_ = base;
    plafonnee_ = plafonnee;
    return true;
}

void CurlMulti::Fil(CURL* easy) {
    curl_multi_add_handle(multi_, easy);
    const quint64 appel = appel_;
    const auto poster = [this, appel] {
        QMetaObject::invokeMethod(this, [this, appel] { Pas(appel); }, Qt::QueuedConnection);
    };
    CURLcode resultat = CURLE_OK;
    bool fini = false;
    quint64 filAvant = 0;
    bool relance = false;
    for (;;) {
        int enCours = 0;
        curl_multi_perform(multi_, &enCours);
        int restants = 0;
        while (CURLMsg* m = curl_multi_info_read(multi_, &restants)) {
            if (m->msg == CURLMSG_DONE && m->easy_handle == easy) {
                resultat = m->data.result;
                fini = true;
            }
        }
        if (enTours_) {
            {
                std::lock_guard l(verrou_);
                resultat_ = resultat;
                etapeFinale_ = fini;
                tour_ = true;
            }
            poster();
            std::unique_lock l(verrou_);
            reveil_.wait(l, [this] { return !tour_; });
        } else {
            {
                std::lock_guard l(verrou_);
                resultat_ = resultat;
                etapeFinale_ = fini;
            }
            // One on its way raises this step's events too.
            if (!pasPoste_.exchange(true)) poster();
        }
        if (fini || arret_.load()) break;
        // A step that moved something may leave libcurl more to do with
        // nothing it waits on to say so (an FTP data connection to open
        // after the passive reply): the next step then comes after a few
        // milliseconds, not a whole tick; at once when libcurl watches no
        // connection at all (once: a connection it cannot show, past the
        // numbers a select takes, is then waited for as any other).
        quint64 fil = 0;
        {
            std::lock_guard l(filsVerrou_);
            for (const curl_socket_t s : fils_) fil += OctetsSurLeFil(int(s));
        }
        int attente = fil != filAvant ? kTicCourtMs : kTicMs;
        filAvant = fil;
        fd_set lecture, ecriture, exception;
        FD_ZERO(&lecture);
        FD_ZERO(&ecriture);
        FD_ZERO(&exception);
        int plusHaut = -1;
        const bool aucune =
            curl_multi_fdset(multi_, &lecture, &ecriture, &exception, &plusHaut) == CURLM_OK && plusHaut < 0;
        if (aucune && !relance) attente = 0;
        relance = aucune && !relance;
        curl_multi_poll(multi_, nullptr, 0, attente, nullptr);
    }
    // A transfer stopped midway ends here; libcurl may still talk to the
    // server (an SFTP close), its callbacks asking ArretDemande.
    curl_multi_remove_handle(multi_, easy);
    {
        std::lock_guard l(verrou_);
        if (!fini) resultat_ = CURLE_ABORTED_BY_CALLBACK;
        termine_ = true;
    }
    poster();
}

void CurlMulti::Attendre() {
    for (;;) {
        CURL* easy = nullptr;
        {
            std::unique_lock l(verrou_);
            reveil_.wait(l, [this] { return quitter_ || aFaire_ != nullptr; });
            if (quitter_) return;
            easy = aFaire_;
            aFaire_ = nullptr;
        }
        Fil(easy);
        {
            std::lock_guard l(verrou_);
            enCoursFil_ = false;
        }
        reveil_.notify_all();
    }
}

void CurlMulti::Pas(quint64 Appel) {
    if (Appel != appel_ || !boucle_) return;
    bool finale = false;
    {
        std::lock_guard l(verrou_);
        if (termine_) {
            boucle_->quit();
            return;
        }
        if (enTours_ && !tour_) return;
        finale = etapeFinale_;
    }
    if (!enTours_) {
        // The steps from here on need a Pas of their own.
        pasPoste_.store(false);
        // An event handler that turns the loop meanwhile: the one running
        // raises what came.
        if (dansApres_) return;
    }
    dansApres_ = true;
    if (apres_) apres_();
    dansApres_ = false;
    if (!finale && !arret_.load() && arreter_ && arreter_()) Stopper(CURLE_ABORTED_BY_CALLBACK);
    if (!enTours_) return;
    {
        std::lock_guard l(verrou_);
        tour_ = false;
    }
    reveil_.notify_all();
}

void CurlMulti::Stopper(CURLcode Pourquoi) {
    if (arret_.load()) return;
    imposer_ = Pourquoi;
    arretDepuis_.start();
    arret_.store(true);
    curl_multi_wakeup(multi_);
}

void CurlMulti::Surveiller() {
    {
        std::lock_guard l(verrou_);
        if (termine_ || etapeFinale_) return;
    }
    // An event handler still running holds the transfer thread when it
    // goes in turns: nothing moves because of it, not because of the peer.
    if (dansApres_ && enTours_) {
        activite_.start();
        return;
    }
    if (!arret_.load() && arreter_ && arreter_()) Stopper(CURLE_ABORTED_BY_CALLBACK);
    if (!arret_.load() && caleMs_.load() > 0 && Cale()) {
        Stopper(CURLE_OPERATION_TIMEDOUT);
        Couper();
    }
    // A step that does not come back after a stop waits on its peer.
    if (arret_.load() && arretDepuis_.elapsed() > kFinDEtapeMs) Couper();
}

CURLcode CurlMulti::Executer(CURL* Easy, const std::function<void()>& Apres,
                             const std::function<bool()>& Arreter, qint64 CaleMs, bool EnTours) {
    curl_easy_setopt(Easy, CURLOPT_SOCKOPTFUNCTION, &CurlMulti::SocketOuverte);
    curl_easy_setopt(Easy, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(Easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlMulti::SocketFermee);
    curl_easy_setopt(Easy, CURLOPT_CLOSESOCKETDATA, this);
    caleMs_.store(CaleMs);
    garder_.store(false);
    gardeVu_.store(false);
    derniere_ = false;
    lectureFinieMs_ = -1;
    tenusDerniere_ = 0;
    hautFenetre_ = fenetreDebut_ = 0;
    ouverturesDerniere_ = 0;
    ecartMaxDerniereMs_ = derniereOuvertureMs_ = 0;
    surLeFil_ = 0;
    dernierMouvement_ = 0;
    acquisAvant_ = 0;
    bloqueAvant_ = false;
    ouvertureMaxMs_ = 0;
    {
        std::lock_guard l(filsVerrou_);
        nonLuFermeture_.clear();
    }
    debutAppel_.start();
    // What a kept control connection carried before this call is no
    // movement of this one.
    Cale();
    acquisDebut_ = acquisAvant_;
    ouvertureMaxMs_ = 0;
    silenceMs_ = borneMs_ = baseAllongeMs_ = 0;
    raison_ = Allonge::Aucune;
    plafonnee_ = false;
    activite_.start();
    resultat_ = CURLE_OK;
    imposer_ = CURLE_OK;
    tour_ = termine_ = etapeFinale_ = false;
    enTours_ = EnTours;
    pasPoste_.store(false);
    ++appel_;
    arret_.store(false);
    dansApres_ = false;
    apres_ = Apres;
    arreter_ = Arreter;
    QEventLoop boucle;
    boucle_ = &boucle;
    QTimer tic;
    connect(&tic, &QTimer::timeout, this, [this] { Surveiller(); });
    tic.start(kTicMs);
    {
        std::lock_guard l(verrou_);
        aFaire_ = Easy;
        enCoursFil_ = true;
    }
    if (!fil_.joinable()) fil_ = std::thread([this] { Attendre(); });
    reveil_.notify_all();
    boucle.exec();
    {
        // The call's last words are said: the thread is back in a moment.
        std::unique_lock l(verrou_);
        reveil_.wait(l, [this] { return !enCoursFil_; });
    }
    tic.stop();
    FermerGardes();
    boucle_ = nullptr;
    apres_ = nullptr;
    arreter_ = nullptr;
    return imposer_ != CURLE_OK ? imposer_ : resultat_;
}

}  // namespace dz::net
