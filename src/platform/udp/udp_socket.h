// The UDP sockets the program listens and sends with: IPv4 datagrams whose
// failures carry the Windows Sockets numbers the program's messages name
// (10048 address in use, 10049 address not available here, 10013 access
// refused, 10054 reset on a read, 10065 unreachable, 11001 name not found).
// Texts travel in Windows-1252, as the suite's other programs read them.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QUdpSocket;

namespace dz::platform {

// The number of a socket failure; its text in SocketUdp::TexteErreur.
qint32 NumeroErreurUdp(int QtSocketError);
// Who holds a local UDP port, when this system says it: "process 1234
// (name) of user radio (uid 1001)", or only the user when the process is
// another user's; empty when nobody is seen holding it. The search reads the
// processes' descriptors as links, never what they lead to (a file on a share
// that stopped answering would hold it for good), on a thread of its own:
// past DelaiMs it is given up and the holder said unknown.
QString DetenteurPortUdp(quint16 Port, int DelaiMs = 1000);
// Tests: called on the search's thread before it looks (nullptr: nothing).
void SetAvantRechercheDetenteurForTests(std::function<void()> Avant);

// Tests: the lookups answer from this function at the loop's next turn
// (nullptr: the system's).
void SetResolveurForTests(std::function<QString(const QString& Nom)> Resolveur);

// An IPv4 name lookup that never holds the event loop (the only kind there
// is: a resolver that does not answer must not stop the program): Fin(0,
// the first address in dotted form) or
// Fin(11001 or 11002, "") is called once, from the event loop, within DelaiMs
// (11002: no answer in time), unless Contexte is gone by then.
void ResoudreNomAsync(const QString& Nom, int DelaiMs, QObject* Contexte,
                      std::function<void(qint32 Code, const QString& Adresse)> Fin);
// Tests: the lookups without blocking answer through this function, which
// may call Repondre later or never (nullptr: the system's, or the seam above
// when one is set).
void SetResolveurAsyncForTests(
    std::function<void(const QString& Nom, std::function<void(const QString& Adresse)> Repondre)> Resolveur);
// Tests: the next `Fois` sends of any socket fail with `Numero` (126, 183,
// 11370 and the like, which Linux never gives).
void InjecterErreurEnvoiForTests(qint32 Numero, int Fois);

class SocketUdp : public QObject {
    Q_OBJECT
  public:
    explicit SocketUdp(QObject* parent = nullptr);
    ~SocketUdp() override;

    // True while a socket is open (bound or connected).
    bool Ouvert() const;
    // Listens on the address and port; 0 or the failure's number.
    qint32 Lier(const QString& Adresse, quint16 Port);
    // A socket that sends to one peer only (an address: names are looked up
    // before, without waiting); 0 or the failure's number.
    qint32 Connecter(const QString& Adresse, quint16 Port);
    QString PairAdresse() const { return pairAdresse_; }
    quint16 PairPort() const { return pairPort_; }
    // To the connected peer; the bytes sent or -1.
    qint64 Ecrire(const QString& Texte);
    // One datagram to a target address, from this socket (opened on any
    // port when it is not); 0 or the failure's number.
    qint32 EnvoyerA(const QString& Hote, quint16 Port, const QString& Texte);
    // 0; the socket is closed (an open socket only).
    qint32 Fermer();
    // True while a received datagram waits to be read.
    bool EnAttente() const;
    // The waiting datagram, at most MaxCaracteres characters (0: whole), and
    // its sender; -1 with the failure's number on an error. AgeMs: how long
    // it waited since the system took it in (its own stamp), 0 when the
    // system gave none.
    qint64 Lire(QString& Texte, int MaxCaracteres, QHostAddress* Expediteur = nullptr, quint16* PortExpediteur = nullptr,
                qint64* AgeMs = nullptr);
    // The datagrams the system dropped on this listener (its queue was full)
    // since the last call.
    qint64 PertesSysteme();

    qint32 DerniereErreur = 0;
    QString TexteErreur;

  signals:
    // A datagram waits (one signal for each).
    void Arrivee();
    // The socket reported an error outside a call (a reset on a read).
    void Erreur(qint32 Numero, const QString& Texte);

  private:
    qint32 Echec(qint32 numero, const QString& texte);
    bool InjectionEnvoi();
    void Tamponner();
    qint64 AgeDuPremier();
    std::unique_ptr<QUdpSocket> s_;
    // The system's count of drops on the socket: the highest seen, and the
    // one last said.
    quint32 pertesVues_ = 0;
    quint32 pertesDites_ = 0;
    // When the queue was last read to its end (steady clock, ms; -1: never):
    // nothing read later can have waited longer than since then.
    qint64 videQuand_ = -1;
    QString pairAdresse_;
    quint16 pairPort_ = 0;
};

}  // namespace dz::platform
