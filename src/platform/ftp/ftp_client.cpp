#include "platform/ftp/ftp_client.h"

#include <curl/curl.h>
#include <openssl/asn1.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <stdio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/curl/curl_multi.h"
#include "platform/ftp/ftp_listing.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/detached_calls.h"
#include "platform/posix/disk_workers.h"
#include "platform/posix/held_call.h"
#include "platform/posix/hidden_temporary.h"
#include "platform/posix/system_stop.h"
#include "platform/winapi/app_folder.h"
#include "platform/winapi/installation.h"
#include "platform/winapi/paths.h"
#include "platform/winapi/replace_file.h"

namespace dz {

const QString FtpClient::kCleCertificats = QStringLiteral("CertificatsFtp");
const QString FtpClient::kCleSftp = QStringLiteral("CleSftp");

namespace {

constexpr qint64 kIntervalleProgresMs = 100;
// Only a backstop: the driver's own watch ends a silent call long before.
constexpr long kReponseFinaleS = 3600;
// The program is asked to end: the removal of a cut put's temporary has this
// long to connect and be answered, so that the program ends within moments.
constexpr qint64 kNettoyageArretMs = 700;
// A put's last byte and end wait at most this long after the server's
// last sign for its window to come back at its widest.
constexpr qint64 kRetenueMaxMs = 1500;
// A name as a task writes it (a drive, backslashes), not a Linux path.
bool NomWindows(const QString& p) {
    return p.contains(QLatin1Char('\\')) || (p.size() > 1 && p.at(1) == QLatin1Char(':'));
}
QString CheminLocal(const QString& p) {
    return NomWindows(p) ? platform::MapPath(p) : p;
}
// A local file in a line: as the station names it, the machine's path after
// it; a Linux path alone when it was given so.
QString NomVu(const QString& donne, const QString& linux) {
    if (!NomWindows(donne)) return linux.isEmpty() ? donne : linux;
    return linux.isEmpty() ? donne : donne + QStringLiteral(" (") + linux + QLatin1Char(')');
}

// What a server answered about renames, for the program's life: asked
// once per server, user and folder (one folder may refuse what another
// allows).
enum class Renommage { Inconnu, Accepte, Refuse };

std::map<QString, Renommage>& Renommages() {
    static std::map<QString, Renommage> m;
    return m;
}

// A refusal about a name itself (a server that takes no hidden file or no
// such name), not about the place, the room or the rights. Servers quote
// the path they refuse: the words are read without it, so that what a
// file or a folder is called decides nothing.
bool RefusDuNom(const QString& reponse, const QString& chemin, const QString& dossier) {
    if (reponse.startsWith(QLatin1String("553"))) return true;
    QString texte = reponse;
    if (texte.size() >= 3 && texte.at(0).isDigit() && texte.at(1).isDigit() && texte.at(2).isDigit())
        texte = texte.mid(4);
    const QString nom = chemin.mid(chemin.lastIndexOf(QLatin1Char('/')) + 1);
    for (const QString& cite : {chemin, nom, dossier})
        if (cite.size() > 1) texte.replace(cite, QString(), Qt::CaseInsensitive);
    texte = texte.toLower();
    for (const char* mot : {"name", "hidden", "dot", "extension", "invalid", "illegal"})
        if (texte.contains(QLatin1String(mot))) return true;
    return false;
}

// A name beside a temporary one that no left-over holds: this put's own.
QString NomPropre(const QString& temporaire) {
    QString base = temporaire;
    if (base.endsWith(QLatin1String(".part"))) base.chop(5);
    return base + QLatin1Char('.') + QString::number(QRandomGenerator::global()->generate64() >> 16, 36) +
           QStringLiteral(".part");
}

// Temporaries that puts ended on their time-out left, per server, user and
// folder: they go at the next put to that folder, when the server lets them,
// in this life or a later one (they are kept in a file of the settings
// folder until they are gone).
struct TemporairesLaisses {
    std::map<QString, QStringList> parDossier;
    bool lus = false;
    // A failing write is said once, until one succeeds again.
    bool echecDit = false;
};

TemporairesLaisses& EtatLaisses() {
    static TemporairesLaisses e;
    return e;
}

QString FichierLaisses() {
    return platform::InApplicationFolder(QStringLiteral("Settings/SX3_Dozeror_PutLeftovers.txt"));
}

std::map<QString, QStringList>& Laisses() {
    TemporairesLaisses& e = EtatLaisses();
    if (e.lus) return e.parDossier;
    e.lus = true;
    e.parDossier.clear();
    QFile f(FichierLaisses());
    if (!f.open(QIODevice::ReadOnly)) return e.parDossier;
    // One line each: the server, user and folder, a tab, the temporary's
    // path, both percent-encoded. A line that reads otherwise (a cut
    // write, a hand's edit) is passed over: no command is built from it.
    for (const QByteArray& ligne : f.readAll().split('\n')) {
        const QList<QByteArray> champs = ligne.trimmed().split('\t');
        if (champs.size() != 2) continue;
        const QString cle = QString::fromUtf8(QByteArray::fromPercentEncoding(champs[0]));
        const QString temporaire = QString::fromUtf8(QByteArray::fromPercentEncoding(champs[1]));
        if (cle.isEmpty() || temporaire.isEmpty()) continue;
        bool controle = false;
        for (const QChar c : temporaire)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F) controle = true;
        if (controle) continue;
        QStringList& l = e.parDossier[cle];
        if (!l.contains(temporaire)) l << temporaire;
    }
    return e.parDossier;
}

// The file whole after every change; nothing left: no file. The station
// hears of a write that failed (the temporaries then stay known for this
// life only).
QString EcrireLaisses() {
    TemporairesLaisses& e = EtatLaisses();
    QByteArray texte;
    for (const auto& [cle, liste] : e.parDossier)
        for (const QString& t : liste)
            texte += cle.toUtf8().toPercentEncoding() + '\t' + t.toUtf8().toPercentEncoding() + '\n';
    const QString chemin = FichierLaisses();
    int err = 0;
    if (texte.isEmpty()) {
        if (QFile::exists(chemin) && !QFile::remove(chemin)) err = EACCES;
    } else {
        QDir().mkpath(QFileInfo(chemin).absolutePath());
        err = platform::ReplaceFileContents(chemin, texte, 0600);
    }
    if (err == 0) {
        e.echecDit = false;
        return {};
    }
    if (e.echecDit) return {};
    e.echecDit = true;
    return QStringLiteral("Warning: FTP: ") + chemin + QStringLiteral(" could not be written (") +
           platform::WriteErrorText(err) + QStringLiteral("): the temporaries puts left on servers after a time-out "
                                                          "are remembered until the program ends only") +
           platform::WhoRefusesTheWrite(chemin);
}

// Final names a folder will neither replace nor delete, per server, user,
// folder and name, with the server's words: a put of one fails without
// sending while it is there.
std::map<QString, QString>& Bloques() {
    static std::map<QString, QString> m;
    return m;
}

// Those the station was told of.
std::set<QString>& BloquesDits() {
    static std::set<QString> m;
    return m;
}

}  // namespace

void FtpClient::OublierServeurs() {
    Renommages().clear();
    // What is kept on disk is read again, as a new life reads it.
    EtatLaisses().parDossier.clear();
    EtatLaisses().lus = false;
    EtatLaisses().echecDit = false;
    Bloques().clear();
    BloquesDits().clear();
}

QString FtpClient::CleServeur(const QString& dossier) const {
    return Serveur() + LoginUser + QLatin1Char('\n') + dossier;
}

namespace {

// A get's local file (below, Ouverture): its name mapped and the file made by
// whoever needs it first, the transfer thread at the first block of data or
// the get's end when none came. A task's folder may lie on a share whose
// server froze: the transfer thread's wait on it is dated and given up past
// the get's bound, and neither the loop nor a stop waits on it.
// On the loop's thread: waits a moment for `venu` (read under `m`, as its
// worker sets it), then turns the loop until it holds or the program is
// asked to end. Whether it holds.
bool AttendreEnTournant(std::mutex& m, std::condition_variable& cv, const std::function<bool()>& venu) {
    {
        std::unique_lock l(m);
        if (cv.wait_for(l, std::chrono::milliseconds(5), venu)) return true;
    }
    auto tenu = [&] {
        std::lock_guard l(m);
        return venu();
    };
    QEventLoop boucle;
    QTimer regard;
    QObject::connect(&regard, &QTimer::timeout, &boucle, [&] {
        if (tenu() || platform::ArretSystemeRecu.load()) boucle.quit();
    });
    regard.start(5);
    if (!platform::ArretSystemeRecu.load()) boucle.exec();
    return tenu();
}

struct Ouverture {
    std::mutex m;
    std::condition_variable cv;
    // 0: still to come, 1: made, 2: refused.
    std::atomic<int> etat{0};
    // Why it was refused, as the get's one line says it: set before etat.
    QString refus;
    // The Linux name, the hidden temporary and its descriptor (until
    // the get's writes take it): set before etat.
    QString local;
    QByteArray temporaire;
    int fd = -1;
    // The descriptor once the get's writes take it: the writer never
    // closes it; the get's end does, on a worker.
    int fdPris = -1;
    // The get gave the file up before it came: the worker removes it.
    bool abandonnee = false;
    // The get's end was given up (its folder did not answer, or the program
    // is asked to end): a file not yet named is removed, never named.
    bool lachee = false;
    // The thread that makes it, to tell what holds it should it not answer.
    std::atomic<long> tidFaire{0};
    // The file as the get was given it; made by whoever needs it first (the
    // transfer thread at the first block, the get's end when none came),
    // never twice.
    const QString demande;
    std::atomic<bool> commencee{false};

    explicit Ouverture(QString nomLocal) : demande(std::move(nomLocal)) {}

    // Whether the caller is the one to make the file (or to know it never
    // will be made): true once only.
    bool Commencer() { return !commencee.exchange(true); }
    // Made here when nobody has begun it; a making already begun elsewhere
    // is waited for by the caller as ever.
    void FaireSiPersonne() {
        if (Commencer()) Faire(demande);
    }

    void Faire(const QString& nomLocal) {
        tidFaire.store(long(::syscall(SYS_gettid)));
        const QString chemin = CheminLocal(nomLocal);
        QByteArray nom;
        const int d = platform::CreateHiddenTemporary(chemin + QStringLiteral(".dzpart"), nom);
        const int err = errno;
        {
            std::lock_guard l(m);
            local = chemin;
            if (d >= 0 && abandonnee) {
                ::close(d);
                ::unlink(nom.constData());
            } else if (d >= 0) {
                fd = d;
                temporaire = nom;
            } else {
                // The system's own reason: a read-only file system, a full disk.
                refus = QStringLiteral("Local file error (") + platform::WriteErrorText(err) +
                        QStringLiteral("): cannot write ") + NomVu(nomLocal, chemin);
            }
            etat.store(d >= 0 && !abandonnee ? 1 : 2);
        }
        cv.notify_all();
    }
    // On the transfer thread: waits for the file, giving it up (0) once
    // `renoncer` says the call must end.
    int Attendre(const std::function<bool()>& renoncer) {
        if (const int e = etat.load()) return e;
        std::unique_lock l(m);
        while (!cv.wait_for(l, std::chrono::milliseconds(50), [this] { return etat.load() != 0; }))
            if (renoncer && renoncer()) return 0;
        return etat.load();
    }
    // On a worker: waits for the file for as long as its making takes (the
    // wait that handed the worker this gives it up when it must).
    int AttendreIci() {
        std::unique_lock l(m);
        cv.wait(l, [this] { return etat.load() != 0; });
        return etat.load();
    }
    // The made file's descriptor for the get's writes: each block libcurl
    // hands over goes to the disk in one write, not in 16 KB pieces, and a
    // full disk shows at that block. -1 when it was not made. The writer
    // never closes it; the get's end does, on a worker.
    int Prendre() {
        std::lock_guard l(m);
        if (fdPris >= 0) return fdPris;
        if (etat.load() != 1 || fd < 0) return -1;
        fdPris = fd;
        fd = -1;
        return fdPris;
    }
    // The get's end, on a worker: the descriptor (taken by the writes
    // or not), the temporary and the Linux name are the caller's from now
    // on; a file still to come is removed as it comes.
    void Rendre(int& d, QByteArray& nom, QString& chemin) {
        std::lock_guard l(m);
        abandonnee = true;
        d = fdPris >= 0 ? fdPris : fd;
        fd = fdPris = -1;
        nom = etat.load() == 1 ? temporaire : QByteArray();
        chemin = local;
    }
    // Whether the end was given up meanwhile: asked just before the name is given.
    bool Lachee() {
        std::lock_guard l(m);
        return lachee;
    }
    QString Local() {
        std::lock_guard l(m);
        return local;
    }
    // The get ends: a file still to come is removed as it comes; one made
    // and not handed to the get's end (that end given up before it began)
    // goes on a worker, its folder perhaps hanging. A write held in it
    // keeps the file until it returns, and writes nothing more.
    void Abandonner() {
        std::lock_guard l(m);
        abandonnee = true;
        lachee = true;
        const int d = fdPris >= 0 ? fdPris : fd;
        fd = fdPris = -1;
        if (d < 0) return;
        platform::StartDetached([d, nom = temporaire] {
            ::close(d);
            ::unlink(nom.constData());
        });
    }
};

// What the get's end found, on the worker that did it.
struct FinDeGet {
    int etat = 0;              // of the file, as Ouverture says it
    qint64 recu = 0;           // its size, read from the open file
    int errFermeture = 0;      // a close that failed (a share writes its last bytes then)
    int errNom = 0;            // the rename over the local name
};

// A client without its own way: the work on one of the disk's workers, the
// loop turning, until it ends, the program is asked to end (ECANCELED) or,
// with a bound, it has not ended within it (ETIMEDOUT; `muet`, when given,
// then says the call its worker is held in and for how long).
int SurUnTravailleur(std::function<int()> travail, qint64 borneMs, FtpClient::SourceMuette* muet = nullptr) {
    struct Etat {
        std::mutex m;
        std::condition_variable cv;
        std::optional<int> resultat;
        std::atomic<long> tid{0};
    };
    auto etat = std::make_shared<Etat>();
    platform::StartDetached([etat, travail = std::move(travail)] {
        etat->tid.store(long(::syscall(SYS_gettid)));
        const int r = travail();
        {
            std::lock_guard l(etat->m);
            etat->resultat = r;
        }
        etat->cv.notify_all();
    });
    QElapsedTimer attente;
    attente.start();
    const bool venu = AttendreEnTournant(etat->m, etat->cv, [&] {
        return etat->resultat.has_value() || (borneMs > 0 && attente.elapsed() >= borneMs);
    });
    {
        std::lock_guard l(etat->m);
        if (etat->resultat) return *etat->resultat;
    }
    if (venu && muet) *muet = {platform::HeldCallOf(etat->tid.load()), attente.elapsed()};
    return venu ? ETIMEDOUT : ECANCELED;
}

}  // namespace

