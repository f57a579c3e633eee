// The FTP client of the slots, the FTP test window and the modules tab: FTP,
// explicit or implicit FTPS and SFTP on libcurl. Calls are synchronous and
// wait in the event loop, libcurl running on a transfer thread so that none
// of its own waits holds this one; the events come on the calling thread while a call
// runs, never from inside one of libcurl's callbacks, so a handler may pump
// events, cancel or disconnect its client, or use another one. A get goes on
// while its events are raised; a put waits for them after each step.
//
// Codes the rest of the program relies on: 10036 a call is already running
// on this client, 10060 time-out (with OnTimeout), 10061 connection refused,
// 11001 unknown host, 12102 the server refused TLS, 12269 past the last
// entry of a listing. The others name their cause in FtpErrorText.
//
// The client is below the log: it writes its own trace file and never puts a
// password in a trace, an error text or a URL.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/posix/held_call.h"

typedef void CURL;

namespace dz {

namespace net {
class CurlMulti;
}

class FtpClient : public QObject {
    Q_OBJECT
  public:
    static constexpr qint32 kSecuriteSsl = 4096;
    static constexpr qint32 kSecuriteSsh = 16384;

    static constexpr qint32 kErrOccupe = 10036;
    static constexpr qint32 kErrNonConnecte = 10057;
    static constexpr qint32 kErrTimeOut = 10060;
    static constexpr qint32 kErrRefus = 10061;
    static constexpr qint32 kErrHoteInconnu = 11001;
    static constexpr qint32 kErrServeur = 12003;
    static constexpr qint32 kErrInterne = 12004;
    // A name the protocol library cannot put in a request (a control
    // character in it): that file only is out of reach.
    static constexpr qint32 kErrNomInvalide = 12005;
    static constexpr qint32 kErrLogin = 12014;
    static constexpr qint32 kErrAnnule = 12017;
    static constexpr qint32 kErrConnexion = 12029;
    static constexpr qint32 kErrConnexionPerdue = 12030;
    static constexpr qint32 kErrPairRefuse = 12045;
    static constexpr qint32 kErrTlsRefuse = 12102;
    static constexpr qint32 kErrTls = 12157;
    static constexpr qint32 kFinListe = 12269;
    static constexpr qint32 kErrFichierLocal = 12290;

    // Keys of [Installation]: the station's PEM trust file (added to the
    // system's store) and the SFTP private key (its ".pub" beside it).
    static const QString kCleCertificats;
    static const QString kCleSftp;

    explicit FtpClient(QObject* parent = nullptr);
    ~FtpClient() override;

    QString ServerHost;
    qint32 ServerPort = 21;
    // A stall limit in seconds (connect, a reply, no byte moved); 0 or less: 60.
    qint32 TimeoutSeconds = 60;
    QString LoginUser;
    QString LoginPassword;
    // False: plain FTP, whatever SecurityFlags still holds.
    bool SecureSession = false;
    qint32 SecurityFlags = 0;
    bool TraceEnabled = false;
    QString TraceFile;
    qint32 FtpErrorCode = 0;
    QString FtpErrorText;
    // How a get's own file is looked at and finished (its size read, its
    // close, its rename or removal; the wait for it to be made when no byte
    // came): `work` is handed to it, and it gives work's result, or ETIMEDOUT
    // or ECANCELED when it gave the work up, which then owns what it reads
    // and may end later. A task's folder may lie on a share that hangs:
    // nothing of it is done on the calling thread. Unset: on one of the
    // disk's workers, the loop turning, until the work ends or the program
    // is asked to end. A run's slots hand it to the run's bound.
    std::function<int(std::function<int()>)> TravailFichierLocal;
    // Run by the next get's end where TravailFichierLocal runs it, once the
    // file is whole and named: what the caller reads of it (its size and
    // date) then costs no hand-over of its own. Taken by that get, run or
    // not; it must own what it reads and touch none of the program's state.
    std::function<void()> ApresGet;

