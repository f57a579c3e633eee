// What one upload run works on: the task's settings read from its row, its
// slot, its files and its outcome. Each run has its own, so that a run nested
// in another one's wait changes nothing of the outer run.
#pragma once

#include <QDateTime>
#include <QString>
#include <array>

#include "ftp/ftp_slots.h"
#include "platform/grid/grid.h"

namespace dz {

struct UploadRunSettings {
    QString Libelle;          // 3; "UL: " + number when blank
    QString Serveur;          // 25
    qint32 Port = 0;          // 26
    QString Utilisateur;      // 27
    QString MotDePasse;       // 28
    bool Active = false;      // 29, read, never applied
    qint16 Essais = 0;        // 30: retries after a time-out
    qint32 TimeOut = 0;       // 31: seconds
    qint32 SSL = 0;           // 32
    qint32 SSH = 0;           // 33
    bool Convertir = false;   // 34
    QString DossierFTP;       // 35
    QString FichierFTP;       // 36
    qint16 Conversion = 0;    // 37: 1 mp3 128 kb/s, 2 mp3 256 kb/s, 3 mp2, 4 wave
    QString IdTitre;          // 38 (sounds)
    qint16 TypeServeur = 0;   // 51
    qint16 TypeFichier = 0;   // 52: 0 none, 1 sound, 2 text
    QString DossierLocal;     // 77
    QString NomLocal;         // 78
    QString Extension;        // 79, without its dot
    qint16 Filtre = 1;        // 80: 1 none, 2 today, 3 yesterday

    // A box is ticked when its text is "1"; a number is what its text begins
    // with (a decimal written with the user's separator reads whole).
    static UploadRunSettings Lire(const FpSpread& Grille, int Ligne, const QString& NoUL);
};

struct UploadRun {
    QString NoUL;
    bool bAuto = true;
    qint16 NoBase = 0;
    int Slot = -1;
    UploadRunSettings Settings;
    // The source as the task names it, and the file actually sent.
    QString CheminLocal;
    QString CheminEnvoye;
    QString NomDistant;
    // The work files of a sound's conversion, beside the source.
    QString NomCopie;
    QString NomConverti;
    bool EnUsage = false;
    // What was sent, as it stood when the put began (a source still growing
    // has other figures once the put ends): the size of the file sent, the
    // date of the source.
    qint64 TailleEnvoyee = -1;
    QDateTime DateSource;
};

// Slots that a run holds, from the moment it takes one until it gives it
// back: no other run takes them, no reset disconnects them.
inline std::array<bool, kNbSlotsFtp> SlotULPris{};

// The FTP settings of a task, as an upload slot's panel receives them.
struct ServeurUL {
    QString Serveur;
    qint32 Port = 0;
    qint32 TimeOut = 0;
    QString Utilisateur;
    QString MotDePasse;
    qint32 SSL = 0;
    qint32 SSH = 0;
    qint16 Essais = 0;
    QString DossierFTP;
};
// The panel of the slot gets the settings, then the slot connects with the
// task's time-out tries and its error flags decide: true when no flag was
// set (whether the slot then reads "Déconnecter" is the caller's test).
// A refused connection logs the "Aborted" line when AbandonSurRefus.
bool ConnecterSlotUL(int Slot, const ServeurUL& S, const QString& NoUL, bool bAuto, qint16 NoBase, bool AbandonSurRefus,
                     const QString& Tag);
// The slot given back: disconnected when connected, its task number gone.
void RendreSlotUL(int Slot, const QString& Tag);

// The put's outcome as uploads tell it: a refusal by the server is 10013,
// any other failure (no reply, connection lost) 10003; 0 or less a success.
inline constexpr qint32 kPutRefuse = 10013;
inline constexpr qint32 kPutEchoue = 10003;
qint32 ResultatPutUL(qint32 CodeClient);
// After a put that went: the slot's average speed (regional number form)
// when it has one, then the size of the file sent; the size.
// Taille: the size sent, when known; otherwise the file's size now.
qint64 LignesPutReussi(int Slot, qint16 NoBase, const QString& NoUL, const QString& Envoye, const QString& SubAppelant,
                       qint64 Taille = -1);

// The dated local name of a filter (2 today, 3 yesterday), else the name.
QString NomLocalFiltre(qint16 Filtre, const QString& Nom, const QString& Extension);
// The remote name's first "<...>" template filled from the moment (no hour
// offsets here); "<>" goes, a name without a closed template stays.
QString ModeleDateDistant(const QString& Nom, const QDateTime& Moment);
// A name that starts with "\" or has ":\" after its first character is a
// path of its own; any other joins the folder.
QString CheminSource(const QString& Dossier, const QString& Nom);
// True when another program holds the file: it refuses a shared lock.
bool FichierEnUsage(const QString& CheminLinux);

}  // namespace dz