// What a put's source's held descriptor says of it: any write changes its
// modification or change time, a truncation its size too; a removal of its
// name (a deletion, a file moved over it) its count of names.
struct FaitsSource {
    qint64 taille = -1;
    qint64 modifieS = 0, modifieNs = 0;
    qint64 changeS = 0, changeNs = 0;
    qint64 liens = 1;
    bool operator==(const FaitsSource&) const = default;
};

// One call's settings and what its callbacks need.
struct FtpClient::Requete {
    QString url;
    bool nobody = false;
    bool upload = false;
    // The file as the caller named it: a get writes a hidden temporary.
    QString nomLocal;
    // A get's file, perhaps still being made: written only once it is,
    // through its descriptor (-1 until the first block takes it).
    std::shared_ptr<Ouverture> ouverture;
    int fdEcriture = -1;
    // A wait of the get on its own file silent this long is given up (0:
    // never but on a stop), said in fichierMuet.
    qint64 borneFichierMs = 0;
    std::optional<FtpClient::SourceMuette> fichierMuet;
    qint64 tailleEnvoi = -1;
    // A get whose size the caller read in the listing asks for no SIZE:
    // the server's 150 reply says what it sends.
    qint64 tailleConnue = -1;
    QByteArray corps;
    bool ecritureEchouee = false;
    // Why the local file took no more bytes (ENOSPC: the disk is full).
    int errnoEcriture = 0;
    // A put's end is held until the server has taken every byte: from
    // there the wait for the final reply has a limit of its own.
    bool attendreAcquit = false;
    QElapsedTimer debut;
    // Commands sent before, and after, the request's own (renames, deletes).
    QList<QByteArray> avant;
    QList<QByteArray> apres;
    qint64 donnes = 0;
    // When the put's first byte went, from debut (-1: not yet).
    qint64 premierOctetMs = -1;
    bool enPause = false;
    // The put's last phase: its last byte held until the server shows it
    // has read what its system took, then sent (finAcquittee).
    bool retenue = false;
    bool finAcquittee = false;
    // A put's source, read a block ahead by one of the disk's workers: a
    // share whose server froze holds that worker, never the transfer, which
    // gives the read up once the call must end (a stop, its stall limit).
    std::shared_ptr<platform::Descriptor> source;
    QByteArray bloc;
    qint64 debutBloc = 0;
    // The source's first block as its opening read it: each try of the
    // put starts from it.
    QByteArray premierBloc;
    std::function<bool()> renoncer;
    // A read of the source silent this long is given up (0: never but on
    // renoncer), said in sourceMuette; attenteLocale tells the driver when
    // the put waits on its own disk, not on the server.
    qint64 borneSourceMs = 0;
    std::optional<FtpClient::SourceMuette> sourceMuette;
    std::function<void(bool)> attenteLocale;
    // The source's facts at its opening, and, once a read found it changed
    // (or shorter than then), its facts at that read: the put ends there,
    // its last bytes never sent, so that nothing torn is ever renamed over
    // its final name. A taille of -1: they could not be read.
    FaitsSource faitsOuverture;
    std::optional<FaitsSource> sourceChangee;
};

struct FtpClient::Lien {
    std::mutex m;
    // Both null once the call was given up with its thread: the callbacks
    // then touch nothing of the client.
    FtpClient* client = nullptr;
    FtpClient::Requete* requete = nullptr;
    net::CurlMulti* multi = nullptr;
    std::array<char, CURL_ERROR_SIZE> erreurCurl{};
    // The dates of the server's certificate that was refused for them
    // ("from 2030-01-01 00:00 to 2030-02-01 00:00 UTC"), as the TLS
    // library's check found them; empty when none was.
    QString datesCertificat;
    // Since when (ms of the steady clock) the get waits on its own file
    // (-1: it does not), whether on its making, and the thread that waits.
    std::atomic<qint64> attenteDepuis{-1};
    std::atomic<bool> attenteOuverture{false};
    std::atomic<long> tid{0};
};

struct FtpClient::SourcePut {
    std::shared_ptr<platform::Descriptor> fd;
    QString nom;
    // Its first bytes, read with its opening: a file within one block is
    // sent with no read of its own.
    QByteArray premier;
    FaitsSource faits;
};

namespace {

// The size in a 150 reply, "... (512000 bytes)", or -1.
qint64 TailleAnnoncee(const QString& ligne) {
    static const QRegularExpression re(QStringLiteral("\\((\\d+) bytes?\\)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(ligne);
    if (!m.hasMatch()) return -1;
    bool ok = false;
    const qint64 t = m.captured(1).toLongLong(&ok);
    return ok ? t : -1;
}

bool AvecCaractereDeControle(const QString& nom) {
    for (QChar c : nom)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
    return false;
}

// A name as a line may show it.
QString Visible(QString nom) {
    for (QChar& c : nom)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char('?');
    return nom;
}

// A put's source is read this much at a time.
constexpr qint64 kBlocSource = 1 << 20;

// False when the descriptor could not be looked at.
bool LireFaits(int fd, FaitsSource& f) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    f = {qint64(st.st_size), qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec), qint64(st.st_ctim.tv_sec),
         qint64(st.st_ctim.tv_nsec), qint64(st.st_nlink)};
    return true;
}

// Up to `taille` bytes of a put's source from `depuis`, read by position (the
// descriptor is never moved): fewer at its end; none when a read failed.
std::optional<QByteArray> LireParPosition(int fd, qint64 depuis, qint64 taille) {
    QByteArray b(qsizetype(taille), Qt::Uninitialized);
    qint64 n = 0;
    while (n < taille) {
        const ssize_t k = ::pread(fd, b.data() + n, size_t(taille - n), off_t(depuis + n));
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return std::nullopt;
        if (k == 0) break;
        n += k;
    }
    b.resize(qsizetype(n));
    return b;
}

qint64 MaintenantMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long CeFil() {
    thread_local const long tid = long(::syscall(SYS_gettid));
    return tid;
}

// What an operator must hear of a local write that failed.
QString RaisonEcriture(int err) {
    if (err == ENOSPC || err == EDQUOT) return QStringLiteral("Disk full");
    if (err == 0) return QStringLiteral("write failed");
    return QString::fromLocal8Bit(std::strerror(err));
}

}  // namespace

