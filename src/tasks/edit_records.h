// The task being edited: the selected task row is copied into one of these
// records, the property editor shows and changes it, the save writes it into
// the task's stored record. Plain data: the task lists and the editor both
// work on it, the editor only shows it.
#pragma once

#include <QDateTime>
#include <QString>
#include <array>

namespace dz {

// Flags are -1 true, 0 false, as the stored records keep them.
struct DownloadEditRecord {
    QString Id;  // six digits, blank for a task not saved yet
    QString Libelle;
    qint16 Actif = 0;
    qint16 ActifPermanent = 0;
    QDateTime DateDebut;
    QDateTime DateFin;
    QString NomPoste;
    qint16 Frequence = 0;
    qint16 Annee = 0;
    qint16 Mois = 0;
    qint16 JourSemaine = 0;
    qint16 JourMois = 0;
    qint16 Heure = 0;
    qint16 Minute = 0;
    qint16 Priorite = 0;
    qint16 TimingCalcule = 0;
    QDateTime ProchainLancement;
    QString IdExclusion;
    QString LibExclusion;
    QDateTime DateMinimale;
    qint16 Analyse = 0;
    qint16 Nature = 0;
    QString Serveur;
    qint32 Port = 0;
    QString Utilisateur;
    QString MotDePasse;
    qint16 ConnexionActive = 0;
    qint16 NbEssais = 0;
    qint16 TimeOut = 0;
    qint16 SecuriteSSL = 0;
    qint16 SecuriteSSH = 0;
    qint16 Convertir = 0;
    qint16 ConvertirS48 = 0;
    qint16 TypeConversion = 0;
    qint32 Reserve1 = 0;
    qint32 Reserve2 = 0;
    qint32 Reserve3 = 0;
    qint32 Reserve4 = 0;
    QString Dossier;
    QString Fichier;
    qint16 GererParties = 0;
    std::array<qint16, 10> Parties{};
    qint16 FicheMorceau = 0;  // 1 overwrite, 2 duplicate, 3 download only
    QString IdMorceauEcraser;
    QString TitreEcraser;
    QString IdMorceauDupliquer;
    QString TitreDupliquer;
    QString FichierSon;
    qint16 DupliquerSiNouveau = 0;
    qint16 Normaliser = 0;
    qint16 NormalisationAuto = 0;
    float NormalisationFixe = 0;
    qint32 FadeIn = 0;
    qint16 PositionStartNext = 0;
    qint32 StartNext = 0;
    qint16 BlocNoteFTP = 0;
    qint16 BlocNoteMaster = 0;
    std::array<qint16, 10> Regles{};
    qint16 SupprimerDuPlayer = 0;
    qint16 SupprimerDuPlayerMemes = 0;
    qint16 SupprimerFichier = 0;
    qint16 SupprimerFichierMemes = 0;
    qint16 SupprimerDuPlayerAbsent = 0;
    qint16 SupprimerFichierAbsent = 0;
    qint16 RemplacerSon = 0;
    QString IdMorceauRemplacement;
    QString TitreRemplacement;
    qint16 Modifie = 0;
};

struct UploadEditRecord {
    QString Id;
    QString Libelle;
    qint16 Actif = 0;
    qint16 ActifPermanent = 0;
    QDateTime DateDebut;
    QDateTime DateFin;
    QString NomPoste;
    qint16 Declenchement = 0;  // 1 UDP command, 2 calendar
    qint16 TypeServeur = 0;
    qint16 TypeFichier = 0;
    qint16 Frequence = 0;
    qint16 Annee = 0;
    qint16 Mois = 0;
    qint16 JourSemaine = 0;
    qint16 JourMois = 0;
    qint16 Heure = 0;
    qint16 Minute = 0;
    qint16 Priorite = 0;
    QString CommandeAttendue;
    qint16 TimingCalcule = 0;
    QDateTime ProchainLancement;
    QString IdExclusion;
    QString LibExclusion;
    QDateTime DateMinimale;
    qint16 Analyse = 0;
    QString Serveur;
    qint32 Port = 0;
    QString Utilisateur;
    QString MotDePasse;
    qint16 ConnexionActive = 0;
    qint16 NbEssais = 0;
    qint16 TimeOut = 0;
    qint16 SecuriteSSL = 0;
    qint16 SecuriteSSH = 0;
    qint16 Convertir = 0;
    qint16 TypeConversion = 0;
    qint32 Reserve1 = 0;
    qint32 Reserve2 = 0;
    qint32 Reserve3 = 0;
    qint32 Reserve4 = 0;
    QString DossierFTP;
    QString FichierFTP;
    QString DossierSource;
    QString FichierLocal;
    QString ExtensionLocale;
    qint16 FiltreLocal = 0;
    QString ShoutcastServeur;
    qint32 ShoutcastPort = 0;
    QString ShoutcastMotDePasse;
    QString ShoutcastFichier;
    QString IcecastServeur;
    qint32 IcecastPort = 0;
    QString IcecastUtilisateur;
    QString IcecastMotDePasse;
    QString IcecastMountPoint;
    QString IcecastFichier;
    QString CreacastServeur;
    qint32 CreacastPort = 0;
    QString CreacastUtilisateur;
    QString CreacastMotDePasse;
    QString CreacastFichier;
    QString GIEServeur;
    QString GIEIdRadio;
    QString GIEXml;
    QString GIEUrl;
    QString PodcastServeur;
    qint32 PodcastPort = 0;
    QString PodcastIdEmission;
    QString PodcastIdArticle;
    QString PodcastIdMorceau;
    qint16 PodcastRAZXml = 0;  // 1 on, 0 off
    qint16 PodcastForcerEnvoi = 0;
    qint16 PodcastForcerDate = 0;
    QDateTime PodcastDate;
    qint16 PodcastForcerHeure = 0;
    qint16 PodcastHeure = 0;
    qint16 PodcastMinute = 0;
    QString IdMorceau;
    QString TitreMorceau;
    std::array<qint16, 10> Regles{};
    qint16 Modifie = 0;
};

inline DownloadEditRecord CurrentDownloadRecord;
inline UploadEditRecord CurrentUploadRecord;

// Kind 0 resets the download record, kind 1 the upload record, to the
// defaults of a new task; the fields a new task inherits from the task
// edited before it stay. Keep True, or another kind, does nothing.
void InitStructureData(qint16 Kind, bool Keep);

// The podcast peer's port where a task has none within 1 to 65535: the
// first UDP channel's port of the options, on which the podcast orders go.
inline constexpr qint32 kPortPodcastParDefaut = 96;
inline qint32 PortPodcastValide(qint32 Port) {
    return Port >= 1 && Port <= 65535 ? Port : kPortPodcastParDefaut;
}

// Text(n) fields hold exactly n characters, blank-padded.
QString TexteFixe(const QString& Texte, int Largeur);

}  // namespace dz
