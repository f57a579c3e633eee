/*
 * Builds mail messages as bytes and hands them to a relay through libcurl's SMTP. A session has
 * its account checked by the installed MailFence, keeps it while open and passes each message to
 * whichever fence is then in the single static slot; the Install functions replace that fence with
 * a real or a recording one. Both kinds build the message with the same function, which writes the
 * headers and body in Latin-1, encoded down to ASCII where needed. The real sender only checks
 * settings on opening and makes a connection for each message.
 */
#include "platform/net/smtp.h"

#include <curl/curl.h>

#include <QHostAddress>
#include <QLocale>
#include <QRandomGenerator>
#include <QTimeZone>

#include "platform/curl/curl_multi.h"

namespace dz::net {

namespace {

// Values put in a header pass through here, because a line break inside one would end the field
// and start another.
QString SansRetours(QString s) {
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    return s;
}

bool AsciiSimple(const QString& s) {
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    return true;
}

// RFC 2047 words of at most 45 source bytes each, so that no line of the
// header grows past 78 characters.
QByteArray MotsEncodes(const QString& s) {
    // Latin-1 has one byte per character, so a cut never splits one: 100 bytes give words of 45,
    // 45 and 10. Readers drop the fold between neighbouring encoded words, so the pieces join
    // without a gap.
    const QByteArray octets = s.toLatin1();
    QByteArray sortie;
    for (qsizetype i = 0; i < octets.size(); i += 45) {
        if (i > 0) sortie += "\r\n ";
        sortie += "=?iso-8859-1?B?" + octets.mid(i, 45).toBase64() + "?=";
    }
    return sortie;
}

// Plain text is written without folding; the limit of 900 keeps the line, field name included,
// under the 998 characters a mail line may have.
QByteArray TexteNonStructure(const QString& brut) {
    const QString s = SansRetours(brut);
    if (AsciiSimple(s) && s.size() <= 900) return s.toLatin1();
    return MotsEncodes(s);
}

QByteArray Phrase(const QString& brut) {
    const QString s = SansRetours(brut);
    if (!AsciiSimple(s) || s.size() > 200) return MotsEncodes(s);
    QByteArray q = "\"";
    for (const QChar c : s) {
        // Inside a quoted string a quote or backslash must follow a backslash, otherwise the quote
        // would end the name early.
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) q += '\\';
        q += char(c.unicode());
    }
    return q + '"';
}

QByteArray Adresse(const AdresseMail& a) {
    const QByteArray boite = BoiteDe(a.boite).toLatin1();
    if (SansRetours(a.nom).isEmpty()) return "<" + boite + ">";
    return Phrase(a.nom) + " <" + boite + ">";
}

QByteArray ListeAdresses(const QList<AdresseMail>& liste) {
    QByteArray s;
    for (const AdresseMail& a : liste) {
        // The line break after the comma is a header fold: the space that starts the next line
        // makes it a continuation of the same field.
        if (!s.isEmpty()) s += ",\r\n ";
        s += Adresse(a);
    }
    return s;
}

// Quoted-printable of one line, cut by soft breaks at 76 characters.
QByteArray LigneQP(const QByteArray& ligne) {
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray sortie;
    int longueur = 0;
    for (qsizetype i = 0; i < ligne.size(); ++i) {
        const auto c = static_cast<unsigned char>(ligne[i]);
        const bool dernier = i == ligne.size() - 1;
        QByteArray piece;
        // A space or tab stays as it is except at the end of the line, where mail systems may
        // strip it. Other bytes become an equals sign and two hex digits: 0xE9 gives =E9.
        if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !dernier))
            piece = QByteArray(1, char(c));
        else
            piece = QByteArray("=") + kHex[c >> 4] + kHex[c & 15];
        // A line holds at most 75 characters, leaving room for the equals sign of the soft break.
        // The piece is tested whole so that an escape is never split: at 72 a three-character
        // escape fits, at 73 it moves to the next line.
        if (longueur + piece.size() > 75) {
            sortie += "=\r\n";
            longueur = 0;
        }
        sortie += piece;
        longueur += int(piece.size());
    }
    return sortie;
}