namespace {

// Where a TLS context keeps the link of the call it serves.
int IndexLienSsl() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

QString DateAsn1(const ASN1_TIME* t) {
    struct tm tm {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return QStringLiteral("?");
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(tm.tm_year + 1900, 4, 10, QLatin1Char('0'))
        .arg(tm.tm_mon + 1, 2, 10, QLatin1Char('0'))
        .arg(tm.tm_mday, 2, 10, QLatin1Char('0'))
        .arg(tm.tm_hour, 2, 10, QLatin1Char('0'))
        .arg(tm.tm_min, 2, 10, QLatin1Char('0'));
}

}  // namespace

struct Rappels {
    // The library's own check, its verdict kept as it is: a certificate refused
    // for its dates has them noted, for the refusal's words.
    static int VerifierCertificat(int ok, X509_STORE_CTX* magasin) {
        if (ok) return ok;
        const int err = X509_STORE_CTX_get_error(magasin);
        if (err != X509_V_ERR_CERT_NOT_YET_VALID && err != X509_V_ERR_CERT_HAS_EXPIRED) return ok;
        auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(magasin, SSL_get_ex_data_X509_STORE_CTX_idx()));
        if (!ssl) return ok;
        auto* lien = static_cast<FtpClient::Lien*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), IndexLienSsl()));
        X509* cert = X509_STORE_CTX_get_current_cert(magasin);
        if (!lien || !cert) return ok;
        const QString dates = QStringLiteral("from ") + DateAsn1(X509_get0_notBefore(cert)) + QStringLiteral(" to ") +
                              DateAsn1(X509_get0_notAfter(cert)) + QStringLiteral(" UTC");
        std::lock_guard g(lien->m);
        if (lien->datesCertificat.isEmpty()) lien->datesCertificat = dates;
        return ok;
    }
    // Each TLS context of an FTPS call: the check's verdict is noted.
    static CURLcode ContexteSsl(CURL*, void* contexte, void* u) {
        auto* ctx = static_cast<SSL_CTX*>(contexte);
        SSL_CTX_set_ex_data(ctx, IndexLienSsl(), u);
        SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), &Rappels::VerifierCertificat);
        return CURLE_OK;
    }
    // The put's next bytes, from the block read ahead; a new block is read on a
    // worker. -1: the read failed, or was given up when the call had to end.
    static qint64 LireSource(FtpClient::Requete& r, char* p, qint64 voulu) {
        if (voulu <= 0) return 0;
        qint64 dansBloc = r.donnes - r.debutBloc;
        if (dansBloc < 0 || dansBloc >= r.bloc.size()) {
            const std::shared_ptr<platform::Descriptor> source = r.source;
            const qint64 depuis = r.donnes;
            const qint64 taille = std::max(voulu, kBlocSource);
            // The worker's thread, to tell what holds it should it not answer.
            auto tid = std::make_shared<std::atomic<long>>(0);
            QElapsedTimer attente;
            attente.start();
            bool muette = false;
            // Nothing moves meanwhile because of this side's own disk: the
            // server's stall clock does not run.
            if (r.attenteLocale) r.attenteLocale(true);
            // Its facts are looked at after each read, in the same
            // hand-over: a change shows at the next block, and one before
            // the last read stops the put before its end.
            struct Lecture {
                std::optional<QByteArray> octets;
                FaitsSource faits;
            };
            std::optional<Lecture> lu = platform::OnADetachedThreadUntil<Lecture>(
                [source, depuis, taille, tid]() -> Lecture {
                    tid->store(long(::syscall(SYS_gettid)));
                    Lecture l{LireParPosition(source->get(), depuis, taille), {}};
                    if (!LireFaits(source->get(), l.faits)) l.faits.taille = -1;
                    return l;
                },
                [&] {
                    if (r.renoncer && r.renoncer()) return true;
                    muette = r.borneSourceMs > 0 && attente.elapsed() >= r.borneSourceMs;
                    return muette;
                });
            if (r.attenteLocale) r.attenteLocale(false);
            if (!lu && muette) r.sourceMuette = FtpClient::SourceMuette{platform::HeldCallOf(tid->load()), attente.elapsed()};
            if (!lu || !lu->octets) return -1;
            // Fewer bytes than the opening's size leaves here, or facts
            // that moved: whatever it reads now may be another version.
            if (lu->faits != r.faitsOuverture || lu->faits.taille < 0 ||
                qint64(lu->octets->size()) < std::min(taille, r.tailleEnvoi - depuis)) {
                r.sourceChangee = lu->faits;
                return -1;
            }
            r.bloc = std::move(*lu->octets);
            r.debutBloc = depuis;
            dansBloc = 0;
            if (r.bloc.isEmpty()) return 0;
        }
        const qint64 n = std::min(voulu, qint64(r.bloc.size()) - dansBloc);
        std::memcpy(p, r.bloc.constData() + dansBloc, size_t(n));
        return n;
    }
    // A get's bytes go to its file in place, on the transfer thread: a
    // hand-over per block would cost every fetched file. Each wait on the
    // file (its making, a write) is dated, for the calling thread's watch
    // to give the call up past its bound and leave this thread held; the
    // server's stall clock does not run meanwhile. Given up, nothing of
    // the call is touched again.
    static size_t Ecrire(char* p, size_t t, size_t n, void* u) {
        auto* lien = static_cast<FtpClient::Lien*>(u);
        const size_t octets = t * n;
        std::shared_ptr<Ouverture> ouverture;
        int fd = -1;
        {
            std::lock_guard g(lien->m);
            FtpClient::Requete* r = lien->requete;
            if (!r) return 0;
            if (!r->ouverture) {
                r->corps.append(p, qsizetype(octets));
                return octets;
            }
            ouverture = r->ouverture;
            fd = r->fdEcriture;
            lien->tid.store(CeFil());
            lien->attenteOuverture.store(fd < 0);
            lien->attenteDepuis.store(MaintenantMs());
            lien->multi->AttenteLocale(true);
        }
        // Made here, at the first block: the file costs the disk's workers
        // no hand-over of its own, and the wait above dates it.
        if (fd < 0) ouverture->FaireSiPersonne();
        if (fd < 0 && ouverture->Attendre([lien] {
                std::lock_guard g(lien->m);
                return !lien->requete || (lien->requete->renoncer && lien->requete->renoncer());
            }) == 1) {
            lien->attenteOuverture.store(false);
            fd = ouverture->Prendre();
        }
        size_t fait = 0;
        int err = 0;
        while (fd >= 0 && fait < octets) {
            const ssize_t k = ::write(fd, p + fait, octets - fait);
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) {
                err = k < 0 ? errno : EIO;
                break;
            }
            fait += size_t(k);
            // Given up during a write that wrote part: no more goes through
            // a descriptor that may be another file's by now.
            std::lock_guard g(lien->m);
            if (!lien->requete) return 0;
        }
        std::lock_guard g(lien->m);
        lien->attenteDepuis.store(-1);
        FtpClient::Requete* r = lien->requete;
        if (!r) return 0;
        lien->multi->AttenteLocale(false);
        if (fd < 0 || fait != octets) {
            r->ecritureEchouee = true;
            r->errnoEcriture = err;
            return 0;
        }
        r->fdEcriture = fd;
        return octets;
    }
    static size_t Lire(char* p, size_t t, size_t n, void* u) {
        auto* r = static_cast<FtpClient::Requete*>(u);
        // Exactly the size read when the put began: what the source does
        // after its last read is no concern of this put's bytes.
        const qint64 reste = r->tailleEnvoi - r->donnes;
        qint64 voulu = std::min(qint64(t * n), reste);
        // libcurl ends a put of known size as soon as it has read its last
        // byte: that byte waits until the server has taken all the others.
        if (r->attendreAcquit && !r->finAcquittee && reste > 0 && voulu == reste) {
            if (reste == 1) {
                r->enPause = true;
                return CURL_READFUNC_PAUSE;
            }
            voulu = reste - 1;
        }
        const qint64 lu = LireSource(*r, p, voulu);
        if (lu < 0) return CURL_READFUNC_ABORT;
        if (r->premierOctetMs < 0 && lu > 0) r->premierOctetMs = r->debut.elapsed();
        r->donnes += lu;
        return size_t(lu);
    }
    static int Progres(void* u, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                       curl_off_t ulnow) {
        auto* lien = static_cast<FtpClient::Lien*>(u);
        std::lock_guard g(lien->m);
        FtpClient* c = lien->client;
        // A step that libcurl runs to its end by itself (an SFTP close)
        // stops here once the call is over.
        if (!c || lien->multi->ArretDemande()) return 1;
        const bool envoi = ultotal > 0 || ulnow > 0;
        const qint64 total = envoi ? ultotal : dltotal;
        const qint64 fait = envoi ? ulnow : dlnow;
        std::lock_guard l(c->evenementsVerrou_);
        if (total > 0) c->total_ = total;
        if (fait != c->fait_) {
            c->fait_ = fait;
            const qint64 maintenant = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count();
            // The last one always goes, ahead of the reply that ends the transfer.
            if (maintenant - c->dernierProgres_ >= kIntervalleProgresMs || (total > 0 && fait == total)) {
                c->dernierProgres_ = maintenant;
                c->attente_.append({FtpClient::Evenement::Progres, 0, QString()});
            }
        }
        return 0;
    }
    static int Debug(CURL*, curl_infotype type, char* data, size_t taille, void* u) {
        auto* lien = static_cast<FtpClient::Lien*>(u);
        if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)
            return 0;
        std::lock_guard g(lien->m);
        FtpClient* c = lien->client;
        if (!c) return 0;
        const QString texte = QString::fromUtf8(data, qsizetype(taille));
        for (QString ligne : texte.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            while (ligne.endsWith(QLatin1Char('\r'))) ligne.chop(1);
            if (ligne.isEmpty()) continue;
            if (type == CURLINFO_HEADER_OUT) {
                if (ligne.startsWith(QLatin1String("PASS "), Qt::CaseInsensitive))
                    ligne = QStringLiteral("PASS ****");
                c->derniereCommande_ = ligne;
                c->Tracer(QStringLiteral("> "), ligne);
            } else if (type == CURLINFO_HEADER_IN) {
                c->Tracer(QStringLiteral("< "), ligne);
                // A final reply line: three digits and a blank.
                if (ligne.size() >= 4 && ligne.at(3) == QLatin1Char(' ') && ligne.at(0).isDigit()) {
                    const qint32 code = ligne.left(3).toInt();
                    c->derniereReponse_ = ligne;
                    ++c->reponses_;
                    if (code == 150 && c->tailleSansSize_ >= 0 &&
                        c->derniereCommande_.startsWith(QLatin1String("RETR"))) {
                        // In place of the SIZE reply: the size the server
                        // announces with the transfer, else the listed one.
                        const qint64 annoncee = TailleAnnoncee(ligne);
                        if (annoncee >= 0) c->annonce_ = annoncee;
                        std::lock_guard l(c->evenementsVerrou_);
                        const qint64 t = annoncee >= 0 ? annoncee : c->tailleSansSize_;
                        if (c->total_ <= 0) c->total_ = t;
                        c->attente_.append({FtpClient::Evenement::Commande, 213, QString::number(t)});
                    }
                    if (code == 213 && c->derniereCommande_.startsWith(QLatin1String("SIZE"))) {
                        bool ok = false;
                        const qint64 t = ligne.mid(4).trimmed().toLongLong(&ok);
                        if (ok) c->annonce_ = t;
                    } else if (code == 213) {
                        continue;  // the date of MDTM is no size
                    }
                    std::lock_guard l(c->evenementsVerrou_);
                    c->attente_.append({FtpClient::Evenement::Commande, code, ligne.mid(4)});
                }
            } else {
                c->Tracer(QStringLiteral("* "), ligne);
            }
        }
        return 0;
    }
    static int CleHote(CURL*, const curl_khkey* connue, const curl_khkey* trouvee,
                       enum curl_khmatch correspondance, void* u) {
        auto* lien = static_cast<FtpClient::Lien*>(u);
        std::lock_guard g(lien->m);
        FtpClient* c = lien->client;
        if (!c) return CURLKHSTAT_REJECT;
        if (correspondance == CURLKHMATCH_OK) return CURLKHSTAT_FINE;
        QByteArray cle = trouvee->len ? QByteArray(trouvee->key, qsizetype(trouvee->len))
                                      : QByteArray::fromBase64(QByteArray(trouvee->key));
        const QByteArray empreinte =
            QCryptographicHash::hash(cle, QCryptographicHash::Sha256).toBase64(
                QByteArray::OmitTrailingEquals);
        c->empreinte_ = QStringLiteral("%1 host key SHA256:%2")
                            .arg(correspondance == CURLKHMATCH_MISMATCH ? QStringLiteral("changed")
                                                                         : QStringLiteral("unknown"),
                                 QString::fromLatin1(empreinte));
        (void)connue;
        return CURLKHSTAT_REJECT;
    }
};

FtpClient::FtpClient(QObject* parent)
    : QObject(parent), multi_(std::make_unique<net::CurlMulti>()) {
    easy_ = curl_easy_init();
    lien_ = new Lien;
    lien_->client = this;
}

FtpClient::~FtpClient() {
    multi_.reset();
    if (easy_) curl_easy_cleanup(easy_);
    delete lien_;
}

void FtpClient::LaisserAuFilRetenu() {
    // The driver is left, never destroyed: its thread and what the loop may
    // still hold of it (a step's event on its way) must find it. Its thread
    // frees the handle and the link once back.
    (void)multi_.release();
    multi_ = std::make_unique<net::CurlMulti>();
    easy_ = curl_easy_init();
    lien_ = new Lien;
    lien_->client = this;
}

bool FtpClient::Sftp() const {
    return SecureSession && SecurityFlags == kSecuriteSsh;
}

bool FtpClient::Ftps() const {
    return SecureSession && !Sftp();
}

bool FtpClient::ArretSysteme() const {
    return platform::ArretSystemeRecu.load() && !nettoyage_;
}

namespace {

// The trace's own writer: the transfer's thread and the loop's hand it their
// lines and never wait on the trace's folder (a log folder that hangs holds
// no transfer). At most kPlafondTrace lines wait; beyond, the oldest go,
// counted in the file once it can be written.
constexpr std::size_t kPlafondTrace = 20000;

struct EcrivainTrace {
    std::mutex verrou;
    std::condition_variable travail;
    std::condition_variable fait;
    std::deque<std::pair<QString, QByteArray>> attente;
    bool demarre = false;
    qint64 perdues = 0;
    qint64 confiees = 0;  // lines handed over
    qint64 traitees = 0;  // of them written, dropped or refused
};

EcrivainTrace& Ecrivain() {
    // Never destroyed: the writer may be held on a folder when the process ends.
    static EcrivainTrace* e = new EcrivainTrace;
    return *e;
}

// The trace's writer is below the log: what it cannot write it says on
// standard error, once until it writes again, as the log's own writer does.
void DireTrace(const QString& texte) {
    const QByteArray octets = "SX3_Dozeror: " + texte.toLocal8Bit() + "\n";
    platform::WriteAll(STDERR_FILENO, octets.constData(), std::size_t(octets.size()));
}

void EcrireTraces() {
    EcrivainTrace& e = Ecrivain();
    QString ouvert;
    std::unique_ptr<QFile> fichier;
    // Lines a file refused (not opened, not written), by file: counted in
    // that file once it takes lines again, its failure said once until then.
    // Each task traces into its own file: another's writes tell nothing of it.
    QHash<QString, qint64> refusees;
    QSet<QString> echecsDits;
    const auto refuser = [&](const QString& chemin, const QString& raison) {
        ++refusees[chemin];
        if (echecsDits.contains(chemin)) return;
        echecsDits.insert(chemin);
        DireTrace(QStringLiteral("Err: FTP: the trace file cannot be written (") + raison + QStringLiteral("): ") +
                  chemin + QStringLiteral("; its lines are dropped and counted until it can"));
    };
    std::unique_lock<std::mutex> l(e.verrou);
    for (;;) {
        e.travail.wait(l, [&] { return !e.attente.empty(); });
        std::deque<std::pair<QString, QByteArray>> lot;
        lot.swap(e.attente);
        const qint64 perdues = std::exchange(e.perdues, 0);
        l.unlock();
        bool perteDite = perdues == 0;
        for (auto& [nom, octets] : lot) {
            // The path is mapped here: mapping looks at the disk.
            const QString chemin = CheminLocal(nom);
            if (!fichier || ouvert != chemin) {
                fichier = std::make_unique<QFile>(chemin);
                ouvert = chemin;
                if (!fichier->open(QIODevice::Append | QIODevice::Text)) {
                    const QString raison = fichier->errorString();
                    fichier.reset();
                    refuser(chemin, raison);
                    continue;
                }
            }
            QByteArray texte;
            if (!perteDite)
                texte += QByteArrayLiteral("* ") + QByteArray::number(perdues) +
                         QByteArrayLiteral(" trace lines dropped: the trace could not be written in time\n");
            const qint64 refuseesIci = refusees.value(chemin);
            if (refuseesIci > 0)
                texte += QByteArrayLiteral("* ") + QByteArray::number(refuseesIci) +
                         QByteArrayLiteral(" trace lines dropped: the trace file could not be written\n");
            texte += octets;
            if (fichier->write(texte) != texte.size() || !fichier->flush()) {
                const QString raison = fichier->errorString();
                fichier.reset();
                ouvert.clear();
                refuser(chemin, raison);
                continue;
            }
            perteDite = true;
            refusees.remove(chemin);
            if (echecsDits.remove(chemin))
                DireTrace(QStringLiteral("FTP: the trace file can be written again: ") + chemin);
        }
        // Closed when nothing waits: the file is never held open between transfers.
        l.lock();
        e.traitees += qint64(lot.size()) + perdues;
        e.fait.notify_all();
        if (e.attente.empty()) {
            l.unlock();
            fichier.reset();
            ouvert.clear();
            l.lock();
        }
    }
}

void ConfierTrace(const QString& nom, QByteArray octets) {
    EcrivainTrace& e = Ecrivain();
    const std::lock_guard<std::mutex> l(e.verrou);
    if (!e.demarre) {
        sigset_t tous, avant;
        ::sigfillset(&tous);
        ::pthread_sigmask(SIG_BLOCK, &tous, &avant);
        try {
            std::thread(EcrireTraces).detach();
            e.demarre = true;
        } catch (...) {
        }
        ::pthread_sigmask(SIG_SETMASK, &avant, nullptr);
        if (!e.demarre) return;
    }
    e.attente.emplace_back(nom, std::move(octets));
    ++e.confiees;
    while (e.attente.size() > kPlafondTrace) {
        e.attente.pop_front();
        ++e.perdues;
    }
    e.travail.notify_one();
}

}  // namespace

bool AttendreTraceFtpEcrite(int ms) {
    EcrivainTrace& e = Ecrivain();
    std::unique_lock<std::mutex> l(e.verrou);
    const qint64 cible = e.confiees;
    return e.fait.wait_for(l, std::chrono::milliseconds(std::max(ms, 0)), [&] { return e.traitees >= cible; });
}

bool FtpClient::OuvrirTrace() {
    // Nothing is opened here: the trace's writer opens its file.
    return TraceEnabled && !TraceFile.isEmpty();
}

void FtpClient::Tracer(const QString& sens, const QString& texte) {
    // A get's callbacks write here while a handler of its events may too.
    std::lock_guard l(traceVerrou_);
    if (!OuvrirTrace()) return;
    ConfierTrace(TraceFile,
                 (QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + sens + texte + QLatin1Char('\n'))
                     .toUtf8());
}

