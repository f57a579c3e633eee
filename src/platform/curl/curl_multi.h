// libcurl's multi interface, driven on a transfer thread of its own while
// the calling thread waits in an event loop: some of libcurl's steps block
// even in the multi interface (an FTP put's final reply, an SFTP close, a
// QUIT), and none of them may hold the window, the timers or the datagrams.
// A call that must act on libcurl between its steps (a put held at its
// last byte) goes in turns: after each step of libcurl the transfer thread
// stops until the calling thread has raised its events and answered whether
// to go on, so the callbacks and the events never run at the same time and
// share what they gather without locks. Any other call goes on while the
// calling thread raises what a step gathered: a step costs no wait for the
// other thread, and the callbacks hand what they gather under a lock. One
// driver per client: its connection cache keeps a session's control
// connection from one call to the next.
#pragma once

#include <curl/curl.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

class QEventLoop;

namespace dz::net {

class CurlMulti : public QObject {
    Q_OBJECT
  public:
    // A server that holds bytes of a put behind a shut window is waited
    // for, past the stall limit, as long as this many times the longest it
    // has kept its window shut before opening it again in this call: its
    // program's own pace. One that has shown nothing of it yet gets as long
    // as what it holds took to come, and at least this long (its buffers
    // may have grown since an earlier opening): one reading at 50 KB/s
    // behind a system that took a quarter of a megabyte at once needs about
    // 2.5 s (on a busy machine, twice that).
    static constexpr qint64 kMargeOuverture = 3;
    static constexpr qint64 kPremiereOuvertureMs = 6000;
    // A put's last phase, once the server's system has taken every byte
    // but the last: its program's reading shows only as its window opens
    // again, and a system frees what its program read in whole blocks of
    // what it took (traced on loopback: up to some 300 KB, every 5 to 7 s
    // for a program reading at 50 KB/s; once its window is back at its
    // widest, what is left shows nothing until the program ends the data
    // connection, some 6 s more at that pace). The stall limit counts from
    // the last of those signs, plus this margin while the server may still
    // read: a program that reads is never cut, one stopped for good is
    // heard within the limit plus ten seconds.
    static constexpr qint64 kMargeBlocMs = 8000;
    // Once its window has come back as far as its system lets it show (the
    // window a system offers has a ceiling below what it may hold), a
    // program may go on reading what its system holds for longer than that,
    // showing nothing: traced at 50 KB/s behind a system that had taken
    // 3 MB, 25 s. Its window's openings showed the pace it reads at; it is
    // waited for until, at that pace, it would have read the whole put from
    // the data's first byte: a throttled server, or one behind a slow link,
    // reads at one pace throughout. A pace shows in this many openings (a
    // stopped program's system may open its window once or twice of
    // itself, as it packs what it holds), and is trusted for at most
    // kFoisLecture times as long as they showed it reading.
    static constexpr int kOuverturesRythme = 3;
    static constexpr qint64 kFoisLecture = 2;
    static constexpr qint64 kAllongeMaxMs = 120 * 1000;

    // Why a server holding bytes was waited for past the stall limit.
    enum class Allonge { Aucune, Ouverture, Arrivee, Premiere, Bloc, Lecture };

    CurlMulti();
    ~CurlMulti() override;

    // Runs the easy handle to its end while a local event loop turns. After
    // a step of libcurl (never inside one of its callbacks) Apres runs: the
    // place to raise events. With EnTours, after every step, the transfer
    // thread waiting until it has returned (Apres may then call libcurl on
    // the handle and read what the callbacks left without a lock). Without
    // it, once for the steps done since it last ran, the transfer going on
    // meanwhile: Apres then takes what the callbacks gathered under a lock
    // of its own and never calls libcurl. Arreter is asked after Apres and on
    // a short tick: true ends the transfer with CURLE_ABORTED_BY_CALLBACK.
    // With CaleMs, a transfer on whose connections nothing moved (no byte
    // received nor acknowledged by the peer, no window opened by it) for
    // that long ends with CURLE_OPERATION_TIMEDOUT: a stall limit that a
    // slow transfer or a long command never meets, and that holds also
    // while libcurl waits inside a step of its own.
    CURLcode Executer(CURL* Easy, const std::function<void()>& Apres,
                      const std::function<bool()>& Arreter, qint64 CaleMs = 0, bool EnTours = true);

