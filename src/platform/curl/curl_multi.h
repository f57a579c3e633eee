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
    // While the peer holds bytes of ours (a put's data unacknowledged, or
    // its last phase), the stall limit counts from the peer's last sign that
    // its program read (its window opened, by any amount; bytes it
    // acknowledged before the last phase; bytes it sent; its end of a kept
    // data connection) plus
    // this allowance for what a system may take to show a read: a keep-alive
    // probe's answer comes a second late at worst, and a program reading
    // slowly frees what its system holds in blocks (traced on loopback at
    // 50 KB/s: 5 to 6 s apart). A peer stopped for good is heard within the
    // limit plus ten seconds of its last sign, the probe's second included.
    // What this side does meanwhile (the last phase found, the last byte
    // held, or sent and acknowledged into room the window already showed)
    // is no sign.
    static constexpr qint64 kMargeSigneMs = 8000;
    // Once its window has come back as far as its system lets it show (the
    // window a system offers has a ceiling below what it may hold), a
    // program may go on reading what its system holds for longer than that,
    // showing nothing: traced at 50 KB/s behind a system that had taken
    // 3 MB, 11 s. Where its window showed the pace it reads at, it is
    // waited for, if that is longer, until at that pace it would have read
    // the whole put from the data's first byte: a throttled server, or one
    // behind a slow link, reads at one pace throughout. A pace shows in this
    // many openings (a stopped program's system may open its window once
    // or twice of itself, as it packs what it holds), and is trusted for at
    // most kFoisLecture times as long as they showed it reading.
    static constexpr int kOuverturesRythme = 3;
    static constexpr qint64 kFoisLecture = 2;

    // Why a server holding bytes was waited for past the stall limit: the
    // allowance for what a system shows late, or the reading time its pace
    // showed.
    enum class Allonge { Aucune, Signe, Lecture };
    // The peer's last sign: none since the call began, its window opened,
    // bytes it acknowledged, bytes it sent, its end of the data connection.
    enum class Signe { Aucun, Fenetre, Acquis, Recu, Fin };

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
    // a short tick: true ends the transfer with CURLE_ABORTED_BY_CALLBACK; a
    // step that has not come back a second after the end is asked for, it
    // is asked again on each tick (its answer no longer counts), so that
    // the caller may give a thread held in a callback up (Lacher).
    // With CaleMs, a transfer whose peer showed no sign (no byte received
    // from it nor acknowledged by it, no window opened by it) for that long,
    // plus kMargeSigneMs while it holds bytes of ours, ends with
    // CURLE_OPERATION_TIMEDOUT: a stall limit that a slow transfer or a long
    // command never meets, and that holds also while libcurl waits inside a
    // step of its own.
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

    // From a callback: the call waits on this side's own disk (a put's
    // source, a get's file), not on its peer. Meanwhile the stall clock does not run: the
    // peer is judged by its own signs, and it has nothing to answer.
    void AttenteLocale(bool EnCours) { attenteLocale_.store(EnCours); }

    // From the calling thread, while a call runs: the call is given up with
    // Pourquoi, its transfer thread held in a callback that does not return
    // (a get's write to a disk that stopped answering). Executer returns at
    // once, the connections cut; the thread is left behind with this driver,
    // which takes no other call: its owner leaves it (never destroys it) and
    // takes a new one. Once the callback returns, if ever, the thread ends
    // the handle's work, frees the multi handle, runs Apres (what the owner
    // left to it) and ends.
    void Lacher(CURLcode Pourquoi, std::function<void()> Apres);
    bool Lache() const { return lache_.load(); }

    // The bytes handed to the system on this driver's connections that the
    // peers have not acknowledged yet.
    qint64 EnAttenteDEnvoi() const;
    // A put's last phase begins: every byte but the last taken by the
    // server's system. Its connections are asked every second, by keep-alive
    // probes, for the window their peer shows (a system says of itself only
    // when its window opens far). Its start is no sign of the server.
    // Octets: the put's size; DepuisDonneesMs: how long ago its first byte
    // went.
    void DernierePhase(qint64 Octets, qint64 DepuisDonneesMs);
    bool EnDernierePhase() const { return derniere_; }
    // Whether every connection's window is back at the widest it showed
    // in the call: the server's program has read what its system held,
    // but for what a system shows nothing of.
    bool FenetreRevenue() const;
    // How long the peer has shown no sign.
    qint64 SansSigneMs() const { return activite_.elapsed() + ageSigne_; }
    // From now on a connection libcurl closes is only ended on this side
    // and kept until the peer ends it too: a server ends the data
    // connection of a put once its program has read all of it, and the
    // window its system shows there keeps opening as it reads.
    void LectureJusquALaFin();
    // The last phase's pace: what its window opened further than ever since
    // the phase began, in how many openings, when (from the phase's start)
    // the first and the last came; the pace in bytes a second from the
    // phase's start to its last opening (0 while fewer than
    // kOuverturesRythme openings show one), and the put's size it was given.
    int OuverturesEnDernierePhase() const { return ouverturesDerniere_; }
    qint64 RythmeEnDernierePhase() const;
    qint64 TailleEnDernierePhase() const { return tailleDerniere_; }
    qint64 LectureMontreeMs() const { return derniereOuvertureMs_ - premiereOuvertureMs_; }
    // Whether and when (from the phase's start) the server ended the data
    // connection: it read everything.
    bool LectureFinie() const { return lectureFinieMs_ >= 0; }
    qint64 LectureFinieMs() const { return lectureFinieMs_; }
    // When the last call ended on its stall limit: how long the peer had
    // shown no sign, the bound that was passed (the stall limit plus the
    // allowance), the allowance and why it was given (Aucune: the peer held
    // nothing of ours, or had read everything), and the peer's last sign:
    // what it was, by how many bytes, and when from the call's start. All
    // in whole tenths of a second, so that the parts add up as said.
    // SilenceMs 0 otherwise.
    qint64 SilenceMs() const { return silenceMs_; }
    qint64 BorneMs() const { return borneMs_; }
    qint64 CaleAppelMs() const { return caleMs_.load(); }
    qint64 MargeMs() const { return margeMs_; }
    Allonge RaisonAllonge() const { return raison_; }
    bool AllongePlafonnee() const { return plafonnee_; }
    Signe DernierSigne() const { return signe_; }
    qint64 DernierSigneOctets() const { return signeOctets_; }
    qint64 DernierSigneMs() const { return signeMs_; }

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
    // One look at every connection, the kept ones too: the peer's signs
    // since the last look restart the stall clock (none when Base: the
    // call's first look). Tient: whether a peer holds bytes of ours not
    // acknowledged yet; Fenetres: the sum of the windows the open
    // connections and the kept ones still open show. A kept connection the
    // peer ended is closed here.
    void Regarder(bool Base, bool& Tient, quint64& Fenetres);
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
    std::atomic<bool> attenteLocale_{false};
    // Given up with its thread: what that thread runs once it is back.
    std::atomic<bool> lache_{false};
    std::function<void()> apresLache_;
    CURLcode resultat_ = CURLE_OK;
    CURLcode imposer_ = CURLE_OK;
    bool dansApres_ = false;
    QElapsedTimer arretDepuis_;

    // Every connection libcurl opened for this driver, and what moved on
    // them; the transfer thread opens and closes them.
    mutable std::mutex filsVerrou_;
    std::set<curl_socket_t> fils_;
    std::map<curl_socket_t, quint32> fenetreMax_;
    // What each connection showed at the last look.
    struct Vu {
        quint32 fenetre = 0;
        quint64 acquis = 0;
        quint64 recus = 0;
    };
    std::map<curl_socket_t, Vu> vus_;
    // Closed by libcurl, ended on this side only, until the peer ends them.
    std::set<curl_socket_t> gardes_;
    std::atomic<bool> garder_{false};
    std::atomic<quint16> portVeille_{0};
    QByteArray nonLuFermeture_;
    // The last phase: on, since when, the widest the windows showed
    // together since it began (and at its start), the openings further than
    // ever, when (from its start) the first and the last came and the
    // server ended the data connection (-1: not yet).
    bool derniere_ = false;
    QElapsedTimer derniereDepuis_;
    quint64 hautFenetre_ = 0;
    quint64 fenetreDebut_ = 0;
    int ouverturesDerniere_ = 0;
    qint64 derniereOuvertureMs_ = 0;
    qint64 premiereOuvertureMs_ = 0;
    qint64 tailleDerniere_ = 0;
    qint64 donneesAvantPhaseMs_ = 0;
    qint64 lectureFinieMs_ = -1;
    std::atomic<bool> gardeVu_{false};
    std::atomic<qint64> caleMs_{0};
    // Since the peer's last sign was seen (it came ageSigne_ ms before),
    // and since the call began.
    QElapsedTimer activite_;
    qint64 ageSigne_ = 0;
    QElapsedTimer debutAppel_;
    Signe signe_ = Signe::Aucun;
    qint64 signeOctets_ = 0;
    qint64 signeMs_ = 0;
    qint64 silenceMs_ = 0;
    qint64 borneMs_ = 0;
    qint64 margeMs_ = 0;
    Allonge raison_ = Allonge::Aucune;
    bool plafonnee_ = false;
};

// libcurl's global set-up, once per process.
void InitialiserCurl();

}  // namespace dz::net