QString FtpClient::Resoudre(const QString& chemin) const {
    QString p = chemin;
    // "\" separates only in a path written the Windows way; beside a "/" it
    // is a character of a name, as Unix servers allow.
    if (!p.contains(QLatin1Char('/'))) p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!p.startsWith(QLatin1Char('/'))) p = courant_ + QLatin1Char('/') + p;
    QStringList parties;
    for (const QString& s : p.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (s == QLatin1String(".")) continue;
        if (s == QLatin1String("..")) {
            if (!parties.isEmpty()) parties.removeLast();
            continue;
        }
        parties << s;
    }
    return QLatin1Char('/') + parties.join(QLatin1Char('/'));
}

QString FtpClient::Serveur() const {
    QString hote = ServerHost.trimmed();
    if (QHostAddress(hote).protocol() == QAbstractSocket::IPv6Protocol)
        hote = QLatin1Char('[') + hote + QLatin1Char(']');
    const QString schema = Sftp()                          ? QStringLiteral("sftp")
                           : Ftps() && ServerPort == 990 ? QStringLiteral("ftps")
                                                           : QStringLiteral("ftp");
    return schema + QStringLiteral("://") + hote + QLatin1Char(':') +
           QString::number(ServerPort > 0 ? ServerPort : (Sftp() ? 22 : 21)) + QLatin1Char('/');
}

QString FtpClient::Url(const QString& chemin, bool dossier) const {
    // Absolute paths: FTP marks the root with "%2F"; SFTP paths are absolute.
    QString url = Serveur();
    if (!Sftp()) url += QStringLiteral("%2F");
    QStringList segments;
    for (const QString& s : chemin.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        segments << QString::fromLatin1(QUrl::toPercentEncoding(s));
    url += segments.join(QLatin1Char('/'));
    if (dossier && !segments.isEmpty()) url += QLatin1Char('/');
    if (dossier && segments.isEmpty() && !Sftp()) url += QLatin1Char('/');
    return url;
}

qint32 FtpClient::Erreur(qint32 code, const QString& texte) {
    FtpErrorCode = code;
    FtpErrorText = texte;
    Tracer(QStringLiteral("! "), QStringLiteral("%1 %2").arg(code).arg(texte));
    if (refusAttendu_ && code == kErrServeur) return code;
    emit OnError(code, texte);
    return code;
}

void FtpClient::Vider() {
    if (emission_) return;
    emission_ = true;
    for (;;) {
        Evenement e{};
        qint64 fait = 0, total = 0;
        {
            std::lock_guard l(evenementsVerrou_);
            if (attente_.isEmpty()) break;
            e = attente_.takeFirst();
            fait = fait_;
            total = total_;
        }
        if (e.type == Evenement::Commande) {
            emit OnCommand(e.code, e.texte);
        } else {
            const qint32 pourcent = total > 0 ? qint32(fait * 100 / total) : 0;
            faitEmis_ = fait;
            emit OnProgress(fichier_, total, fait, pourcent);
        }
    }
    emission_ = false;
}

qint32 FtpClient::Executer(Requete& r) {
    // The program is asked to end: nothing new goes to a server, but for
    // the removal of what a cut put left there.
    if (ArretSysteme()) return CURLE_ABORTED_BY_CALLBACK;
    CURL* e = easy_;
    curl_easy_reset(e);
    const QByteArray url = r.url.toUtf8();
    const QByteArray user = LoginUser.toUtf8();
    const QByteArray mdp = LoginPassword.toUtf8();
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(e, CURLOPT_PASSWORD, mdp.constData());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    const long delai = TimeoutSeconds > 0 ? TimeoutSeconds : 60;
    // The time-out is a stall limit, never a limit on a transfer that moves:
    // the driver ends a call when nothing moved on its connections for that
    // long (a command's reply included). A put's last byte goes only once
    // the server has acknowledged every other (attendreAcquit): from there
    // the limit counts from the last sign of its program's reading, with
    // the driver's margin for what a system shows late. libcurl's own reply
    // limit lies beyond the driver's.
    if (nettoyage_)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(kNettoyageArretMs));
    else
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, delai);
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(delai, kReponseFinaleS));
    curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(e, CURLOPT_FTP_CREATE_MISSING_DIRS, 0L);
    // The data connection takes the control connection's family: racing the
    // other family costs a second per file on some servers.
    const QHostAddress adresse(ServerHost.trimmed());
    if (adresse.protocol() == QAbstractSocket::IPv4Protocol)
        curl_easy_setopt(e, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
    else if (adresse.protocol() == QAbstractSocket::IPv6Protocol)
        curl_easy_setopt(e, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V6));
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Rappels::Debug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, lien_);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Rappels::Progres);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, lien_);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Rappels::Ecrire);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, lien_);
    // Larger blocks than the library's 16 KB: a file costs a few reads and
    // writes instead of one pair per 16 KB, each a trip through the event loop.
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024L);
    QByteArray certificats, cle, clePublique, connus;
    if (Ftps()) {
        if (ServerPort != 990) curl_easy_setopt(e, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        // The system's store, plus the station's own trust file when named.
        curl_easy_setopt(e, CURLOPT_CAPATH, "/etc/ssl/certs");
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Rappels::ContexteSsl);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, lien_);
        const QString pem = platform::InstallationValue(kCleCertificats).trimmed();
        if (!pem.isEmpty()) {
            certificats = QFile::encodeName(CheminLocal(pem));
            curl_easy_setopt(e, CURLOPT_CAINFO, certificats.constData());
        }
    }
    if (Sftp()) {
        curl_easy_setopt(e, CURLOPT_SSH_AUTH_TYPES, long(CURLSSH_AUTH_PUBLICKEY | CURLSSH_AUTH_PASSWORD));
        const QString privee = platform::InstallationValue(kCleSftp).trimmed();
        if (!privee.isEmpty()) {
            cle = QFile::encodeName(CheminLocal(privee));
            curl_easy_setopt(e, CURLOPT_SSH_PRIVATE_KEYFILE, cle.constData());
            if (QFileInfo::exists(CheminLocal(privee) + QStringLiteral(".pub"))) {
                clePublique = cle + ".pub";
                curl_easy_setopt(e, CURLOPT_SSH_PUBLIC_KEYFILE, clePublique.constData());
            }
        }
        connus = QFile::encodeName(platform::ApplicationFolder() + QStringLiteral("/Settings/known_hosts"));
        curl_easy_setopt(e, CURLOPT_SSH_KNOWNHOSTS, connus.constData());
        curl_easy_setopt(e, CURLOPT_SSH_KEYFUNCTION, &Rappels::CleHote);
        curl_easy_setopt(e, CURLOPT_SSH_KEYDATA, lien_);
    }
    if (r.nobody) curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    tailleSansSize_ = -1;
    if (!r.nobody && !r.upload && r.tailleConnue > 0 && !Sftp()) {
        // One round trip less per file; libcurl then reads to the end of
        // the data connection, and the 150 reply's size checks the file.
        curl_easy_setopt(e, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
        tailleSansSize_ = r.tailleConnue;
    }
    struct Liste {
        curl_slist* l = nullptr;
        ~Liste() { curl_slist_free_all(l); }
    } avant, apres;
    for (const QByteArray& c : r.avant) avant.l = curl_slist_append(avant.l, c.constData());
    for (const QByteArray& c : r.apres) apres.l = curl_slist_append(apres.l, c.constData());
    if (avant.l) curl_easy_setopt(e, CURLOPT_QUOTE, avant.l);
    if (apres.l) curl_easy_setopt(e, CURLOPT_POSTQUOTE, apres.l);
    r.renoncer = [this] { return multi_->ArretDemande() || platform::ArretSystemeRecu.load(); };
    if (r.upload) {
        r.attendreAcquit = !Sftp();
        r.donnes = 0;
        r.premierOctetMs = -1;
        r.enPause = false;
        r.retenue = false;
        r.finAcquittee = false;
        r.bloc = r.premierBloc;
        r.debutBloc = 0;
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &Rappels::Lire);
        curl_easy_setopt(e, CURLOPT_READDATA, &r);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(r.tailleEnvoi));
    }
    total_ = 0;
    fait_ = 0;
    faitEmis_ = -1;
    dernierProgres_ = 0;
    annonce_ = -1;
    empreinte_.clear();
    derniereReponse_.clear();
    {
        std::lock_guard g(lien_->m);
        lien_->requete = &r;
        lien_->multi = multi_.get();
        lien_->erreurCurl.fill(0);
        lien_->datesCertificat.clear();
    }
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, lien_->erreurCurl.data());
    attenteFinale_.clear();
    r.debut.start();
    // Past the connect limit, so that a connection that never comes keeps
    // its own words.
    const qint64 cale = nettoyage_ ? kNettoyageArretMs : qint64(delai) * 1000 + 500;
    int reponsesAvant = 0;
    // While a plain FTP put's data goes, libcurl reads nothing on the
    // control connection: a server that gives up meanwhile (no room, an
    // error of its disk, an abort) says so there, and may keep the data
    // connection open without reading. Its reply is looked for at each step.
    const bool veille = r.upload && !Sftp() && !Ftps();
    multi_->VeillerPort(0);
    auto refusEnAttente = [](const QByteArray& texte) -> QString {
        // A whole final reply line of refusal: 4xx or 5xx and a blank.
        for (const QByteArray& brute : texte.split('\n')) {
            if (!texte.contains(brute + '\n')) break;
            const QString ligne = QString::fromUtf8(brute).trimmed();
            if (ligne.size() >= 4 && (ligne.at(0) == QLatin1Char('4') || ligne.at(0) == QLatin1Char('5')) &&
                ligne.at(1).isDigit() && ligne.at(2).isDigit() && ligne.at(3) == QLatin1Char(' '))
                return ligne;
        }
        return {};
    };
    auto entendre = [&](const QString& ligne) {
        Tracer(QStringLiteral("< "), ligne);
        derniereReponse_ = ligne;
        ++reponses_;
        std::lock_guard l(evenementsVerrou_);
        attente_.append({Evenement::Commande, qint32(ligne.left(3).toInt()), ligne.mid(4)});
    };
    // The get waits on its own file past its bound (borne), or the call must
    // end while it waits there: the call is given up, its transfer thread
    // left where it waits, which then keeps the link, the driver and the
    // handle.
    const auto lacher = [&](bool borne) -> bool {
        if (!r.ouverture || (borne && r.borneFichierMs <= 0) || multi_->Lache()) return false;
        const qint64 depuis = lien_->attenteDepuis.load();
        if (depuis < 0) return false;
        const qint64 muet = MaintenantMs() - depuis;
        if (borne && muet < r.borneFichierMs) return false;
        const long tid =
            lien_->attenteOuverture.load() && r.ouverture ? r.ouverture->tidFaire.load() : lien_->tid.load();
        const platform::HeldCall appel = platform::HeldCallOf(tid);
        {
            std::lock_guard g(lien_->m);
            // Back meanwhile: nothing is given up.
            if (lien_->attenteDepuis.load() != depuis) return false;
            lien_->client = nullptr;
            lien_->requete = nullptr;
        }
        if (borne) r.fichierMuet = SourceMuette{appel, muet};
        Lien* const lien = lien_;
        CURL* const easy = easy_;
        multi_->Lacher(borne ? CURLE_WRITE_ERROR : CURLE_ABORTED_BY_CALLBACK, [lien, easy] {
            curl_easy_cleanup(easy);
            delete lien;
        });
        return true;
    };
    CURLcode code = multi_->Executer(
        e,
        [&] {
            if (veille && r.donnes > 0 && !r.finAcquittee && !multi_->ArretDemande()) {
                // Only while the data goes: the commands after it are
                // libcurl's own to read.
                multi_->VeillerPort(quint16(ServerPort > 0 ? ServerPort : 21));
                const QString refus = refusEnAttente(multi_->NonLuSurVeille());
                if (!refus.isEmpty()) {
                    entendre(refus);
                    // libcurl's own word for a transfer the server did not
                    // end with its OK.
                    multi_->Interrompre(CURLE_PARTIAL_FILE);
                }
            }
            // Every byte of the put but the last taken by the server's
            // system: its last phase. The server may still have much to
            // read (its program reads slower than the wire); its window
            // opening as its program reads is the only sign of it, and
            // one it sends of itself only until the end of the data
            // arrives. The last byte and the end wait until its window is
            // back at its widest (it has read what its system held, but
            // for what a system shows nothing of), or until it has shown
            // nothing for a moment (a system that was full may offer less
            // than before until new bytes come; the keep-alive probes show
            // its window opening on the kept connection as well): the
            // stall limit counts from its last sign either way. (A call being stopped has its connections
            // cut: nothing is waiting on them, and nothing was taken.)
            if (r.enPause && !r.retenue && !multi_->ArretDemande() && multi_->EnAttenteDEnvoi() == 0) {
                r.retenue = true;
                reponsesAvant = reponses_;
                multi_->DernierePhase(r.tailleEnvoi, r.debut.elapsed() - std::max<qint64>(r.premierOctetMs, 0));
            }
            if (r.retenue && !r.finAcquittee && !multi_->ArretDemande() &&
                (multi_->FenetreRevenue() || multi_->SansSigneMs() > std::min(cale, kRetenueMaxMs))) {
                r.enPause = false;
                r.finAcquittee = true;
                multi_->VeillerPort(0);
                multi_->LectureJusquALaFin();
                curl_easy_pause(easy_, CURLPAUSE_CONT);
                // The slot shows the put all but done while the server
                // reads what it holds and answers.
                std::lock_guard l(evenementsVerrou_);
                fait_ = r.donnes;
                attente_.append({Evenement::Progres, 0, QString()});
            }
            Vider();
        },
        [&] {
            // Nothing waits for a program that ends: the call's connections
            // are cut at once, whatever libcurl was waiting for on them. Nor
            // does a call that must end wait on the get's own file.
            if (ArretSysteme()) multi_->Couper();
            if (ArretSysteme() || annuler_ || deconnecter_) {
                lacher(false);
                return true;
            }
            return lacher(true);
        },
        cale,
        // A put acts on libcurl between its steps (its last byte held, the
        // control connection read): it goes in turns. Anything else goes on
        // while its events are raised.
        r.upload);
    if (multi_->Lache()) {
        LaisserAuFilRetenu();
    } else {
        std::lock_guard g(lien_->m);
        lien_->requete = nullptr;
    }
    // A data connection the server broke after its refusal: libcurl ends
    // on the broken connection and never reads the refusal.
    if (veille && (code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR)) {
        const QString refus = refusEnAttente(multi_->NonLuALaFermeture());
        if (!refus.isEmpty()) {
            entendre(refus);
            code = CURLE_PARTIAL_FILE;
        }
    }
    multi_->VeillerPort(0);
    Vider();
    // SFTP has no reply lines: what the server refused is in the library's
    // words for the status it answered.
    if (code != CURLE_OK && Sftp() && derniereReponse_.isEmpty())
        derniereReponse_ = QString::fromUtf8(lien_->erreurCurl.data()).trimmed();
    const auto secondes = [](qint64 ms) { return QString::number(double(ms) / 1000.0, 'f', 1); };
    // The limit as the stall clock has it: the slot's time-out, and the
    // moment past it that leaves a connection's own time-out its words.
    const auto limite = [&] {
        return QStringLiteral("the limit of %1 s and %2 s past it so that a connection's own time-out speaks first")
            .arg(delai)
            .arg(secondes(multi_->CaleAppelMs() - qint64(delai) * 1000));
    };
    const auto octets = [](qint64 n) {
        if (n == 1) return QStringLiteral("1 byte");
        return n < 10 * 1024 ? QStringLiteral("%1 bytes").arg(n) : QStringLiteral("%1 KB").arg(n / 1024);
    };
    // The server's last sign, as it came.
    const auto signe = [&] {
        const QString quand = QStringLiteral("its last sign came %1 s into the put: ").arg(secondes(multi_->DernierSigneMs()));
        switch (multi_->DernierSigne()) {
            case net::CurlMulti::Signe::Fenetre:
                return quand + QStringLiteral("its window opened by ") + octets(multi_->DernierSigneOctets());
            case net::CurlMulti::Signe::Acquis:
                return quand + QStringLiteral("it acknowledged ") + octets(multi_->DernierSigneOctets());
            case net::CurlMulti::Signe::Recu:
                return quand + QStringLiteral("it sent ") + octets(multi_->DernierSigneOctets());
            case net::CurlMulti::Signe::Fin:
                return quand + QStringLiteral("it ended the data connection");
            case net::CurlMulti::Signe::Aucun:
                break;
        }
        return QStringLiteral("it showed no sign since the put began");
    };
    if (code == CURLE_OPERATION_TIMEDOUT && r.upload && multi_->LectureFinie() && reponses_ == reponsesAvant) {
        attenteFinale_ = QStringLiteral("Time-out: the server had read the whole put, but its reply never came "
                                        "%1 s after it ended the data connection, past its bound of %2 s (%3; its "
                                        "program read the put %4 s after its system had taken all but the last "
                                        "byte) from ")
                             .arg(secondes(multi_->SilenceMs()))
                             .arg(secondes(multi_->BorneMs()))
                             .arg(limite())
                             .arg(secondes(multi_->LectureFinieMs()));
    } else if (code == CURLE_OPERATION_TIMEDOUT && r.upload && multi_->RaisonAllonge() != net::CurlMulti::Allonge::Aucune) {
        QString pourquoi = QStringLiteral("a system may take to show what its program read");
        if (multi_->RaisonAllonge() == net::CurlMulti::Allonge::Lecture) {
            const qint64 rythme = multi_->RythmeEnDernierePhase();
            pourquoi = QStringLiteral("its program still needed after its last sign to read the put's %1 from its "
                                      "first byte at the %2 KB/s its window showed in %3 openings%4")
                           .arg(octets(multi_->TailleEnDernierePhase()))
                           .arg(QString::number(double(rythme) / 1024.0, 'f', 1))
                           .arg(multi_->OuverturesEnDernierePhase())
                           .arg(multi_->AllongePlafonnee()
                                    ? QStringLiteral(", at most %1 times the %2 s they showed it reading")
                                          .arg(net::CurlMulti::kFoisLecture)
                                          .arg(secondes(multi_->LectureMontreeMs()))
                                    : QString());
        }
        attenteFinale_ = QStringLiteral("Time-out: the server showed no sign of reading the put for %1 s%2, past "
                                        "its bound of %3 s (%4, plus the %5 s %6); %7; from ")
                             .arg(secondes(multi_->SilenceMs()))
                             .arg(multi_->EnDernierePhase()
                                      ? QStringLiteral(" once its system had taken all of it but the last byte")
                                      : QString())
                             .arg(secondes(multi_->BorneMs()))
                             .arg(limite())
                             .arg(secondes(multi_->MargeMs()))
                             .arg(pourquoi)
                             .arg(signe());
    }
    return qint32(code);
}

