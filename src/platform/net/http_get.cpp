/*
 * Fetches HTTP resources through libcurl in two ways. The asynchronous way is an object with its
 * own multi and easy handles, moved on by a timer; it gathers the body in memory, reports through
 * one callback and then deletes itself. The other returns only once the transfer is over: a write
 * callback streams the body to a descriptor, a header callback gathers the lines, and CurlMulti is
 * given two lambdas, one handing the headers over, the other asking whether to stop. In both, a
 * write callback ends the transfer by returning 0.
 */
#include "platform/net/http_get.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "platform/curl/curl_multi.h"

namespace dz::net {

namespace {

// The size is tested before the append, so the body can pass 1 MiB by one chunk; the next call
// then returns 0, which libcurl reports as a write error.
size_t EcrireMemoire(char* donnees, size_t taille, size_t n, void* corps) {
    auto* c = static_cast<QByteArray*>(corps);
    // A page far larger than any address page is not one.
    if (c->size() > 1024 * 1024) return 0;
    c->append(donnees, qsizetype(taille * n));
    return taille * n;
}

// Shared by GetVersFichier and its write callback. A bound of 0 means none; tropGrand tells a
// refused reply from a failed write, as both return 0 to libcurl.
struct Sortie {
    int fd = -1;
    qint64 ecrit = 0;
    qint64 max = 0;
    bool tropGrand = false;
};

size_t EcrireFichier(char* donnees, size_t taille, size_t n, void* userp) {
    auto* sortie = static_cast<Sortie*>(userp);
    const int fd = sortie->fd;
    // Beyond its bound the reply is refused whole: libcurl ends the transfer.
    if (sortie->max > 0 && sortie->ecrit + qint64(taille * n) > sortie->max) {
        // With max 1000 and 900 bytes counted, a chunk of 200 would make 1100 and none of it is
        // written; a chunk of 100 makes exactly 1000 and passes.
        sortie->tropGrand = true;
        return 0;
    }
    sortie->ecrit += qint64(taille * n);
    size_t fait = 0;
    // One write may take fewer bytes than asked, so the loop goes on from what is done.
    while (fait < taille * n) {
        const ssize_t k = ::write(fd, donnees + fait, taille * n - fait);
        if (k <= 0) return 0;
        fait += size_t(k);
    }
    return fait;
}

struct Entetes {
    QStringList lignes;
    bool completes = false;
};

// libcurl calls this once per header line, without a terminating null. Trimming removes the line
// ending, so the blank line that closes a block comes out empty and sets completes.
size_t LireEntete(char* donnees, size_t taille, size_t n, void* userp) {
    auto* e = static_cast<Entetes*>(userp);
    const QString ligne = QString::fromLatin1(donnees, qsizetype(taille * n)).trimmed();
    if (ligne.isEmpty()) {
        e->completes = true;
    } else {
        // A second block (after an interim answer) replaces the first.
        if (e->completes) e->lignes.clear();
        e->completes = false;
        e->lignes << ligne;
    }
    return taille * n;
}

// The options both kinds of GET need. libcurl copies the URL string, and NOSIGNAL keeps it from
// using signals for its time limits.
void PreparerGet(CURL* c, const QByteArray& url) {
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
}

}  // namespace

namespace {

// How often a transfer of HttpGetAsync is stepped: its sockets never make
// the loop wait, and a page is a few packets.
constexpr int kPasHttpMs = 20;

// One page under way: its own multi handle, stepped by a timer of the loop,
// ended at once with its owner (libcurl is told not to wait for a lookup
// still running on its thread).
class RequeteHttp : public QObject {
  public:
    using Fin = std::function<void(qint32, const QByteArray&, const QString&)>;
    RequeteHttp(QObject* parent, const QString& url, int delaiMs, Fin fin)
        : QObject(parent), url_(url.toUtf8()), delaiMs_(delaiMs), fin_(std::move(fin)) {}
    // Also runs when the parent is destroyed: the handles go and Fin is not called.
    ~RequeteHttp() override { Liberer(); }