    // Ends the running call with that code, from an event of it (a reply
    // the server gave on a connection libcurl does not read meanwhile).
    void Interrompre(CURLcode Pourquoi) { Stopper(Pourquoi); }

    // The connection to that peer port (a control connection) is watched
    // during the calls: what the peer sent there that libcurl has not read
    // yet, now, and what it had sent unread when libcurl closed it in the
    // last call. 0: none.
    void VeillerPort(quint16 Port) { portVeille_ = Port; }
    QByteArray NonLuSurVeille() const;
    QByteArray NonLuALaFermeture() const;

    // True once the running call must end: a callback that libcurl keeps
    // calling inside a step of its own asks it to stop.
    bool ArretDemande() const { return arret_.load(); }

    // The bytes handed to the system on this driver's connections that the
    // peers have not acknowledged yet.
    qint64 EnAttenteDEnvoi() const;
    // What the peers may still hold unread of what they acknowledged: the
    // widest window each connection showed less the window it shows now.
    qint64 ChezLePair() const;
    // A put's last phase begins: every byte but the last taken by the
    // server's system. Its connections are asked every second, by keep-alive
    // probes, for the window their peer shows, and the stall limit counts
    // from the last time the data connection's window opened further than
    // ever in this phase (the program read a block) or the server ended
    // that connection (it read everything), plus kMargeBlocMs before the
    // latter.
    // Octets: the put's size; DepuisDonneesMs: how long ago its first byte
    // went.
    void DernierePhase(qint64 Octets, qint64 DepuisDonneesMs);
    // Whether every connection's window is back at the widest it showed
    // in the call: the server's program has read what its system held,
    // but for what a system shows nothing of.
    bool FenetreRevenue() const;
    // How long the last phase has shown nothing.
    qint64 SansSigneMs() const { return activite_.elapsed(); }
    // From now on a connection libcurl closes is only ended on this side
    // and kept until the peer ends it too: a server ends the data
    // connection of a put once its program has read all of it, and the
    // window its system shows there keeps opening as it reads.
    void LectureJusquALaFin();
    // What the last phase showed: what the server's system held of the
    // put when it began (the widest window less the window then), how much
    // its window opened since and in how many openings, the longest it
    // went without opening (from the phase's start or from an opening),
    // the time from the phase's start to its last opening, and whether and
    // when (from the phase's start) the server ended the data connection.
    qint64 TenusEnDernierePhase() const { return tenusDerniere_; }
    qint64 LusEnDernierePhase() const { return qint64(hautFenetre_ - fenetreDebut_); }
    int OuverturesEnDernierePhase() const { return ouverturesDerniere_; }
    qint64 EcartMaxEnDernierePhaseMs() const { return ecartMaxDerniereMs_; }
    qint64 DerniereOuvertureMs() const { return derniereOuvertureMs_; }
    // The pace its program read at, in bytes a second, from the phase's
    // start to its last opening (0 while too few openings show one), the
    // time from its first opening to its last, and the put's size it was
    // given.
    qint64 RythmeEnDernierePhase() const;
    qint64 TailleEnDernierePhase() const { return tailleDerniere_; }
    qint64 LectureMontreeMs() const { return derniereOuvertureMs_ - premiereOuvertureMs_; }
    bool LectureFinie() const { return lectureFinieMs_ >= 0; }
    qint64 LectureFinieMs() const { return lectureFinieMs_; }
    // When the last call ended on its stall limit while the peer held
    // bytes or read them: how long nothing had moved, the bound that was
    // passed (the stall limit plus the allowance), which rule gave the
    // allowance and what it was computed from (the longest shut window,
    // the time what it holds took to come, the margin of the last phase).
    // All in whole tenths of a second, so that the parts add up as said.
    // SilenceMs 0 otherwise.
    qint64 SilenceMs() const { return silenceMs_; }
    qint64 BorneMs() const { return borneMs_; }
    qint64 CaleAppelMs() const { return caleMs_.load(); }
    Allonge RaisonAllonge() const { return raison_; }
    qint64 BaseAllongeMs() const { return baseAllongeMs_; }
    bool AllongePlafonnee() const { return plafonnee_; }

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
    // The transfer thread's life: one call after the other, from the
    // driver's first call to its end. A thread kept asleep between calls
    // starts a call at once; a new one per call waits behind every other
    // runnable thread of a busy machine before its first step.
    void Attendre();
    // On the calling thread: the steps' events and answer, for that call
    // (a step of a call already over is dropped).
    void Pas(quint64 Appel);
    void Surveiller();
    void Stopper(CURLcode Pourquoi);
    bool Cale();
    // The last phase's signs, on the calling thread's tick: true once it
    // has passed its bound.
    bool CaleDernierePhase();
    // Whether a connection kept after libcurl closed it is still open on the
    // peer's side; those the peer ended are closed here. Fenetres: the sum
    // of the windows the open connections and the kept ones still open
    // show, read together (a connection libcurl closes meanwhile counts
    // once).
    bool LectureEnCours(quint64& Fenetres);
    void FermerGardes();
    // Work that may block, on a thread of its own, the event loop turning
    // at most LimiteMs before the connections are cut.
    void HorsDuFil(const std::function<void()>& Travail, qint64 LimiteMs);