QString FtpClient::PourquoiPasConfiance() const {
    // The TLS library's own words, as libcurl kept them: why its check
    // failed (a certificate not yet valid or expired, another host's name,
    // an issuer nobody trusts).
    QString mots = QString::fromUtf8(lien_->erreurCurl.data()).trimmed();
    for (const char* debut : {"SSL certificate problem: ", "SSL: "})
        if (mots.startsWith(QLatin1String(debut))) mots = mots.mid(qsizetype(std::strlen(debut)));
    QString dates;
    {
        std::lock_guard g(lien_->m);
        if (!lien_->datesCertificat.isEmpty()) dates = QStringLiteral(", valid ") + lien_->datesCertificat;
    }
    if (mots.contains(QLatin1String("not yet valid"), Qt::CaseInsensitive))
        return QStringLiteral("its certificate is not yet valid") + dates;
    if (mots.contains(QLatin1String("expired"), Qt::CaseInsensitive))
        return QStringLiteral("its certificate has expired") + dates;
    if (mots.contains(QLatin1String("subject name"), Qt::CaseInsensitive) ||
        mots.contains(QLatin1String("does not match"), Qt::CaseInsensitive))
        return QStringLiteral("its certificate does not name ") + ServerHost.trimmed() + QStringLiteral(": ") + mots;
    return mots.isEmpty() ? QStringLiteral("certificate or name") : QStringLiteral("its certificate: ") + mots;
}

qint32 FtpClient::Resultat(int curlCode, const Requete& r) {
    auto code = CURLcode(curlCode);
    // The get's file never came before the call had to end: what ended it
    // is the stop, not the disk.
    if (code == CURLE_WRITE_ERROR && r.ouverture && r.ouverture->etat.load() == 0) code = CURLE_ABORTED_BY_CALLBACK;
    if (code == CURLE_OK) return 0;
    const QString cible = ServerHost + QLatin1Char(':') + QString::number(ServerPort);
    long errnoOs = 0;
    curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &errnoOs);
    const QString curl = QString::fromUtf8(curl_easy_strerror(code));
    // A refusal the server gave before it hung up (421 and its kind) is what
    // happened, whatever the library makes of the closed connection.
    const bool refusDuServeur = derniereReponse_.size() >= 4 &&
                                (derniereReponse_.at(0) == QLatin1Char('4') || derniereReponse_.at(0) == QLatin1Char('5'));
    if (refusDuServeur && code != CURLE_ABORTED_BY_CALLBACK && code != CURLE_LOGIN_DENIED &&
        code != CURLE_USE_SSL_FAILED && code != CURLE_WRITE_ERROR && code != CURLE_READ_ERROR &&
        code != CURLE_FILE_COULDNT_READ_FILE && code != CURLE_PEER_FAILED_VERIFICATION)
        return Erreur(kErrServeur, QStringLiteral("The server refused: ") + derniereReponse_);
    switch (code) {
        case CURLE_ABORTED_BY_CALLBACK:
            FtpErrorCode = kErrAnnule;
            FtpErrorText = platform::ArretSystemeRecu.load() ? QString::fromLatin1(platform::kTexteArretSysteme)
                                                              : QStringLiteral("Cancelled");
            emit OnCancel();
            return kErrAnnule;
        case CURLE_COULDNT_RESOLVE_HOST:
            return Erreur(kErrHoteInconnu, QStringLiteral("Host not found: ") + ServerHost);
        case CURLE_COULDNT_CONNECT:
            if (errnoOs == ECONNREFUSED)
                return Erreur(kErrRefus, QStringLiteral("Connection refused by ") + cible);
            if (errnoOs == ETIMEDOUT) {
                emit OnTimeout();
                return Erreur(kErrTimeOut, QStringLiteral("Time-out connecting to ") + cible);
            }
            return Erreur(kErrConnexion, QStringLiteral("Cannot connect to ") + cible + QStringLiteral(": ") + curl);
        case CURLE_OPERATION_TIMEDOUT:
            emit OnTimeout();
            if (!attenteFinale_.isEmpty()) return Erreur(kErrTimeOut, attenteFinale_ + cible);
            return Erreur(kErrTimeOut, QStringLiteral("Time-out: nothing received or sent for %1 s from ")
                                           .arg(TimeoutSeconds > 0 ? TimeoutSeconds : 60) +
                                           cible);
        case CURLE_USE_SSL_FAILED:
            return Erreur(kErrTlsRefuse, QStringLiteral("The server refused TLS: ") + derniereReponse_);
        case CURLE_PEER_FAILED_VERIFICATION:
            if (!empreinte_.isEmpty())
                return Erreur(kErrPairRefuse, QStringLiteral("Server not trusted: ") + empreinte_ +
                                                  QStringLiteral(" (") + cible + QLatin1Char(')'));
            return Erreur(kErrPairRefuse, QStringLiteral("Server not trusted (") + PourquoiPasConfiance() +
                                              QStringLiteral("): ") + cible);
        case CURLE_SSL_CONNECT_ERROR:
            return Erreur(kErrTls, QStringLiteral("TLS handshake failed with ") + cible);
        case CURLE_LOGIN_DENIED:
            return Erreur(kErrLogin, QStringLiteral("Login refused for user ") + LoginUser);
        case CURLE_SSH:
        case CURLE_REMOTE_ACCESS_DENIED:
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_QUOTE_ERROR:
        case CURLE_FTP_COULDNT_RETR_FILE:
        case CURLE_UPLOAD_FAILED:
        case CURLE_FTP_COULDNT_SET_TYPE:
            if (!empreinte_.isEmpty())
                return Erreur(kErrPairRefuse, QStringLiteral("Server not trusted: ") + empreinte_ +
                                                  QStringLiteral(" (") + cible + QLatin1Char(')'));
            if (code == CURLE_SSH && !connecte_)
                return Erreur(kErrLogin, QStringLiteral("SSH login refused for user ") + LoginUser);
            return Erreur(kErrServeur, QStringLiteral("The server refused: ") +
                                           (derniereReponse_.isEmpty() ? curl : derniereReponse_));
        case CURLE_WRITE_ERROR:
        case CURLE_READ_ERROR:
        case CURLE_FILE_COULDNT_READ_FILE:
            // No byte was written: the file could not be created at all.
            if (code == CURLE_WRITE_ERROR && r.ouverture && r.ouverture->etat.load() == 2)
                return Erreur(kErrFichierLocal, r.ouverture->refus);
            return Erreur(kErrFichierLocal, QStringLiteral("Local file error (") +
                                                (code == CURLE_WRITE_ERROR ? RaisonEcriture(r.errnoEcriture)
                                                                           : QStringLiteral("read failed")) +
                                                QStringLiteral("): ") +
                                                (r.ouverture && r.ouverture->etat.load() != 0
                                                     ? NomVu(r.nomLocal, r.ouverture->local)
                                                     : r.nomLocal));
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_FTP_ACCEPT_FAILED:
        case CURLE_FTP_CANT_GET_HOST:
        case CURLE_FTP_WEIRD_PASV_REPLY:
        case CURLE_FTP_WEIRD_SERVER_REPLY:
            return Erreur(kErrConnexionPerdue, QStringLiteral("Connection lost with ") + cible +
                                                   QStringLiteral(": ") + curl);
        case CURLE_URL_MALFORMAT:
            return Erreur(kErrNomInvalide, QStringLiteral("Name cannot be requested: ") + Visible(fichier_));
        default:
            return Erreur(kErrInterne, curl);
    }
}

qint32 FtpClient::Refus(bool connexionRequise) {
    if (occupe_) return Erreur(kErrOccupe, QStringLiteral("A call is already running on this client"));
    if (connexionRequise && !connecte_) return Erreur(kErrNonConnecte, QStringLiteral("Not connected"));
    return 0;
}

void FtpClient::Terminer() {
    occupe_ = false;
    // A disconnect asked from an event of the call now ends the session.
    if (deconnecter_) {
        deconnecter_ = false;
        Disconnect();
    }
}

void FtpClient::ResetSession() {
    Disconnect();
    FtpErrorCode = 0;
    FtpErrorText.clear();
    courant_ = QStringLiteral("/");
    LibererListe();
    listeOuverte_ = false;
}

