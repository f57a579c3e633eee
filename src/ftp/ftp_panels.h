// The ten FTP slots as the engines and the panes use them: each slot's
// client, the texts of its panel on the "Activité" tab (the main window only
// shows them), its transfer figures and its last listed folder. A slot's
// state is its connect button's caption: "Connecter" free, "Annuler" a
// connect pending, "Déconnecter" connected.
#pragma once

#include <QObject>
#include <QString>
#include <array>

#include "ftp/ftp_slots.h"
#include "platform/ftp/ftp_client.h"

namespace dz {

struct PanneauFtp {
    QString Serveur;
    QString NoPort = QStringLiteral("21");
    QString Timeout = QStringLiteral("60");
    QString Utilisateur;
    QString MotDePasse;
    bool SecureSSL = false;
    bool SecureSSH = false;
    QString CaptionConnect = QStringLiteral("Connecter");
    bool ConnectActif = true;
    QString DossierDistant;
    bool ParentActif = false;
    QString Statut = QStringLiteral("...");
    qint32 ProgressionMin = 0;
    qint32 ProgressionMax = 100;
    qint32 Progression = 0;
    // The number of the task using the slot (the engines write it).
    QString IdTache;
    bool IdVisible = false;
    QString TexteOnglet;
    // The row the enter-folder operation enters (-1: none selected).
    int LigneSelectionnee = -1;
};

// The figures of a slot's current transfer.
struct FtpTransferStats {
    // Announced by the last 213 reply; above 0 it switches the speed on.
    qint64 TailleATransferer = 0;
    qint64 TickDebut = 0;
    float VitesseKo = 0;
};

// Tells the window which panel changed, so it shows it again.
class PanneauxFtp : public QObject {
    Q_OBJECT
  public:
    void Signaler(bool Upload, int Slot) { emit Change(Upload, Slot); }
  signals:
    void Change(bool Upload, int Slot);
};
PanneauxFtp& SignalPanneaux();

inline std::array<PanneauFtp, kNbSlotsFtp> PanneauDL{};
inline std::array<PanneauFtp, kNbSlotsFtp> PanneauUL{};
inline std::array<FtpTransferStats, kNbSlotsFtp> FtpTransferStatsDL{};
inline std::array<FtpTransferStats, kNbSlotsFtp> FtpTransferStatsUL{};
inline std::array<QString, kNbSlotsFtp> DernierDossierFtpDL{};
inline std::array<QString, kNbSlotsFtp> DernierDossierFtpUL{};

// The slots' clients, made on first use, their errors going to the slots'
// error handlers.
FtpClient& FtpClientDL(int Index);
FtpClient& FtpClientUL(int Index);

// Panels at their defaults, tab texts "01" to "05", clients dropped.
void ResetFtpPanelsState();

}  // namespace dz
