// The safety tick below needs the one call that looks at every socket.
#define CURL_DISABLE_DEPRECATION
#include "platform/curl/curl_multi.h"

#include <unistd.h>

#include <QEventLoop>
#include <mutex>

#include "platform/curl/wire_bytes.h"

namespace dz::net {

void InitialiserCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlMulti::CurlMulti() {
    InitialiserCurl();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { Action(CURL_SOCKET_TIMEOUT, 0); });
    // libcurl 7.88 does not always ask to watch a new FTP data connection
    // (the transfer then waits for its stall limit): a short tick while a
    // transfer runs lets it look at every socket itself.
    filet_.setInterval(kFiletMs);
    filet_.setTimerType(Qt::PreciseTimer);
    connect(&filet_, &QTimer::timeout, this, [this] {
        if (++filetTicks_ == kFiletRapides) filet_.setInterval(kFiletLentMs);
        Action(CURL_SOCKET_BAD, 0);
    });
    Creer();
}

CurlMulti::~CurlMulti() {
    sockets_.clear();
    if (multi_) curl_multi_cleanup(multi_);
}

void CurlMulti::Creer() {
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMulti::SocketCallback);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMulti::TimerCallback);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
}

void CurlMulti::Fermer() {
    if (courant_) return;  // a transfer runs: its own call ends it
    timer_.stop();
    curl_multi_cleanup(multi_);
    // The notifiers go after libcurl has closed its sockets.
    sockets_.clear();
    Creer();
}

int CurlMulti::SocketCallback(CURL*, curl_socket_t s, int what, void* userp, void*) {
    static_cast<CurlMulti*>(userp)->Surveiller(s, what);
    return 0;
}

int CurlMulti::TimerCallback(CURLM*, long timeoutMs, void* userp) {
    auto* self = static_cast<CurlMulti*>(userp);
    if (timeoutMs < 0)
        self->timer_.stop();
    else
        self->timer_.start(int(timeoutMs));
    return 0;
}

void CurlMulti::Surveiller(curl_socket_t s, int what) {
    if (what == CURL_POLL_REMOVE) {
        auto it = sockets_.find(s);
        if (it == sockets_.end()) return;
        // Called from inside a notifier's own signal: it goes once that returns.
        for (auto* n : {&it->second.lecture, &it->second.ecriture})
            if (*n) {
                (*n)->setEnabled(false);
                (*n).release()->deleteLater();
            }
        sockets_.erase(it);
        return;
    }
    Notifieurs& n = sockets_[s];
    const bool lire = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool ecrire = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (!n.lecture) {
        n.lecture = std::make_unique<QSocketNotifier>(qintptr(s), QSocketNotifier::Read);
        connect(n.lecture.get(), &QSocketNotifier::activated, this,
                [this, s] { Action(s, CURL_CSELECT_IN); });
    }
    if (!n.ecriture) {
        n.ecriture = std::make_unique<QSocketNotifier>(qintptr(s), QSocketNotifier::Write);
        connect(n.ecriture.get(), &QSocketNotifier::activated, this,
                [this, s] { Action(s, CURL_CSELECT_OUT); });
    }
    n.lecture->setEnabled(lire);
    n.ecriture->setEnabled(ecrire);
}

void CurlMulti::Action(curl_socket_t s, int evenements) {
    if (!courant_ || fini_) {
        // A kept connection that stirs while no call runs (the server closing
        // it): nothing to do until libcurl asks for the socket again.
        auto it = sockets_.find(s);
        if (it != sockets_.end())
            for (auto* n : {&it->second.lecture, &it->second.ecriture})
                if (*n) (*n)->setEnabled(false);
        return;
    }
    int enCours = 0;
    if (s == CURL_SOCKET_BAD)
        curl_multi_socket_all(multi_, &enCours);
    else
        curl_multi_socket_action(multi_, s, evenements, &enCours);
    int restants = 0;
    while (CURLMsg* m = curl_multi_info_read(multi_, &restants)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == courant_) {
            resultat_ = m->data.result;
            fini_ = true;
        }
    }
    // Events are raised here, after libcurl has returned.
    if (apres_) apres_();
    if (!fini_ && arreter_ && arreter_()) {
        resultat_ = CURLE_ABORTED_BY_CALLBACK;
        fini_ = true;
    }
    if (!fini_ && caleMs_ > 0 && Cale()) {
        resultat_ = CURLE_OPERATION_TIMEDOUT;
        fini_ = true;
    }
    if (fini_ && boucle_) boucle_->quit();
}

int CurlMulti::SocketOuverte(void* clientp, curl_socket_t s, curlsocktype) {
    static_cast<CurlMulti*>(clientp)->fils_.insert(s);
    return CURL_SOCKOPT_OK;
}

int CurlMulti::SocketFermee(void* clientp, curl_socket_t s) {
    static_cast<CurlMulti*>(clientp)->fils_.erase(s);
    return ::close(s);
}

qint64 CurlMulti::EnAttenteDEnvoi() const {
    qint64 n = 0;
    for (const curl_socket_t s : fils_) n += OctetsNonAcquittes(int(s));
    return n;
}

// Read at most five times a second: a few system calls, whatever the speed.
bool CurlMulti::Cale() {
    if (releve_.isValid() && releve_.elapsed() < 200) return activite_.elapsed() > caleMs_;
    releve_.start();
    quint64 somme = 0;
    for (const curl_socket_t s : fils_) somme += OctetsSurLeFil(int(s));
    if (somme != surLeFil_) {
        surLeFil_ = somme;
        activite_.start();
    }
    return activite_.elapsed() > caleMs_;
}

CURLcode CurlMulti::Executer(CURL* Easy, const std::function<void()>& Apres,
                             const std::function<bool()>& Arreter, qint64 CaleMs) {
    curl_easy_setopt(Easy, CURLOPT_SOCKOPTFUNCTION, &CurlMulti::SocketOuverte);
    curl_easy_setopt(Easy, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(Easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlMulti::SocketFermee);
    curl_easy_setopt(Easy, CURLOPT_CLOSESOCKETDATA, this);
    caleMs_ = CaleMs;
    activite_.start();
    releve_.invalidate();
    surLeFil_ = 0;
    courant_ = Easy;
    fini_ = false;
    resultat_ = CURLE_OK;
    apres_ = Apres;
    arreter_ = Arreter;
    curl_multi_add_handle(multi_, Easy);
    QEventLoop boucle;
    boucle_ = &boucle;
    filetTicks_ = 0;
    filet_.start(kFiletMs);
    // libcurl starts through its timer callback; kick it once in case.
    QTimer::singleShot(0, this, [this] { Action(CURL_SOCKET_TIMEOUT, 0); });
    if (!fini_) boucle.exec();
    boucle_ = nullptr;
    filet_.stop();
    curl_multi_remove_handle(multi_, Easy);
    timer_.stop();
    courant_ = nullptr;
    apres_ = nullptr;
    arreter_ = nullptr;
    return resultat_;
}

}  // namespace dz::net