qint32 FtpClient::Connect() {
    if (const qint32 refus = Refus(false)) return refus;
    FtpErrorCode = 0;
    FtpErrorText.clear();
    if (connecte_) {
        multi_->Fermer();
        connecte_ = false;
    }
    occupe_ = true;
    annuler_ = deconnecter_ = false;
    envoiDirect_ = false;
    Requete r;
    // The login alone: an FTP session stays in its login folder, where the
    // caller's first step takes it (a start folder or a listing), and a
    // server whose root this user may not enter still lets it in.
    r.url = Serveur() + (Sftp() ? QStringLiteral("~") : QString());
    r.nobody = true;
    fichier_.clear();
    const qint32 code = Resultat(Executer(r), r);
    if (code == 0) {
        connecte_ = true;
        char* entree = nullptr;
        curl_easy_getinfo(easy_, CURLINFO_FTP_ENTRY_PATH, &entree);
        courant_ = entree && *entree ? Resoudre(QString::fromUtf8(entree)) : QStringLiteral("/");
    }
    Terminer();
    return code;
}

qint32 FtpClient::Cancel() {
    if (occupe_) annuler_ = true;
    return 0;
}

qint32 FtpClient::Disconnect() {
    if (occupe_) {
        deconnecter_ = true;
        return 0;
    }
    // A program that ends does not wait long for a server's goodbye.
    multi_->Fermer(platform::ArretSystemeRecu.load());
    connecte_ = false;
    listeOuverte_ = false;
    LibererListe();
    Tracer(QStringLiteral("* "), QStringLiteral("Disconnected"));
    return 0;
}

qint32 FtpClient::ChangeDirectory(const QString& Dossier) {
    if (const qint32 refus = Refus(true)) return refus;
    const QString cible = Resoudre(Dossier);
    occupe_ = true;
    annuler_ = false;
    Requete r;
    r.url = Url(cible, true);
    // FTP changes folder without a listing; SFTP has no such step: the
    // folder is listed.
    if (!Sftp()) r.nobody = true;
    const qint32 code = Resultat(Executer(r), r);
    if (code == 0) courant_ = cible;
    Terminer();
    return code;
}

qint32 FtpClient::EssayerDossier(const QString& Dossier) {
    refusAttendu_ = true;
    const qint32 code = ChangeDirectory(Dossier);
    refusAttendu_ = false;
    return code;
}

qint32 FtpClient::GetDirectory(QString& Dossier) {
    if (!connecte_) return Erreur(kErrNonConnecte, QStringLiteral("Not connected"));
    Dossier = courant_;
    return 0;
}

qint32 FtpClient::OpenDirectory(const QString&) {
    if (const qint32 refus = Refus(true)) return refus;
    occupe_ = true;
    annuler_ = false;
    Requete r;
    r.url = Url(courant_, true);
    const qint32 code = Resultat(Executer(r), r);
    LibererListe();
    incomprises_ = 0;
    listeOuverte_ = code == 0;
    // The dates without a year are read against one reading of the clock.
    heureListe_ = QDateTime::currentDateTime();
    if (code == 0) {
        texteListe_ = QString::fromUtf8(r.corps);
        r.corps = QByteArray();
        // Non-empty lines, their carriage returns left out.
        const QStringView texte(texteListe_);
        for (qsizetype debut = 0; debut < texte.size();) {
            qsizetype fin = texte.indexOf(QLatin1Char('\n'), debut);
            if (fin < 0) fin = texte.size();
            qsizetype bout = fin;
            while (bout > debut && texte[bout - 1] == QLatin1Char('\r')) --bout;
            if (bout > debut) lignes_.emplace_back(debut, bout - debut);
            debut = fin + 1;
        }
    }
    Terminer();
    return code;
}

qint32 FtpClient::ReadDirectory(QString& Nom, qint64& Taille, QDateTime& Date,
                                QString& Proprietaire, QString& Groupe, qint32& Permissions,
                                bool& Dossier) {
    Nom.clear();
    Taille = 0;
    Date = QDateTime();
    Proprietaire.clear();
    Groupe.clear();
    Permissions = 0;
    Dossier = false;
    // A listing cut by a disconnect is a failure, not its end.
    if (!connecte_) return Erreur(kErrNonConnecte, QStringLiteral("Not connected"));
    // Lines that are no entry ("total 12") are passed over.
    while (listeOuverte_ && lu_ < lignes_.size()) {
        const auto [debut, longueur] = lignes_[lu_++];
        const QStringView ligne = QStringView(texteListe_).mid(debut, longueur);
        auto e = ftp::AnalyserLigneListe(ligne, heureListe_);
        if (!e) {
            if (!ligne.trimmed().startsWith(QStringLiteral("total "), Qt::CaseInsensitive)) ++incomprises_;
            continue;
        }
        Nom = std::move(e->Nom);
        Taille = e->Taille;
        Date = e->Date;
        Proprietaire = std::move(e->Proprietaire);
        Groupe = std::move(e->Groupe);
        Permissions = e->Permissions;
        Dossier = e->Dossier;
        return 0;
    }
    return kFinListe;
}

qint32 FtpClient::CloseDirectory() {
    listeOuverte_ = false;
    LibererListe();
    return 0;
}

void FtpClient::LibererListe() {
    // Swapped out, not cleared: a long listing's blocks go back at once.
    QString().swap(texteListe_);
    std::vector<std::pair<qsizetype, qsizetype>>().swap(lignes_);
    lu_ = 0;
}

qint32 FtpClient::GetFile(const QString& Local, const QString& Distant, qint64 TailleListee) {
    // Taken by this get alone, whatever way it ends.
    std::function<void()> apres = std::move(ApresGet);
    ApresGet = nullptr;
    if (const qint32 refus = Refus(true)) return refus;
    // The library refuses such names in a request, for the control
    // connection's sake: said as what it is, before anything is written.
    if (AvecCaractereDeControle(Distant))
        return Erreur(kErrNomInvalide, QStringLiteral("Name cannot be requested (control character in it): ") +
                                           Visible(Distant));
    // Received under a hidden name of its own beside the file, named only
    // once whole: a get cut by a kill leaves nothing a reader of the folder
    // takes for a file, and the task's next run knows it for a left-over.
    // Its folder may lie on a share that hangs, and this thread is the
    // loop's: the file is made by the transfer thread at the first block (by
    // the get's end when none came), under the get's watch and with no
    // hand-over of its own, and looked at, closed and named by a worker.
    fichierRetenu_.reset();
    auto ouverture = std::make_shared<Ouverture>(Local);
    const auto local = [this](std::function<int()> travail) {
        return TravailFichierLocal ? TravailFichierLocal(std::move(travail))
                                   : SurUnTravailleur(std::move(travail), BorneFichierMs);
    };
    // Whatever way the get ends, a file it never took goes.
    struct Fin {
        Ouverture& o;
        ~Fin() { o.Abandonner(); }
    } fin{*ouverture};
    // The folder gave no answer in time: said by the name the get was given.
    const auto sansReponse = [&] {
        return Erreur(kErrFichierLocal,
                      QStringLiteral("Local file error (no answer from its folder): cannot write ") + Local);
    };
    // Its file held the get past its bound: said by the bound and the call
    // held, whatever the protocol; the caller reads FichierRetenu().
    const auto fichierMuet = [&](const SourceMuette& m) {
        fichierRetenu_ = m;
        return Erreur(kErrFichierLocal, QStringLiteral("Local file error: its folder has not answered for %1 s")
                                                .arg(QString::number(double(m.muetMs) / 1000.0, 'f', 1)) +
                                            platform::HeldCallInParentheses(m.appel) + QStringLiteral(": ") +
                                            (NomWindows(Local) ? platform::MapPathAsWritten(Local) : Local));
    };
    // An SFTP get asks for the size first, in a call of its own: its file
    // is waited for at once (the transfer takes it as its first block comes).
    if (Sftp()) {
        const auto faire = [ouverture] {
            ouverture->FaireSiPersonne();
            return ouverture->AttendreIci() == 1 ? 0 : 1;
        };
        SourceMuette muet;
        const int e =
            TravailFichierLocal ? TravailFichierLocal(faire) : SurUnTravailleur(faire, BorneFichierMs, &muet);
        if (e == ECANCELED) return Resultat(CURLE_ABORTED_BY_CALLBACK, Requete{});
        if (e == ETIMEDOUT && muet.muetMs > 0) return fichierMuet(muet);
        if (e == ETIMEDOUT) return sansReponse();
        if (e != 0) return Erreur(kErrFichierLocal, ouverture->refus);
    }
    occupe_ = true;
    annuler_ = false;
    fichier_ = Distant;
    emit TransferStarted(Distant);
    const QString cible = Resoudre(Distant);
    qint32 code = 0;
    qint64 annonce = -1;
    if (Sftp() && !annuler_ && !deconnecter_) {
        // The size first, as an FTP server's SIZE reply gives it.
        Requete taille;
        taille.url = Url(cible, false);
        taille.nobody = true;
        code = Resultat(Executer(taille), taille);
        curl_off_t t = -1;
        curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &t);
        annonce = t;
        if (code == 0 && t >= 0) {
            attente_.append({Evenement::Commande, 213, QString::number(t)});
            Vider();
        }
    }
    Requete r;
    if (code == 0 && (annuler_ || deconnecter_)) {
        code = Resultat(CURLE_ABORTED_BY_CALLBACK, r);
    } else if (code == 0) {
        r.url = Url(cible, false);
        // Said by the Linux name the worker mapped, once it has.
        r.nomLocal = Local;
        r.ouverture = ouverture;
        r.tailleConnue = TailleListee;
        r.borneFichierMs = BorneFichierMs;
        const int b = Executer(r);
        if (r.fichierMuet) {
            // Its file held the get past its bound: its end is not waited
            // for (the file goes once its folder answers, never named).
            code = fichierMuet(*r.fichierMuet);
            Terminer();
            return code;
        }
        code = Resultat(b, r);
        if (!Sftp()) annonce = annonce_;
    }
    // The end on a worker: the file (waited for when no byte came), its
    // size, its close, then its name when the call went well and the size
    // is the server's, else its removal.
    auto bilan = std::make_shared<FinDeGet>();
    const bool garder = code == 0;
    // A failed get that never made its file has nothing on the disk to end.
    if (!garder && ouverture->Commencer()) {
        Terminer();
        return code;
    }
    const int fini = local([ouverture, bilan, garder, annonce, apres = std::move(apres)] {
        if (garder) {
            ouverture->FaireSiPersonne();
            ouverture->AttendreIci();
        }
        int fd = -1;
        QByteArray temporaire;
        QString chemin;
        ouverture->Rendre(fd, temporaire, chemin);
        bilan->etat = ouverture->etat.load();
        // A close held by the file's disk is said with the file's name.
        const platform::FileInHand enMain(QFile::decodeName(temporaire));
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) == 0) bilan->recu = st.st_size;
            if (::close(fd) != 0) bilan->errFermeture = errno;
        }
        if (temporaire.isEmpty()) return 0;
        bool nommer = garder && fd >= 0 && bilan->errFermeture == 0 && (annonce < 0 || bilan->recu == annonce);
        if (nommer && ouverture->Lachee()) nommer = false;
        if (nommer && ::rename(temporaire.constData(), QFile::encodeName(chemin).constData()) != 0) {
            bilan->errNom = errno;
            nommer = false;
        }
        if (!nommer) ::unlink(temporaire.constData());
        // What the caller reads of the named file, in this same hand-over.
        if (nommer && apres) apres();
        return 0;
    });
    if (fini != 0) {
        // Given up: what the worker still does ends as a removal, said at
        // once, before any event of the get may turn the loop.
        ouverture->Abandonner();
        if (code == 0) code = fini == ECANCELED ? Resultat(CURLE_ABORTED_BY_CALLBACK, r) : sansReponse();
        Terminer();
        return code;
    }
    if (bilan->etat == 2) {
        // Said once: the transfer may have said it already.
        if (code != kErrFichierLocal) code = Erreur(kErrFichierLocal, ouverture->refus);
        Terminer();
        return code;
    }
    const QString chemin = ouverture->Local();
    const qint64 recu = bilan->recu;
    if (code == 0 && bilan->errFermeture != 0)
        code = Erreur(kErrFichierLocal, QStringLiteral("Local file error (") + RaisonEcriture(bilan->errFermeture) +
                                            QStringLiteral("): ") + NomVu(Local, chemin));
    if (code == 0 && annonce >= 0 && recu != annonce)
        code = Erreur(kErrConnexionPerdue, QStringLiteral("Transfer incomplete: %1 of %2 bytes")
                                               .arg(recu)
                                               .arg(annonce));
    if (code == 0) {
        // The last progress, then the file in place of the old one.
        fait_ = total_ = recu;
        if (faitEmis_ != fait_) attente_.append({Evenement::Progres, 0, QString()});
        if (Sftp()) attente_.append({Evenement::Commande, 226, QStringLiteral("Transfer complete")});
        Vider();
        if (bilan->errNom != 0)
            code = Erreur(kErrFichierLocal, QStringLiteral("Local file error (") + RaisonEcriture(bilan->errNom) +
                                                QStringLiteral("): cannot replace ") + NomVu(Local, chemin));
    }
    Terminer();
    return code;
}

