// HTTP GETs: one page into memory, or one reply into a file with its header
// lines handed over as soon as they have arrived.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

namespace dz::net {

// A page fetched without ever holding the event loop: the transfer runs in
// libcurl's multi interface, stepped by a timer of the loop (names looked up
// on libcurl's own thread). Fin is called once, from the event loop, within
// DelaiMs and a little more: 0 and the body when the server answered 200;
// else a non-zero code (the HTTP status, or -1 when no answer came) and the
// reason. Nothing is called once Contexte is gone; the transfer ends with it.
// The request returned ends the transfer when deleted (gone once Fin ran).
QObject* HttpGetAsync(const QString& Url, int DelaiMs, QObject* Contexte,
                  std::function<void(qint32 Code, const QByteArray& Corps, const QString& Erreur)> Fin);

struct ResultatHttp {
    // 0: the transfer ended; otherwise libcurl's code and what it means.
    qint32 code = 0;
    QString erreur;
    // Arreter asked for the end.
    bool arrete = false;
    // The body went beyond MaxOctets: the transfer was stopped there.
    bool tropGrand = false;
};

// Fetches Url over HTTP/1.1 (no redirection followed) into Fichier, replaced,
// never written through a link. SurEntetes receives the header lines, the
// status line first, once they have all arrived; Arreter is asked after each
// step and ends the transfer when it says true. At most MaxOctets of body are
// taken (0: no bound). Timers, datagrams and clicks run meanwhile.
ResultatHttp GetVersFichier(const QString& Url, const QString& Fichier, const QString& Agent,
                            const std::function<void(const QStringList&)>& SurEntetes,
                            const std::function<bool()>& Arreter, qint64 MaxOctets = 0);

}  // namespace dz::net
