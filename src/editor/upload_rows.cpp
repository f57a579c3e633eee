// The upload grid: seventeen categories of rows built from the task being
// edited, and which of them show for it.
#include <QMap>
#include <optional>

#include "editor/grid_rows.h"
#include "editor/property_editor.h"
#include "tasks/edit_records.h"
#include "tasks/task_menus.h"
#include "tasks/task_save.h"

namespace dz::editeur {

namespace {

using Item = PropertyGridItem;
const QString kTag = QStringLiteral("Lib_PropertyGrid:InitGeneralPropertyGridUL");

// Help texts by row Id, built once on the first call. The map is sorted by Id, so the order of the
// entries here has no effect. Some rows, such as 136, 225 or 303, have no entry. The Shoutcast,
// Icecast and Creacast rows reuse the FTP wording through the shared strings.
const QMap<qint32, QString>& Aides() {
    static const QString serveur = QStringLiteral("Nom ou adresse IP du serveur FTP");
    static const QString port = QStringLiteral("Numéro de port de connexion au serveur FTP");
    static const QString utilisateur = QStringLiteral("Utilisateur pour la connexion");
    static const QString motDePasse = QStringLiteral("Mot de passe pour la connexion");
    static const QString fichier = QStringLiteral("Fichier à transmettre");
    static const QMap<qint32, QString> aides{
        {100, QStringLiteral("N° d'identification de l'Upload")},
        {102, QStringLiteral("Indique si cet Upload est actif ou pas")},
        {103, QStringLiteral("Indique si la période de validité de l'Upload est permanente")},
        {104, QStringLiteral("Date de début de validité")},
        {105, QStringLiteral("Date de fin de validité")},
        {106, QStringLiteral("Indique sur quel poste l'Upload doit se faire. Laissez à vide s'il n'y a pas de contrainte")},
        {107, QStringLiteral("Lancer un Upload manuel immédiatement")},
        {110, QStringLiteral("Précise le mode de déclenchement")},
        {111, QStringLiteral("Précise le type de serveur")},
        {112, QStringLiteral("Précise le type de fichier")},
        {121, QStringLiteral("Fréquence d'activation de l'Upload")},
        {122, QStringLiteral("Année d'activation de l'Upload")},
        {123, QStringLiteral("Mois d'activation de l'Upload")},
        {124, QStringLiteral("Jour de la semaine d'activation de l'Upload")},
        {125, QStringLiteral("Jour du mois d'activation de l'Upload")},
        {126, QStringLiteral("Heure d'activation de l'Upload")},
        {127, QStringLiteral("Minute d'activation de l'Upload")},
        {141, QStringLiteral("Récupérer les paramètres d'un serveur dans les options")},
        {142, serveur},
        {143, port},
        {144, utilisateur},
        {145, motDePasse},
        {146, QStringLiteral("Type de connexion (active ou passive)")},
        {148, QStringLiteral("Nombre d'essais en cas d'échec de la connexion (TimeOut)")},
        {149, QStringLiteral("TimeOut de la connexion en secondes")},
        {150, QStringLiteral("Connexion sécurisée SSL")},
        {151, QStringLiteral("Connexion sécurisée SSH")},
        {147, QStringLiteral("Tester la connexion au serveur FTP")},
        {161, QStringLiteral("Nom du dossier FTP dans lequel se trouve le fichier à uploader")},
        {162, QStringLiteral("Nom précis du fichier à uploader (avec son extension). Si vide, ce sera le même nom que le "
                             "fichier à uploader.")},
        {163, QStringLiteral("Explications sur la manière de saisir le nom des fichiers")},
        {201, serveur},
        {202, port},
        {203, motDePasse},
        {204, fichier},
        {221, serveur},
        {222, port},
        {223, utilisateur},
        {224, motDePasse},
        {226, fichier},
        {241, serveur},
        {242, port},
        {243, utilisateur},
        {244, motDePasse},
        {245, fichier},
        {251, QStringLiteral("Serveur GIE")},
        {252, QStringLiteral("Identifiant de la radio")},
        {253, QStringLiteral("Fichier .xml créé (sans l'extension .xml)")},
        {254, QStringLiteral("URL de lecture du flux")},
        {301, QStringLiteral("Adresse IP du Vuvirev")},
        {302, QStringLiteral("Port d'écoute du Vuvirev")},
        {306, QStringLiteral("Suppression du fichier XML de l'émission")},
        {307, QStringLiteral("Forcer l'envoi des articles déjà podcastés")},
        {308, QStringLiteral("Forcer la date du Podcast")},
        {310, QStringLiteral("Date du Podcast")},
        {309, QStringLiteral("Forcer l'heure du Podcast")},
        {172, QStringLiteral("Titre sur lequel le  son downloadé sera affecté")},
        {173, QStringLiteral("Convertir le fichier son à uploader")},
        {174, QStringLiteral("Type de conversion à faire")},
        {181, QStringLiteral("Nom du dossier dans lequel se trouve le fichier à uploader")},
        {182, QStringLiteral("Filtre sur le nom du fichier")},
        {184, QStringLiteral("Extension du fichier (sans le .)")},
        {183, QStringLiteral("Nom du fichier son à uploader (avec son extension)")},
    };
    return aides;
}

}  // namespace

// Works out again, from the record alone, which rows and categories show and which are locked. It
// depends on no earlier state, so it can run after a build and after any edit, provided the new
// value was stored in CurrentUploadRecord first.
void VisibiliteUL(PropertyGrid& g) {
    const UploadEditRecord& r = CurrentUploadRecord;
    const int t = r.TypeServeur;
    const int f = r.TypeFichier;
    Montrer(g, 104, !Vrai(r.ActifPermanent));
    Montrer(g, 105, !Vrai(r.ActifPermanent));
    // This category is created without a number, so it is reached through its row. With several
    // tasks selected row 112 is not built, hence the test. A podcast (8) has no file type to
    // choose.
    if (PropertyGridItem* type = g.findItem(112)) type->category()->setHidden(t == 8);
    // Frequency 1 asks for year, month, day of month, hour and minute; each step up to 3 drops the
    // largest unit, so 3 starts at the day of the month. 4 uses the day of the week instead, and 6
    // leaves the minute alone.
    const int q = r.Frequence;
    Montrer(g, 122, q == 1);
    Montrer(g, 123, q == 1 || q == 2);
    Montrer(g, 124, q == 4);
    Montrer(g, 125, q >= 1 && q <= 3);
    Montrer(g, 126, q != 6);
    Montrer(g, 127, true);
    // Rows 130 and 171 carry the identifiers behind the exclusion and the title shown in the rows
    // next to them; they are never shown.
    Montrer(g, 130, false);
    Montrer(g, 171, false);
    // Trigger 2 is the calendar and 1 the UDP command, so the calendar and its restrictions never
    // show together with the expected command.
    MontrerCategorie(g, 120, r.Declenchement == 2);
    MontrerCategorie(g, 129, r.Declenchement == 2);
    MontrerCategorie(g, 135, r.Declenchement == 1);
    // A row shows only where the save stores it: the FTP server is stored
    // for FTP and exchanges alone, the FTP folder for all but GIE and
    // podcasts (GIE keeps its radio there), the FTP file name for FTP and
    // RDS (the stream servers keep their own file there). Several rows at
    // once copy the connection settings into every selected task.
    const bool ftp = t == 1 || t == 7;
    // Several rows at once: shown when some selected task keeps them.
    const std::optional<bool> selection = SelectionMultiple ? ServeurDansSelection(true) : std::nullopt;
    // The answer for a selection wins over the record's own server type. It is absent outside a
    // multiple selection, and also when the list of selected tasks was empty; the record's type
    // and file type decide then.
    if (selection)
        MontrerCategorie(g, 140, *selection);
    else
        MontrerCategorie(g, 140, f != 0 && (SelectionMultiple ? t != 8 : ftp));
    MontrerCategorie(g, 160, t != 5 && t != 8 && f != 0);
    Montrer(g, 162, t == 1 || t == 6);
    Montrer(g, 163, t == 1 || t == 6);
    MontrerCategorie(g, 200, t == 2);
    MontrerCategorie(g, 220, t == 3);
    MontrerCategorie(g, 240, t == 4);
    MontrerCategorie(g, 250, t == 5);
    MontrerCategorie(g, 300, t == 8);
    // Needs a sound file (1) as file type; exchanges (7) and podcasts (8) do not offer it even so.
    MontrerCategorie(g, 170, t != 7 && t != 8 && f == 1);
    MontrerCategorie(g, 180, f == 2);
    // Filter 1, "Sans filtre", asks for an exact file name. The two date filters, 2 and 3, ask for
    // an extension instead, so exactly one of rows 183 and 184 is wanted at a time.
    Montrer(g, 184, r.FiltreLocal != 1);
    Montrer(g, 183, r.FiltreLocal == 1);
    // A podcast keeps its date, hour and minute only while they are forced;
    // the stream's URL has no field in the task.
    Verrouiller(g, 310, r.PodcastForcerDate != 1);
    Verrouiller(g, 311, r.PodcastForcerHeure != 1);
    Verrouiller(g, 312, r.PodcastForcerHeure != 1);
    Verrouiller(g, 254, true);
}

// Rebuilds the whole grid from CurrentUploadRecord. The steps depend on each other: rows first,
// then their text limits, the values of a selection, visibility, scroll position and greying. The
// record is only read, so trimming or correcting a value for display does not alter the task.
void InitGeneralPropertyGridUL() {
    PropertyGrid& g = PropertyGridUL();
    const UploadEditRecord& r = CurrentUploadRecord;
    qint32 haut = 0;
    // Read before the rows are cleared, so a rebuild can put the user back at the same place.
    Guarded(kTag, 1, [&] { haut = g.topIndex(); });
    Guarded(kTag, 2, [&] { g.clearCategories(); });
    const bool multiple = SelectionMultiple;
    // A changed row means one set since the build, so a new build starts with none.
    Confirmes(true).clear();
    // An answer left from an earlier selection would otherwise decide whether the FTP category
    // shows for this one.
    ServeurDansSelection(true).reset();
    // Only 1 counts as on, to match what Interrupteur stores.
    auto podcast = [](qint16 v) { return v == 1; };

    {
        Categorie c(g, QStringLiteral("Upload"), kTag, Aides());
        LignesTache(c, r, multiple, QStringLiteral("Upload manuel"));
    }
    // Several tasks at once get only the first category and the FTP server, which hold the
    // settings that ValeursSelection fills; what belongs to a single task is left out.
    if (!multiple) {
        {
            Categorie c(g, QStringLiteral("Type de déclenchement"), kTag, Aides());
            // The last argument numbers the first entry: UDP is 1 and the calendar 2. VisibiliteUL
            // tests these numbers, so entries cannot be reordered or inserted without changing it.
            c.Liste(110, Item::Options, QStringLiteral("Déclenchement"), r.Declenchement,
                    {QStringLiteral("Commande Réseau UDP"), QStringLiteral("Calendrier")}, 1);
        }
        {
            Categorie c(g, QStringLiteral("Type de serveur"), kTag, Aides());
            // Numbered from 1 in this order: FTP 1, Shoutcast 2, Icecast 3, Creacast 4, GIE 5, RDS
            // 6, exchanges 7, podcast 8. The task stores the number, so a new type can only go at
            // the end.
            c.Liste(111, Item::Options, QStringLiteral("Serveur"), r.TypeServeur,
                    {QStringLiteral("FTP"), QStringLiteral("Shoutcast"), QStringLiteral("Icecast"),
                     QStringLiteral("Creacast"), QStringLiteral("Méta-données GIE"), QStringLiteral("RDS"),
                     QStringLiteral("Echanges Vididav"), QStringLiteral("Podcast")},
                    1);
        }
        {
            Categorie c(g, QStringLiteral("Type de fichier"), kTag, Aides());
            // Numbered from 0, unlike the other lists, so that 0 means no file; VisibiliteUL hides
            // the file categories on it.
            c.Liste(112, Item::Options, QStringLiteral("Fichier"), r.TypeFichier,
                    {QStringLiteral("Aucun"), QStringLiteral("Fichier son"),
                     QStringLiteral("Fichier texte (xml, html, ...)")},
                    0);
        }
        {
            Categorie c(g, QStringLiteral("Priorités"), kTag, Aides());
            c.Liste(128, Item::Liste, QStringLiteral("Priorité"), r.Priorite,
                    {QStringLiteral("Haute"), QStringLiteral("Basse")}, 1);
        }
        {
            // The last argument is the category's number, by which MontrerCategorie finds it.
            // Categories that take none here are not shown or hidden by number.
            Categorie c(g, QStringLiteral("Calendrier"), kTag, Aides(), 120);
            LignesCalendrier(c, 121, r.Frequence, r.Annee, r.Mois, r.JourSemaine, r.JourMois, r.Heure,
                             r.Minute);
        }
        {
            Categorie c(g, QStringLiteral("Restrictions"), kTag, Aides(), 129);
            c.Cache(130, QStringLiteral("IdExclusion"), r.IdExclusion);
            // The row is filled through its buttons, whose numbers 1 and 2 reach
            // PropertyGridUL_InplaceButtonDown as Bouton. Stocker has no case for rows 130 and
            // 131, so a change of exclusion has to be put in the record elsewhere.
            if (Item* i = c.Ligne(131, Item::Texte, QStringLiteral("Exclusion"), r.LibExclusion.trimmed()))
                Guarded(kTag, 5, [&] {
                    i->setFlags(0);
                    i->addButton(1, QStringLiteral("RAZ"), QStringLiteral("Remise à zéro de l'exclusion"));
                    i->addButton(2, QStringLiteral("..."), QStringLiteral("Sélectionner une exclusion"));
                });
        }
        {
            Categorie c(g, QStringLiteral("UDP"), kTag, Aides(), 135);
            c.Ligne(136, Item::Texte, QStringLiteral("Commande attendue"), r.CommandeAttendue.trimmed());
        }
    }
    {
        Categorie c(g, QStringLiteral("Serveur FTP"), kTag, Aides(), 140);
        // Built for one task and for several alike. 141 is the first Id of the block, whose
        // settings run up to 151.
        LignesServeurFtp(c, 141, r);
    }
    if (!multiple) {
        {
            Categorie c(g, QStringLiteral("Fichier FTP"), kTag, Aides(), 160);
            c.Ligne(161, Item::Texte, QStringLiteral("Dossier"), r.DossierFTP.trimmed());
            c.Ligne(162, Item::Texte, QStringLiteral("Fichier.extension"), r.FichierFTP.trimmed());
            // Holds no value of the task: it is there for its button, and Stocker ignores its Id.
            c.Choix(163, QStringLiteral("Aide / Nom fichier"), QString());
        }
        {
            Categorie c(g, QStringLiteral("Serveur Shoutcast"), kTag, Aides(), 200);
            c.Ligne(201, Item::Texte, QStringLiteral("Serveur"), r.ShoutcastServeur.trimmed());
            // 1 to 65535 is the range of usable port numbers; 0 is left out.
            c.Nombre(202, QStringLiteral("Numéro de port"), r.ShoutcastPort, 1, 65535);
            c.Masque(203, QStringLiteral("Mot de passe"), r.ShoutcastMotDePasse.trimmed());
            c.Fichier(204, QStringLiteral("Fichier"), r.ShoutcastFichier.trimmed(), QStringLiteral("Sélection du fichier"));
        }
        {
            Categorie c(g, QStringLiteral("Serveur Icecast"), kTag, Aides(), 220);
            c.Ligne(221, Item::Texte, QStringLiteral("Serveur"), r.IcecastServeur.trimmed());
            c.Nombre(222, QStringLiteral("Numéro de port"), r.IcecastPort, 1, 65535);
            c.Ligne(223, Item::Texte, QStringLiteral("Utilisateur"), r.IcecastUtilisateur.trimmed());
            c.Masque(224, QStringLiteral("Mot de passe"), r.IcecastMotDePasse.trimmed());
            c.Ligne(225, Item::Texte, QStringLiteral("Mount Point"), r.IcecastMountPoint.trimmed());
            c.Fichier(226, QStringLiteral("Fichier"), r.IcecastFichier.trimmed(), QStringLiteral("Sélection du fichier"));
        }
        {
            Categorie c(g, QStringLiteral("Serveur Creacast"), kTag, Aides(), 240);
            c.Ligne(241, Item::Texte, QStringLiteral("Serveur"), r.CreacastServeur.trimmed());
            c.Nombre(242, QStringLiteral("Numéro de port"), r.CreacastPort, 1, 65535);
            c.Ligne(243, Item::Texte, QStringLiteral("Utilisateur"), r.CreacastUtilisateur.trimmed());
            c.Masque(244, QStringLiteral("Mot de passe"), r.CreacastMotDePasse.trimmed());
            c.Fichier(245, QStringLiteral("Fichier"), r.CreacastFichier.trimmed(), QStringLiteral("Sélection du fichier"));
        }
        {
            Categorie c(g, QStringLiteral("Méta-données GIE "), kTag, Aides(), 250);
            c.Ligne(251, Item::Texte, QStringLiteral("Serveur"), r.GIEServeur.trimmed());
            c.Ligne(252, Item::Texte, QStringLiteral("Id Radio"), r.GIEIdRadio.trimmed());
            c.Ligne(253, Item::Texte, QStringLiteral("XML"), r.GIEXml.trimmed());
            c.Ligne(254, Item::Texte, QStringLiteral("URL"), QString());
        }
        {
            Categorie c(g, QStringLiteral("Podcast"), kTag, Aides(), 300);
            c.Ligne(301, Item::Texte, QStringLiteral("Serveur"), r.PodcastServeur.trimmed());
            // The stored port passes through PortPodcastValide before it reaches the row. Only the
            // row gets the result; the record keeps its own number until the row is edited.
            c.Nombre(302, QStringLiteral("Numéro de Port"), PortPodcastValide(r.PodcastPort), 1, 65535);
            c.Ligne(303, Item::Texte, QStringLiteral("Id Emission"), r.PodcastIdEmission.trimmed());
            c.Ligne(304, Item::Texte, QStringLiteral("Id Article"), r.PodcastIdArticle.trimmed());
            c.Ligne(305, Item::Texte, QStringLiteral("Id Morceau"), r.PodcastIdMorceau.trimmed());
            c.Ligne(306, Item::Booleen, QStringLiteral("RAZ Fichier XML"), podcast(r.PodcastRAZXml));
            c.Ligne(307, Item::Booleen, QStringLiteral("Forcer l'envoi"), podcast(r.PodcastForcerEnvoi));
            c.Ligne(308, Item::Booleen, QStringLiteral("Forcer la date"), podcast(r.PodcastForcerDate));
            // Placed right under its switch, row 308, although its Id comes after 309: rows appear
            // in the order they are added, not by Id. The leading spaces indent it below the
            // switch.
            c.Jour(310, QStringLiteral("   Date du Podcast"), r.PodcastDate);
            c.Ligne(309, Item::Booleen, QStringLiteral("Forcer l'heure"), podcast(r.PodcastForcerHeure));
            c.Nombre(311, QStringLiteral("   Heure du Podcast"), r.PodcastHeure, 0, 23);
            c.Nombre(312, QStringLiteral("   Minute du Podcast"), r.PodcastMinute, 0, 59);
        }
        {
            Categorie c(g, QStringLiteral("Fichier son à uploader"), kTag, Aides(), 170);
            c.Cache(171, QStringLiteral("Morceau"), r.IdMorceau);
            // The title shown here goes with the identifier in hidden row 171. Stocker handles
            // neither, so the two must be updated together by whatever picks a title.
            c.Choix(172, QStringLiteral("Titre à uploader"), r.TitreMorceau.trimmed());
            c.Case(173, QStringLiteral("Convertir"), r.Convertir);
            c.Liste(174, Item::Options, QStringLiteral("Conversion"), r.TypeConversion,
                    {QStringLiteral("mp3, 44100 Hz, 128 Kb/s"), QStringLiteral("mp3, 44100 Hz, 256 Kb/s"),
                     QStringLiteral("mp2, 48000 Hz, 256 Kb/s"), QStringLiteral("wave, 16bits")},
                    1);
        }
        {
            Categorie c(g, QStringLiteral("Fichier xml, html,... à uploader"), kTag, Aides(), 180);
            c.Fichier(181, QStringLiteral("Dossier"), r.DossierSource.trimmed(), QStringLiteral("Sélection du dossier"));
            // Numbered from 1: no filter 1, the day's date 2, the day before 3. VisibiliteUL
            // compares with 1 to choose between the extension and file name rows.
            c.Liste(182, Item::Liste, QStringLiteral("Filtre"), r.FiltreLocal,
                    {QStringLiteral("Sans filtre"), QStringLiteral("YYYYMMDD"), QStringLiteral("YYYYMMDD - 1 jour")}, 1);
            c.Ligne(184, Item::Texte, QStringLiteral("Extension"), r.ExtensionLocale.trimmed());
            c.Fichier(183, QStringLiteral("Fichier"), r.FichierLocal.trimmed(), QStringLiteral("Sélection du fichier"));
        }
    }
    Guarded(kTag, 6, [&] {
        // Pairs each text row with its limit, so the rows have to exist first. The four password
        // rows are given 0 rather than a width; the FTP one, 145, has its length checked on commit
        // in PropertyGridUL_ValueChanged. The GIE radio, 252, takes the FTP folder's width because
        // it is saved in that field.
        ReglesTexte(g, {{101, kLargeurLibelle},      {106, kLargeurPoste},        {136, kLargeurCommandeUDP},
                        {142, kLargeurServeur},      {144, kLargeurUtilisateur},  {145, 0},
                        {161, kLargeurDossierFTP},   {162, kLargeurFichierFTP},   {201, kLargeurServeur},
                        {203, 0},                    {204, kLargeurFichierFTP},   {221, kLargeurServeur},
                        {223, kLargeurUtilisateur},  {224, 0},                    {225, kLargeurPointMontage},
                        {226, kLargeurFichierFTP},   {241, kLargeurServeur},      {243, kLargeurUtilisateur},
                        {244, 0},                    {245, kLargeurFichierFTP},   {251, kLargeurServeur},
                        {252, kLargeurDossierFTP},   {253, kLargeurFichierFTP},   {301, kLargeurServeur},
                        {303, kLargeurIdPodcast},    {304, kLargeurIdPodcast},    {305, kLargeurIdPodcast},
                        {181, kLongueurCheminTache}, {183, kLargeurNomFichier},   {184, kLargeurExtension}});
    });
    // Must come after the rows exist and before VisibiliteUL, which reads the ServeurDansSelection
    // answer left here.
    if (multiple) Guarded(kTag, 6, [&] { ValeursSelection(true); });
    Guarded(kTag, 6, [&] { VisibiliteUL(g); });
    // Put back only once rows are hidden or shown, since the scroll position depends on which rows
    // are visible.
    Guarded(kTag, 8, [&] { g.setTopIndex(haut); });
    // Comes after VisibiliteUL because that call locks rows such as 254 and the podcast date;
    // greying earlier would miss them.
    Guarded(kTag, 9, [&] { ReadOnly2Gris(g); });
}

}  // namespace dz::editeur
