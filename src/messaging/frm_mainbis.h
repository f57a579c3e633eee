// The hidden services window: the early log buffer, the task dialog and the
// mail sender. It is created by the first code that reaches it.
#pragma once

#include <QString>
#include <QWidget>
#include <vector>

#include "core/log.h"
#include "core/text_list.h"

namespace dz {

class TaskDialog;

struct MailEnvoye {
    bool ModeTest = false;
    QString EmailsTo;
    QString ChaineMessage;
    QString Titre;
    bool EnvoiMailTechniqueSX = false;
};

class Frm_MainBis : public QWidget {
    Q_OBJECT
  public:
    Frm_MainBis();
    ~Frm_MainBis() override;

    // Lines logged before the options window has loaded.
    ListeTexte& ListeLogTemp = ::dz::ListeLogTemp;

    TaskDialog& taskDialog();

    // Report mail. Until the mail sender exists, a mail is only recorded (and
    // logged without its recipients), so nothing leaves the machine.
    void EnvoiMail(bool ModeTest, const QString& EmailsTo, const QString& ChaineMessage,
                   const QString& Titre, bool EnvoiMailTechniqueSX);
    const std::vector<MailEnvoye>& MailsEnvoyes() const { return mails_; }

    // The three senders of one text to one address and port (udp_send.h).
    void SendDataUDPSocket(qint16 Index, const QString& AdresseIP, qint32 NoPort, const QString& Message);
    void SendDataUDPSocketWrench(qint16 Index, const QString& AdresseIP, qint32 NoPort, const QString& Message);
    void SendDataUDPSocketWrenchSynchro(qint16 Index, const QString& AdresseIP, qint32 NoPort, const QString& Message);

  private:
    std::vector<MailEnvoye> mails_;
};

// The window, created on first use.
Frm_MainBis& MainBis();
bool MainBisExiste();
void DetruireMainBis();

}  // namespace dz