namespace {

// What one of the disk's workers saw of a put's source: its Linux name, its
// descriptor when it was to be opened, its size and date, or the system's
// reason it could not be seen.
struct VueSource {
    QString local;
    int fd = -1;
    int err = 0;
    qint64 taille = 0;
    QDateTime date;
    // Opened: its first block (empty when it could not be read; the put's
    // reads then try again and say it), its facts before that read, and
    // after it: a file within one block is read no more.
    QByteArray premier;
    FaitsSource faits;
    FaitsSource apresPremier;
    // What the put's held descriptor said first, in the same hand-over
    // (taille -1: it could not be read), when it was to be looked at.
    std::optional<FaitsSource> tenu;
    // Not there: whether its folder has gone with it.
    bool sansDossier = false;
};

VueSource VoirSource(const QString& nom, bool ouvrir) {
    VueSource v;
    v.local = CheminLocal(nom);
    const QByteArray n = QFile::encodeName(v.local);
    struct stat st {};
    if (ouvrir) {
        v.fd = ::open(n.constData(), O_RDONLY | O_CLOEXEC);
        if (v.fd < 0 || ::fstat(v.fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            v.err = v.fd < 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : errno);
            if (v.fd >= 0) ::close(v.fd);
            v.fd = -1;
            return v;
        }
    } else if (::stat(n.constData(), &st) != 0) {
        v.err = errno;
        if (v.err == ENOENT) {
            struct stat d {};
            const qsizetype coupe = v.local.lastIndexOf(QLatin1Char('/'));
            v.sansDossier = coupe > 0 && ::stat(QFile::encodeName(v.local.left(coupe)).constData(), &d) != 0 &&
                            errno == ENOENT;
        }
        return v;
    }
    v.taille = st.st_size;
    v.date = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
    if (!ouvrir) return v;
    v.faits = {qint64(st.st_size), qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec), qint64(st.st_ctim.tv_sec),
               qint64(st.st_ctim.tv_nsec), qint64(st.st_nlink)};
    v.apresPremier = v.faits;
    if (v.taille > 0)
        if (std::optional<QByteArray> b = LireParPosition(v.fd, 0, std::min(v.taille, kBlocSource))) {
            v.premier = std::move(*b);
            if (!LireFaits(v.fd, v.apresPremier)) v.apresPremier.taille = -1;
        }
    return v;
}

// A look at a put's source made by one of the disk's workers: a source on a
// share that froze holds neither the loop nor the stop. None once the
// program is asked to end first, or once it has not answered for borneMs
// (0: no bound), `muette` then saying what held it; a descriptor the worker
// opens after that is closed there.
// `fermer`, when given, is closed there first, in the same hand-over (the
// put's source, before the look after it); `tenu`, when given, is looked at
// before anything else (the put's source through the descriptor it read).
std::optional<VueSource> VoirSourceParUnTravailleur(const QString& nom, bool ouvrir, qint64 borneMs,
                                                    std::optional<FtpClient::SourceMuette>& muette,
                                                    std::shared_ptr<platform::Descriptor> fermer = {},
                                                    std::shared_ptr<platform::Descriptor> tenu = {}) {
    const auto voir = [](const QString& n, bool o, std::shared_ptr<platform::Descriptor>& f,
                         std::shared_ptr<platform::Descriptor>& t) {
        std::optional<FaitsSource> faits;
        if (t) {
            faits.emplace();
            if (!LireFaits(t->get(), *faits)) faits->taille = -1;
        }
        t.reset();
        f.reset();
        VueSource v = VoirSource(n, o);
        v.tenu = faits;
        return v;
    };
    if (platform::DiskLooksInlineForBench()) return voir(nom, ouvrir, fermer, tenu);
    struct Attente {
        std::mutex m;
        std::condition_variable cv;
        std::optional<VueSource> vue;
        bool abandonnee = false;
        std::atomic<long> tid{0};
    };
    auto a = std::make_shared<Attente>();
    platform::HandToDiskWorker([a, nom, ouvrir, voir, fermer = std::move(fermer), tenu = std::move(tenu)]() mutable {
        a->tid.store(long(::syscall(SYS_gettid)));
        VueSource v = voir(nom, ouvrir, fermer, tenu);
        {
            std::lock_guard l(a->m);
            if (!a->abandonnee) {
                a->vue = std::move(v);
            } else if (v.fd >= 0) {
                ::close(v.fd);
            }
        }
        a->cv.notify_all();
    });
    QElapsedTimer attente;
    attente.start();
    AttendreEnTournant(a->m, a->cv, [&] { return a->vue.has_value() || (borneMs > 0 && attente.elapsed() >= borneMs); });
    std::lock_guard l(a->m);
    if (a->vue) return std::move(a->vue);
    a->abandonnee = true;
    if (!platform::ArretSystemeRecu.load())
        muette = FtpClient::SourceMuette{platform::HeldCallOf(a->tid.load()), attente.elapsed()};
    return std::nullopt;
}

}  // namespace

QByteArray FtpClient::CheminCommande(const QString& chemin) const {
    if (!Sftp()) return chemin.toUtf8();
    // SFTP commands take a quoted path: a blank or a quote stays in the name.
    QString q = chemin;
    q.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return '"' + q.toUtf8() + '"';
}

QList<QByteArray> FtpClient::CommandesRenommer(const QString& de, const QString& vers) const {
    if (Sftp()) return {"rename " + CheminCommande(de) + ' ' + CheminCommande(vers)};
    return {"RNFR " + CheminCommande(de), "RNTO " + CheminCommande(vers)};
}

QByteArray FtpClient::CommandeSupprimer(const QString& chemin) const {
    return (Sftp() ? QByteArray("rm ") : QByteArray("DELE ")) + CheminCommande(chemin);
}

int FtpClient::Commandes(const QString& dossier, const QList<QByteArray>& commandes) {
    Requete r;
    r.url = Url(dossier, true);
    r.nobody = true;
    r.avant = commandes;
    return Executer(r);
}

int FtpClient::Envoyer(const SourcePut& source, qint64 taille, const QString& cible, const QList<QByteArray>& apres,
                       bool regarderAvant) {
    regardeAvantNom_ = false;
    // Read by position from the first byte: the descriptor is never moved.
    Requete r;
    r.url = Url(cible, false);
    r.upload = true;
    r.source = source.fd;
    r.nomLocal = source.nom;
    r.premierBloc = source.premier;
    r.tailleEnvoi = taille;
    r.borneSourceMs = BorneSourceMs;
    r.attenteLocale = [this](bool enCours) { multi_->AttenteLocale(enCours); };
    r.faitsOuverture = source.faits;
    // The name is given only once its source is seen unchanged, after the
    // last byte: the commands wait for that look.
    if (!regarderAvant) r.apres = apres;
    const int b = Executer(r);
    if (r.sourceChangee) {
        // Ended by its own source: what the server holds of it is no
        // version of the file.
        sourceChangee_ = r.sourceChangee->taille;
        sourceDeliee_ = r.sourceChangee->liens == 0;
        cibleChangee_ = cible;
        return CURLE_READ_ERROR;
    }
    if (r.sourceMuette) {
        // Ended by the source's silence, not by the server nor a stop.
        sourceRetenue_ = r.sourceMuette;
        return CURLE_READ_ERROR;
    }
    if (b != CURLE_OK || !regarderAvant || apres.isEmpty()) return b;
    // Whole on the server under its temporary name. Its last read may have
    // come long before its last byte went (the blocks read ahead, the
    // server's own buffers): a write since then would publish the old
    // version as the new. Its held descriptor tells any write, truncation
    // or removal, however its dates were set back afterwards.
    std::optional<SourceMuette> muette;
    const std::optional<VueSource> vue =
        VoirSourceParUnTravailleur(source.nom, false, BorneSourceMs, muette, {}, source.fd);
    if (!vue) {
        if (!muette) return CURLE_ABORTED_BY_CALLBACK;
        sourceRetenue_ = muette;
        return CURLE_READ_ERROR;
    }
    if (!vue->tenu || *vue->tenu != source.faits) {
        sourceChangee_ = vue->tenu ? vue->tenu->taille : -1;
        sourceDeliee_ = vue->tenu && vue->tenu->liens == 0;
        cibleChangee_ = cible;
        return CURLE_READ_ERROR;
    }
    regardeAvantNom_ = true;
    const qsizetype coupe = cible.lastIndexOf(QLatin1Char('/'));
    return Commandes(coupe > 0 ? cible.left(coupe) : QStringLiteral("/"), apres);
}

int FtpClient::EnvoyerTemporaire(const SourcePut& fichier, qint64 taille, const QString& dossier, QString& temporaire,
                                 const std::function<QList<QByteArray>(const QString&)>& apres, const QString& final,
                                 QString& sansEnvoi) {
    // The put itself, not the look at whether renames work: its source is
    // looked at before the name is given.
    const bool regarder = !final.isEmpty();
    int b = Envoyer(fichier, taille, temporaire, apres(temporaire), regarder);
    if (b != CURLE_UPLOAD_FAILED && b != CURLE_REMOTE_ACCESS_DENIED) return b;
    // A temporary left by a cut run, on a server that will not overwrite
    // it: it goes, and the put is tried again. One the server will not let
    // go either (a drop box that keeps what it got) is left where it is,
    // and this put takes a name of its own, which goes with the rename. A
    // refusal with nothing in the way is the put's own.
    const QString refus = derniereReponse_;
    if (Commandes(dossier, {CommandeSupprimer(temporaire)}) == CURLE_OK)
        return Envoyer(fichier, taille, temporaire, apres(temporaire), regarder);
    if (Existe(temporaire)) {
        // A folder that replaces and deletes nothing, its final name still
        // there: the rename would be refused too, and that name of its own
        // would stay beside the other for good. Nothing is sent; nor for an
        // empty file (final empty), which would stay beside it as well.
        if (final.isEmpty() ? taille == 0 : Existe(final)) {
            derniereReponse_ = refus;
            // Its words are about the temporary, not the final name: said so.
            sansEnvoi = QStringLiteral(" to replace its former temporary ") + temporaire +
                        QStringLiteral(", and to delete it: ") + refus;
            return b;
        }
        temporaire = NomPropre(temporaire);
        return Envoyer(fichier, taille, temporaire, apres(temporaire), regarder);
    }
    derniereReponse_ = refus;
    return b;
}

bool FtpClient::Existe(const QString& chemin) {
    // FTP asks its date: a size would be taken for the put's own.
    if (!Sftp()) {
        const qsizetype coupe = chemin.lastIndexOf(QLatin1Char('/'));
        return Commandes(coupe > 0 ? chemin.left(coupe) : QStringLiteral("/"), {"MDTM " + CheminCommande(chemin)}) ==
               CURLE_OK;
    }
    Requete r;
    r.url = Url(chemin, false);
    r.nobody = true;
    return Executer(r) == CURLE_OK;
}

void FtpClient::DireBloque(const QString& cle, const QString& final, const QString& refus) {
    if (!BloquesDits().insert(cle).second) return;
    Avertir(QStringLiteral("Warning: FTP: ") + ServerHost + QStringLiteral(": ") + final +
            QStringLiteral(" is still there and can be neither replaced nor deleted (the server refused") + refus +
            QStringLiteral("): its puts fail without sending it until it is taken"));
}

namespace {

// "Local file error: the source has not answered for 60.0 s (pread64 on
// /srv/x.wav): /srv/x.wav".
QString MotsSourceMuette(const FtpClient::SourceMuette& m, const QString& local) {
    return QStringLiteral("Local file error: the source has not answered for %1 s")
               .arg(QString::number(double(m.muetMs) / 1000.0, 'f', 1)) +
           platform::HeldCallInParentheses(m.appel) + QStringLiteral(": ") + local;
}

// "Local file error: C:\Depot\ca.bin changed while it was sent: not
// published", with its new size when it shrank: the file as the station
// names it, so that nobody looks at the server for it.
QString MotsSourceChangee(const QString& nom, qint64 avant, qint64 maintenant) {
    QString mots = QStringLiteral("Local file error: ") + nom + QStringLiteral(" changed while it was sent");
    if (maintenant >= 0 && maintenant < avant)
        mots += QStringLiteral(": it holds %1 bytes now, %2 when the put began").arg(maintenant).arg(avant);
    return mots + QStringLiteral(": not published");
}

// "Local file error: C:\Depot\ca.bin was deleted while it was sent: not
// published", or ", and its folder C:\Depot with it": no change of its
// bytes to look for.
QString MotsSourceEffacee(const QString& nom, bool sansDossier) {
    QString mots = QStringLiteral("Local file error: ") + nom + QStringLiteral(" was deleted while it was sent");
    if (sansDossier) {
        const qsizetype coupe = std::max(nom.lastIndexOf(QLatin1Char('\\')), nom.lastIndexOf(QLatin1Char('/')));
        mots += QStringLiteral(", and its folder ") + (coupe > 0 ? nom.left(coupe) : nom) + QStringLiteral(" with it");
    }
    return mots + QStringLiteral(": not published");
}

// The put's source closed by one of the disk's workers: a close on a share
// flushes there, and may wait on its server.
void FermerAilleurs(std::shared_ptr<platform::Descriptor>& source) {
    if (!source) return;
    platform::StartDetached([s = std::move(source)]() mutable { s.reset(); });
}

}  // namespace

QString FtpClient::TexteSourceChangee(const QString& Local) {
    return MotsSourceChangee(Local, 0, -1);
}

QString FtpClient::TexteSourceEffacee(const QString& Local) {
    return MotsSourceEffacee(Local, false);
}

