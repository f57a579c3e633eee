// libcurl's multi interface driven by the Qt event loop: the loop watches
// the sockets and the timer that libcurl asks for, so a transfer waits the
// way every wait of the program does, letting timers, datagrams and clicks
// run meanwhile, with no thread. One driver per client: its connection
// cache keeps a session's control connection from one call to the next.
#pragma once

#include <curl/curl.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace dz::net {

class CurlMulti : public QObject {
    Q_OBJECT
  public:
    CurlMulti();
    ~CurlMulti() override;

    // Runs the easy handle to its end in a local event loop. After every
    // step of libcurl (never inside one of its callbacks) Apres runs: the
    // place to raise events. Arreter is asked after each step too: true
    // ends the transfer at once with CURLE_ABORTED_BY_CALLBACK. With CaleMs,
    // a transfer on whose connections nothing moved (no byte received nor
    // acknowledged by the peer) for that long ends with
    // CURLE_OPERATION_TIMEDOUT: a stall limit that a slow transfer, a long
    // command or the server's reading of what is already sent never meets.
    CURLcode Executer(CURL* Easy, const std::function<void()>& Apres,
                      const std::function<bool()>& Arreter, qint64 CaleMs = 0);

    // The bytes handed to the system on this driver's connections that the
    // peers have not acknowledged yet.
    qint64 EnAttenteDEnvoi() const;

    // Drops every connection kept for reuse (the session ends).
    void Fermer();

  private:
    static int SocketCallback(CURL* easy, curl_socket_t s, int what, void* userp, void* socketp);
    static int TimerCallback(CURLM* multi, long timeoutMs, void* userp);
    static int SocketOuverte(void* clientp, curl_socket_t s, curlsocktype purpose);
    static int SocketFermee(void* clientp, curl_socket_t s);
    bool Cale();
    void Action(curl_socket_t s, int evenements);
    void Surveiller(curl_socket_t s, int what);
    void Creer();

    struct Notifieurs {
        std::unique_ptr<QSocketNotifier> lecture;
        std::unique_ptr<QSocketNotifier> ecriture;
    };

    // Fast while a call sets up its connections, then slower.
    static constexpr int kFiletMs = 1;
    static constexpr int kFiletLentMs = 10;
    static constexpr int kFiletRapides = 100;
    int filetTicks_ = 0;
    CURLM* multi_ = nullptr;
    QTimer timer_;
    QTimer filet_;
    std::map<curl_socket_t, Notifieurs> sockets_;
    CURL* courant_ = nullptr;
    bool fini_ = false;
    CURLcode resultat_ = CURLE_OK;
    std::function<void()> apres_;
    std::function<bool()> arreter_;
    QEventLoop* boucle_ = nullptr;
    // Every connection libcurl opened for this driver, and what moved on them.
    std::set<curl_socket_t> fils_;
    qint64 caleMs_ = 0;
    quint64 surLeFil_ = 0;
    QElapsedTimer activite_;
    QElapsedTimer releve_;
};

// libcurl's global set-up, once per process.
void InitialiserCurl();

}  // namespace dz::net
