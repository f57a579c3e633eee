// libcurl's multi interface, driven on a transfer thread of its own while
// the calling thread waits in an event loop: some of libcurl's steps block
// even in the multi interface (an FTP put's final reply, an SFTP close, a
// QUIT), and none of them may hold the window, the timers or the datagrams.
// The two threads go in turns: after each step of libcurl the transfer
// thread stops until the calling thread has raised its events and answered
// whether to go on, so the callbacks and the events never run at the same
// time and share what they gather without locks. One driver per client: its
// connection cache keeps a session's control connection from one call to
// the next.
#pragma once

#include <curl/curl.h>

#include <QElapsedTimer>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>

class QEventLoop;

namespace dz::net {

class CurlMulti : public QObject {
    Q_OBJECT
  public:
    // A server's program that has shown it reads what its system took is
    // waited for as one reading at least this fast, for at most this much
    // held unread: past that it is taken for stopped.
    static constexpr qint64 kLecturePlancherOctetsS = 8 * 1024;
    static constexpr qint64 kTenuAuPlusOctets = 8 * 1024 * 1024;

    CurlMulti();
    ~CurlMulti() override;

    // Runs the easy handle to its end while a local event loop turns. After
    // every step of libcurl (never inside one of its callbacks) Apres runs:
    // the place to raise events. Arreter is asked after each step and on a
    // short tick: true ends the transfer with CURLE_ABORTED_BY_CALLBACK.
    // With CaleMs, a transfer on whose connections nothing moved (no byte
    // received nor acknowledged by the peer, no window opened by it) for
    // that long ends with CURLE_OPERATION_TIMEDOUT: a stall limit that a
    // slow transfer or a long command never meets, and that holds also
    // while libcurl waits inside a step of its own.
    CURLcode Executer(CURL* Easy, const std::function<void()>& Apres,
                      const std::function<bool()>& Arreter, qint64 CaleMs = 0);

    // The stall limit of the running call, counted from now (the server
    // still reads what its system took before it can answer; a shut window
    // waited out before this is no stall of what follows).
    void ChangerCale(qint64 CaleMs) {
        caleMs_ = CaleMs;
        activite_.start();
    }

    // True once the running call must end: a callback that libcurl keeps
    // calling inside a step of its own asks it to stop.
    bool ArretDemande() const { return arret_.load(); }

    // The bytes handed to the system on this driver's connections that the
    // peers have not acknowledged yet.
    qint64 EnAttenteDEnvoi() const;
    // What the peers may still hold unread of what they acknowledged: the
    // widest window each connection showed less the window it shows now.
    qint64 ChezLePair() const;
    // From now on a connection libcurl closes is only ended on this side
    // and kept until the peer ends it too: a server ends the data
    // connection of a put once its program has read all of it, long after
    // its system took the bytes when its buffers are large. While the peer
    // keeps it open the stall limit does not run, for at most PlafondMs
    // from now (a server stopped with the connection open looks the same).
    void LectureJusquALaFin(qint64 PlafondMs);
    // Whether a peer kept such a connection open up to now (still reading)
    // and for how long it did; 0 when it ended at once.
    bool PairLitEncore() const { return pairLit_; }
    qint64 LecturePairMs() const { return lecturePairMs_; }
    // When the last call ended on its stall limit with a peer's window shut
    // after that peer had opened it again once (its program reads, slower
    // than the wire): how long it stayed shut and the bytes the peer was
    // taken to hold, whose reading at the floor rate the limit waited for
    // besides its own time. 0 otherwise.
    qint64 FenetreFermeeMs() const { return fenetreFermeeMs_; }
    qint64 TenuEstime() const { return tenuEstime_; }

    // Drops every connection kept for reuse (the session ends). The goodbye
    // to a server (QUIT) has a few seconds, or a moment when Presse (the
    // program ends); then the connections are cut.
    void Fermer(bool Presse = false);

    // Ends every connection at the system's level: whatever libcurl waits
    // for on them comes back at once with an error. Safe from the calling
    // thread while a step runs.
    void Couper();

  private:
    static int SocketOuverte(void* clientp, curl_socket_t s, curlsocktype purpose);
    static int SocketFermee(void* clientp, curl_socket_t s);
    void Creer();
    // On the transfer thread: libcurl's steps, in turns with the caller.
    void Fil(CURL* easy);
    // On the calling thread: one step's events and answer.
    void Pas();
    void Surveiller();
    void Stopper(CURLcode Pourquoi);
    bool Cale();
    // Whether a connection kept after libcurl closed it is still open on the
    // peer's side; those the peer ended are closed here.
    bool LectureEnCours();
    void FermerGardes();
    // Work that may block, on a thread of its own, the event loop turning
    // at most LimiteMs before the connections are cut.
    void HorsDuFil(const std::function<void()>& Travail, qint64 LimiteMs);

    CURLM* multi_ = nullptr;
    std::function<void()> apres_;
    std::function<bool()> arreter_;
    QEventLoop* boucle_ = nullptr;

    // The turns: the transfer thread waits while tour_ is true.
    std::mutex verrou_;
    std::condition_variable reveil_;
    bool tour_ = false;
    bool termine_ = false;
    bool etapeFinale_ = false;
    std::atomic<bool> arret_{false};
    CURLcode resultat_ = CURLE_OK;
    CURLcode imposer_ = CURLE_OK;
    bool dansApres_ = false;
    QElapsedTimer arretDepuis_;

    // Every connection libcurl opened for this driver, and what moved on
    // them; the transfer thread opens and closes them.
    mutable std::mutex filsVerrou_;
    std::set<curl_socket_t> fils_;
    std::map<curl_socket_t, quint32> fenetreMax_;
    // Closed by libcurl, ended on this side only, until the peer ends them.
    std::set<curl_socket_t> gardes_;
    std::atomic<bool> garder_{false};
    qint64 plafondLecture_ = 0;
    QElapsedTimer lectureDepuis_;
    bool pairLit_ = false;
    qint64 lecturePairMs_ = 0;
    std::atomic<qint64> caleMs_{0};
    quint64 surLeFil_ = 0;
    QElapsedTimer activite_;
    QElapsedTimer debutAppel_;
    qint64 dernierMouvement_ = 0;
    // What the peers acknowledged or sent at the last look, the most that
    // moved between two looks, whether a window was shut then, and whether
    // one opened again after being shut.
    quint64 acquisAvant_ = 0;
    quint64 plusGrandSaut_ = 0;
    bool bloqueAvant_ = false;
    bool lectureProuvee_ = false;
    qint64 fenetreFermeeMs_ = 0;
    qint64 tenuEstime_ = 0;
};

// libcurl's global set-up, once per process.
void InitialiserCurl();

}  // namespace dz::net
