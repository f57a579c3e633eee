// Mails over SMTP: the message as the mail's readers receive it, and the
// relay that carries it. Every mail of the program goes through one sender
// object, so that tests replace it by a recorder and no test can ever reach
// a real mail server.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

namespace dz::net {

struct AdresseMail {
    QString nom;    // display name, as typed
    QString boite;  // the mailbox
};

struct MessageMail {
    QDateTime date;
    AdresseMail expediteur;
    QList<AdresseMail> a;
    QList<AdresseMail> copie;
    QString sujet;
    // Lines separated by CR LF; written in ISO-8859-1.
    QString corps;
    QString agent;  // the X-Mailer text
};

struct CompteSmtp {
    QString serveur;
    // 0: 465 with implicit TLS, else 25.
    int port = 0;
    // TLS from the first byte; otherwise STARTTLS when the relay offers it,
    // and required as soon as a password is set.
    bool smtps = false;
    QString utilisateur;
    QString motDePasse;
    // A PEM file of the authority that signed a private relay's certificate
    // (Linux path); empty: the system's authorities.
    QString autorite;
};

// 0 and nothing else when it went; otherwise a number and what happened.
// kPasDeConnexion: there is no open connection to send through.
struct ResultatMail {
    qint32 numero = 0;
    QString description;
    bool ok() const { return numero == 0; }
};
inline constexpr qint32 kPasDeConnexion = -2147418113;

// The message as it goes on the wire: RFC 5322 headers (non-ASCII texts as
// RFC 2047 words, CR and LF taken out of every header text), text/plain in
// ISO-8859-1, quoted-printable, CR LF everywhere.
QByteArray ConstruireMessage(const MessageMail& m);
// RFC 5322 date: "Sun, 13 Dec 2026 14:02:30 +0100", in English whatever the locale.
QByteArray DateRfc5322(const QDateTime& moment);
// The mailbox an address text names: the part between "<" and ">" when it
// has one, else the text; blanks around it and CR/LF removed.
QString BoiteDe(const QString& adresse);
// "Name <mailbox>" as a pair; a text without "<" is a mailbox named by itself.
AdresseMail AdresseDe(const QString& texte);

class MailFence {
  public:
    virtual ~MailFence() = default;
    // Whether the account can be used at all (relay named, reachable by
    // this sender); the connection itself is made by Envoyer.
    virtual ResultatMail Ouvrir(const CompteSmtp& compte) = 0;
    virtual ResultatMail Envoyer(const CompteSmtp& compte, const MessageMail& message) = 0;
};

// The relay through libcurl. LoopbackSeulement refuses every relay that is
// not on this computer's loopback (the mail tests use it).
std::unique_ptr<MailFence> MakeRealMailSender(bool LoopbackSeulement = false);
// Installed until something else is.
void InstallRealMailSender();
void InstallLoopbackMailSenderForTests();

struct MailEnregistre {
    CompteSmtp compte;  // its password blanked
    MessageMail message;
    QByteArray brut;    // as it would have gone on the wire
};

// Records every mail and sends nothing; its answers can be set.
class RecordingMailFence : public MailFence {
  public:
    ResultatMail Ouvrir(const CompteSmtp& compte) override;
    ResultatMail Envoyer(const CompteSmtp& compte, const MessageMail& message) override;

    QList<MailEnregistre> mails;
    ResultatMail reponseOuvrir;
    ResultatMail reponseEnvoyer;
};

RecordingMailFence& InstallRecordingMailFenceForTests();
// The mails recorded so far (empty when a real sender is installed).
QList<MailEnregistre> MailsEnregistres();

// One connection to the relay, used for one mail: open, send, close. Each
// can be called whatever the one before gave; a send without an open
// connection fails with kPasDeConnexion.
class SessionSmtp {
  public:
    ResultatMail Ouvrir(const CompteSmtp& compte);
    ResultatMail Envoyer(const MessageMail& message);
    ResultatMail Fermer();

  private:
    CompteSmtp compte_;
    bool ouverte_ = false;
};

}  // namespace dz::net
