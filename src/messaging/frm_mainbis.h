// The hidden services window: the early log buffer, the task dialog and the
// mail sender. It is created by the first code that reaches it.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/log.h"
#include "core/text_list.h"

namespace dz {

class TaskDialog;

class Frm_MainBis : public QWidget {
    Q_OBJECT
  public:
    Frm_MainBis();
    ~Frm_MainBis() override;

    // Lines logged before the options window has loaded.
    ListeTexte& ListeLogTemp = ::dz::ListeLogTemp;

    TaskDialog& taskDialog();

    // The report mail, sent at once (mail_report.cpp); a call made while
    // another mail is being sent is dropped with one line.
    void EnvoiMail(bool ModeTest, const QString& EmailsTo, const QString& ChaineMessage,
                   const QString& Titre, bool EnvoiMailTechniqueSX);
    bool EnvoiMailEnCours = false;

    // Asks the release server for the latest version and says whether this
    // one is up to date (version_check.cpp).
    void Web_VerificationDerniereVersion();
    // The response event of the version check's HTTP get: its header lines,
    // the status line first.
    void clHttp_OnReceiveResponse(const QStringList& Entetes);
    bool RequeteWebEnCours = false;
    bool ReponseWebRecue = false;
    bool ReponseWebOK = false;
    QString ReponseWebErreur;

    // The three senders of one text to one address and port (udp_send.h).
    void SendDataUDPSocket(qint16 Index, const QString& AdresseIP, qint32 NoPort, const QString& Message);
    void SendDataUDPSocketWrench(qint16 Index, const QString& AdresseIP, qint32 NoPort, const QString& Message);
    void SendDataUDPSocketWrenchSynchro(qint16 Index, const QString& AdresseIP, qint32 NoPort, const QString& Message);

  private:
    // A check waits for its answer: no second one starts meanwhile.
    bool verificationEnCours_ = false;
};

// The window, created on first use.
Frm_MainBis& MainBis();
bool MainBisExiste();
void DetruireMainBis();

}  // namespace dz