    void Demarrer() {
        InitialiserCurl();
        multi_ = curl_multi_init();
        easy_ = curl_easy_init();
        if (!multi_ || !easy_) {
            // Reported from the event loop, so the caller already holds the returned pointer when
            // Fin runs.
            QTimer::singleShot(0, this, [this] { Finir(-1, QStringLiteral("HTTP: no client")); });
            return;
        }
        PreparerGet(easy_, url_);
        curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, long(delaiMs_));
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, long(delaiMs_));
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 3L);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &EcrireMemoire);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &corps_);
        // libcurl writes to corps_ and erreur_ long after this method has returned, so both are
        // members and outlive the easy handle.
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, erreur_);
        // A lookup that never ends must not hold whoever ends the transfer.
        curl_easy_setopt(easy_, CURLOPT_QUICK_EXIT, 1L);
        curl_multi_add_handle(multi_, easy_);
        minuterie_.setInterval(kPasHttpMs);
        connect(&minuterie_, &QTimer::timeout, this, [this] { Pas(); });
        minuterie_.start();
        // libcurl's own limit ends it; this one holds should a step never come.
        QTimer::singleShot(delaiMs_ + 2000, this, [this] {
            // Rounded up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2.
            Finir(-1, QStringLiteral("no answer within %1 s").arg((delaiMs_ + 999) / 1000));
        });
    }

  private:
    // Moves the transfer on by what its sockets have ready, then looks for its end. Each way of
    // ending returns straight after Finir, because the handles are gone by then and the callback
    // may have destroyed this object.
    void Pas() {
        if (!multi_) return;
        int actifs = 0;
        curl_multi_perform(multi_, &actifs);
        int restants = 0;
        while (CURLMsg* m = curl_multi_info_read(multi_, &restants)) {
            if (m->msg != CURLMSG_DONE) continue;
            // Copied now: the message is no longer valid once Liberer has removed the easy handle.
            const CURLcode r = m->data.result;
            long statut = 0;
            curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &statut);
            if (r != CURLE_OK) {
                const QString e = QString::fromUtf8(erreur_).trimmed();
                return Finir(-1, e.isEmpty() ? QString::fromUtf8(curl_easy_strerror(r)) : e);
            }
            // CURLE_OK only says that the exchange was completed, so a 404 arrives here and is
            // handed on as code 404 without its body.
            if (statut != 200) return Finir(qint32(statut), QStringLiteral("HTTP status %1").arg(statut));
            return Finir(0, QString());
        }
    }

    // fin_ doubles as the mark of a request not yet reported: the last step and the late timer may
    // both come here, and the second finds it empty.
    void Finir(qint32 code, const QString& erreur) {
        if (!fin_) return;
        Liberer();
        // The callback and the body are moved to locals so that they survive if the callback
        // destroys Contexte, and this object with it.
        Fin fin = std::move(fin_);
        fin_ = nullptr;
        const QByteArray corps = code == 0 ? corps_ : QByteArray();
        // Whatever Fin does (its owner may go), this request is done.
        deleteLater();
        if (fin) fin(code, corps, erreur);
    }

    // libcurl wants the easy handle taken out of the multi before either is cleaned up. Clearing
    // both pointers makes a second call, from the destructor after Finir, do nothing.
    void Liberer() {
        minuterie_.stop();
        if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
        if (easy_) curl_easy_cleanup(easy_);
        if (multi_) curl_multi_cleanup(multi_);
        easy_ = nullptr;
        multi_ = nullptr;
    }

    QByteArray url_;
    int delaiMs_;
    Fin fin_;
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    QByteArray corps_;
    char erreur_[CURL_ERROR_SIZE] = {};
    QTimer minuterie_;
};

}  // namespace

QObject* HttpGetAsync(const QString& Url, int DelaiMs, QObject* Contexte,
                      std::function<void(qint32, const QByteArray&, const QString&)> Fin) {
    auto* r = new RequeteHttp(Contexte, Url, DelaiMs, std::move(Fin));
    r->Demarrer();
    return r;
}

ResultatHttp GetVersFichier(const QString& Url, const QString& Fichier, const QString& Agent,
                            const std::function<void(const QStringList&)>& SurEntetes,
                            const std::function<bool()>& Arreter, qint64 MaxOctets) {
    ResultatHttp resultat;
    // An existing file is emptied before the request is sent, so a failed transfer leaves it empty
    // or partial.
    const int fd = ::open(QFile::encodeName(Fichier).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        resultat.code = -1;
        resultat.erreur = QStringLiteral("the reply file cannot be written (%1): %2")
                              .arg(QString::fromLocal8Bit(strerror(errno)), Fichier);
        return resultat;
    }
    CURL* c = curl_easy_init();
    if (!c) {
        ::close(fd);
        return {-1, QStringLiteral("HTTP: no client"), false};
    }
    Sortie sortie{fd, 0, MaxOctets, false};
    Entetes entetes;
    char erreur[CURL_ERROR_SIZE] = {};
    const QByteArray url = Url.toUtf8();
    const QByteArray agent = Agent.toUtf8();
    PreparerGet(c, url);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erreur);
    if (!agent.isEmpty()) curl_easy_setopt(c, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &EcrireFichier);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sortie);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &LireEntete);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &entetes);
    bool signale = false;
    CurlMulti pilote;
    const CURLcode r = pilote.Executer(
        c,
        [&] {
            // signale keeps SurEntetes to one call, whether it is made here or after the transfer.
            if (entetes.completes && !signale && SurEntetes) {
                signale = true;
                SurEntetes(entetes.lignes);
            }
        },
        [&] {
            // Kept in the result as well, so the caller can tell a requested stop from a failure.
            resultat.arrete = Arreter && Arreter();
            return resultat.arrete;
        });
    pilote.Fermer();
    curl_easy_cleanup(c);
    ::fsync(fd);
    ::close(fd);
    // Headers seen in the last step, before the end, still count.
    if (entetes.completes && !signale && SurEntetes) SurEntetes(entetes.lignes);
    resultat.tropGrand = sortie.tropGrand;
    if (r != CURLE_OK) {
        // The HTTP status plays no part: a 404 leaves code 0 and its body in the file, and the
        // caller finds the status in the header lines.
        resultat.code = qint32(r);
        // libcurl would describe a refused chunk as a write error, so the bound gets its own
        // message.
        resultat.erreur = sortie.tropGrand ? QStringLiteral("the reply goes beyond %1 bytes").arg(MaxOctets)
                                           : QString::fromUtf8(erreur).trimmed();
        if (resultat.erreur.isEmpty()) resultat.erreur = QString::fromUtf8(curl_easy_strerror(r));
    }
    return resultat;
}

}  // namespace dz::net