qint32 FtpClient::PutFile(const QString& Local, const QString& Distant) {
    sourceRetenue_.reset();
    sourceChangee_.reset();
    sourceDeliee_ = false;
    regardeAvantNom_ = false;
    cibleChangee_.clear();
    if (const qint32 refus = Refus(true)) return refus;
    const std::optional<VueSource> vue = VoirSourceParUnTravailleur(Local, true, BorneSourceMs, sourceRetenue_);
    // Named as written: a look at the share to map it would hang here too.
    if (!vue && sourceRetenue_)
        return Erreur(kErrFichierLocal,
                      MotsSourceMuette(*sourceRetenue_, NomWindows(Local) ? platform::MapPathAsWritten(Local) : Local));
    if (!vue) return Resultat(CURLE_ABORTED_BY_CALLBACK, Requete{});
    const QString& local = vue->local;
    if (vue->fd < 0) return Erreur(kErrFichierLocal, QStringLiteral("Local file error: cannot read ") + NomVu(Local, local));
    // Whatever way the put ends, its source is closed by a worker.
    SourcePut fichier{std::make_shared<platform::Descriptor>(vue->fd), local, vue->premier, vue->faits};
    struct Fin {
        std::shared_ptr<platform::Descriptor>& s;
        ~Fin() { FermerAilleurs(s); }
    } fin{fichier.fd};
    // Changed while its opening read its first block: nothing is sent.
    if (!vue->premier.isEmpty() &&
        (vue->apresPremier != vue->faits || vue->premier.size() < std::min(vue->taille, kBlocSource)))
        return Erreur(kErrFichierLocal, MotsSourceChangee(Local, vue->taille, vue->apresPremier.taille));
    occupe_ = true;
    annuler_ = false;
    fichier_ = Distant;
    emit TransferStarted(Distant);
    // The size before any data, so the slot can show a speed.
    const qint64 taille = vue->taille;
    emit OnCommand(213, QString::number(taille));
    int brut = CURLE_OK;
    const QString final = Resoudre(Distant);
    const qsizetype coupe = final.lastIndexOf(QLatin1Char('/'));
    const QString parent = final.left(coupe);
    const QString dossier = parent.isEmpty() ? QStringLiteral("/") : parent;
    // Where the put went under its temporary name, and whether what it left
    // there must go.
    QString temporaire;
    bool nettoyer = false;
    const QString cleDossier = CleServeur(dossier);
    const QString cleNom = cleDossier + QLatin1Char('\n') + final;
    Renommage& renommage = Renommages()[cleDossier];
    auto direct = [&] { return Envoyer(fichier, taille, final, {}); };
    // The server's words when the put fails without sending: its final
    // name is there, and that folder will neither replace nor delete it.
    QString sansEnvoi;
    if (!annuler_ && !deconnecter_) {
        // What puts ended on their time-out left in this folder goes first,
        // when the server lets it; a refusal is its answer for good.
        const auto trouve = Laisses().find(cleDossier);
        if (trouve != Laisses().end()) {
            QStringList& laisses = trouve->second;
            bool change = false;
            for (auto it = laisses.begin(); it != laisses.end();) {
                const int b = Commandes(dossier, {CommandeSupprimer(*it)});
                if (b == CURLE_OK || b == CURLE_QUOTE_ERROR) {
                    it = laisses.erase(it);
                    change = true;
                } else {
                    ++it;
                }
            }
            if (laisses.isEmpty()) Laisses().erase(trouve);
            if (change)
                if (const QString echec = EcrireLaisses(); !echec.isEmpty()) Avertir(echec);
        }
        const auto bloque = Bloques().find(cleNom);
        if (bloque != Bloques().end()) {
            if (Existe(final))
                sansEnvoi = bloque->second;
            else
                Bloques().erase(bloque);
        }
    }
    if (annuler_ || deconnecter_) {
        brut = CURLE_ABORTED_BY_CALLBACK;
    } else if (!sansEnvoi.isEmpty()) {
        brut = CURLE_QUOTE_ERROR;
    } else if (envoiDirect_ || renommage == Renommage::Refuse) {
        brut = direct();
    } else {
        // The file goes under a temporary name beside its own, renamed over
        // it once whole: the server never holds a torn file under its name.
        temporaire = parent + QStringLiteral("/.") + final.mid(coupe + 1) + QStringLiteral(".part");
        auto sansRenommage = [&] {
            renommage = Renommage::Refuse;
            Avertir(QStringLiteral("Warning: FTP: ") + ServerHost + QStringLiteral(": it refuses to rename a file (") +
                    derniereReponse_ + QStringLiteral("): files go straight to their names in ") + dossier +
                    QStringLiteral(" on this server"));
            Commandes(dossier, {CommandeSupprimer(temporaire)});
            return direct();
        };
        // A refusal of the temporary put: about its name, the session goes
        // straight to the final names; about anything else (room, rights),
        // this put fails with it and the next ones keep the temporary name.
        auto refusDuTemporaire = [&](int b) {
            if ((b != CURLE_UPLOAD_FAILED && b != CURLE_REMOTE_ACCESS_DENIED) ||
                !RefusDuNom(derniereReponse_, temporaire, dossier))
                return b;
            envoiDirect_ = true;
            Avertir(QStringLiteral("Warning: FTP: ") + ServerHost + QStringLiteral(": it refuses the temporary name ") +
                    temporaire + QStringLiteral(" (") + derniereReponse_ +
                    QStringLiteral("): files go straight to their names on this server for this session"));
            return direct();
        };
        // A failure on a connection that still answers leaves no half file
        // behind.
        auto nettoyable = [&](int b) {
            return b != CURLE_OK && b != CURLE_ABORTED_BY_CALLBACK && b != CURLE_OPERATION_TIMEDOUT && !annuler_ &&
                   !deconnecter_;
        };
        // An empty file of this put's moved to a free name, and that name
        // deleted; a folder that deletes nothing gets it back under the name
        // it had, so that each program life adds no file of its own there.
        // libcurl's code of the rename.
        auto ecarter = [&](const QString& de, const QString& libre) {
            const int b = Commandes(dossier, CommandesRenommer(de, libre));
            if (b == CURLE_OK && Commandes(dossier, {CommandeSupprimer(libre)}) == CURLE_QUOTE_ERROR)
                Commandes(dossier, CommandesRenommer(libre, de));
            return b;
        };
        const QString base = temporaire;
        bool fait = false;
        if (renommage == Renommage::Inconnu) {
            // Whether renames work in this folder, asked once, before any
            // byte of the real file and before any file is deleted: a server
            // that refuses gets every file once, straight under its name. A
            // temporary a folder that deletes nothing keeps from an earlier
            // put is moved to a free name and back (it stands where the empty
            // file would go); else an empty file is put under the temporary
            // name and moved to a free one. A free name that a left-over
            // holds is not the server's refusal: the empty file is moved to a
            // name of this put's own before that is said.
            const QString libre = base + QStringLiteral("2");
            QString garde;
            const int b = EnvoyerTemporaire(
                fichier, 0, dossier, temporaire,
                [&](const QString& t) {
                    QList<QByteArray> l{'*' + CommandeSupprimer(libre)};
                    return l + CommandesRenommer(t, libre);
                },
                QString(), garde);
            if (!garde.isEmpty()) {
                const QString autre = NomPropre(base);
                const int d = Commandes(dossier, CommandesRenommer(base, autre) + CommandesRenommer(autre, base));
                if (d == CURLE_OK) {
                    renommage = Renommage::Accepte;
                } else if (d == CURLE_QUOTE_ERROR && !annuler_ && !deconnecter_) {
                    brut = sansRenommage();
                    fait = true;
                } else {
                    brut = d;
                    fait = true;
                }
            } else {
                if (b == CURLE_QUOTE_ERROR && !annuler_ && !deconnecter_) {
                    if (ecarter(temporaire, NomPropre(base)) == CURLE_OK) {
                        renommage = Renommage::Accepte;
                    } else {
                        brut = sansRenommage();
                        fait = true;
                    }
                } else if (b == CURLE_OK) {
                    // Moved to the free name with the put: it goes, or comes
                    // back under the temporary name.
                    renommage = Renommage::Accepte;
                    if (Commandes(dossier, {CommandeSupprimer(libre)}) == CURLE_QUOTE_ERROR)
                        Commandes(dossier, CommandesRenommer(libre, temporaire));
                } else {
                    brut = refusDuTemporaire(b);
                    nettoyer = brut == b && nettoyable(b);
                    fait = true;
                }
            }
        }
        if (!fait) {
            // Renames work here: a left-over of a cut run under the
            // temporary name is replaced, or passed by when it cannot go.
            temporaire = base;
            brut = EnvoyerTemporaire(
                fichier, taille, dossier, temporaire, [&](const QString& t) { return CommandesRenommer(t, final); },
                final, sansEnvoi);
            if (!sansEnvoi.isEmpty()) {
                // Nothing sent: nothing to clean.
            } else if (brut == CURLE_QUOTE_ERROR && !annuler_ && !deconnecter_) {
                // Whole under its temporary name, the old file untouched, and
                // the rename over it refused. A server that renames, but not
                // over a file: the old one goes first (a moment without it,
                // never a torn one). One that will not let the old file go
                // either refused this rename for its own reasons: the put
                // fails with its words and leaves no temporary, and the next
                // puts of that name fail without sending while it is there.
                const QString refus = derniereReponse_;
                if (Commandes(dossier, {CommandeSupprimer(final)}) != CURLE_OK) {
                    derniereReponse_ = refus;
                    nettoyer = true;
                    Bloques()[cleNom] = QStringLiteral(": ") + refus;
                    DireBloque(cleNom, final, Bloques()[cleNom]);
                } else {
                    brut = Commandes(dossier, CommandesRenommer(temporaire, final));
                    if (brut != CURLE_OK) brut = sansRenommage();
                }
            } else if (brut != CURLE_OK) {
                const int b = brut;
                brut = refusDuTemporaire(b);
                nettoyer = brut == b && nettoyable(b);
            }
        }
    }
    Requete r;
    const QString reponse = derniereReponse_;
    // A put the program's end cut: what it left under the temporary name
    // goes too, when the server answers within moments.
    const bool arrete = brut == CURLE_ABORTED_BY_CALLBACK && platform::ArretSystemeRecu.load() && !temporaire.isEmpty();
    if (nettoyer || arrete) {
        nettoyage_ = arrete;
        const int b = Commandes(dossier, {CommandeSupprimer(temporaire)});
        nettoyage_ = false;
        if (arrete && b != CURLE_OK)
            Avertir(QStringLiteral("Warning: FTP: ") + ServerHost + QStringLiteral(": the stopped put's temporary ") +
                    temporaire + QStringLiteral(" could not be removed (%1)").arg(QString::fromUtf8(curl_easy_strerror(CURLcode(b)))));
        derniereReponse_ = reponse;
    }
    // A put straight to its name that its source's change stopped: what
    // the server holds there is neither version, and goes.
    if (sourceChangee_ && brut == CURLE_READ_ERROR && cibleChangee_ == final) {
        Commandes(dossier, {CommandeSupprimer(final)});
        derniereReponse_ = reponse;
    }
    // A put ended on its time-out leaves its temporary where the server may
    // still be writing it: it goes at the next put to that folder.
    if (brut == CURLE_OPERATION_TIMEDOUT && !temporaire.isEmpty() && !Laisses()[cleDossier].contains(temporaire)) {
        Laisses()[cleDossier] << temporaire;
        if (const QString echec = EcrireLaisses(); !echec.isEmpty()) Avertir(echec);
    }
    qint32 code = 0;
    if (!sansEnvoi.isEmpty()) {
        Bloques()[cleNom] = sansEnvoi;
        DireBloque(cleNom, final, sansEnvoi);
        code = Erreur(kErrServeur, QStringLiteral("The server refused") + sansEnvoi + QStringLiteral(": ") + final +
                                       QStringLiteral(" is still there and can be neither replaced nor deleted: "
                                                      "the file was not sent"));
    } else if (brut == CURLE_READ_ERROR && sourceChangee_) {
        // Its name taken from it: deleted, perhaps with its folder, or
        // another file moved there (a change like any other).
        std::optional<VueSource> nom;
        if (sourceDeliee_) {
            std::optional<SourceMuette> muette;
            nom = VoirSourceParUnTravailleur(local, false, BorneSourceMs, muette);
        }
        code = Erreur(kErrFichierLocal, nom && nom->err == ENOENT ? MotsSourceEffacee(Local, nom->sansDossier)
                                                                  : MotsSourceChangee(Local, taille, *sourceChangee_));
    } else if (brut == CURLE_READ_ERROR && sourceRetenue_) {
        code = Erreur(kErrFichierLocal, MotsSourceMuette(*sourceRetenue_, NomVu(Local, local)));
    } else {
        code = Resultat(brut, r);
    }
    if (code == 0 && !regardeAvantNom_) {
        // Straight to its name, which cannot be taken back: the source
        // looked at through its descriptor, then closed, in one hand-over.
        const std::shared_ptr<platform::Descriptor> tenu = fichier.fd;
        const std::optional<VueSource> apres =
            VoirSourceParUnTravailleur(local, false, BorneSourceMs, sourceRetenue_, std::move(fichier.fd), tenu);
        if (apres && (apres->err || !apres->tenu || *apres->tenu != fichier.faits))
            Avertir(QStringLiteral("Warning: FTP: ") + NomVu(Local, local) + QStringLiteral(" changed while it was sent: ") +
                    Distant + QStringLiteral(" holds the %1 bytes it had when the put began").arg(taille));
    }
    if (code == 0) {
        FtpErrorCode = 0;
        FtpErrorText.clear();
        fait_ = total_ = taille;
        if (faitEmis_ != fait_) attente_.append({Evenement::Progres, 0, QString()});
        if (Sftp()) attente_.append({Evenement::Commande, 226, QStringLiteral("Transfer complete")});
        Vider();
    }
    Terminer();
    return code;
}

}  // namespace dz
