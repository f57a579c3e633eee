// The report mail: who gets it, what it says, and how its sending ends.
#include <QCoreApplication>
#include <QLocale>
#include <QScopeGuard>

#include "core/identity.h"
#include "core/log.h"
#include "core/text.h"
#include "core/state.h"
#include "dialogs/msgbox.h"
#include "messaging/frm_mainbis.h"
#include "messaging/lib_email.h"
#include "platform/net/smtp.h"
#include "platform/winapi/installation.h"
#include "system/clock.h"
#include "system/sysinfo.h"
#include "system/version.h"

namespace dz {

namespace {

// Names the place in failure lines, together with the fixed number below, whichever of the three
// operations failed.
const QString kSource = QStringLiteral("Frm_MainBis:EnvoiMail");
constexpr qint32 kLigneEnvoi = 9;

QString SujetDuMail(const QString& Titre) {
    // A title that is not blank is used as it stands; otherwise the main caption serves, without
    // its "Vididav: " prefix.
    if (!Titre.trimmed().isEmpty()) return Titre;
    QString sujet = CaptionPrincipale;
    sujet.remove(QStringLiteral("Vididav: "), Qt::CaseInsensitive);
    return sujet;
}

// The address list as typed: ";" between them, blank pieces skipped, each
// kept as it stands and named by itself.
QList<net::AdresseMail> ListeAdresses(QString EmailsTo) {
    // The added separator makes the last piece empty in both spellings: "a;b" and "a;b;" both
    // split into a, b and an empty piece, which removeLast drops.
    if (!EmailsTo.endsWith(QLatin1Char(';'))) EmailsTo += QLatin1Char(';');
    QStringList pieces = EmailsTo.split(QLatin1Char(';'));
    pieces.removeLast();
    QList<net::AdresseMail> liste;
    for (const QString& p : pieces)
        if (!p.trimmed().isEmpty()) liste << net::AdresseMail{p, p};
    return liste;
}

QString Corps(const QString& ChaineMessage) {
    const QDateTime maintenant = Maintenant();
    const QString fin = QStringLiteral("\r\n");
    QString corps;
    corps += QStringLiteral("Radio: ") + NomRadioAffiche() + fin;
    corps += QStringLiteral("Poste: ") + ComputerName() + fin;
    corps += QStringLiteral("OS: ") + GetOSDisplayString() + fin;
    corps += QStringLiteral("Mémoire: %1 Mo").arg(GetMemoryUsage()) + fin;
    corps += fin;
    corps += QStringLiteral("Date du poste: ") +
             QLocale::c().toString(maintenant, QStringLiteral("dd/MM/yyyy HH:mm:ss")) + fin;
    corps += QStringLiteral("Poste démarré depuis: ") + DureeEnTexte(double(TickCountMs()) / 1000.0) + fin;
    // Whole seconds here, cut rather than rounded: 5999 ms prints as 5 seconds, while the line
    // above keeps the fraction and would print 6.
    const qint64 depuis = TickDemarrage >= 0 ? (TickCountMs() - TickDemarrage) / 1000 : 0;
    corps += QStringLiteral("Application démarrée depuis: ") + DureeEnTexte(double(depuis)) + fin;
    corps += fin;
    // The real executable, where the program runs from.
    corps += QStringLiteral("Application: ") + QCoreApplication::applicationFilePath() + fin;
    corps += QStringLiteral("Version: ") + VersionApplication() + fin;
    corps += fin;
    QString message = ChaineMessage;
    // Callers write "|" for a line break, so "a|b" fills two lines of the mail.
    message.replace(QLatin1Char('|'), fin);
    corps += QStringLiteral("Message: ") + message + fin;
    return corps;
}

// A failure of the mail's own sending is logged, never mailed: a report of
// it would only come back here.
void LigneEchec(const net::ResultatMail& r) {
    TraceLog(QStringLiteral("Err: %1: ").arg(r.numero) + SurUneLigne(r.description) + QStringLiteral(" |Sub: ") +
             kSource + QStringLiteral(":%1").arg(kLigneEnvoi));
}

}  // namespace

void Frm_MainBis::EnvoiMail(bool ModeTest, const QString& EmailsTo, const QString& ChaineMessage,
                            const QString& Titre, bool EnvoiMailTechniqueSX) {
    // Tested before the guard below exists: a dropped call must not clear the flag that belongs to
    // the mail still being sent.
    if (EnvoiMailEnCours) {
        TraceLog(QStringLiteral("Warning: Mail: Dropped, another mail is being sent |Subject: ") +
                 SurUneLigne(SujetDuMail(Titre)));
        return;
    }
    EnvoiMailEnCours = true;
    // Clears the flag on every way out, the early returns included. It also covers the message
    // boxes at the end, so a mail asked for while one is open is dropped.
    const auto fin = qScopeGuard([this] { EnvoiMailEnCours = false; });
    // Only a technical mail may come without typed addresses, since its recipients are the
    // installation's contacts.
    if (!EnvoiMailTechniqueSX && EmailsTo.trimmed().isEmpty()) return;

    const ParametresMail p = LireParametresMail();
    net::MessageMail m;
    m.date = Maintenant();
    m.expediteur = {kNomExpediteurMail, p.expediteur};
    m.agent = kAgentMail;
    const bool telvano = EstCeUneRadioTelvano();
    QList<net::AdresseMail> supports;
    // In the distributor's network its contact replaces both support addresses rather than joining
    // them.
    if (telvano) {
        supports << p.distributeur;
    } else {
        supports << p.support1 << p.support2;
    }
    // Contacts that are not configured arrive as blank mailboxes; left in, they would become
    // recipients and defeat the test for an empty list below.
    supports.removeIf([](const net::AdresseMail& a) { return a.boite.trimmed().isEmpty(); });
    // The test mode is looked at first, so it decides the recipients even when the technical flag
    // is set too: the typed list receives the mail and the contacts get a copy.
    if (ModeTest) {
        m.a = ListeAdresses(EmailsTo);
        m.copie = supports;
    } else if (EnvoiMailTechniqueSX) {
        m.a = supports;
    } else {
        m.a = ListeAdresses(EmailsTo);
        // Support1 and Support2 are not copied on an ordinary mail; only the distributor is, and
        // only within its network.
        if (telvano && !p.distributeur.boite.trimmed().isEmpty())
            m.copie << p.distributeur;
    }
    // ";" alone names nobody: nothing to send, as with a blank list.
    if (m.a.isEmpty() && m.copie.isEmpty()) return;
    m.corps = Corps(ChaineMessage);
    m.sujet = SujetDuMail(Titre);

    bool echec = false;
    net::SessionSmtp session;
    // Open, send and close share one path for failures. A failed send still goes on to the close,
    // and a close that fails marks the whole mail as failed even after a send that returned ok.
    for (int operation = 0; operation < 3; ++operation) {
        net::ResultatMail r;
        if (operation == 0) {
            r = session.Ouvrir(p.compte);
            // Without a configured server the reason alone would not tell where to set one, so the
            // setting and its file are added.
            if (!r.ok() && p.compte.serveur.isEmpty())
                r.description += QStringLiteral(" ([Mail] Serveur of ") +
                                 platform::InstallationFilePath() + QLatin1Char(')');
        } else if (operation == 1) {
            r = session.Envoyer(m);
        } else {
            r = session.Fermer();
        }
        if (r.ok()) continue;
        echec = true;
        // The result is ignored on purpose: r must keep the first reason for the line logged next.
        session.Fermer();
        LigneEchec(r);
        // A connection that never opened can neither send nor close: their
        // failures would only repeat the open's reason in other words.
        if (operation == 0) break;
    }

    // A test answers the user with a box instead of the final log line; the line for each failed
    // operation is logged in both modes.
    if (ModeTest) {
        if (echec)
            MsgBox(QStringLiteral("Un problème est survenu lors de l'envoi du mail.\r\n\r\n"
                                  "Vérifiez votre paramétrage."),
                   vbOKOnly | vbExclamation, CaptionPrincipale);
        else
            MsgBox(QStringLiteral("Vérifiez dans votre boite mail si vous recevez bien ce mail de test.\r\n\r\n"
                                  "Pensez à vérifier dans vos spams."),
                   vbOKOnly | vbInformation, CaptionPrincipale);
    } else if (echec) {
        TraceLog(QStringLiteral("Err: Mail: Not sended |Subject: ") + SurUneLigne(m.sujet));
    }
}

}  // namespace dz