// Only CR LF pairs count as line ends and stay literal; a lone CR or LF reaches LigneQP and is
// written as =0D or =0A.
QByteArray CorpsQP(const QString& corps) {
    const QByteArray octets = corps.toLatin1();
    QByteArray sortie;
    qsizetype debut = 0;
    // The test includes the size itself, so an empty body, or one ending in CR LF, takes a last
    // pass over an empty line, which adds nothing; the step of 2 then ends the loop.
    while (debut <= octets.size()) {
        qsizetype fin = octets.indexOf("\r\n", debut);
        if (fin < 0) fin = octets.size();
        sortie += LigneQP(octets.mid(debut, fin - debut));
        if (fin < octets.size()) sortie += "\r\n";
        debut = fin + 2;
    }
    return sortie;
}

// The random 64 bits keep apart two messages made in the same millisecond.
QByteArray IdMessage() {
    return "<" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + "." +
           QByteArray::number(QRandomGenerator::global()->generate64(), 16) + "@dozeror>";
}

// Accepts localhost or a literal loopback address, with or without the brackets of IPv6. No name
// is looked up, so any other host name is refused even if it leads to this computer.
bool SurLeBouclage(const QString& serveur) {
    QString hote = serveur.trimmed();
    if (hote.startsWith(QLatin1Char('[')) && hote.endsWith(QLatin1Char(']')))
        hote = hote.mid(1, hote.size() - 2);
    if (hote.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress a(hote);
    return !a.isNull() && a.isLoopback();
}

struct Lecture {
    QByteArray donnees;
    qsizetype position = 0;
};

// Hands libcurl the next part of the message, as much as its buffer takes. Once all is read k is
// 0, which tells libcurl that the upload is complete.
size_t Lire(char* tampon, size_t taille, size_t n, void* userp) {
    auto* l = static_cast<Lecture*>(userp);
    const size_t reste = size_t(l->donnees.size() - l->position);
    const size_t k = std::min(reste, taille * n);
    memcpy(tampon, l->donnees.constData() + l->position, k);
    l->position += qsizetype(k);
    return k;
}

class RealMailSender : public MailFence {
  public:
    explicit RealMailSender(bool loopback) : loopback_(loopback) {}

    // Checks the settings without touching the network, so success does not mean that the relay
    // answers. Port 0 is accepted and stands for the default chosen in Envoyer.
    ResultatMail Ouvrir(const CompteSmtp& compte) override {
        if (compte.serveur.trimmed().isEmpty())
            return {1, QStringLiteral("no mail relay is configured")};
        if (loopback_ && !SurLeBouclage(compte.serveur))
            return {1, QStringLiteral("the relay ") + compte.serveur.trimmed() +
                           QStringLiteral(" is not on this computer's loopback (tests)")};
        if (compte.port < 0 || compte.port > 65535)
            return {1, QStringLiteral("the relay's port %1 is no port").arg(compte.port)};
        return {};
    }

    ResultatMail Envoyer(const CompteSmtp& compte, const MessageMail& message) override {
        // Checked again here, so a direct call obeys the same rules, the loopback limit included.
        const ResultatMail verification = Ouvrir(compte);
        if (!verification.ok()) return verification;
        QList<QByteArray> destinataires;
        // The relay delivers to this envelope list, not to the To and Cc headers, so both lists
        // must go into it.
        for (const auto* liste : {&message.a, &message.copie})
            for (const AdresseMail& a : *liste) {
                const QString b = BoiteDe(a.boite);
                if (!b.isEmpty()) destinataires << "<" + b.toLatin1() + ">";
            }
        if (destinataires.isEmpty()) return {1, QStringLiteral("the mail has no recipient")};

        CURL* c = curl_easy_init();
        if (!c) return {1, QStringLiteral("no SMTP client")};
        QString hote = compte.serveur.trimmed();
        // An IPv6 address needs brackets before a port can follow: ::1 becomes [::1], and the URL
        // ends in [::1]:25.
        if (hote.contains(QLatin1Char(':')) && !hote.startsWith(QLatin1Char('[')))
            hote = QLatin1Char('[') + hote + QLatin1Char(']');
        const int port = compte.port > 0 ? compte.port : (compte.smtps ? 465 : 25);
        const QByteArray url = (compte.smtps ? QByteArray("smtps://") : QByteArray("smtp://")) +
                               hote.toUtf8() + ":" + QByteArray::number(port);
        const QByteArray de = "<" + BoiteDe(message.expediteur.boite).toLatin1() + ">";
        const QByteArray utilisateur = compte.utilisateur.toUtf8();
        const QByteArray motDePasse = compte.motDePasse.toUtf8();
        const QByteArray autorite = compte.autorite.toLocal8Bit();
        Lecture lecture{ConstruireMessage(message)};
        curl_slist* rcpt = nullptr;
        // Each append copies its string, but libcurl keeps only a pointer to the list, so it is
        // freed after the transfer.
        for (const QByteArray& d : destinataires) rcpt = curl_slist_append(rcpt, d.constData());
        char erreur[CURL_ERROR_SIZE] = {};

        curl_easy_setopt(c, CURLOPT_URL, url.constData());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erreur);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
        // A relay that stops answering is left after a minute without progress.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
        // Caps the whole exchange at five minutes, even while bytes still move.
        curl_easy_setopt(c, CURLOPT_TIMEOUT, 300L);
        // With smtps the connection is encrypted from the start; otherwise STARTTLS is asked for.
        // Without a password, TRY goes on in clear if the relay does not offer it; with one, ALL
        // makes the transfer fail instead.
        if (!compte.smtps)
            // A login never crosses the network in clear.
            curl_easy_setopt(c, CURLOPT_USE_SSL,
                             compte.motDePasse.isEmpty() ? long(CURLUSESSL_TRY) : long(CURLUSESSL_ALL));
        if (!autorite.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, autorite.constData());
        if (!utilisateur.isEmpty()) {
            curl_easy_setopt(c, CURLOPT_USERNAME, utilisateur.constData());
            curl_easy_setopt(c, CURLOPT_PASSWORD, motDePasse.constData());
        }
        curl_easy_setopt(c, CURLOPT_MAIL_FROM, de.constData());
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, &Lire);
        curl_easy_setopt(c, CURLOPT_READDATA, &lecture);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(lecture.donnees.size()));

        CurlMulti pilote;
        // Nothing is done between steps and no stop is ever asked for, so only the time limits
        // above cut a transfer short.
        const CURLcode r = pilote.Executer(c, [] {}, [] { return false; });
        long reponse = 0;
        // Read before the cleanup, which destroys the handle that holds the relay's last answer.
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reponse);
        pilote.Fermer();
        curl_easy_cleanup(c);
        curl_slist_free_all(rcpt);
        if (r == CURLE_OK) return {};
        QString texte = QString::fromUtf8(erreur).trimmed();
        if (texte.isEmpty()) texte = QString::fromUtf8(curl_easy_strerror(r));
        if (reponse > 0) texte += QStringLiteral(" (relay's answer %1)").arg(reponse);
        return {qint32(r), SansRetours(texte)};
    }

  private:
    bool loopback_;
};

