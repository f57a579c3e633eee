#include "platform/net/http_get.h"

#include <curl/curl.h>

namespace dz::platform {

namespace {

size_t Ecrire(char* donnees, size_t taille, size_t n, void* corps) {
    auto* c = static_cast<QByteArray*>(corps);
    // A page far larger than any address page is not one.
    if (c->size() > 1024 * 1024) return 0;
    c->append(donnees, qsizetype(taille * n));
    return taille * n;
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
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(DelaiMs));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(DelaiMs));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Ecrire);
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

}  // namespace dz::platform
