// A download or upload task as the task file (database file 38) stores it:
// one 900-byte record, key 0 the kind and the number, key 1 the label. At run
// time a task lives in its table row; this is only its stored form.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <array>

namespace dz {

inline constexpr qint16 kFichierTaches = 38;
inline constexpr int kLongueurTache = 900;
inline const QString kTypeDownload = QStringLiteral("DL");
inline const QString kTypeUpload = QStringLiteral("UL");
// Numbers are six digits: the last one a kind can take.
inline constexpr qint32 kDernierNumeroTache = 999999;

// Flags of Integer fields: -1 true, 0 false; of one-character text fields:
// "1" true, "0" false.
struct TaskRecord {
    QString TypeTache;  // "DL" or "UL"
    QString No;         // six digits, "000001"
    QString Libelle;
    qint16 Actif = 0;
    qint16 Permanent = 0;
    QString DateDebut;  // "yyyyMMdd"
    QString DateFin;
    QString Poste;
    qint16 Frequence = 0;
    qint16 Annee = 0;
    qint16 Mois = 0;
    qint16 Semaine = 0;
    qint16 Jour = 0;
    qint16 Heure = 0;
    qint16 Minute = 0;
    qint16 Priorite = 0;
    QString IdExclusion;
    QString DateMinimale;
    qint16 Analyse = 0;
    QString Serveur;
    qint32 NoPort = 0;
    QString User;  // characters 1-30 of the user name
    QString PW;    // characters 1-20 of the password
    qint16 ConnexionActive = 0;
    qint16 Retry = 0;
    qint16 TimeOut = 0;
    qint16 SecureSSL = 0;
    qint16 Convert = 0;
    qint16 Conversion = 0;
    qint32 Reserve1 = 0;
    qint32 Reserve2 = 0;
    qint32 Reserve3 = 0;
    qint32 Reserve4 = 0;
    QString DossierFTP;
    QString FichierFTP;
    std::array<quint8, 2> ModeMorceau{};  // byte 0: 255 "Ecraser", 0 "Dupliquer", 1 "Downloader"
    QString MorceauAEcraser;
    QString MorceauADupliquer;
    qint16 Normaliser = 0;
    qint16 NormalisationAuto = 0;
    float ValeurNormalisation = 0;
    qint16 DupliquerSiNouveauSon = 0;
    std::array<qint16, 10> Regles{};
    qint32 StartNext = 0;
    QString Parties;
    std::array<QString, 10> Partie;
    QString UserSuite;  // characters 31-50 of the user name
    QString DossierDownload;
    QString Extension;
    QString Filtre;
    QString BlocNoteMaster;
    QString StartNextPosition;
    QString PWSuite;  // characters 21-30 of the password
    QString SupprimerFichier;
    QString SupprimerFichierMemes;
    QString SupprimerPlayerAbsent;
    QString SupprimerFichierAbsent;
    QString Reserve5;
    QString S48;
    QString BlocNoteFTP;
    qint16 Declenchement = 0;
    qint16 TypeServeur = 0;
    qint16 TypeFichier = 0;
    QString CommandeUDP;
    QString PointMontage;
    QString NomFichier;
    QString Nature;
    QString SupprimerPlayer;
    QString Remplacer;
    QString RemplacerSon;
    qint32 FadeIn = 0;
    qint16 SecureSSH = 0;
    QString SupprimerPlayerMemes;

    // Text fields come back without their trailing blanks. Fields that older
    // records left blank read as 0; FadeInBlanc/ReglesBlanches say which.
    static TaskRecord FromImage(const QByteArray& Image);
    // Every field at its offset, cut to its width; fillers blank.
    QByteArray ToImage() const;

    // Key 0: kind and number, eight characters ("DL000012").
    QString Cle() const { return TypeTache + No; }

    // The user name (50 characters: User + UserSuite) and the password (30:
    // PW + PWSuite), joined and trimmed; setting splits them, cutting a
    // longer value.
    QString UserComplet() const;
    void SetUserComplet(const QString& Nom);
    QString PWComplet() const;
    void SetPWComplet(const QString& MotDePasse);

    // Read from a record whose FadeIn held four blanks, or whose Regles
    // entries held two blanks (written before these fields existed).
    bool FadeInBlanc = false;
    std::array<bool, 10> ReglesBlanches{};
    bool StartNextPositionInvalide = false;
};

// The widths of the text fields the editors type into.
inline constexpr int kLargeurLibelle = 40;
inline constexpr int kLargeurPoste = 20;
inline constexpr int kLargeurServeur = 100;
inline constexpr int kLargeurUtilisateur = 50;
inline constexpr int kLargeurDossierFTP = 100;
inline constexpr int kLargeurFichierFTP = 50;
inline constexpr int kLargeurCommandeUDP = 50;
inline constexpr int kLargeurExtension = 4;
inline constexpr int kLargeurPointMontage = 30;
inline constexpr int kLargeurNomFichier = 50;
inline constexpr int kLargeurIdPodcast = 8;

// Why a text cannot go into a task field of that width (0: any length):
// a character the file cannot hold (it holds Windows-1252) or a length
// past the field's. Empty when it can.
QString ProblemeTexte(const QString& Texte, int Largeur);

// The stored record with only what the editor changed: each field of
// `Apres` that differs from `Avant` (both filled from the same stored record,
// the editor's record as it was read and as it is now) is taken; every other
// byte stays as `Stocke` holds it.
QByteArray FusionnerTache(const QByteArray& Stocke, const QByteArray& Avant, const QByteArray& Apres);

// What a podcast upload packs into User and UserSuite.
struct PodcastPacking {
    QString IdEmission;
    QString IdArticle;
    QString IdMorceau;
    bool RazFichierXml = false;
    bool ForcerEnvoi = false;
    bool ForcerDate = false;
    bool ForcerHeure = false;
    QDate Date;
    qint32 Heure = 0;
    qint32 Minute = 0;
};
void PackPodcast(TaskRecord& Tache, const PodcastPacking& Podcast);
PodcastPacking UnpackPodcast(const TaskRecord& Tache);

// The repairs of records written before FadeIn, Regles and StartNextPosition
// held numbers: true when the record must be written back (FadeIn or Regles
// repaired; StartNextPosition alone is not worth a write).
bool ReparerTache(TaskRecord& Tache);

// The number a new task of the kind takes: the highest stored number of that
// kind plus 1, "000001" for the first. Empty when the kind has used its last
// number: a new task is then refused, never written over another.
QString NumeroNouvelleTache(const QString& TypeTache, qint16 NoBase, const QString& SubAppelant);

}  // namespace dz