// The fence is made on first use, so the slot is filled before anyone reads it. Assigning another
// destroys the one before.
std::unique_ptr<MailFence>& Slot() {
    static std::unique_ptr<MailFence> fence = MakeRealMailSender();
    return fence;
}

}  // namespace

// The C locale gives the English day and month names the mail format demands, whatever the user's
// language. The sign is taken off first so that division and remainder work on a positive number:
// -210 minutes gives 3 and 30, written -0330.
QByteArray DateRfc5322(const QDateTime& moment) {
    const QLocale c = QLocale::c();
    const int decalage = moment.offsetFromUtc() / 60;
    const int abs = decalage < 0 ? -decalage : decalage;
    return (c.toString(moment, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")) +
            QString::asprintf("%c%02d%02d", decalage < 0 ? '-' : '+', abs / 60, abs % 60))
        .toLatin1();
}

// Takes what stands between the last angle brackets, or the whole text when there is no such pair.
// Applying it to a bare address changes nothing, so callers need not know which form they hold.
QString BoiteDe(const QString& adresse) {
    QString s = SansRetours(adresse);
    const qsizetype ouvre = s.lastIndexOf(QLatin1Char('<'));
    const qsizetype ferme = s.lastIndexOf(QLatin1Char('>'));
    if (ouvre >= 0 && ferme > ouvre) s = s.mid(ouvre + 1, ferme - ouvre - 1);
    return s.trimmed();
}

AdresseMail AdresseDe(const QString& texte) {
    const QString s = SansRetours(texte).trimmed();
    const qsizetype ouvre = s.lastIndexOf(QLatin1Char('<'));
    // Without a bracket the text serves as both name and address.
    if (ouvre < 0) return {s, s};
    QString nom = s.left(ouvre).trimmed();
    if (nom.size() >= 2 && nom.startsWith(QLatin1Char('"')) && nom.endsWith(QLatin1Char('"')))
        nom = nom.mid(1, nom.size() - 2);
    return {nom, BoiteDe(s)};
}

// The order matters only at the end: the empty line closes the headers, and the body after it must
// match the charset and encoding they declare.
QByteArray ConstruireMessage(const MessageMail& m) {
    QByteArray h;
    h += "Date: " + DateRfc5322(m.date) + "\r\n";
    h += "From: " + Adresse(m.expediteur) + "\r\n";
    if (!m.a.isEmpty()) h += "To: " + ListeAdresses(m.a) + "\r\n";
    if (!m.copie.isEmpty()) h += "Cc: " + ListeAdresses(m.copie) + "\r\n";
    h += "Subject: " + TexteNonStructure(m.sujet) + "\r\n";
    h += "Message-ID: " + IdMessage() + "\r\n";
    if (!m.agent.isEmpty()) h += "X-Mailer: " + TexteNonStructure(m.agent) + "\r\n";
    h += "MIME-Version: 1.0\r\n";
    h += "Content-Type: text/plain; charset=iso-8859-1\r\n";
    h += "Content-Transfer-Encoding: quoted-printable\r\n";
    h += "\r\n";
    h += CorpsQP(m.corps);
    // Makes the last line complete, as SMTP's closing dot must stand on a line of its own.
    if (!h.endsWith("\r\n")) h += "\r\n";
    return h;
}

std::unique_ptr<MailFence> MakeRealMailSender(bool LoopbackSeulement) {
    return std::make_unique<RealMailSender>(LoopbackSeulement);
}

void InstallRealMailSender() {
    Slot() = MakeRealMailSender();
}

void InstallLoopbackMailSenderForTests() {
    Slot() = MakeRealMailSender(true);
}

ResultatMail RecordingMailFence::Ouvrir(const CompteSmtp&) {
    return reponseOuvrir;
}

// Keeps the very bytes a real sender would build, with the password wiped from the stored account.
// The mail is recorded even when the prepared answer is a failure.
ResultatMail RecordingMailFence::Envoyer(const CompteSmtp& compte, const MessageMail& message) {
    MailEnregistre e{compte, message, ConstruireMessage(message)};
    e.compte.motDePasse.clear();
    mails << e;
    return reponseEnvoyer;
}

RecordingMailFence& InstallRecordingMailFenceForTests() {
    auto fence = std::make_unique<RecordingMailFence>();
    // Taken before the move, which empties the pointer. The reference holds until another fence is
    // installed.
    RecordingMailFence& ref = *fence;
    Slot() = std::move(fence);
    return ref;
}

// Returns a copy, or an empty list when the installed fence is not a recording one.
QList<MailEnregistre> MailsEnregistres() {
    auto* r = dynamic_cast<RecordingMailFence*>(Slot().get());
    return r ? r->mails : QList<MailEnregistre>();
}

// The account is stored even when refused, but ouverte_ then stays false and Envoyer does not use
// it.
ResultatMail SessionSmtp::Ouvrir(const CompteSmtp& compte) {
    compte_ = compte;
    const ResultatMail r = Slot()->Ouvrir(compte);
    ouverte_ = r.ok();
    return r;
}

ResultatMail SessionSmtp::Envoyer(const MessageMail& message) {
    if (!ouverte_) return {kPasDeConnexion, QStringLiteral("Connection to the server not active")};
    // The slot is read at each send, so a fence installed after opening receives the mail.
    return Slot()->Envoyer(compte_, message);
}

// No connection is held between mails, so closing only forgets the account, password included, and
// cannot fail.
ResultatMail SessionSmtp::Fermer() {
    ouverte_ = false;
    compte_ = CompteSmtp();
    return {};
}

}  // namespace dz::net
