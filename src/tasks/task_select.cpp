/*
 * Loads the task of a selected table row into the shared download or upload edit record, after
 * settling any unsaved edits of the previous task. A row's cells are converted one by one into the
 * record, then fields the table does not show faithfully are overwritten from the stored task, a
 * copy is kept as the origin, and the property grid and detail view are rebuilt. That origin is
 * what the editor falls back to when edits are dropped on leaving. Saving and grid building go
 * through replaceable hooks held with the origins in one static object. Downloads and uploads
 * follow parallel paths that differ in their columns and in what the stored task completes.
 */
#include "tasks/task_select.h"

#include <QLocale>
#include <cmath>
#include <optional>

#include "core/dates.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "dialogs/msgbox.h"
#include "database/btrieve_call.h"
#include "system/clock.h"
#include "tasks/edit_records.h"
#include "tasks/history_tables.h"
#include "tasks/missing_editor.h"
#include "tasks/task_menus.h"
#include "tasks/tableur.h"
#include "tasks/task_record.h"
#include "tasks/task_save.h"

namespace dz {

namespace {

// State shared by both kinds of task: the hooks other modules register, and the record of each
// kind as last noted. An empty save hook means the standard save command is used; an empty
// optional means no task has been noted yet.
struct Crochets {
    SauvegardeHook sauverDL, sauverUL;
    std::function<void()> grilleDL, grilleUL;
    std::optional<DownloadEditRecord> origineDL;
    std::optional<UploadEditRecord> origineUL;
};

// Built on first use, so hooks can be registered at any moment of start-up without depending on
// the initialisation order of other files.
Crochets& Les() {
    static Crochets c;
    return c;
}

qint16 Entier(const QString& texte) {
    const double v = std::nearbyint(NombreEnTete(texte));
    if (v < -32768 || v > 32767) Fail(ErrOverflow, QStringLiteral("Overflow"));
    return qint16(v);
}

// Same rounding as Entier, for 32-bit fields. Both bounds are exact in a double, so the comparison
// itself loses nothing.
qint32 Long(const QString& texte) {
    const double v = std::nearbyint(NombreEnTete(texte));
    if (v < -2147483648.0 || v > 2147483647.0) Fail(ErrOverflow, QStringLiteral("Overflow"));
    return qint32(v);
}

// The normalisation value is shown with the regional decimal separator: it
// must read back as shown, not cut at the separator.
float Simple(const QString& texte) {
    bool ok = false;
    const float v = QLocale::system().toFloat(texte.trimmed(), &ok);
    // Text the system locale refuses still gets a value from NombreEnTete instead of failing. With
    // a comma as regional separator, "1,5" is already read as 1.5 by the locale.
    return ok ? v : float(NombreEnTete(texte));
}

// Yes/no fields hold -1 for true and 0 for false, and other code here compares against -1. The
// cell must be exactly "1": an empty cell, "-1" or a "1" with spaces around it all give 0.
qint16 Coche(const QString& texte) {
    return texte == QLatin1String("1") ? qint16(-1) : qint16(0);
}

// The forms the rows are written in.
QDateTime Date(const QString& texte) {
    const QString t = texte.trimmed();
    // Each form must match the whole text, so a cell with no time fails the first one and is read
    // by the second, which gives midnight.
    for (const char* f : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd"}) {
        const QDateTime d = QDateTime::fromString(t, QString::fromLatin1(f));
        if (d.isValid()) return d;
    }
    // An invalid date tells the caller the cell was blank or unreadable; the caller then picks a
    // fallback or raises an error.
    return QDateTime();
}

// For dates that must end up with a value: a blank or unreadable cell takes the fallback and
// raises no error.
QDateTime DateOu(const QString& texte, const QDateTime& repli) {
    const QDateTime d = Date(texte);
    return d.isValid() ? d : repli;
}

// Reads each cell under its own guard: a cell that fails leaves its field.
struct Lecteur {
    // The table and the tag are held by reference, so a reader must not outlive them. Callers here
    // build it as a temporary for the length of one copy.
    FpSpread& t;
    qint32 ligne;
    const QString& tag;
    template <class Fn>
    void operator()(int col, Fn&& affecter) const {
        // The cell is read inside the guard as well as converted, so a failure of either kind
        // stays with this column and the next ones are still copied. The column number is passed
        // to the guard along with the tag.
        Guarded(tag, col, [&] { affecter(t.GetText(col, ligne)); });
    }
};

// False when the selection stops; Abandonnees tells that the edits were
// dropped (the row is then copied again over them, even the same task's).
bool Demander(qint16& Modifie, const SauvegardeHook& sauver,
              void (*sauverParDefaut)(qint16, qint16, qint16&), const QString& tag,
              bool& Abandonnees, const QString& question = QStringLiteral("Voulez-vous enregistrer les modifications ?")) {
    // Cleared on entry because QuitterLesModifications passes the same variable for both lists; a
    // "No" given for downloads must not count for uploads.
    Abandonnees = false;
    if (Modifie == 0) return true;
    bool annuler = false;
    Guarded(tag, 2, [&] {
        const qint32 r = MsgBox(question, vbYesNoCancel | vbQuestion, CaptionPrincipale);
        if (r == vbYes) {
            // A registered hook replaces the standard save. The two report a refusal differently,
            // the hook through a bool and the standard command through a qint16 where any non-zero
            // value means nothing was stored.
            if (sauver) {
                sauver(NoBaseCourante, 1, annuler);
            } else {
                qint16 cancel = 0;
                sauverParDefaut(NoBaseCourante, 1, cancel);
                annuler = cancel != 0;
            }
        } else if (r == vbNo) {
            // Only the flag is cleared here: the record still holds the edited values, which is
            // why the caller must be told to load it again.
            Modifie = 0;
            Abandonnees = true;
        } else {
            // Any answer other than Yes or No stops the selection and leaves both the edits and
            // their flag in place.
            annuler = true;
        }
    });
    return !annuler;
}

// Fills the download record from one table row. The order of reads matters where one field decides
// how another is taken, as with columns 20 and 21. Modifie is not touched here.
void CopierDL(const Lecteur& l) {
    DownloadEditRecord& r = CurrentDownloadRecord;
    // Taken once so that the fallback dates agree with each other: with both cells blank, the end
    // falls exactly one month after the start.
    const QDateTime maintenant = Maintenant();
    l(1, [&](const QString& v) { r.Id = TexteFixe(v, 6); });
    l(3, [&](const QString& v) { r.Libelle = v.trimmed(); });
    l(4, [&](const QString& v) { r.Actif = Coche(v); });
    l(5, [&](const QString& v) { r.ActifPermanent = Coche(v); });
    l(6, [&](const QString& v) { r.DateDebut = DateOu(v, maintenant); });
    l(7, [&](const QString& v) { r.DateFin = DateOu(v, maintenant.addMonths(1)); });
    l(8, [&](const QString& v) { r.NomPoste = v.trimmed(); });
    l(9, [&](const QString& v) { r.Frequence = Entier(v); });
    l(11, [&](const QString& v) { r.Annee = Entier(v); });
    l(12, [&](const QString& v) { r.Mois = Entier(v); });
    l(14, [&](const QString& v) { r.JourSemaine = Entier(v); });
    l(16, [&](const QString& v) { r.JourMois = Entier(v); });
    // Column 17 holds hour and minute together and is read twice: "14:35" gives 14 from positions
    // 0 and 1, then 35 from positions 3 and 4. Separate guards let one half succeed when the other
    // fails.
    l(17, [&](const QString& v) { r.Heure = Entier(v.mid(0, 2)); });
    l(17, [&](const QString& v) { r.Minute = Entier(v.mid(3, 2)); });
    l(18, [&](const QString& v) { r.Priorite = Entier(v); });
    l(20, [&](const QString& v) { r.TimingCalcule = Coche(v); });
    // Depends on TimingCalcule, set from column 20 just before. A task whose timing is not
    // calculated gets the present moment whatever the cell shows.
    l(21, [&](const QString& v) {
        if (r.TimingCalcule != -1) {
            r.ProchainLancement = Maintenant();
            return;
        }
        const QDateTime d = Date(v);
        // An unreadable launch time raises an error rather than taking a fallback, so the guard
        // leaves the field as it was.
        if (!d.isValid()) Fail(ErrTypeMismatch, QStringLiteral("Type mismatch"));
        r.ProchainLancement = d;
    });
    l(22, [&](const QString& v) { r.IdExclusion = TexteFixe(v, 5); });
    l(23, [&](const QString& v) { r.LibExclusion = v.trimmed(); });
    l(24, [&](const QString& v) { r.DateMinimale = DateOu(v, maintenant); });
    l(25, [&](const QString& v) { r.Analyse = Entier(v); });
    l(27, [&](const QString& v) { r.Nature = Entier(v); });
    l(29, [&](const QString& v) { r.Serveur = v.trimmed(); });
    l(30, [&](const QString& v) { r.Port = Long(v); });
    l(31, [&](const QString& v) { r.Utilisateur = v.trimmed(); });
    l(32, [&](const QString& v) { r.MotDePasse = v.trimmed(); });
    l(33, [&](const QString& v) { r.ConnexionActive = Coche(v); });
    l(34, [&](const QString& v) { r.NbEssais = Entier(v); });
    l(35, [&](const QString& v) { r.TimeOut = Entier(v); });
    l(36, [&](const QString& v) { r.SecuriteSSL = Coche(v); });
    l(37, [&](const QString& v) { r.SecuriteSSH = Coche(v); });
    l(38, [&](const QString& v) { r.Convertir = Coche(v); });
    l(39, [&](const QString& v) { r.ConvertirS48 = Coche(v); });
    l(40, [&](const QString& v) { r.Dossier = v.trimmed(); });
    l(41, [&](const QString& v) { r.Fichier = v.trimmed(); });
    l(42, [&](const QString& v) { r.GererParties = Coche(v); });
    // The ten flags lie in consecutive columns, 43 for index 0 up to 52 for index 9.
    for (int i = 0; i < 10; ++i)
        l(43 + i, [&](const QString& v) { r.Parties[size_t(i)] = Coche(v); });
    l(53, [&](const QString& v) { r.FicheMorceau = Entier(v); });
    l(54, [&](const QString& v) { r.IdMorceauEcraser = TexteFixe(v, 8); });
    l(55, [&](const QString& v) { r.TitreEcraser = TexteFixe(v.trimmed(), 40); });
    l(56, [&](const QString& v) { r.IdMorceauDupliquer = TexteFixe(v, 8); });
    l(57, [&](const QString& v) { r.TitreDupliquer = TexteFixe(v.trimmed(), 40); });
    l(58, [&](const QString& v) { r.FichierSon = TexteFixe(v.trimmed(), 200); });
    l(59, [&](const QString& v) { r.DupliquerSiNouveau = Coche(v); });
    l(60, [&](const QString& v) { r.Normaliser = Coche(v); });
    l(61, [&](const QString& v) { r.NormalisationAuto = Coche(v); });
    l(62, [&](const QString& v) { r.NormalisationFixe = Simple(v); });
    l(63, [&](const QString& v) { r.FadeIn = Long(v); });
    l(64, [&](const QString& v) { r.StartNext = Long(v); });
    l(86, [&](const QString& v) { r.PositionStartNext = Entier(v); });
    // Rules 0 to 9 come from columns 65 to 74. Column 86, read just above, is out of sequence but
    // nothing else depends on it.
    for (int i = 0; i < 10; ++i)
        l(65 + i, [&](const QString& v) { r.Regles[size_t(i)] = Entier(v); });
    l(75, [&](const QString& v) { r.BlocNoteFTP = Coche(v); });
    l(76, [&](const QString& v) { r.BlocNoteMaster = Coche(v); });
    l(77, [&](const QString& v) { r.SupprimerDuPlayer = Coche(v); });
    l(78, [&](const QString& v) { r.SupprimerDuPlayerMemes = Coche(v); });
    l(79, [&](const QString& v) { r.SupprimerFichier = Coche(v); });
    l(80, [&](const QString& v) { r.SupprimerFichierMemes = Coche(v); });
    l(81, [&](const QString& v) { r.SupprimerDuPlayerAbsent = Coche(v); });
    l(82, [&](const QString& v) { r.SupprimerFichierAbsent = Coche(v); });
    l(83, [&](const QString& v) { r.RemplacerSon = Coche(v); });
    l(84, [&](const QString& v) { r.IdMorceauRemplacement = TexteFixe(v, 8); });
    l(85, [&](const QString& v) { r.TitreRemplacement = TexteFixe(v, 40); });
}

// Upload counterpart of CopierDL with its own column layout: the frequency is in column 10 rather
// than 9, the hour in 18 rather than 17. Column numbers must not be carried over from one function
// to the other.
void CopierUL(const Lecteur& l) {
    UploadEditRecord& r = CurrentUploadRecord;
    const QDateTime maintenant = Maintenant();
    l(1, [&](const QString& v) { r.Id = TexteFixe(v, 6); });
    l(3, [&](const QString& v) { r.Libelle = v.trimmed(); });
    l(4, [&](const QString& v) { r.Actif = Coche(v); });
    l(5, [&](const QString& v) { r.ActifPermanent = Coche(v); });
    l(6, [&](const QString& v) { r.DateDebut = DateOu(v, maintenant); });
    l(7, [&](const QString& v) { r.DateFin = DateOu(v, maintenant.addMonths(1)); });
    l(8, [&](const QString& v) { r.NomPoste = v.trimmed(); });
    l(10, [&](const QString& v) { r.Frequence = Entier(v); });
    l(12, [&](const QString& v) { r.Annee = Entier(v); });
    l(13, [&](const QString& v) { r.Mois = Entier(v); });
    l(15, [&](const QString& v) { r.JourSemaine = Entier(v); });
    l(17, [&](const QString& v) { r.JourMois = Entier(v); });
    l(18, [&](const QString& v) { r.Heure = Entier(v.mid(0, 2)); });
    l(18, [&](const QString& v) { r.Minute = Entier(v.mid(3, 2)); });
    l(19, [&](const QString& v) { r.Priorite = Entier(v); });
    l(21, [&](const QString& v) { r.TimingCalcule = Coche(v); });
    // Same rule as for downloads, one column further on: it relies on column 21 having been read
    // first.
    l(22, [&](const QString& v) {
        if (r.TimingCalcule != -1) {
            r.ProchainLancement = Maintenant();
            return;
        }
        const QDateTime d = Date(v);
        if (!d.isValid()) Fail(ErrTypeMismatch, QStringLiteral("Type mismatch"));
        r.ProchainLancement = d;
    });
    l(23, [&](const QString& v) { r.IdExclusion = TexteFixe(v, 5); });
    l(24, [&](const QString& v) { r.LibExclusion = v.trimmed(); });
    l(25, [&](const QString& v) { r.Serveur = v.trimmed(); });
    l(26, [&](const QString& v) { r.Port = Long(v); });
    l(27, [&](const QString& v) { r.Utilisateur = v.trimmed(); });
    l(28, [&](const QString& v) { r.MotDePasse = v.trimmed(); });
    l(29, [&](const QString& v) { r.ConnexionActive = Coche(v); });
    l(30, [&](const QString& v) { r.NbEssais = Entier(v); });
    l(31, [&](const QString& v) { r.TimeOut = Entier(v); });
    l(32, [&](const QString& v) { r.SecuriteSSL = Coche(v); });
    l(33, [&](const QString& v) { r.SecuriteSSH = Coche(v); });
    l(34, [&](const QString& v) { r.Convertir = Coche(v); });
    l(35, [&](const QString& v) { r.DossierFTP = v.trimmed(); });
    l(36, [&](const QString& v) { r.FichierFTP = v.trimmed(); });
    l(37, [&](const QString& v) { r.TypeConversion = Entier(v); });
    l(77, [&](const QString& v) { r.DossierSource = v.trimmed(); });
    l(78, [&](const QString& v) { r.FichierLocal = v.trimmed(); });
    l(79, [&](const QString& v) { r.ExtensionLocale = v.trimmed(); });
    l(80, [&](const QString& v) { r.FiltreLocal = Entier(v); });
    l(81, [&](const QString& v) { r.PodcastServeur = v.trimmed(); });
    l(82, [&](const QString& v) { r.PodcastPort = PortPodcastValide(Long(v)); });
    l(83, [&](const QString& v) { r.PodcastIdEmission = v.trimmed(); });
    l(84, [&](const QString& v) { r.PodcastIdArticle = v.trimmed(); });
    l(85, [&](const QString& v) { r.PodcastIdMorceau = v.trimmed(); });
    l(86, [&](const QString& v) { r.PodcastRAZXml = Entier(v); });
    l(87, [&](const QString& v) { r.PodcastForcerEnvoi = Entier(v); });
    l(88, [&](const QString& v) { r.PodcastForcerDate = Entier(v); });
    // Column 88 must already be read, since it decides the source: the cell's date when the date
    // is forced, otherwise the time at which this copy began.
    l(89,
      [&](const QString& v) { r.PodcastDate = r.PodcastForcerDate == 1 ? S2D(v) : maintenant; });
    l(90, [&](const QString& v) { r.PodcastForcerHeure = Entier(v); });
    // Tested on the record, so it must follow the read of column 90. The hour and minute cells are
    // used only when the hour is forced; otherwise both become 0, until CompleterUL possibly
    // replaces them with stored values.
    if (r.PodcastForcerHeure == 1) {
        l(91, [&](const QString& v) { r.PodcastHeure = Entier(v); });
        l(92, [&](const QString& v) { r.PodcastMinute = Entier(v); });
    } else {
        r.PodcastHeure = 0;
        r.PodcastMinute = 0;
    }
    l(38, [&](const QString& v) { r.IdMorceau = TexteFixe(v, 8); });
    l(39, [&](const QString& v) { r.TitreMorceau = TexteFixe(v.trimmed(), 40); });
    // Rules 0 to 9 come from columns 40 to 49 in the upload table.
    for (int i = 0; i < 10; ++i)
        l(40 + i, [&](const QString& v) { r.Regles[size_t(i)] = Entier(v); });
    l(50, [&](const QString& v) { r.Declenchement = Entier(v); });
    l(51, [&](const QString& v) { r.TypeServeur = Entier(v); });
    l(52, [&](const QString& v) { r.TypeFichier = Entier(v); });
    l(53, [&](const QString& v) { r.CommandeAttendue = v.trimmed(); });
    l(54, [&](const QString& v) { r.Reserve1 = Long(v); });
    l(55, [&](const QString& v) { r.Reserve2 = Long(v); });
    l(56, [&](const QString& v) { r.Reserve3 = Long(v); });
    l(57, [&](const QString& v) { r.Reserve4 = Long(v); });
    l(58, [&](const QString& v) { r.ShoutcastServeur = v.trimmed(); });
    l(59, [&](const QString& v) { r.ShoutcastPort = Long(v); });
    l(60, [&](const QString& v) { r.ShoutcastMotDePasse = v.trimmed(); });
    l(61, [&](const QString& v) { r.ShoutcastFichier = v.trimmed(); });
    l(62, [&](const QString& v) { r.IcecastServeur = v.trimmed(); });
    l(63, [&](const QString& v) { r.IcecastPort = Long(v); });
    l(64, [&](const QString& v) { r.IcecastUtilisateur = v.trimmed(); });
    l(65, [&](const QString& v) { r.IcecastMotDePasse = v.trimmed(); });
    l(66, [&](const QString& v) { r.IcecastMountPoint = v.trimmed(); });
    l(67, [&](const QString& v) { r.IcecastFichier = v.trimmed(); });
    l(68, [&](const QString& v) { r.CreacastServeur = v.trimmed(); });
    l(69, [&](const QString& v) { r.CreacastPort = Long(v); });
    l(70, [&](const QString& v) { r.CreacastUtilisateur = v.trimmed(); });
    l(71, [&](const QString& v) { r.CreacastMotDePasse = v.trimmed(); });
    l(72, [&](const QString& v) { r.CreacastFichier = v.trimmed(); });
    l(73, [&](const QString& v) { r.GIEServeur = v.trimmed(); });
    l(74, [&](const QString& v) { r.GIEIdRadio = v.trimmed(); });
    l(75, [&](const QString& v) { r.GIEXml = v.trimmed(); });
    l(76, [&](const QString& v) { r.GIEUrl = v.trimmed(); });
}

// The stored task of the edited record, when the base has it.
bool Stockee(const QString& Type, const QString& Id, TaskRecord& Tache, const QString& tag) {
    // A task with a blank id has no key to look up, so the base is not called.
    if (Id.trimmed().isEmpty()) return false;
    QByteArray enreg(kLongueurTache, ' ');
    QString cle = Type + Id;
    // The key is the kind of task followed by its id, which keeps downloads and uploads apart in
    // the same file. Any status but success counts as not stored, and Tache is then left
    // unchanged.
    if (BTRieve(NoBaseCourante, qint16(btr::op::kGetEqual), cle, 0, kFichierTaches, 1, tag, enreg) !=
        btrstatus::kOk)
        return false;
    Tache = TaskRecord::FromImage(enreg);
    return true;
}

// The calendar parts both kinds keep, whatever the frequency shows.
template <class R>
void CalendrierStocke(R& r, const TaskRecord& s) {
    // Replaces what was just copied from the cells, so it has to run after CopierDL or CopierUL.
    // The stored Semaine and Jour feed JourSemaine and JourMois.
    r.Annee = s.Annee;
    r.Mois = s.Mois;
    r.JourSemaine = s.Semaine;
    r.JourMois = s.Jour;
    r.Heure = s.Heure;
    r.Minute = s.Minute;
}

// Second stage of loading a download: the stored task has the last word on calendar and connection
// fields. When the task is not in the base, the values copied from the row stand.
void CompleterDL(const QString& tag) {
    DownloadEditRecord& r = CurrentDownloadRecord;
    TaskRecord s;
    if (!Stockee(kTypeDownload, r.Id, s, tag)) return;
    CalendrierStocke(r, s);
    // A local sound's table row leaves its server settings blank.
    r.Serveur = s.Serveur.trimmed();
    r.Port = s.NoPort;
    r.Utilisateur = s.UserComplet();
    r.MotDePasse = s.PWComplet();
    r.ConnexionActive = s.ConnexionActive;
    r.NbEssais = s.Retry;
    r.TimeOut = s.TimeOut;
    r.SecuriteSSL = s.SecureSSL;
    r.SecuriteSSH = s.SecureSSH;
}

// Second stage for uploads. Unlike CompleterDL it leaves the connection fields as read from the
// row, and goes beyond the calendar only for server type 8.
void CompleterUL(const QString& tag) {
    UploadEditRecord& r = CurrentUploadRecord;
    TaskRecord s;
    if (!Stockee(kTypeUpload, r.Id, s, tag)) return;
    CalendrierStocke(r, s);
    // A podcast's date, hour and minute as the task keeps them, forced or
    // not: the editor shows them, not today's date.
    if (s.TypeServeur == 8) {
        const PodcastPacking p = UnpackPodcast(s);
        // An unusable stored date becomes a null date-time instead of today's date. These three
        // fields override the values CopierUL chose from the forcing flags.
        r.PodcastDate = p.Date.isValid() ? QDateTime(p.Date, QTime(0, 0)) : QDateTime();
        r.PodcastHeure = qint16(p.Heure);
        r.PodcastMinute = qint16(p.Minute);
    }
}

// Gives the noted record only when it belongs to the task being edited: a blank id never matches,
// so a new task has no origin. The pointer leads into the shared state and is not a copy.
template <class R>
const R* Origine(const std::optional<R>& o, const R& Edite) {
    return o && !Edite.Id.trimmed().isEmpty() && o->Id == Edite.Id ? &*o : nullptr;
}

}  // namespace

// Null when the edited download is not the one last noted. The result must not be kept:
// NoterOrigine overwrites the record it points to, and ResetTaskSelectState destroys it.
const DownloadEditRecord* OrigineDe(const DownloadEditRecord& Edite) {
    return Origine(Les().origineDL, Edite);
}

// Upload counterpart, under the same limits on how long the pointer may be kept.
const UploadEditRecord* OrigineDe(const UploadEditRecord& Edite) {
    return Origine(Les().origineUL, Edite);
}

// Keeps a full copy, so later edits to the current record do not alter it. Only one download is
// remembered: noting another replaces it.
void NoterOrigine(const DownloadEditRecord& Enregistre) {
    Les().origineDL = Enregistre;
}

// Uploads have their own slot, so noting one leaves the remembered download alone.
void NoterOrigine(const UploadEditRecord& Enregistre) {
    Les().origineUL = Enregistre;
}

// Handles a click in the download table: pending edits first, then the load if needed, then the
// detail view. The second argument is not used.
void SelectLigneDL(qint32 Ligne, qint32) {
    const QString tag = QStringLiteral("Lib_DL:SelectLigne");
    // Rows below 1 hold no task, so the current one stays loaded and no question is asked.
    if (Ligne < 1) return;
    Crochets& c = Les();
    bool abandonnees = false;
    FpSpread& t = fpSpreadDL();
    if (!Demander(CurrentDownloadRecord.Modifie, c.sauverDL, CommandButton_SauvegarderDL, tag,
                  abandonnees)) {
        // The edits stay with the tasks they were made for: the click that
        // would leave them is given up, the table shows those tasks again.
        Guarded(tag, 3, [&] { t.CancelClick(); });
        return;
    }
    // True when the clicked task is already in the editor, which avoids a pointless reload.
    // Dropped edits or a multiple selection force the reload, and so does a failed comparison,
    // since the flag starts false.
    bool deja = false;
    Guarded(tag, 4, [&] {
        deja = !abandonnees && !SelectionMultiple &&
               t.GetText(1, Ligne).compare(TexteFixe(CurrentDownloadRecord.Id, 6), Qt::CaseInsensitive) == 0;
    });
    if (!deja) {
        // The order counts: cells first, then the stored values over them, then the origin, so
        // that it includes both stages, and last the grid, which is built from the finished
        // record.
        CopierDL(Lecteur{t, Ligne, tag});
        Guarded(tag, 5, [&] { CompleterDL(tag); });
        NoterOrigine(CurrentDownloadRecord);
        Guarded(tag, 6, [] { InitGeneralPropertyGridDL(); });
    }
    // Refreshed even when the task was already loaded, as the detail view is separate from the
    // property grid.
    Guarded(tag, 7, [&] { AfficherDetailDL(CurrentDownloadRecord.Id); });
}

// Upload counterpart of SelectLigneDL, with the same sequence on the upload record, table and
// hooks.
void SelectLigneUL(qint32 Ligne, qint32) {
    const QString tag = QStringLiteral("LIB_UL:SelectLigne");
    if (Ligne < 1) return;
    Crochets& c = Les();
    bool abandonnees = false;
    FpSpread& t = fpSpreadUL();
    if (!Demander(CurrentUploadRecord.Modifie, c.sauverUL, CommandButton_SauvegarderUL, tag,
                  abandonnees)) {
        // The edits stay with the tasks they were made for: the click that
        // would leave them is given up, the table shows those tasks again.
        Guarded(tag, 3, [&] { t.CancelClick(); });
        return;
    }
    bool deja = false;
    Guarded(tag, 4, [&] {
        // Several rows: the grid shows what the selection holds, which each
        // click changes.
        deja = !abandonnees && !SelectionMultiple && t.GetText(1, Ligne) == TexteFixe(CurrentUploadRecord.Id, 6);
    });
    if (!deja) {
        // As for downloads, the origin must be noted after CompleterUL, or restoring it later
        // would bring back the row's values in place of the stored ones.
        CopierUL(Lecteur{t, Ligne, tag});
        Guarded(tag, 5, [&] { CompleterUL(tag); });
        NoterOrigine(CurrentUploadRecord);
        Guarded(tag, 6, [] { InitGeneralPropertyGridUL(); });
    }
    Guarded(tag, 7, [&] { AfficherDetailUL(CurrentUploadRecord.Id); });
}

namespace {

// Dropped edits: the editor holds the task as last read or saved again;
// a task never saved is given up, and the editor holds the table's current
// task, as a row change would. Its grid is built again at once: what it
// shows and which rows it counts as set are the record's, whatever else the
// caller then asks.
template <class R>
void Reprendre(R& edite, const std::optional<R>& lue, FpSpread& t, void (*copier)(const Lecteur&),
               void (*completer)(const QString&), void (*grille)(), void (*detail)(const QString&),
               const QString& Tag) {
    // When the noted record is for this same task, it is restored from memory, without reading the
    // table or the base.
    if (const R* o = OrigineDe(edite)) {
        edite = *o;
    } else {
        // The table's current row; while the table is being filled, the row
        // of the task last read.
        qint32 ligne = 0;
        // An active row past the last one counts as none. The search by id then runs only if no
        // row was found, and stops at the first match because its condition requires ligne to be
        // still 0.
        Guarded(Tag, 5, [&] {
            ligne = t.ActiveRow();
            if (ligne > t.MaxRows()) ligne = 0;
            for (int l = 1; ligne == 0 && lue && !lue->Id.trimmed().isEmpty() && l <= t.MaxRows(); ++l)
                if (t.GetText(1, l) == lue->Id) ligne = l;
        });
        if (ligne >= 1) {
            // Same stages as a row click, reached through the function pointers so that one
            // template serves both kinds.
            copier(Lecteur{t, ligne, Tag});
            Guarded(Tag, 5, [&] { completer(Tag); });
            NoterOrigine(edite);
        } else {
            // With no row to take over, the editor is emptied. No origin is noted for this blank
            // record.
            edite = R{};
        }
        // Needed only on this branch, where the editor may have moved to another task; restoring
        // the origin keeps the same id.
        Guarded(Tag, 7, [&] { detail(edite.Id); });
    }
    // Done after the record is replaced, because a restored copy brings its own Modifie with it,
    // and before the grid is rebuilt from the record.
    edite.Modifie = 0;
    Guarded(Tag, 6, [&] { grille(); });
}

}  // namespace

// Settles both lists before the caller moves on, downloads first. False means the user or a
// refused save stopped it. A stop on uploads does not undo what was already saved or dropped for
// downloads.
bool QuitterLesModifications(const QString& Tag) {
    Crochets& c = Les();
    bool abandonnees = false;
    // Each question names its list: either may be asked whatever page shows.
    if (!Demander(CurrentDownloadRecord.Modifie, c.sauverDL, CommandButton_SauvegarderDL, Tag, abandonnees,
                  kQuestionQuitterDL))
        return false;
    if (abandonnees)
        Reprendre(CurrentDownloadRecord, c.origineDL, fpSpreadDL(), CopierDL, CompleterDL, InitGeneralPropertyGridDL,
                  AfficherDetailDL, Tag);
    if (!Demander(CurrentUploadRecord.Modifie, c.sauverUL, CommandButton_SauvegarderUL, Tag, abandonnees,
                  kQuestionQuitterUL))
        return false;
    if (abandonnees)
        Reprendre(CurrentUploadRecord, c.origineUL, fpSpreadUL(), CopierUL, CompleterUL, InitGeneralPropertyGridUL,
                  AfficherDetailUL, Tag);
    return true;
}

// Replaces both hooks at once; passing an empty function brings back the standard save command for
// that kind.
void SetSauvegardeHooks(SauvegardeHook DL, SauvegardeHook UL) {
    Les().sauverDL = std::move(DL);
    Les().sauverUL = std::move(UL);
}

// Both grid builders are replaced together, so registering only one means passing the other again.
void SetInitGeneralPropertyGridHooks(std::function<void()> DL, std::function<void()> UL) {
    Les().grilleDL = std::move(DL);
    Les().grilleUL = std::move(UL);
}

// Called after each load or restore. With no builder registered the absence is reported through
// SignalerSansEditeur, and the record itself stays loaded.
void InitGeneralPropertyGridDL() {
    Crochets& c = Les();
    if (c.grilleDL)
        c.grilleDL();
    else
        SignalerSansEditeur(QStringLiteral("InitGeneralPropertyGridDL"));
}

// Upload counterpart, with its own builder and its own name in the report.
void InitGeneralPropertyGridUL() {
    Crochets& c = Les();
    if (c.grilleUL)
        c.grilleUL();
    else
        SignalerSansEditeur(QStringLiteral("InitGeneralPropertyGridUL"));
}

// Forgets the hooks and both origins in one step. The current edit records are left as they are,
// but they no longer have an origin to return to, and the hooks must be registered again.
void ResetTaskSelectState() {
    Les() = Crochets{};
}

}  // namespace dz
