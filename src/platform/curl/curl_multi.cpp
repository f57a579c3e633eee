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
    // Its thread, held, frees the handles itself.
    if (lache_.load()) return;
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
        vus_.clear();
    }
    Creer();
}

int CurlMulti::SocketOuverte(void* clientp, curl_socket_t s, curlsocktype) {
    auto* self = static_cast<CurlMulti*>(clientp);
    std::lock_guard l(self->filsVerrou_);
    self->fils_.insert(s);
    // A number the system gives again: what its last holder showed is none
    // of this connection's.
    self->vus_.erase(s);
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
    self->vus_.erase(s);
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
    {
        std::lock_guard l(filsVerrou_);
        for (const curl_socket_t s : fils_) Sonder(s, 5);
    }
    bool tient = false;
    quint64 fenetres = 0;
    Regarder(false, tient, fenetres);
    hautFenetre_ = fenetreDebut_ = fenetres;
    ouverturesDerniere_ = 0;
    derniereOuvertureMs_ = 0;
    lectureFinieMs_ = -1;
    derniereDepuis_.start();
    derniere_ = true;
}

qint64 CurlMulti::RythmeEnDernierePhase() const {
    // From the phase's start: its program read at least what its window
    // showed in that time.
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

void CurlMulti::Regarder(bool Base, bool& Tient, quint64& Fenetres) {
    Tient = false;
    Fenetres = 0;
    Signe signe = Signe::Aucun;
    qint64 octets = 0;
    qint64 age = 0;
    bool fin = false;
    {
        std::lock_guard l(filsVerrou_);
        const auto voir = [&](curl_socket_t s, const EtatDuFil& e) {
            Fenetres += e.fenetre;
            // A connection's first look is where its signs count from.
            const auto [it, nouveau] = vus_.try_emplace(s);
            const Vu avant = it->second;
            it->second = {e.fenetre, e.acquis, e.recus};
            if (Base || nouveau) return;
            // The first sign found in a look names it; a window that opened
            // says most of a reading program. Bytes acknowledged count only
            // when the window's far edge moved with them: a stopped program's
            // system goes on taking bytes into the room it already showed, and
            // the edge stays where its program last read. In the last phase
            // what its system acknowledges is only what this side let go then
            // (the last byte, the end of the data), taken into room its window
            // already showed: an act of this side, no sign of its program.
            if (e.fenetre > avant.fenetre && signe != Signe::Fenetre) {
                signe = Signe::Fenetre;
                octets = qint64(e.fenetre - avant.fenetre);
                age = e.depuisAcquitMs;
            } else if (e.acquis > avant.acquis && e.acquis + e.fenetre > avant.acquis + avant.fenetre &&
                       signe == Signe::Aucun && !derniere_) {
                signe = Signe::Acquis;
                octets = qint64(e.acquis - avant.acquis);
                age = e.depuisAcquitMs;
            } else if (e.recus > avant.recus && signe == Signe::Aucun) {
                signe = Signe::Recu;
                octets = qint64(e.recus - avant.recus);
                age = e.depuisRecuMs;
            }
        };
        for (const curl_socket_t s : fils_) {
            const EtatDuFil e = LireFil(int(s));
            if (!e.lu) continue;
            quint32& max = fenetreMax_[s];
            if (e.fenetre > max) max = e.fenetre;
            if (OctetsNonAcquittes(int(s)) > 0) Tient = true;
            voir(s, e);
        }
        for (auto it = gardes_.begin(); it != gardes_.end();) {
            const EtatDuFil e = LireFil(int(*it));
            // Our end sent, the peer's not yet: its program still reads.
            if (e.lu && e.finAttendue) {
                voir(*it, e);
                ++it;
            } else {
                vus_.erase(*it);
                ::close(*it);
                it = gardes_.erase(it);
                fin = true;
            }
        }
    }
    if (Base) return;
    if (derniere_) {
        const qint64 t = derniereDepuis_.elapsed();
        // Its window opened further than ever in this phase: its program
        // read a block of what its system held (the pace's measure).
        if (Fenetres > hautFenetre_ && lectureFinieMs_ < 0) {
            derniereOuvertureMs_ = t;
            hautFenetre_ = Fenetres;
            if (++ouverturesDerniere_ == 1) premiereOuvertureMs_ = t;
        }
        // Its end of the data connection: it read everything, its reply
        // follows within the limit.
        if (fin && lectureFinieMs_ < 0 && gardeVu_.load()) {
            lectureFinieMs_ = t;
            signe = Signe::Fin;
            octets = 0;
            age = 0;
        }
    }
    if (signe == Signe::Aucun) return;
    // Dated when its segment came (a look held up by a busy machine, or a
    // probe's answer between two looks), never before the sign it follows.
    age = std::clamp<qint64>(age, 0, SansSigneMs());
    signe_ = signe;
    signeOctets_ = octets;
    signeMs_ = std::max<qint64>(0, debutAppel_.elapsed() - age);
    activite_.start();
    ageSigne_ = age;
}

void CurlMulti::FermerGardes() {
    garder_.store(false);
    std::lock_guard l(filsVerrou_);
    for (const curl_socket_t s : gardes_) {
        vus_.erase(s);
        ::close(s);
    }
    gardes_.clear();
}

qint64 CurlMulti::EnAttenteDEnvoi() const {
    std::lock_guard l(filsVerrou_);
    qint64 n = 0;
    for (const curl_socket_t s : fils_) n += OctetsNonAcquittes(int(s));
    return n;
}

namespace {
qint64 AuDixieme(qint64 ms) {
    return (ms + 50) / 100 * 100;
}
// A silence past its bound, shown never below it.
qint64 AuDixiemeSuperieur(qint64 ms) {
    return (ms + 99) / 100 * 100;
}
}  // namespace

bool CurlMulti::Cale() {
    bool tient = false;
    quint64 fenetres = 0;
    Regarder(false, tient, fenetres);
    // The peer holds bytes of ours, or the put's last phase runs and it has
    // not ended the data connection yet: its program may still be reading.
    qint64 marge = 0;
    Allonge raison = Allonge::Aucune;
    bool plafonne = false;
    if (lectureFinieMs_ < 0 && (tient || derniere_)) {
        marge = kMargeSigneMs;
        raison = Allonge::Signe;
    }
    if (const qint64 rythme = derniere_ ? RythmeEnDernierePhase() : 0; lectureFinieMs_ < 0 && rythme > 0) {
        // What its program still had to read after its last sign, at the
        // pace it showed, of the put it has read since the data's first
        // byte; for at most twice as long as its openings showed it reading.
        const qint64 lectureMs = tailleDerniere_ * 1000 / rythme;
        const qint64 plafondMs = kFoisLecture * LectureMontreeMs();
        const qint64 depuisSigneDansPhase = derniereDepuis_.elapsed() - SansSigneMs();
        qint64 reste = lectureMs - donneesAvantPhaseMs_ - depuisSigneDansPhase;
        const bool plafond = reste > plafondMs;
        reste = AuDixieme(std::min(reste, plafondMs));
        if (reste > marge) {
            marge = reste;
            raison = Allonge::Lecture;
            plafonne = plafond;
        }
    }
    const qint64 silence = SansSigneMs();
    if (silence <= caleMs_.load() + marge) return false;
    silenceMs_ = AuDixiemeSuperieur(silence);
    borneMs_ = caleMs_.load() + marge;
    margeMs_ = marge;
    raison_ = raison;
    plafonnee_ = plafonne;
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
    // Given up: nobody waits for this thread any more, and it frees what it held.
    const auto finLachee = [this] {
        std::function<void()> apres;
        {
            std::lock_guard l(verrou_);
            apres = std::move(apresLache_);
        }
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
        if (apres) apres();
    };
    for (;;) {
        CURL* easy = nullptr;
        {
            std::unique_lock l(verrou_);
            reveil_.wait(l, [this] { return quitter_ || aFaire_ != nullptr; });
            if (quitter_) {
                l.unlock();
                if (lache_.load()) finLachee();
                return;
            }
            easy = aFaire_;
            aFaire_ = nullptr;
        }
        Fil(easy);
        {
            std::lock_guard l(verrou_);
            enCoursFil_ = false;
        }
        if (lache_.load()) {
            finLachee();
            return;
        }
        reveil_.notify_all();
    }
}

void CurlMulti::Lacher(CURLcode Pourquoi, std::function<void()> Apres) {
    if (!boucle_ || lache_.load()) return;
    Stopper(Pourquoi);
    {
        std::lock_guard l(verrou_);
        apresLache_ = std::move(Apres);
        lache_.store(true);
        quitter_ = true;
    }
    reveil_.notify_all();
    Couper();
    boucle_->quit();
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
        ageSigne_ = 0;
        return;
    }
    // The call waits on this side's own disk: nothing moves because of it,
    // not because of the peer.
    if (attenteLocale_.load()) {
        activite_.start();
        ageSigne_ = 0;
    }
    if (!arret_.load() && arreter_ && arreter_()) Stopper(CURLE_ABORTED_BY_CALLBACK);
    if (!arret_.load() && caleMs_.load() > 0 && Cale()) {
        Stopper(CURLE_OPERATION_TIMEDOUT);
        Couper();
    }
    // A step that does not come back after a stop waits on its peer, or
    // on the caller's own disk in a callback: asked again, the caller may
    // give the thread up.
    if (arret_.load() && arretDepuis_.elapsed() > kFinDEtapeMs) {
        Couper();
        if (arreter_ && !lache_.load()) arreter_();
    }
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
    hautFenetre_ = fenetreDebut_ = 0;
    ouverturesDerniere_ = 0;
    derniereOuvertureMs_ = premiereOuvertureMs_ = 0;
    {
        std::lock_guard l(filsVerrou_);
        nonLuFermeture_.clear();
    }
    debutAppel_.start();
    // What a kept control connection carried before this call is no sign
    // in this one.
    {
        bool tient = false;
        quint64 fenetres = 0;
        Regarder(true, tient, fenetres);
    }
    silenceMs_ = borneMs_ = margeMs_ = 0;
    raison_ = Allonge::Aucune;
    plafonnee_ = false;
    signe_ = Signe::Aucun;
    signeOctets_ = signeMs_ = 0;
    activite_.start();
    ageSigne_ = 0;
    resultat_ = CURLE_OK;
    imposer_ = CURLE_OK;
    tour_ = termine_ = etapeFinale_ = false;
    enTours_ = EnTours;
    pasPoste_.store(false);
    ++appel_;
    arret_.store(false);
    attenteLocale_.store(false);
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
    if (lache_.load()) {
        // Held in a callback: the thread is left to it, and frees what it holds.
        fil_.detach();
    } else {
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
