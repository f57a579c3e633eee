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
    // A server that holds bytes of a put (its window shut, or the data
    // connection kept open while its program reads what its system took)
    // is waited for, past the stall limit, as long as this many times the
    // longest it has kept its window shut before opening it again in this
    // call: its program's own pace. One that has shown nothing of it yet
    // gets as long as what it holds took to come (at least the first
    // opening's time below), or, once it has it all, the time a program
    // reading at the floor rate needs for it. Never more than the cap past
    // the limit.
    static constexpr qint64 kMargeOuverture = 3;
    // A server's program gets at least this long to open a shut window
    // again (before it has ever done it, and after, when its buffers may
    // have grown): one reading at 50 KB/s behind a
    // system that took a quarter of a megabyte at once needs about 2.5 s
    // (on a busy machine, twice that).
    static constexpr qint64 kPremiereOuvertureMs = 6000;
    // Once its system has the whole put, a server's program reads what it
    // holds, and its window on the kept connection opens each time it has
    // read a good part (traced at 50 KB/s: every 5 to 11 s): it gets at
    // least this long between two openings.
    static constexpr qint64 kLectureOuvertureMs = 12000;
    // A server whose program showed its pace in the put (the caller says
    // which) opens the kept connection's window each time it has read
    // about this much: it gets three times what that takes at its pace (or
    // its longest shut window), within the floor below and the one above,
    // not the one above for all.
    static constexpr qint64 kOctetsParOuverture = 512 * 1024;
    static constexpr qint64 kLectureRythmeeMs = 3000;
    // One whose program read the put at 1 MB/s or faster gets at most this
    // long.
    static constexpr qint64 kRythmeRapideOctetsS = 1024 * 1024;
    static constexpr qint64 kAllongeRapideMs = 8000;
    // One whose system took the put at that rate and whose program showed
    // no pace gets this long, the time it was given to read what it held
    // included (never less than the floor above): what a program reading
    // at 1 MB/s behind the largest buffers needs, and the server heard
    // within the limit plus ten seconds of its stop.
    static constexpr qint64 kLectureSansRythmeMs = 7000;
    static constexpr qint64 kLecturePlancherOctetsS = 8 * 1024;
    // A server's window that shuts and opens again, each time after its
    // program read what its system took meanwhile, shows that program's
    // pace: what the server took from one shut window to the next, over the
    // time between them. A system whose buffers grow takes more at an
    // opening than its program read, and more each time: only an opening
    // that took no more than the one before it (give or take an eighth;
    // the first compared with what was taken before the window first shut)
    // counts, and the pace is theirs together, once at least this many
    // counted.
    static constexpr int kFermeturesMontrantLeRythme = 2;
    static constexpr qint64 kAllongeMaxMs = 120 * 1000;

    // Why a server holding bytes was waited for past the stall limit.
    enum class Allonge { Aucune, Ouverture, Arrivee, Premiere, Lecture, Plancher, Rythme };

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

    // The stall limit of the running call, counted from now (the server
    // still reads what its system took before it can answer; a shut window
    // waited out before this is no stall of what follows).
    void ChangerCale(qint64 CaleMs) {
        caleMs_ = CaleMs;
        activite_.start();
    }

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
    // The widest window a peer showed on the open connections in this call.
    quint32 PlusGrandeFenetre() const;
    // From now on a connection libcurl closes is only ended on this side
    // and kept until the peer ends it too: a server ends the data
    // connection of a put once its program has read all of it, long after
    // its system took the bytes when its buffers are large. While the peer
    // keeps it open it holds bytes of the put: the window its system shows
    // on it (answers to this side's keep-alive probes) opens as its program
    // reads, and the wait for it follows the rule above, the floor rate
    // counted over the Envoyes bytes sent; RythmeOctetsS, when not 0, is
    // the pace its program showed in the put.
    // DebitOctetsS is the rate at which the server's system took the put,
    // LectureMs what the stall limit already gives it to read what it
    // held: one that took it at 1 MB/s or faster and showed no pace of its
    // program gets no more than the fast cap for both.
    void LectureJusquALaFin(qint64 Envoyes, qint64 RythmeOctetsS = 0, qint64 DebitOctetsS = 0, qint64 LectureMs = 0);
    // The pace the server's program showed by the openings of its shut
    // window in this call (the rule above); 0 when it showed none.
    qint64 RythmeDesFermetures() const {
        return fermeturesComptees_ >= kFermeturesMontrantLeRythme ? rythmeFermetures_ : 0;
    }
    // What the server may hold then: what its system took since its window
    // was last seen shut (its buffers may have grown meanwhile), and twice
    // what the opening before took (its buffers were full when it shut).
    qint64 TenusSelonFermetures() const;
    // Whether a peer kept such a connection open up to now (still reading)
    // and for how long it did; 0 when it ended at once.
    bool PairLitEncore() const { return pairLit_; }
    qint64 RythmeLecture() const { return rythme_; }
    qint64 PlafondRythmeMs() const { return plafondRythme_; }
    qint64 LecturePairMs() const { return lecturePairMs_; }
    // When the last call ended on its stall limit while the peer held
    // bytes: how long nothing had moved, the bound that was passed (the
    // stall limit plus the allowance), which rule gave the allowance and
    // what it was computed from (the longest shut window, the time what it
    // holds took to come, or the floor reading time). All in whole tenths
    // of a second, so that the parts add up as said. SilenceMs 0 otherwise.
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
    // The call's shut windows and openings forgotten: a new call, or its
    // connections' former bytes, shows nothing of its server's pace.
    void OublierFermetures();
    // What a server holding bytes of a put that showed no pace is given,
    // past the stall limit, to show its program reads.
    qint64 LectureSansRythmeMs() const;
    // Whether a connection kept after libcurl closed it is still open on the
    // peer's side; those the peer ended are closed here. Fenetres: the sum
    // of the windows those still open show.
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
    qint64 envoyes_ = 0;
    std::atomic<quint16> portVeille_{0};
    QByteArray nonLuFermeture_;
    QElapsedTimer lectureDepuis_;
    bool pairLit_ = false;
    qint64 rythme_ = 0;
    qint64 debit_ = 0;
    qint64 lectureAccordeeMs_ = 0;
    qint64 plafondRythme_ = 0;
    // The last moment the peer's window was seen shut with new bytes taken
    // (-1: none yet in this call), what had been taken then, what the
    // opening before took, and what the openings counted took and when.
    qint64 tFermeture_ = -1;
    quint64 acquisFermeture_ = 0;
    quint64 rafaleAvant_ = 0;
    qint64 rythmeFermetures_ = 0;
    quint64 octetsFermetures_ = 0;
    qint64 dureeFermetures_ = 0;
    int fermeturesComptees_ = 0;
    qint64 lecturePairMs_ = 0;
    std::atomic<qint64> caleMs_{0};
    quint64 surLeFil_ = 0;
    QElapsedTimer activite_;
    QElapsedTimer debutAppel_;
    qint64 dernierMouvement_ = 0;
    // What the peers acknowledged or sent at the last look, whether a
    // window was shut then, the kept connections' windows then, and the
    // longest a peer holding bytes left its window shut before opening it.
    quint64 acquisAvant_ = 0;
    quint64 acquisDebut_ = 0;
    bool bloqueAvant_ = false;
    quint64 gardeesAvant_ = 0;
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
