// The FTP connection test window, opened by the options' presets and by the
// task editors ("Tester"): it tries a set of settings by hand, browses the
// server's folders and can hand the tried settings back to where they came
// from. It has a client of its own and never touches the transfer slots.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTreeWidget>
#include <array>
#include <functional>

#include "platform/ftp/ftp_client.h"

namespace dz {

struct ParametresTestFtp {
    QString Serveur;
    qint32 NoPort = 0;
    QString User;
    QString PW;
    QString Dossier;
    // The preset row, or -2 the download editor, -3 the upload editor.
    qint32 Index = 0;
    bool SecuriteSSL = false;
    bool SecuriteSSH = false;
};

inline constexpr qint16 kOrigineEditeurDL = -2;
inline constexpr qint16 kOrigineEditeurUL = -3;

class FrmSetupFTPTest : public QDialog {
  public:
    FrmSetupFTPTest();
    ~FrmSetupFTPTest() override;

    // Shown modeless, owned by the opener's window; an open window keeps its
    // connection and its boxes.
    void Show(QWidget* Proprietaire);
    // Fills the boxes, connects when a server is given (a connected window
    // first disconnects, so the new settings are the ones tried) and walks
    // down to the folder.
    void TesterCnx(const ParametresTestFtp& P);

    void cmdConnect_Click();
    void cmdUp_Click();
    void CommandTransferer_Click();
    void CommandFermer_Click();
    void ChangeFolder(const QString& Nom);
    void ListDir();
    void listFiles_ColumnClick(int Colonne);
    void listFiles_DblClick();
    void editRemoteFolder_Enter();

    QGroupBox* frameConnect;
    QLabel* labelServer;
    QLineEdit* editServerName;
    QLabel* labelPort;
    QLineEdit* editPort;
    QLabel* labelTimeout;
    QLineEdit* editTimeout;
    std::array<QCheckBox*, 2> chkSecure{};
    QLabel* labelUserName;
    QLineEdit* editUserName;
    QLabel* labelPassword;
    QLineEdit* editPassword;
    QPushButton* cmdConnect;
    QLabel* labelRemoteFolder;
    QLineEdit* editRemoteFolder;
    QPushButton* cmdUp;
    QTreeWidget* listFiles;
    QPushButton* CommandTransferer;
    QPushButton* CommandFermer;
    FtpClient* FileTransfer1;

    qint16 PvIIndexOrigine = 0;
    qint16 PvITriColonne = 0;
    qint16 PvITriOrdre = 0;
    QString PvSDernierDossier;

  protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    // Work that pumps events (a connect, a walk, a change of folder): a close
    // asked meanwhile cancels it and waits for its end.
    struct Occupation;
    void Fin();
    void Decharger();
    // The port box's number, or the protocol's own port.
    qint32 PortChoisi() const;
    void RemettreDossier();
    // Changes to a typed or parent folder; a refusal puts the shown one back.
    void AllerDans(const QString& Chemin, const QString& tag);
    void Trier();

    int occupe_ = 0;
    bool fermerDemande_ = false;
    bool dechargee_ = false;
    bool tri_ = false;
};

// The window, loaded on first use and after each unload.
FrmSetupFTPTest& SetupFTPTestWindow();
// The open window, nullptr when none is loaded.
FrmSetupFTPTest* SetupFTPTestWindowOuverte();

// Tests see what a test was handed instead of a window opening.
void SetTesterCnxForTests(std::function<void(const ParametresTestFtp&)> Test);

// Why a preset's port, as typed or handed in, is not one: a whole number
// from 1 to 65535, or blank (the default port). Empty when it is one.
QString RefusPortFTP(const QString& Texte);

}  // namespace dz