    void ResetSession();
    qint32 Connect();
    // The pending call of this client returns (12017); 0.
    qint32 Cancel();
    qint32 Disconnect();
    qint32 ChangeDirectory(const QString& Dossier);
    // ChangeDirectory to a folder that may not be there: the server's
    // refusal (12003) is an answer, returned without OnError, the caller
    // having another way; any other failure is raised as ever.
    qint32 EssayerDossier(const QString& Dossier);
    qint32 GetDirectory(QString& Dossier);
    // Fetches the listing of the current folder; ReadDirectory hands its
    // entries one by one (the date as the server wrote it, a calendar value
    // in UTC, invalid when the line shows none; Unix mode bits, 4096 for a
    // link), then 12269.
    qint32 OpenDirectory(const QString& Texte);
    qint32 ReadDirectory(QString& Nom, qint64& Taille, QDateTime& Date, QString& Proprietaire,
                         QString& Groupe, qint32& Permissions, bool& Dossier);
    // Lines of the last listing that were no entry and no "total" line: a
    // server form the reader does not know; the caller says how many.
    int LignesIncomprises() const { return incomprises_; }
    qint32 CloseDirectory();
    // A get writes to a temporary name beside the local path and renames it
    // on success only: a failed or cancelled get leaves the path as it was.
    // TailleListee, when the caller read the size in a listing, spares the
    // SIZE command before the transfer (FTP and FTPS).
    qint32 GetFile(const QString& Local, const QString& Distant, qint64 TailleListee = -1);
    // A put sends the size its source had at its opening. A source written
    // to (its size, modification or change time moved, through the
    // descriptor the put holds) before its name is given on the server (its
    // last byte sent, just before the rename) is never given it: the put
    // stops, its temporary goes, and it fails (12290) in the words "Local
    // file error: <Local> changed while it was sent: not published", which
    // name its new size when it shrank; a source deleted meanwhile "was
    // deleted while it was sent" (", and its folder … with it"). A put
    // straight to its name (a server that renames nothing) says a change
    // seen after it as a warning.
    qint32 PutFile(const QString& Local, const QString& Distant);
    // Those words, for a put whose source changed, or was deleted, while a
    // work copy of it was made (no put then begins).
    static QString TexteSourceChangee(const QString& Local);
    static QString TexteSourceEffacee(const QString& Local);

    // The bound on a put's requests to its source (its opening and look, each
    // read of its bytes, the look after it), in ms; 0: none but the
    // program's stop. A request silent that long is given up and its worker
    // left behind: the put fails (12290) without a word against the server,
    // whose stall clock does not run while the put waits on its own source,
    // and SourceRetenue() says which call on which file held it and for how
    // long. Given up in the look after a put that went, the put stays done.
    qint64 BorneSourceMs = 0;
    struct SourceMuette {
        platform::HeldCall appel;
        qint64 muetMs = 0;
    };
    // Of the last put; none when its source answered every request in time.
    const std::optional<SourceMuette>& SourceRetenue() const { return sourceRetenue_; }

    // The bound on a get's requests to its own file (its making, each write
    // of its bytes, its close and name when TravailFichierLocal is unset), in
    // ms; 0: none but the program's stop. A write that has not returned
    // that long is given up, the transfer thread left behind in it: the get
    // fails (12290) without a word against the server, whose stall clock
    // does not run while the get waits on its own file, and
    // FichierRetenu() says which call on which file held it and for how
    // long. The next call of the client goes on a new transfer thread.
    qint64 BorneFichierMs = 0;
    // Of the last get; none when its file answered every request in time.
    const std::optional<SourceMuette>& FichierRetenu() const { return fichierRetenu_; }

    // What servers answered about renames is kept for the program's life;
    // tests start from nothing. The temporaries puts left on their time-out
    // are kept on disk until they are gone: read again from there, as a new
    // life of the program reads them.
    static void OublierServeurs();

    bool Connecte() const { return connecte_; }
    bool Occupe() const { return occupe_; }

  signals:
    void OnError(qint32 Code, const QString& Texte);
    void OnCommand(qint32 Code, const QString& Texte);
    void OnProgress(const QString& Fichier, qint64 Taille, qint64 Fait, qint32 Pourcent);
    void OnCancel();
    void OnTimeout();
    // Something the station should know that is no failure of the call.
    void OnWarning(const QString& Texte);
    // A get or a put starts (the slots' statistics).
    void TransferStarted(const QString& Fichier);

  private:
    struct Requete;
    // A put's source: its descriptor, opened and closed by the disk's
    // workers, never by this thread, and its Linux name.
    struct SourcePut;
    // What a call's callbacks reach: the client and its call, until a call
    // is given up with its transfer thread, which then keeps it.
    struct Lien;
    friend struct Rappels;

