/*
 * Puts the shared download or upload edit record back to a new task's defaults. InitStructureData
 * picks the record by kind and reads the clock once; the chosen reset copies the old record,
 * clears the shared one, then writes the defaults and puts back the inherited fields. TexteFixe
 * gives the fixed-width text fields their blanks.
 */
#include "tasks/edit_records.h"

#include "core/errors.h"
#include "system/clock.h"

namespace dz {

namespace {
const QString kTag = QStringLiteral("Lib_PropertyGrid:InitStructureData");
constexpr qint16 kVrai = -1;

void ResetDownload(const QDateTime& maintenant) {
    DownloadEditRecord& r = CurrentDownloadRecord;
    // The on-air file rules and the conversion slots are left as they are:
    // a new task inherits them from the task edited before it.
    const DownloadEditRecord garde = r;
    // Clears the shared record through the reference, so the copy in garde has to be taken before
    // this. Fields not assigned below stay at the struct's own defaults: zero, empty text or a
    // null date.
    r = DownloadEditRecord{};
    r.Id = TexteFixe(QString(), 6);
    r.Actif = kVrai;
    r.ActifPermanent = kVrai;
    r.DateDebut = maintenant;
    // addMonths keeps to the calendar: from 31 January the end falls on the last day of February.
    r.DateFin = maintenant.addMonths(1);
    r.Frequence = 1;
    r.Annee = qint16(maintenant.date().year());
    r.Mois = 1;
    r.JourSemaine = 1;
    r.JourMois = 1;
    r.Priorite = 2;
    // Taken from the previous record, not from maintenant; it stays null if that record had none.
    r.ProchainLancement = garde.ProchainLancement;
    r.IdExclusion = TexteFixe(QString(), 5);
    r.DateMinimale = maintenant;
    r.Analyse = 1;
    r.Nature = 1;
    r.Port = 21;
    r.NbEssais = 1;
    r.TimeOut = 60;
    r.Convertir = kVrai;
    r.TypeConversion = garde.TypeConversion;
    r.Reserve1 = garde.Reserve1;
    r.Reserve2 = garde.Reserve2;
    r.Reserve3 = garde.Reserve3;
    r.Reserve4 = garde.Reserve4;
    r.FicheMorceau = 1;
    r.IdMorceauEcraser = TexteFixe(QString(), 8);
    r.TitreEcraser = TexteFixe(QString(), 40);
    r.IdMorceauDupliquer = TexteFixe(QString(), 8);
    r.TitreDupliquer = TexteFixe(QString(), 40);
    r.FichierSon = TexteFixe(QString(), 200);
    r.DupliquerSiNouveau = kVrai;
    r.NormalisationAuto = kVrai;
    r.SupprimerFichier = garde.SupprimerFichier;
    r.SupprimerFichierMemes = garde.SupprimerFichierMemes;
    r.SupprimerDuPlayerAbsent = garde.SupprimerDuPlayerAbsent;
    r.SupprimerFichierAbsent = garde.SupprimerFichierAbsent;
    r.IdMorceauRemplacement = TexteFixe(QString(), 8);
    r.TitreRemplacement = TexteFixe(QString(), 40);
}

void ResetUpload(const QDateTime& maintenant) {
    UploadEditRecord& r = CurrentUploadRecord;
    // The podcast order is kept for the next task, as it was set.
    const UploadEditRecord garde = r;
    // Server, login and file fields are emptied here, since only what is copied back from garde
    // below survives.
    r = UploadEditRecord{};
    r.Id = TexteFixe(QString(), 6);
    r.Actif = kVrai;
    r.ActifPermanent = kVrai;
    r.DateDebut = maintenant;
    r.DateFin = maintenant.addMonths(1);
    r.Declenchement = 1;
    r.TypeServeur = 1;
    r.TypeFichier = 1;
    r.Frequence = 1;
    r.Annee = qint16(maintenant.date().year());
    r.Mois = 1;
    r.JourSemaine = 1;
    r.JourMois = 1;
    r.Priorite = 2;
    r.ProchainLancement = garde.ProchainLancement;
    r.IdExclusion = TexteFixe(QString(), 5);
    r.DateMinimale = maintenant;
    r.Analyse = 1;
    r.Port = 21;
    r.NbEssais = 1;
    r.TimeOut = 60;
    r.Convertir = kVrai;
    // Unlike the download reset, the conversion type starts again at 1 and is not inherited.
    r.TypeConversion = 1;
    r.FiltreLocal = 1;
    r.PodcastServeur = garde.PodcastServeur;
    // A port outside 1 to 65535 is replaced: a record never filled holds 0 and gets 96, while 8000
    // is kept.
    r.PodcastPort = PortPodcastValide(garde.PodcastPort);
    r.PodcastIdEmission = garde.PodcastIdEmission;
    r.PodcastIdArticle = garde.PodcastIdArticle;
    r.PodcastIdMorceau = garde.PodcastIdMorceau;
    r.PodcastRAZXml = garde.PodcastRAZXml;
    r.PodcastForcerEnvoi = garde.PodcastForcerEnvoi;
    r.PodcastForcerDate = garde.PodcastForcerDate;
    r.PodcastDate = garde.PodcastDate;
    r.PodcastForcerHeure = garde.PodcastForcerHeure;
    r.PodcastHeure = garde.PodcastHeure;
    r.PodcastMinute = garde.PodcastMinute;
    r.IdMorceau = TexteFixe(QString(), 8);
    r.TitreMorceau = TexteFixe(QString(), 40);
}
}  // namespace

QString TexteFixe(const QString& Texte, int Largeur) {
    // The last argument cuts longer text: with width 6, "ABCDEFGH" becomes "ABCDEF", "AB" gains
    // four blanks and empty text becomes six blanks.
    return Texte.leftJustified(Largeur, QLatin1Char(' '), true);
}

void InitStructureData(qint16 Kind, bool Keep) {
    if (Keep) return;
    Guarded(kTag, 1, [&] {
        // Read once, so that the start date and the minimum date of a record are the same instant.
        const QDateTime maintenant = Maintenant();
        if (Kind == 0) ResetDownload(maintenant);
        if (Kind == 1) ResetUpload(maintenant);
    });
}

}  // namespace dz