    CURLM* multi_ = nullptr;
    std::function<void()> apres_;
    std::function<bool()> arreter_;
    QEventLoop* boucle_ = nullptr;

    // The transfer thread and the call handed to it (null: none).
    std::thread fil_;
    CURL* aFaire_ = nullptr;
    bool enCoursFil_ = false;
    bool quitter_ = false;
    // The turns: the transfer thread waits while tour_ is true.
    bool enTours_ = true;
    // Without turns: a Pas is on its way to the calling thread.
    std::atomic<bool> pasPoste_{false};
    quint64 appel_ = 0;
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
    std::atomic<quint16> portVeille_{0};
    QByteArray nonLuFermeture_;
    // The last phase: on, since when, the widest the windows showed
    // together since it began (and at its start), what the server's system
    // held then, the openings seen and the longest without one, and when
    // (from its start) the last opening came and the server ended the data
    // connection (-1: not yet); whether a data connection was kept.
    bool derniere_ = false;
    QElapsedTimer derniereDepuis_;
    quint64 hautFenetre_ = 0;
    quint64 fenetreDebut_ = 0;
    qint64 tenusDerniere_ = 0;
    int ouverturesDerniere_ = 0;
    qint64 ecartMaxDerniereMs_ = 0;
    qint64 derniereOuvertureMs_ = 0;
    qint64 premiereOuvertureMs_ = 0;
    qint64 tailleDerniere_ = 0;
    qint64 donneesAvantPhaseMs_ = 0;
    qint64 lectureFinieMs_ = -1;
    std::atomic<bool> gardeVu_{false};
    std::atomic<qint64> caleMs_{0};
    quint64 surLeFil_ = 0;
    QElapsedTimer activite_;
    QElapsedTimer debutAppel_;
    qint64 dernierMouvement_ = 0;
    // What the peers acknowledged or sent at the last look, whether a
    // window was shut then, and the longest a peer holding bytes left its window shut before opening it.
    quint64 acquisAvant_ = 0;
    quint64 acquisDebut_ = 0;
    bool bloqueAvant_ = false;
    qint64 ouvertureMaxMs_ = 0;
    qint64 silenceMs_ = 0;
    qint64 borneMs_ = 0;
    Allonge raison_ = Allonge::Aucune;
    qint64 baseAllongeMs_ = 0;
    bool plafonnee_ = false;
};

// libcurl's global set-up, once per process.
void InitialiserCurl();

}  // namespace dz::net