    qint32 Executer(Requete& r);
    // A put of the file to a remote path, with commands after it; with
    // regarderAvant, those wait until its source is seen unchanged once its
    // last byte went.
    int Envoyer(const SourcePut& source, qint64 taille, const QString& cible, const QList<QByteArray>& apres,
                bool regarderAvant = false);
    // A put under a temporary name, with the commands after it for that
    // name: a left-over there that the server will not overwrite is deleted
    // and the put tried again, or, when it cannot be, the put goes under a
    // name of its own (temporaire says which). When the final name is there
    // too, or for an empty file with no final name, nothing is sent:
    // sansEnvoi gets what the server refused, as it follows "The server
    // refused" (" to replace its former temporary …, and to delete it:
    // <its words>").
    int EnvoyerTemporaire(const SourcePut& source, qint64 taille, const QString& dossier, QString& temporaire,
                          const std::function<QList<QByteArray>(const QString&)>& apres, const QString& final,
                          QString& sansEnvoi);
    // A final name its folder will neither replace nor delete: said once
    // for the program's life, with what the server refused (": <its words>"
    // on that name, or what sansEnvoi says).
    void DireBloque(const QString& cle, const QString& final, const QString& refus);
    // Whether a remote file is there (a left-over in a put's way).
    bool Existe(const QString& chemin);
    // What servers answered about renames is kept per server, user and folder.
    QString CleServeur(const QString& dossier) const;
    // Commands alone, from a remote folder; libcurl's code.
    int Commandes(const QString& dossier, const QList<QByteArray>& commandes);
    QByteArray CheminCommande(const QString& chemin) const;
    QList<QByteArray> CommandesRenommer(const QString& de, const QString& vers) const;
    QByteArray CommandeSupprimer(const QString& chemin) const;
    void Avertir(const QString& texte) { emit OnWarning(texte); }
    // The code of a call refused at once (busy, or not connected when it
    // must be), raised; 0 when the call may run.
    qint32 Refus(bool connexionRequise);
    // The end of every call.
    void Terminer();
    qint32 Erreur(qint32 code, const QString& texte);
    qint32 Resultat(int curlCode, const Requete& r);
    // Why the server's certificate was refused, from the last call's words.
    QString PourquoiPasConfiance() const;
    void Vider();
    void LibererListe();
    bool OuvrirTrace();
    void Tracer(const QString& sens, const QString& texte);
    // "ftp://host:port/": the login folder, before any path.
    QString Serveur() const;
    QString Url(const QString& chemin, bool dossier) const;
    QString Resoudre(const QString& chemin) const;
    bool Sftp() const;
    bool Ftps() const;
    // The program is asked to end, and this call is no removal of what a
    // cut put left on the server.
    bool ArretSysteme() const;

    std::unique_ptr<net::CurlMulti> multi_;
    CURL* easy_ = nullptr;
    // Owned by the client until a transfer thread held in a callback takes
    // it, with multi_ and easy_: the client then makes new ones.
    Lien* lien_ = nullptr;
    // A call given up while its transfer thread was held in the get's
    // write: the thread, its driver and its handle are left to it.
    void LaisserAuFilRetenu();
    bool connecte_ = false;
    // This server refused the temporary name: puts go straight to their
    // names until the next connection.
    bool envoiDirect_ = false;
    bool occupe_ = false;
    bool annuler_ = false;
    bool deconnecter_ = false;
    bool refusAttendu_ = false;
    // The call removes what a put cut by the program's end left: it runs
    // after the stop, with a short limit of its own.
    bool nettoyage_ = false;
    QString courant_ = QStringLiteral("/");
    // The last listing's text and where each of its lines lies in it: one
    // block for the whole listing, not one string per line.
    QString texteListe_;
    std::vector<std::pair<qsizetype, qsizetype>> lignes_;
    size_t lu_ = 0;
    int incomprises_ = 0;
    bool listeOuverte_ = false;
    QDateTime heureListe_;

    // What the callbacks gathered, raised after libcurl has returned; the
    // list and the progress counts are handed between the threads under
    // evenementsVerrou_ (a get goes on while its events are raised).
    std::mutex evenementsVerrou_;
    struct Evenement {
        enum Type { Commande, Progres } type;
        qint32 code = 0;
        QString texte;
    };
    QList<Evenement> attente_;
    bool emission_ = false;
    QString derniereCommande_;
    // The server's last final reply; on SFTP, which has no reply lines, the
    // words of the last failure.
    QString derniereReponse_;
    // Final replies seen, and the words of a put whose final reply never came.
    int reponses_ = 0;
    QString attenteFinale_;
    qint64 annonce_ = -1;
    // The listed size of a get that asked for no SIZE, else -1.
    qint64 tailleSansSize_ = -1;
    qint64 total_ = 0;
    qint64 fait_ = 0;
    qint64 faitEmis_ = -1;
    qint64 dernierProgres_ = 0;
    QString fichier_;
    std::optional<SourceMuette> sourceRetenue_;
    // The last put's source changed under it: its size then (-1: unknown),
    // and where the put stopped went.
    std::optional<qint64> sourceChangee_;
    // Its name was taken from it meanwhile (deleted, or another file moved there).
    bool sourceDeliee_ = false;
    // The last put's source was seen unchanged after its last byte, just
    // before its name was given.
    bool regardeAvantNom_ = false;
    QString cibleChangee_;
    std::optional<SourceMuette> fichierRetenu_;
    QString empreinte_;
    std::unique_ptr<QFile> trace_;
    std::mutex traceVerrou_;
};

// The FTP traces are written by a thread of their own: waits at most `ms`
// for the lines handed to it before the call to reach their files. False
// when they did not (a folder that does not answer).
bool AttendreTraceFtpEcrite(int ms);

}  // namespace dz
