#include "platform/net/http_get.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include "platform/curl/curl_multi.h"

namespace dz::net {

namespace {

size_t EcrireMemoire(char* donnees, size_t taille, size_t n, void* corps) {
    auto* c = static_cast<QByteArray*>(corps);
    // A page far larger than any address page is not one.
    if (c->size() > 1024 * 1024) return 0;
    c->append(donnees, qsizetype(taille * n));
    return taille * n;
}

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
        sortie->tropGrand = true;
        return 0;
    }
    sortie->ecrit += qint64(taille * n);
    size_t fait = 0;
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

void PreparerGet(CURL* c, const QByteArray& url) {
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
}

}  // namespace

qint32 HttpGet(const QString& Url, int DelaiMs, QByteArray& Corps, QString& Erreur) {
    Corps.clear();
    Erreur.clear();
    CURL* c = curl_easy_init();
    if (!c) {
        Erreur = QStringLiteral("HTTP: no client");
        return -1;
    }
    const QByteArray url = Url.toUtf8();
    PreparerGet(c, url);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(DelaiMs));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(DelaiMs));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &EcrireMemoire);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &Corps);
    const CURLcode r = curl_easy_perform(c);
    long statut = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &statut);
    curl_easy_cleanup(c);
    if (r != CURLE_OK) {
        Erreur = QString::fromUtf8(curl_easy_strerror(r));
        Corps.clear();
        return -1;
    }
    if (statut != 200) {
        Erreur = QStringLiteral("HTTP status %1").arg(statut);
        Corps.clear();
        return qint32(statut);
    }
    return 0;
}

ResultatHttp GetVersFichier(const QString& Url, const QString& Fichier, const QString& Agent,
                            const std::function<void(const QStringList&)>& SurEntetes,
                            const std::function<bool()>& Arreter, qint64 MaxOctets) {
    ResultatHttp resultat;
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
            if (entetes.completes && !signale && SurEntetes) {
                signale = true;
                SurEntetes(entetes.lignes);
            }
        },
        [&] {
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
        resultat.code = qint32(r);
        resultat.erreur = sortie.tropGrand ? QStringLiteral("the reply goes beyond %1 bytes").arg(MaxOctets)
                                           : QString::fromUtf8(erreur).trimmed();
        if (resultat.erreur.isEmpty()) resultat.erreur = QString::fromUtf8(curl_easy_strerror(r));
    }
    return resultat;
}

}  // namespace dz::net
