/*
 * Turns the task being edited into its stored record and writes it to the task file, for downloads
 * and uploads alike. With one task selected, the whole record is built from the editor, inserted
 * or merged into the stored one, and then the table row and the property grid are refreshed. With
 * several selected, only the settings the hooks report as changed are copied into the tasks the
 * grid was built for, and the list is loaded again. Both paths are templates driven by a small
 * description of the direction, and they share one static state holding the running flags, the
 * hooks and the grid's task numbers. TachesSelectionnees records those numbers, so it has to run
 * when the grid is built, before a save of several rows relies on them.
 */
#include "tasks/task_save.h"

#include <QCoreApplication>
#include <optional>

#include "core/dates.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "database/base_open.h"
#include "database/btrieve_call.h"
#include "database/record_buffers.h"
#include "database/synchro_journal.h"
#include "dialogs/frm_msg.h"
#include "dialogs/msgbox.h"
#include "tasks/edit_records.h"
#include "tasks/record_image.h"
#include "tasks/selected_tasks.h"
#include "tasks/tableur.h"
#include "tasks/task_lists.h"
#include "tasks/task_menus.h"
#include "tasks/task_record.h"
#include "tasks/task_rows.h"
#include "tasks/task_select.h"

namespace dz {

namespace {

// Another computer may take the number a save chose: the next one is tried.
constexpr int kEssaisNumero = 3;

// The enCours flags turn away a second save of the same direction while one is running. The change
// hooks answer, for a property number, whether the user changed that setting; an empty hook counts
// as "nothing changed".
struct Etat {
    bool enCoursDL = false;
    bool enCoursUL = false;
    std::function<bool(qint32)> changeDL, changeUL;
    // The tasks each direction's grid was last built for: a multi-row save
    // writes into them, whatever the table highlights by then.
    std::optional<QStringList> grilleDL, grilleUL;
};

// One object for the whole run, created at the first call. SensDL and SensUL hand out references
// to its flags, so its contents may be replaced but the object itself must stay in place.
Etat& Les() {
    static Etat e;
    return e;
}

// Only -1 counts as set: -1 gives "1", while 0, 1 or 2 give "0".
QString Drapeau(qint16 v) {
    return v == -1 ? QStringLiteral("1") : QStringLiteral("0");
}

// An invalid date becomes eight blanks, so the field keeps the width of a written date.
QString Yyyymmdd(const QDateTime& d) {
    return d.isValid() ? D2S(d) : QString(8, QLatin1Char(' '));
}

// Fields both kinds fill alike, from the head of the edited task.
template <class R>
void Tete(TaskRecord& t, const R& r, const QString& type) {
    // Type and number together form the key a save reads the task by, so r.Id must already be set
    // when this runs; SauverUne assigns the number of a new task first for that reason.
    t.TypeTache = type;
    t.No = r.Id;
    t.Libelle = r.Libelle.left(40);
    t.Actif = r.Actif;
    t.Permanent = r.ActifPermanent;
    t.DateDebut = Yyyymmdd(r.DateDebut);
    t.DateFin = Yyyymmdd(r.DateFin);
    // The save of several rows cuts this name to the same 20 characters; the two must stay equal
    // or the same name would be stored differently by each path.
    t.Poste = r.NomPoste.left(20);
    t.Frequence = r.Frequence;
    t.Annee = r.Annee;
    t.Mois = r.Mois;
    t.Semaine = r.JourSemaine;
    t.Jour = r.JourMois;
    t.Heure = r.Heure;
    t.Minute = r.Minute;
    t.Priorite = r.Priorite;
    t.IdExclusion = r.IdExclusion;
    t.DateMinimale = Yyyymmdd(r.DateMinimale);
    t.Analyse = r.Analyse;
}

// The editor record is taken by plain reference because fields that mean nothing in the chosen
// mode are emptied in it too. SauverUne passes a copy, so the editor sees those emptied fields
// only once the save has succeeded.
void RemplirDL(TaskRecord& t, DownloadEditRecord& r) {
    // The title mode decides which of the fields mean anything.
    qint16 octet = -1;
    // Nature 3 gives 1 on its own; natures 1 and 2 follow FicheMorceau, where 1 gives 255, 2 gives
    // 0 and 3 gives 1. Anything else leaves -1, meaning no mode was found.
    if (r.Nature == 3) {
        octet = 1;
    } else if (r.Nature == 1 || r.Nature == 2) {
        if (r.FicheMorceau == 1) octet = 255;
        if (r.FicheMorceau == 2) octet = 0;
        if (r.FicheMorceau == 3) octet = 1;
    }
    // Mode 1 uses neither piece number, so both are emptied. Nature 1 with FicheMorceau 2 gives 0
    // and loses its sound path instead, whereas nature 2 with the same mode keeps all three
    // fields.
    if (octet == 1) {
        r.IdMorceauEcraser = TexteFixe(QString(), 8);
        r.IdMorceauDupliquer = TexteFixe(QString(), 8);
    } else if (r.Nature == 1 && (octet == 255 || octet == 0)) {
        r.FichierSon = TexteFixe(QString(), 200);
    }
    Tete(t, r, kTypeDownload);
    t.Serveur = r.Serveur;
    t.NoPort = r.Port;
    t.SetUserComplet(r.Utilisateur);
    t.SetPWComplet(r.MotDePasse);
    t.ConnexionActive = r.ConnexionActive;
    t.Retry = r.NbEssais;
    t.TimeOut = r.TimeOut;
    t.SecureSSL = r.SecuriteSSL;
    t.SecureSSH = r.SecuriteSSH;
    t.Convert = r.Convertir;
    t.S48 = Drapeau(r.ConvertirS48);
    t.Conversion = r.TypeConversion;
    t.Reserve1 = r.Reserve1;
    t.Reserve2 = r.Reserve2;
    t.Reserve3 = r.Reserve3;
    t.Reserve4 = r.Reserve4;
    t.DossierFTP = r.Dossier;
    t.FichierFTP = r.Fichier;
    t.Parties = Drapeau(r.GererParties);
    // The bound is the stored array's size, so r.Parties must hold at least that many entries.
    for (size_t i = 0; i < t.Partie.size(); ++i) t.Partie[i] = Drapeau(r.Parties[i]);
    // With no mode found the byte stays as it was in the record: the stored value for an existing
    // task, the initial one for a new task.
    if (octet >= 0) t.ModeMorceau[0] = quint8(octet);
    t.ModeMorceau[1] = 0;
    t.MorceauAEcraser = r.IdMorceauEcraser;
    t.MorceauADupliquer = r.IdMorceauDupliquer;
    t.DupliquerSiNouveauSon = r.DupliquerSiNouveau;
    t.Normaliser = r.Normaliser;
    t.NormalisationAuto = r.NormalisationAuto;
    t.ValeurNormalisation = r.NormalisationFixe;
    t.Regles = r.Regles;
    t.FadeIn = r.FadeIn;
    t.StartNext = r.StartNext;
    t.StartNextPosition = QString::number(r.PositionStartNext);
    // Refus measures the same trimmed text, so a path of 170 characters followed by two blanks is
    // accepted and stored whole.
    t.DossierDownload = r.FichierSon.trimmed().left(kLongueurCheminTache);
    t.BlocNoteFTP = Drapeau(r.BlocNoteFTP);
    t.BlocNoteMaster = Drapeau(r.BlocNoteMaster);
    t.Nature = QString::number(r.Nature);
    t.SupprimerPlayer = Drapeau(r.SupprimerDuPlayer);
    t.SupprimerPlayerMemes = Drapeau(r.SupprimerDuPlayerMemes);
    t.SupprimerFichier = Drapeau(r.SupprimerFichier);
    t.SupprimerFichierMemes = Drapeau(r.SupprimerFichierMemes);
    t.SupprimerPlayerAbsent = Drapeau(r.SupprimerDuPlayerAbsent);
    t.SupprimerFichierAbsent = Drapeau(r.SupprimerFichierAbsent);
    t.Remplacer = Drapeau(r.RemplacerSon);
    t.RemplacerSon = r.IdMorceauRemplacement;
    t.Reserve5.clear();
}

// The common head and the file names come first, then the fields of the server type, then the
// fields shared by all types, and the podcast packing near the end. Later steps deliberately
// replace what earlier ones set.
void RemplirUL(TaskRecord& t, UploadEditRecord& r) {
    Tete(t, r, kTypeUpload);
    // Default folder and file: types 2, 3 and 4 replace the file name below, and type 5 replaces
    // both.
    t.DossierFTP = r.DossierFTP;
    t.FichierFTP = r.FichierFTP;
    switch (r.TypeServeur) {
        // The pair 1 and 7 is tested again in Refus and in StockeServeurFtp. A type added here has
        // to be added there, or its fields would go unchecked and be left out of a save of several
        // rows.
        case 1:
        case 7:
            t.Serveur = r.Serveur;
            t.NoPort = r.Port;
            t.SetUserComplet(r.Utilisateur);
            t.SetPWComplet(r.MotDePasse);
            t.ConnexionActive = r.ConnexionActive;
            t.Retry = r.NbEssais;
            t.TimeOut = r.TimeOut;
            t.SecureSSL = r.SecuriteSSL;
            t.SecureSSH = r.SecuriteSSH;
            break;
        // This type has no user name of its own, so the one already in the record is left alone.
        case 2:
            t.Serveur = r.ShoutcastServeur;
            t.NoPort = r.ShoutcastPort;
            t.SetPWComplet(r.ShoutcastMotDePasse);
            t.FichierFTP = r.ShoutcastFichier;
            break;
        case 3:
            t.Serveur = r.IcecastServeur;
            t.NoPort = r.IcecastPort;
            t.SetUserComplet(r.IcecastUtilisateur);
            t.SetPWComplet(r.IcecastMotDePasse);
            t.PointMontage = r.IcecastMountPoint;
            t.FichierFTP = r.IcecastFichier;
            break;
        case 4:
            t.Serveur = r.CreacastServeur;
            t.NoPort = r.CreacastPort;
            t.SetUserComplet(r.CreacastUtilisateur);
            t.SetPWComplet(r.CreacastMotDePasse);
            t.FichierFTP = r.CreacastFichier;
            break;
        case 5:
            // The stream address has no field of its own: it is not stored.
            t.Serveur = r.GIEServeur;
            t.DossierFTP = r.GIEIdRadio;
            t.FichierFTP = r.GIEXml;
            break;
        // Type 8 passes through here and gets its server further down; an unlisted type keeps the
        // server fields the record came with.
        default:
            break;
    }
    t.Convert = r.Convertir;
    t.Conversion = r.TypeConversion;
    t.Reserve1 = r.Reserve1;
    t.Reserve2 = r.Reserve2;
    t.Reserve3 = r.Reserve3;
    t.Reserve4 = r.Reserve4;
    // Settings that only downloads use get fixed neutral values. When an existing task is merged,
    // the same values go into both compared images, so they count as unchanged and the stored
    // bytes remain.
    t.Parties = QStringLiteral("0");
    for (QString& p : t.Partie) p = QStringLiteral("0");
    t.ModeMorceau[1] = 0;
    // The stored field is shared by both kinds: a download keeps the piece to overwrite in it, an
    // upload its own piece number.
    t.MorceauAEcraser = r.IdMorceau;
    t.MorceauADupliquer.clear();
    t.Normaliser = t.NormalisationAuto = t.DupliquerSiNouveauSon = 0;
    t.ValeurNormalisation = 0;
    t.Regles = r.Regles;
    t.FadeIn = t.StartNext = 0;
    t.StartNextPosition = QStringLiteral("0");
    // Uploads store "N" here, whereas a download stores "1" or "0" in the same field.
    t.S48 = QStringLiteral("N");
    t.BlocNoteFTP = t.BlocNoteMaster = QStringLiteral("0");
    t.Declenchement = r.Declenchement;
    t.TypeServeur = r.TypeServeur;
    t.TypeFichier = r.TypeFichier;
    t.CommandeUDP = r.CommandeAttendue.left(50);
    // Type 3 has already set this from the same source, so the mount point ends up the same for
    // each type. Refus therefore checks it without looking at the type.
    if (r.TypeServeur != 3) t.PointMontage = r.IcecastMountPoint;
    t.DossierDownload = r.DossierSource.left(kLongueurCheminTache);
    t.NomFichier = r.FichierLocal;
    t.Extension = r.ExtensionLocale;
    t.Filtre = N2S(r.FiltreLocal, 2, QStringLiteral("0"));
    // Placed after the shared assignments so that they cannot overwrite what PackPodcast puts into
    // the record.
    if (r.TypeServeur == 8) {
        t.Serveur = r.PodcastServeur;
        t.NoPort = PortPodcastValide(r.PodcastPort);
        PodcastPacking p;
        p.IdEmission = r.PodcastIdEmission;
        p.IdArticle = r.PodcastIdArticle;
        p.IdMorceau = r.PodcastIdMorceau;
        // The podcast switches count as set at 1, unlike the flags passed through Drapeau, which
        // are set at -1.
        p.RazFichierXml = r.PodcastRAZXml == 1;
        p.ForcerEnvoi = r.PodcastForcerEnvoi == 1;
        p.ForcerDate = r.PodcastForcerDate == 1;
        p.ForcerHeure = r.PodcastForcerHeure == 1;
        p.Date = r.PodcastDate.date();
        p.Heure = r.PodcastHeure;
        p.Minute = r.PodcastMinute;
        PackPodcast(t, p);
    }
    t.Reserve5.clear();
    t.SupprimerPlayerMemes.clear();
    t.SupprimerFichier.clear();
    t.SupprimerFichierMemes.clear();
    t.SupprimerPlayerAbsent.clear();
    t.SupprimerFichierAbsent.clear();
}

// Gathers what differs between the two directions so that the save templates are written once.
// enCours is a reference into the shared state: the flag outlives this short-lived object.
struct Sens {
    QString type;
    QString module;
    bool& enCours;
    FpSpread& (*table)(int);
    void (*afficher)(const TaskRecord&, qint16, qint16, qint32, bool);
    void (*grille)();
    Qt::CaseSensitivity casse;
};

// What a save must refuse rather than cut: a password longer than the
// stored 30 characters, a local sound path longer than its 170. Empty when
// the record can be saved.
struct ChampTexte {
    const char16_t* ligne;  // the editor row's caption
    // A reference, not a copy: the text must live until RefusTextes returns.
    const QString& texte;
    int largeur;  // 0: its length is checked on its own
};

// The first text the file cannot hold as typed, named by its row; a text is
// never cut or changed without a word.
QString RefusTextes(std::initializer_list<ChampTexte> champs) {
    for (const ChampTexte& c : champs) {
        const QString probleme = ProblemeTexte(c.texte, c.largeur);
        if (!probleme.isEmpty())
            return QStringLiteral("La tâche n'est pas enregistrée : « %1 » : %2.")
                .arg(QString::fromUtf16(c.ligne), probleme);
    }
    return QString();
}

// The password and the path have messages of their own, so their lengths are tested first and they
// go into the list with width 0. The path is measured trimmed because RemplirDL stores it trimmed;
// the password is measured as typed.
QString Refus(const DownloadEditRecord& r) {
    if (r.MotDePasse.size() > kLongueurMotDePasseTache) return kTexteMotDePasseTropLong;
    if (r.FichierSon.trimmed().size() > kLongueurCheminTache) return kTexteCheminTropLong;
    return RefusTextes({{u"Libellé", r.Libelle, kLargeurLibelle},
                        {u"Nom du poste", r.NomPoste, kLargeurPoste},
                        {u"Serveur", r.Serveur, kLargeurServeur},
                        {u"Utilisateur", r.Utilisateur, kLargeurUtilisateur},
                        {u"Mot de passe", r.MotDePasse, 0},
                        {u"Dossier", r.Dossier, kLargeurDossierFTP},
                        {u"Fichier.Extension", r.Fichier, kLargeurFichierFTP},
                        {u"Fichier son", r.FichierSon, 0}});
}

QString Refus(const UploadEditRecord& r) {
    // The lengths of all four passwords are tested whatever the server type; the filter by type
    // applies only to the list below.
    for (const QString* mdp : {&r.MotDePasse, &r.ShoutcastMotDePasse, &r.IcecastMotDePasse, &r.CreacastMotDePasse})
        if (mdp->size() > kLongueurMotDePasseTache) return kTexteMotDePasseTropLong;
    if (r.DossierSource.size() > kLongueurCheminTache) return kTexteCheminTropLong;
    // Only the fields the server type stores are checked: the others are
    // not written.
    const qint16 type = r.TypeServeur;
    // A named variable, because the lambda returns a reference to it and the list keeps that
    // reference until the check is over.
    const QString vide;
    auto si = [&](bool stocke, const QString& texte) -> const QString& { return stocke ? texte : vide; };
    const bool ftp = type == 1 || type == 7;
    return RefusTextes({{u"Libellé", r.Libelle, kLargeurLibelle},
                        {u"Nom du poste", r.NomPoste, kLargeurPoste},
                        {u"Commande attendue", r.CommandeAttendue, kLargeurCommandeUDP},
                        {u"Serveur", si(ftp, r.Serveur), kLargeurServeur},
                        {u"Utilisateur", si(ftp, r.Utilisateur), kLargeurUtilisateur},
                        {u"Mot de passe", si(ftp, r.MotDePasse), 0},
                        {u"Dossier", r.DossierFTP, kLargeurDossierFTP},
                        {u"Fichier.extension", r.FichierFTP, kLargeurFichierFTP},
                        {u"Serveur", si(type == 2, r.ShoutcastServeur), kLargeurServeur},
                        {u"Mot de passe", si(type == 2, r.ShoutcastMotDePasse), 0},
                        {u"Fichier", si(type == 2, r.ShoutcastFichier), kLargeurFichierFTP},
                        {u"Serveur", si(type == 3, r.IcecastServeur), kLargeurServeur},
                        {u"Utilisateur", si(type == 3, r.IcecastUtilisateur), kLargeurUtilisateur},
                        {u"Mot de passe", si(type == 3, r.IcecastMotDePasse), 0},
                        {u"Mount Point", r.IcecastMountPoint, kLargeurPointMontage},
                        {u"Fichier", si(type == 3, r.IcecastFichier), kLargeurFichierFTP},
                        {u"Serveur", si(type == 4, r.CreacastServeur), kLargeurServeur},
                        {u"Utilisateur", si(type == 4, r.CreacastUtilisateur), kLargeurUtilisateur},
                        {u"Mot de passe", si(type == 4, r.CreacastMotDePasse), 0},
                        {u"Fichier", si(type == 4, r.CreacastFichier), kLargeurFichierFTP},
                        {u"Serveur", si(type == 5, r.GIEServeur), kLargeurServeur},
                        {u"Id Radio", si(type == 5, r.GIEIdRadio), kLargeurDossierFTP},
                        {u"XML", si(type == 5, r.GIEXml), kLargeurFichierFTP},
                        {u"Serveur", si(type == 8, r.PodcastServeur), kLargeurServeur},
                        {u"Id Emission", si(type == 8, r.PodcastIdEmission), kLargeurIdPodcast},
                        {u"Id Article", si(type == 8, r.PodcastIdArticle), kLargeurIdPodcast},
                        {u"Id Morceau", si(type == 8, r.PodcastIdMorceau), kLargeurIdPodcast},
                        {u"Dossier", r.DossierSource, 0},
                        {u"Fichier", r.FichierLocal, kLargeurNomFichier},
                        {u"Extension", r.ExtensionLocale, kLargeurExtension}});
}

// Says why the edited record cannot be saved; true when it cannot.
template <class R>
bool Refuse(const R& r, const QString& tag) {
    // The record's type picks the Refus overload. The reason is shown here, so the callers only
    // have to set Cancel.
    const QString refus = Refus(r);
    if (refus.isEmpty()) return false;
    Guarded(tag, 3, [&] { MsgBox(refus, vbOKOnly | vbCritical, CaptionPrincipale); });
    return true;
}

// Stores the edited task; the edited record is copied at the start, so a
// nested run that changes the editor meanwhile changes nothing here.
template <class R>
void SauverUne(const Sens& s, R& edite, void (*remplir)(TaskRecord&, R&), qint16 NoBase,
               qint16& Cancel) {
    const QString tag = s.module + QStringLiteral(":CommandButton_SauvegarderAction");
    // Cancel stays 0 only when the task was stored. A missing label, a refused text, a save
    // already running or a failed write each set it to -1.
    Cancel = 0;
    if (edite.Libelle.trimmed().isEmpty()) {
        Guarded(tag, 2, [] {
            MsgBox(QStringLiteral("Vous devez saisir un libellé"), vbOKOnly | vbCritical,
                   CaptionPrincipale);
        });
        Cancel = -1;
        return;
    }
    if (Refuse(edite, tag)) {
        Cancel = -1;
        return;
    }
    // Turned away without a message: this happens when the running save handles events and one of
    // them asks for another save.
    if (s.enCours) {
        Cancel = -1;
        return;
    }
    // Each way out below has to clear this flag, or later saves in this direction would be turned
    // away.
    s.enCours = true;
    R r = edite;
    Guarded(tag, 4, [] {
        // Handling events lets the window be drawn but also runs whatever the user has just done,
        // which is why the flag and the copy come first.
        WaitWindow().show();
        QCoreApplication::processEvents();
    });

    // Decided once, before the loop gives the record a number: the table update further down still
    // needs to know whether a row must be added.
    bool nouvelle = r.Id.trimmed().isEmpty();
    bool stocke = false;
    TaskRecord tache;
    QByteArray enreg(kLongueurTache, ' ');
    bool plusDeNumero = false;
    if (nouvelle) {
        // A new record starts blank: nothing of the last record read.
        for (int essai = 0; essai < kEssaisNumero && !stocke; ++essai) {
            // The number is asked for again at each try. Three duplicates in a row end with the
            // general failure message, while an empty number stops at once and selects the message
            // about no free number.
            const QString no = NumeroNouvelleTache(s.type, NoBase, tag);
            plusDeNumero = no.isEmpty();
            if (plusDeNumero) break;
            r.Id = no;
            // Numbers start at zero and texts blank: blanks read as numbers
            // would give a new task port 538976288 and time-outs of 8224.
            tache = TaskRecord{};
            remplir(tache, r);
            enreg = tache.ToImage();
            // An insert takes its key from the record image, so a blank buffer is enough here.
            QString cle(8, QLatin1Char(' '));
            const qint16 st =
                BTRieve(NoBase, qint16(btr::op::kInsert), cle, 0, kFichierTaches, 1, tag, enreg);
            if (st == btrstatus::kOk) stocke = true;
            // Another computer took the number meanwhile: the next one.
            if (st != btrstatus::kDoublon) break;
        }
    } else {
        QString cle = s.type + r.Id;
        const qint16 lu =
            BTRieve(NoBase, qint16(btr::op::kGetEqual), cle, 0, kFichierTaches, 1, tag, enreg);
        // A task no longer in the file is inserted again under its old number, so the edits are
        // not lost. Any other read error leaves stocke false and ends in the failure message.
        if (lu == btrstatus::kOk || lu == btrstatus::kCleNonTrouvee) {
            tache = lu == btrstatus::kOk ? TaskRecord::FromImage(enreg) : TaskRecord{};
            // Copied before the editor's values go in, so both images start from the same stored
            // record and differ only where the editor differs from what it first read.
            TaskRecord avant = tache;
            remplir(tache, r);
            // Say the editor read 3 retries and the file now holds 5. If the user left 3, both
            // images hold 3 and the stored 5 stays; if the user typed 4, they differ and 4 is
            // written. With no origin noted, the whole record is written.
            if (const R* origine = lu == btrstatus::kOk ? OrigineDe(r) : nullptr) {
                // Only what the user or a button changed is written: the
                // fields the editor held as read keep their stored bytes
                // (a row blank in the table is no reason to blank a field).
                R lu_ = *origine;
                // Works on a copy, because filling a record may empty fields of its argument and
                // the noted origin must stay as read.
                remplir(avant, lu_);
                enreg = FusionnerTache(enreg, avant.ToImage(), tache.ToImage());
                // Decoded again from the merged bytes, so the table row shows what is stored,
                // including values changed elsewhere.
                tache = TaskRecord::FromImage(enreg);
            } else {
                enreg = tache.ToImage();
            }
            // The key is rebuilt because the read was given the same buffer. The update rewrites
            // the record that read has just positioned on, so no other access to this file may
            // come between them.
            cle = s.type + r.Id;
            const qint16 st = lu == btrstatus::kOk ? BTRieve(NoBase, qint16(btr::op::kUpdate), cle,
                                                             0, kFichierTaches, 1, tag, enreg)
                                                   : BTRieve(NoBase, qint16(btr::op::kInsert), cle,
                                                             0, kFichierTaches, 1, tag, enreg);
            stocke = st == btrstatus::kOk;
        }
    }
    // Code that reads the shared buffer, such as AfficherDataDansGrilleDL, now finds this task. It
    // is set before the outcome is tested, so after a failed save too.
    EnrVUVE038 = enreg;

    if (!stocke) {
        // Reported by the call layer; the edits stay, marked as not saved.
        TraceLog(QStringLiteral("Err: %1: task %2 not saved").arg(tag, s.type + r.Id));
        Guarded(tag, 8, [&] {
            MsgBox(plusDeNumero ? QStringLiteral("La tâche n'a pas pu être enregistrée.\r\n\r\nPlus aucun "
                                                 "numéro de tâche libre.")
                                : QStringLiteral("La tâche n'a pas pu être enregistrée."),
                   vbOKOnly | vbCritical, CaptionPrincipale);
        });
        Guarded(tag, 12, [] { FermerWaitWindow(); });
        s.enCours = false;
        Cancel = -1;
        return;
    }
    // Sent only once the write has succeeded, under the key the task is stored by.
    if (SynchroActive)
        Guarded(tag, 9, [&] {
            CheckToSendSynchroBase(NoBase, 1, 3, QStringLiteral("FTPId"), s.type + r.Id, QString(),
                                   QStringLiteral("Dozeror"), QStringLiteral("ZIVE"),
                                   QStringLiteral("07"));
        });
    // Gives the editor the new number and the fields emptied while the record was filled.
    edite = r;
    // The next save will compare with these values instead of the ones first read.
    NoterOrigine(r);
    Guarded(tag, 10, [&] {
        FpSpread& t = s.table(0);
        qint32 ligne = 0;
        // A new task gets a row at the end: with 12 rows the table grows to 13 and row 13 is
        // filled. An existing one is looked up by its number in column 1; if no row holds it,
        // ligne stays 0 and nothing is drawn.
        if (nouvelle) {
            t.SetMaxRows(t.MaxRows() + 1);
            ligne = t.MaxRows();
        } else {
            for (int l = 1; l <= t.MaxRows() && ligne == 0; ++l)
                if (t.GetText(1, l).compare(r.Id, s.casse) == 0) ligne = l;
        }
        if (ligne > 0) s.afficher(tache, NoBase, 1, ligne, true);
    });
    Guarded(tag, 11, [&] { s.grille(); });
    // The assignment from r brought back the flag as it was when the copy was made, so it has to
    // be cleared after it.
    edite.Modifie = 0;
    Guarded(tag, 12, [] { FermerWaitWindow(); });
    s.enCours = false;
}

Sens SensDL() {
    // The values follow the member order of Sens; swapping the two texts would still compile.
    return {kTypeDownload,   QStringLiteral("Lib_DL"),  Les().enCoursDL,    fpSpreadDL,
            AfficherTacheDL, InitGeneralPropertyGridDL, Qt::CaseInsensitive};
}

Sens SensUL() {
    // Upload numbers are compared with case, download numbers without.
    return {kTypeUpload,     QStringLiteral("LIB_UL"),  Les().enCoursUL,  fpSpreadUL,
            AfficherTacheUL, InitGeneralPropertyGridUL, Qt::CaseSensitive};
}

// The numbers of the tasks whose rows are selected in the table.
QStringList NumerosSelectionnes(FpSpread& t) {
    // Numbers are collected once each, in block order: blocks 2 to 4 and 3 to 6 give the tasks of
    // rows 2 to 6 without repeats. Rows with a blank number are skipped.
    QStringList nos;
    for (int b = 0; b < t.SelectionCount(); ++b) {
        int c1 = 0, r1 = 0, c2 = 0, r2 = 0;
        if (!t.GetSelection(b, c1, r1, c2, r2)) continue;
        // Bounds below 1 mean the block is open on that side: in a table of 8 rows, -1 to -1
        // becomes 1 to 8.
        if (r1 < 1) r1 = 1;
        if (r2 < 1) r2 = t.MaxRows();
        for (int l = r1; l <= r2; ++l) {
            const QString no = t.GetText(1, l);
            if (!no.trimmed().isEmpty() && !nos.contains(no)) nos << no;
        }
    }
    return nos;
}

// The tasks the table's selection holds, or the task the editor shows when
// none is selected: what the grid is built for.
QStringList NumerosDeLaSelection(FpSpread& t, const QString& montree) {
    QStringList nos = NumerosSelectionnes(t);
    if (nos.isEmpty() && !montree.trimmed().isEmpty()) nos << montree;
    return nos;
}

// Returns the first matching row, or 0 when there is none; rows start at 1, so callers can use 0
// as "not found".
int LigneDuNumero(FpSpread& t, const QString& no, Qt::CaseSensitivity casse) {
    for (int l = 1; l <= t.MaxRows(); ++l)
        if (t.GetText(1, l).compare(no, casse) == 0) return l;
    return 0;
}

// Position in ids decides the field: 0 is the post name, 1 to 9 are the FTP server settings in the
// order of the assignments below. Cancel is written only when the user declines or a text is
// refused; otherwise it keeps the caller's value.
template <class R>
void SauverPlusieurs(const Sens& s, R& r, const std::function<bool(qint32)>& change,
                     const std::array<qint32, 10>& ids, qint16 NoBase, qint16& Cancel) {
    const QString tag = s.module + QStringLiteral(":CommandButton_Sauvegarder");
    FpSpread& t = s.table(0);
    // The tasks whose values the grid shows and the user changed: the
    // table's highlight may already be a move's that the save was asked on.
    const std::optional<QStringList>& grille = s.type == kTypeDownload ? Les().grilleDL : Les().grilleUL;
    // An unset list means the grid was never built, so the table's selection is used. A list that
    // is set but empty is kept as it is and means no task.
    const QStringList nos = grille ? *grille : NumerosDeLaSelection(t, r.Id);
    if (nos.isEmpty()) {
        // No task to write into: nothing is asked, nothing is kept to ask again.
        TraceLog(QStringLiteral("Warning: %1: the edits concern no task, none is saved").arg(tag));
        r.Modifie = 0;
        return;
    }
    // Starts as No, so nothing is written unless the question was really answered Yes.
    qint32 reponse = vbNo;
    Guarded(tag, 1, [&] {
        reponse = MsgBox(QStringLiteral("Voulez-vous sauvegarder les modifications sur les lignes "
                                        "sélectionnées ?"),
                         vbYesNo | vbQuestion, CaptionPrincipale);
    });
    if (reponse != vbYes || Refuse(r, tag)) {
        Cancel = -1;
        return;
    }
    auto change_ = [&](int i) { return change && change(ids[size_t(i)]); };
    bool serveurChange = false;
    // Starts at 1 because each kind of task stores the post name; only changed server settings can
    // be left out of a task.
    for (int i = 1; i < 10; ++i) serveurChange = serveurChange || change_(i);
    int selectionnees = 0, sansServeur = 0;
    for (const QString& no : nos) {
        QByteArray enreg(kLongueurTache, ' ');
        QString cle = s.type + no;
        const qint16 lu = BTRieve(NoBase, qint16(btr::op::kGetEqual), cle, 0, kFichierTaches, 1, tag, enreg);
        // A task that cannot be read is logged and skipped, and the others are still saved.
        if (lu != btrstatus::kOk) {
            TraceLog(QStringLiteral("Err: %1: task %2 not found, not saved (status %3)")
                         .arg(tag, s.type + no)
                         .arg(lu));
            continue;
        }
        ++selectionnees;
        const TaskRecord avant = TaskRecord::FromImage(enreg);
        TaskRecord tache = avant;
        if (change_(0)) tache.Poste = r.NomPoste.left(20);
        // Other kinds keep something else in the same fields: an upload of type 3 has its Icecast
        // server in Serveur, which an FTP address would replace.
        if (StockeServeurFtp(tache)) {
            if (change_(1)) tache.Serveur = r.Serveur;
            if (change_(2)) tache.NoPort = r.Port;
            if (change_(3)) tache.SetUserComplet(r.Utilisateur);
            if (change_(4)) tache.SetPWComplet(r.MotDePasse);
            if (change_(5)) tache.ConnexionActive = r.ConnexionActive;
            if (change_(6)) tache.Retry = r.NbEssais;
            if (change_(7)) tache.TimeOut = r.TimeOut;
            if (change_(8)) tache.SecureSSL = r.SecuriteSSL;
            if (change_(9)) tache.SecureSSH = r.SecuriteSSH;
        } else if (serveurChange) {
            // Counted only when a server setting was changed: changing just the post name gives no
            // warning.
            ++sansServeur;
        }
        const QByteArray imageAvant = avant.ToImage();
        const QByteArray imageApres = tache.ToImage();
        // A task that already holds the chosen values is not written again.
        if (imageAvant == imageApres) continue;
        // Only the fields taken change: every other byte stays as stored.
        enreg = FusionnerTache(enreg, imageAvant, imageApres);
        cle = s.type + no;
        const qint16 st = BTRieve(NoBase, qint16(btr::op::kUpdate), cle, 0, kFichierTaches, 1, tag, enreg);
        if (st != btrstatus::kOk)
            TraceLog(QStringLiteral("Err: %1: task %2 not saved (status %3)").arg(tag, s.type + no).arg(st));
    }
    // With five tasks read, two of them podcasts, and a new port, the message says 2 of 5; tasks
    // that could not be read are in neither number.
    if (sansServeur > 0) {
        const QString ligne =
            QStringLiteral("Les réglages du serveur FTP n'ont pas été copiés dans %1 des %2 tâches sélectionnées : "
                           "elles ne les enregistrent pas.")
                .arg(sansServeur)
                .arg(selectionnees);
        TraceLog(QStringLiteral("Warning: %1: FTP server settings not copied into %2 of %3 selected tasks of "
                                "another kind")
                     .arg(tag)
                     .arg(sansServeur)
                     .arg(selectionnees));
        Guarded(tag, 5, [&] { MsgBox(ligne, vbOKOnly | vbInformation, CaptionPrincipale); });
    }
    // The highlight as it stands (the saved rows, those a move has just
    // selected, or none) and the current row are taken again by their tasks
    // once the list is loaded again.
    QStringList choisis;
    QString courant;
    Guarded(tag, 4, [&] {
        choisis = NumerosSelectionnes(t);
        const int actif = t.ActiveRow();
        courant = actif > 0 ? t.GetText(1, actif) : r.Id;
    });
    // Kept as a row number, unlike the selection, which is kept by task number because rows may
    // move when the list is loaded again.
    const int premiere = t.TopRow();
    r.Modifie = 0;
    if (s.type == kTypeDownload)
        ChargerDL();
    else
        ChargerUL();
    int ligneCourante = 0;
    Guarded(tag, 4, [&] {
        t.ClearSelection();
        for (const QString& no : choisis)
            if (const int l = LigneDuNumero(t, no, s.casse)) t.AddSelection(-1, l, -1, l);
        ligneCourante = LigneDuNumero(t, courant, s.casse);
        t.SetCurrentRow(ligneCourante);
        t.SetTopRow(premiere);
    });
    // The load made the first row the editor's task: the current one is
    // again, and the grid is built for the rows highlighted again.
    if (ligneCourante > 0) {
        if (s.type == kTypeDownload)
            SelectLigneDL(ligneCourante, -1);
        else
            SelectLigneUL(ligneCourante, -1);
    }
}

}  // namespace

// The station number is not used; the table row is refreshed for station 1.
void CommandButton_SauvegarderActionDL(qint16 NoBase, qint16, qint16& Cancel) {
    SauverUne<DownloadEditRecord>(SensDL(), CurrentDownloadRecord, RemplirDL, NoBase, Cancel);
}

void CommandButton_SauvegarderActionUL(qint16 NoBase, qint16, qint16& Cancel) {
    SauverUne<UploadEditRecord>(SensUL(), CurrentUploadRecord, RemplirUL, NoBase, Cancel);
}

void CommandButton_SauvegarderDL(qint16 NoBase, qint16 NoStation, qint16& Cancel) {
    if (!SelectionMultiple) {
        CommandButton_SauvegarderActionDL(NoBase, NoStation, Cancel);
        return;
    }
    // The order must match the fields in SauverPlusieurs: 106 is asked for the post name, 132 for
    // the server, 133 for the port, and so on to 141 for SSH.
    SauverPlusieurs(SensDL(), CurrentDownloadRecord, Les().changeDL,
                    {106, 132, 133, 134, 135, 136, 138, 139, 140, 141}, NoBase, Cancel);
}

void CommandButton_SauvegarderUL(qint16 NoBase, qint16 NoStation, qint16& Cancel) {
    if (!SelectionMultiple) {
        CommandButton_SauvegarderActionUL(NoBase, NoStation, Cancel);
        return;
    }
    // Same positions as for downloads with the upload grid's own numbers; only 106 is common to
    // both.
    SauverPlusieurs(SensUL(), CurrentUploadRecord, Les().changeUL,
                    {106, 142, 143, 144, 145, 146, 148, 149, 150, 151}, NoBase, Cancel);
}

// More than a query: it also records the task numbers as those the grid shows, and a later save of
// several rows writes into exactly these. A task that cannot be read is missing from the result
// but stays in the recorded list.
std::vector<TaskRecord> TachesSelectionnees(bool Upload) {
    std::vector<TaskRecord> taches;
    const QString tag = QStringLiteral("Lib_PropertyGrid:TachesSelectionnees");
    Guarded(tag, 1, [&] {
        FpSpread& t = Upload ? fpSpreadUL() : fpSpreadDL();
        const QString type = Upload ? kTypeUpload : kTypeDownload;
        // No row selected: the task the editor shows is the selection.
        const QStringList nos =
            NumerosDeLaSelection(t, Upload ? CurrentUploadRecord.Id : CurrentDownloadRecord.Id);
        (Upload ? Les().grilleUL : Les().grilleDL) = nos;
        for (const QString& no : nos) {
            QByteArray enreg(kLongueurTache, ' ');
            QString cle = type + no;
            if (BTRieve(NoBaseCourante, qint16(btr::op::kGetEqual), cle, 0, kFichierTaches, 1, tag, enreg) ==
                btrstatus::kOk)
                taches.push_back(TaskRecord::FromImage(enreg));
        }
    });
    return taches;
}

// Downloads qualify unless their nature, stored as text, is "2"; uploads only with server types 1
// and 7. SauverPlusieurs relies on this before copying any server setting.
bool StockeServeurFtp(const TaskRecord& Tache) {
    if (Tache.TypeTache == kTypeDownload) return Tache.Nature.trimmed() != QLatin1String("2");
    return Tache.TypeServeur == 1 || Tache.TypeServeur == 7;
}

// Replaces both hooks at once; passing an empty function makes a save of several rows see no
// change in that direction.
void SetDataChangedHooks(std::function<bool(qint32)> DL, std::function<bool(qint32)> UL) {
    Les().changeDL = std::move(DL);
    Les().changeUL = std::move(UL);
}

void ResetTaskSaveState() {
    // Assigned in place, so references to the flags stay valid. The hooks are dropped too and must
    // be set again before the next save of several rows.
    Les() = Etat{};
}

}  // namespace dz
