// The download grid: eleven categories of rows built from the task being
// edited, and which of them show for it.
#include <QMap>

#include "core/errors.h"
#include "core/text.h"
#include "editor/grid_rows.h"
#include "editor/property_editor.h"
#include "tasks/edit_records.h"
#include "tasks/task_menus.h"
#include "tasks/task_save.h"

namespace dz::editeur {

namespace {

using Item = PropertyGridItem;
const QString kTag = QStringLiteral("Lib_PropertyGrid:InitGeneralPropertyGridDL");

// Help texts by row number, built on the first call and handed to each category. The map sorts by
// key, so the order of the entries has no effect. Some rows have no entry here, such as 101 and
// 115; the ten part rows, 162 to 171, get their text when they are built.
const QMap<qint32, QString>& Aides() {
    static const QMap<qint32, QString> aides{
        {100, QStringLiteral("N° d'identification du Download")},
        {102, QStringLiteral("Indique si ce Download est actif ou pas")},
        {103, QStringLiteral("Indique si la période de validité du Download est permanente")},
        {104, QStringLiteral("Date de début de validité")},
        {105, QStringLiteral("Date de fin de validité")},
        {106, QStringLiteral("Indique sur quel poste le download doit se faire. Laissez à vide s'il n'y a pas de contrainte")},
        {107, QStringLiteral("Lancer un download manuel immédiatement")},
        {108, QStringLiteral("Fréquence d'activation du Download")},
        {109, QStringLiteral("Année d'activation du Download")},
        {110, QStringLiteral("Mois d'activation du Download")},
        {111, QStringLiteral("Jour de la semaine d'activation du Download")},
        {112, QStringLiteral("Jour du mois d'activation du Download")},
        {113, QStringLiteral("Heure d'activation du Download")},
        {114, QStringLiteral("Minute d'activation du Download")},
        {118, QStringLiteral("Date à partir de laquelle on peut importer les sons")},
        {119, QStringLiteral("Indique sur quoi doit porter l'analyse de la date minimale")},
        {120, QStringLiteral("Indique si on importe un son sur un serveur FTP ou un son local")},
        {125, QStringLiteral("Fichier son à convertir")},
        {126, QStringLiteral("Explications sur la manière de saisir le filtre de sélection des fichiers")},
        {160, QStringLiteral("Explications sur la manière de saisir le filtre de sélection des fichiers")},
        {131, QStringLiteral("Récupérer les paramètres d'un serveur dans les options")},
        {132, QStringLiteral("Nom ou adresse IP du serveur FTP")},
        {133, QStringLiteral("Numéro de port de connexion au serveur FTP")},
        {134, QStringLiteral("Utilisateur pour la connexion")},
        {135, QStringLiteral("Mot de passe pour la connexion")},
        {136, QStringLiteral("Type de connexion (active ou passive)")},
        {137, QStringLiteral("Tester la connexion au serveur FTP")},
        {138, QStringLiteral("Nombre d'essais en cas d'échec de la connexion (TimeOut)")},
        {139, QStringLiteral("TimeOut de la connexion en secondes")},
        {140, QStringLiteral("Connexion sécurisée SSL")},
        {141, QStringLiteral("Connexion sécurisée SSH")},
        {142, QStringLiteral("Convertir le fichier son downloadé")},
        {143, QStringLiteral("Force la conversion des fichiers .s48")},
        {144, QStringLiteral("Normaliser le fichier son downloadé (uniquement à partir de la version 13 de dBPowerAmp)")},
        {145, QStringLiteral("Normaliser automatiquement le fichier son downloadé (uniquement à partir de la version 13 "
                             "de dBPowerAmp)")},
        {146, QStringLiteral("Valeur de la normalisation (uniquement à partir de la version 13 de dBPowerAmp)")},
        {147, QStringLiteral("Fade In placé automatiquement. Position par rapport au début du son. En millisecondes. "
                             "Laissez à 0 pour ne pas mettre de Fade In.")},
        {148, QStringLiteral("Start Next placé automatiquement. Position par rapport à la fin du son. En "
                             "millisecondes. Laissez à 0 pour ne pas mettre de Start Next.")},
        {149, QStringLiteral("Créer un Bloc-Note à partir du commentaire dans le nom du fichier FTP")},
        {150, QStringLiteral("Créer un Bloc-Note à partir du Bloc-Note du fichier à dupliquer")},
        {151, QStringLiteral("Indique si on écrase le son d'une même fiche ou si on crée une fiche en dupliquant une "
                             "fiche existante")},
        {153, QStringLiteral("Titre sur lequel le  son downloadé sera affecté")},
        {155, QStringLiteral("Titre à partir duquel le morceau sera créé")},
        {156, QStringLiteral("Indique dans quel dossier on doit downloader le fichier")},
        {157, QStringLiteral("Indique si on duplique la fiche morceau uniquement si on a un nouveau son sur le serveur "
                             "FTP")},
        {158, QStringLiteral("Nom du dossier FTP dans lequel se trouve le(s) fichier(s) à importer")},
        {159, QStringLiteral("Nom précis du fichier son à importer ou nom avec des caractères spécifiques pour filtrer "
                             "les noms à importer")},
        {161, QStringLiteral("Gérer la récupération des parties d'une émission")},
        {180, QStringLiteral("Définit la période de validité du morceau")},
        {181, QStringLiteral("Décallage à appliquer (en jours) sur la période de validité calculée")},
        {190, QStringLiteral("Le son sera supprimé du Player")},
        {191, QStringLiteral("Le son sera supprimé du Player si la date et la taille du fichier son sont identiques "
                             "au dernier import")},
        {192, QStringLiteral("Le fichier son sera supprimé")},
        {193, QStringLiteral("Le fichier son sera supprimé si la date et la taille du fichier son sont identiques au "
                             "dernier import")},
        {194, QStringLiteral("Le son sera supprimé du Player s'il est absent")},
        {195, QStringLiteral("Le son sera supprimé du Player s'il est absent")},
        {196, QStringLiteral("Le son sera remplacé par un autre en diffusion")},
        {198, QStringLiteral("Titre de remplacement en cas de problème")},
        {199, QStringLiteral("Précise si on positionne le Start Next à partir du début ou de la fin du son")},
    };
    return aides;
}

}  // namespace

// Shows or hides the rows and categories according to the task record, not to what the grid
// displays, so a new value must be stored in the record before this is called. It runs at the end
// of each build and again after edits; each rule therefore sets the state both ways instead of
// only hiding.
void VisibiliteDL(PropertyGrid& g) {
    const DownloadEditRecord& r = CurrentDownloadRecord;
    Montrer(g, 104, !Vrai(r.ActifPermanent));
    Montrer(g, 105, !Vrai(r.ActifPermanent));
    // The frequency decides which calendar fields apply. 1 shows year, month, day of the month,
    // hour and minute; 2 drops the year; 3 drops the month too; 4 shows the weekday in place of
    // the day of the month; 5 keeps hour and minute; 6 keeps the minute alone.
    const int f = r.Frequence;
    Montrer(g, 109, f == 1);
    Montrer(g, 110, f <= 2);
    Montrer(g, 111, f == 4);
    Montrer(g, 112, f < 4);
    Montrer(g, 113, f != 6);
    Montrer(g, 114, true);
    // These rows carry the identifiers behind the texts shown in rows 117, 153, 155 and 198. They
    // stay hidden whatever the task holds.
    for (qint32 id : {116, 152, 154, 197}) Montrer(g, id, false);
    for (int i = 0; i < 10; ++i) Montrer(g, 162 + i, Vrai(r.GererParties));
    // 1 overwrites a title and shows the title to overwrite; 2 duplicates one and shows the model
    // and the "only if new" box; 3 only downloads and shows the target folder, with the
    // conversion, normalising, Fade In and Start Next rows hidden.
    const int fm = r.FicheMorceau;
    Montrer(g, 153, fm == 1);
    Montrer(g, 155, fm == 2);
    Montrer(g, 157, fm == 2);
    Montrer(g, 156, fm == 3);
    for (qint32 id : {142, 143, 144, 147, 148}) Montrer(g, id, fm != 3);
    // The two normalising rows depend on each other: the automatic box needs Normaliser ticked,
    // and the fixed value needs it ticked with the automatic box off.
    Montrer(g, 145, fm != 3 && Vrai(r.Normaliser));
    Montrer(g, 146, fm != 3 && Vrai(r.Normaliser) && !Vrai(r.NormalisationAuto));
    const int n = r.Nature;
    // For one task, nature 1 (FTP sound) shows 121, 122, 123 and 127; 2 (local sound) shows 124,
    // 123 and 127; 3 shows the server category 121 alone, since it creates or changes no title
    // through the rows of 123 and 127.
    if (n >= 1 && n <= 3 && !SelectionMultiple) {
        MontrerCategorie(g, 121, n != 2);
        MontrerCategorie(g, 122, n == 1);
        MontrerCategorie(g, 124, n == 2);
        MontrerCategorie(g, 123, n != 3);
        MontrerCategorie(g, 127, n != 3);
    } else {
        // A nature outside 1 to 3, for instance 0, hides none of these categories. A multiple
        // selection also comes here, because the nature of the current record says nothing about
        // the other tasks.
        for (qint32 id : {122, 124, 123, 127}) MontrerCategorie(g, id, true);
        // Several rows at once: the FTP rows show when some selected task
        // keeps them.
        const std::optional<bool> selection = SelectionMultiple ? ServeurDansSelection(false) : std::nullopt;
        // Without an answer the category shows: that is the case for a single task, and for a
        // selection as long as the flag emptied by the build has not been filled.
        MontrerCategorie(g, 121, selection.value_or(true));
    }
    MontrerCategorie(g, 128, true);
}

// Rebuilds the whole grid from the current task. The order matters: the old categories and
// selection state go first, then the rows are added, and only then come the passes that work on
// existing rows, namely text limits, selection values, visibility, scroll position and greying.
void InitGeneralPropertyGridDL() {
    PropertyGrid& g = PropertyGridDL();
    const DownloadEditRecord& r = CurrentDownloadRecord;
    // Read before the grid is emptied and put back at the end, so a rebuild does not throw the
    // user back to the top. If the read fails, 0 is used.
    qint32 haut = 0;
    Guarded(kTag, 2, [&] { haut = g.topIndex(); });
    Guarded(kTag, 3, [&] { g.clearCategories(); });
    const bool multiple = SelectionMultiple;
    // PropertyGridDL_ValueChanged adds to this set the number of each row whose value is
    // committed. The rebuilt rows start with none, so entries from the previous build must not
    // survive.
    Confirmes(false).clear();
    // Emptied so that the answer found for an earlier selection cannot decide whether the server
    // category shows for this one.
    ServeurDansSelection(false).reset();

    {
        Categorie c(g, QStringLiteral("Download"), kTag, Aides());
        LignesTache(c, r, multiple, QStringLiteral("Download manuel"));
    }
    // A multiple selection gets only the Download and FTP categories; the calendar, priority,
    // restriction, title and rule rows are built for a single task alone.
    if (!multiple) {
        {
            Categorie c(g, QStringLiteral("Calendrier"), kTag, Aides());
            LignesCalendrier(c, 108, r.Frequence, r.Annee, r.Mois, r.JourSemaine, r.JourMois, r.Heure,
                             r.Minute);
        }
        {
            Categorie c(g, QStringLiteral("Priorités"), kTag, Aides());
            c.Liste(115, Item::Liste, QStringLiteral("Priorité"), r.Priorite,
                    {QStringLiteral("Haute"), QStringLiteral("Basse")}, 1);
        }
        {
            Categorie c(g, QStringLiteral("Restrictions"), kTag, Aides());
            c.Cache(116, QStringLiteral("IdExclusion"), r.IdExclusion);
            // The row shows the exclusion's name while hidden row 116 carries its identifier.
            // Stocker in download_changes.cpp has no case for either, so the buttons, 1 to clear
            // and 2 to select, are what this row offers for changing it.
            if (Item* i = c.Ligne(117, Item::Texte, QStringLiteral("Exclusion"), r.LibExclusion.trimmed()))
                Guarded(kTag, 5, [&] {
                    i->setFlags(Item::kFlagBouton);
                    i->setFlags(0);
                    i->addButton(1, QStringLiteral("RAZ"), QStringLiteral("Remise à zéro de l'exclusion"));
                    i->addButton(2, QStringLiteral("..."), QStringLiteral("Sélectionner une exclusion"));
                });
            c.Jour(118, QStringLiteral("Date minimale"), r.DateMinimale);
            c.Liste(119, Item::Options, QStringLiteral("Analyse"), r.Analyse,
                    {QStringLiteral("Date fichier"), QStringLiteral("Nom fichier")}, 1);
        }
    }
    // Several rows at once copy only the connection settings: their nature
    // is not offered.
    if (!multiple) {
        Categorie c(g, QStringLiteral("Nature de l'import"), kTag, Aides());
        // The last argument is the value of the first entry: Son FTP is 1, Son local 2 and Duv
        // Evoze 3, the numbers tested in VisibiliteDL. Reordering the texts would change the
        // meaning of stored tasks.
        c.Liste(120, Item::Options, QStringLiteral("Nature"), r.Nature,
                {QStringLiteral("Son FTP"), QStringLiteral("Son local"), QStringLiteral("Duv Evoze")}, 1);
    }
    if (!multiple) {
        // The closing number identifies the category for VisibiliteDL. Categories built without
        // one, such as the calendar, are not switched there.
        Categorie c(g, QStringLiteral("Son local"), kTag, Aides(), 124);
        c.Fichier(125, QStringLiteral("Fichier son"), r.FichierSon.trimmed(), QStringLiteral("Sélection du fichier"));
        c.Choix(126, QStringLiteral("Aide / Nom fichier"), QString());
    }
    {
        Categorie c(g, QStringLiteral("FTP"), kTag, Aides(), 121);
        // 131 is the first row number of the server settings. Stocker and the help texts count on
        // the same numbering, with 132 for the server and 133 for the port, so a different start
        // would put values into the wrong fields.
        LignesServeurFtp(c, 131, r);
    }
    if (!multiple) {
        {
            Categorie c(g, QStringLiteral("Son FTP"), kTag, Aides(), 122);
            c.Ligne(158, Item::Texte, QStringLiteral("Dossier"), r.Dossier.trimmed());
            c.Ligne(159, Item::Texte, QStringLiteral("Fichier.Extension"), r.Fichier.trimmed());
            c.Choix(160, QStringLiteral("Aide / Nom fichier"), QString());
            c.Case(161, QStringLiteral("Gérer les parties"), r.GererParties);
            // Row 162 + i belongs to Parties[i], the mapping that Stocker reverses with id - 162.
            // The first is row 162, "Partie 01 / A"; the last is row 171, "Partie 10 / J", as 65 +
            // 9 is the code of J.
            for (int i = 0; i < 10; ++i) {
                Item* p = c.Case(162 + i,
                                 QStringLiteral("     Partie ") + N2S(i + 1, 2, QStringLiteral("0")) +
                                     QStringLiteral(" / ") + QChar(65 + i),
                                 r.Parties[size_t(i)]);
                // The help map has no entries for the part rows, so their common description is
                // set here, provided the row was created.
                if (p) Guarded(kTag, 5, [&] { p->setDescription(QStringLiteral("Partie à récupérer")); });
            }
        }
        {
            Categorie c(g, QStringLiteral("Son Vididav"), kTag, Aides(), 123);
            c.Liste(151, Item::Options, QStringLiteral("Fiche morceau"), r.FicheMorceau,
                    {QStringLiteral("Ecraser"), QStringLiteral("Dupliquer"), QStringLiteral("Downloader")}, 1);
            c.Cache(152, QStringLiteral("Morceau"), r.IdMorceauEcraser);
            c.Choix(153, QStringLiteral("Titre à écraser"), r.TitreEcraser.trimmed());
            c.Cache(154, QStringLiteral("Morceau"), r.IdMorceauDupliquer);
            c.Choix(155, QStringLiteral("Titre à dupliquer"), r.TitreDupliquer.trimmed());
            c.Case(157, QStringLiteral("Dupliquer / Nouveau son"), r.DupliquerSiNouveau);
            // Takes its value from FichierSon, the field that row 125 shows as the local sound
            // file, so both rows reflect one stored path.
            c.Fichier(156, QStringLiteral("Dossier"), r.FichierSon, QStringLiteral("Sélection du dossier"));
            c.Case(142, QStringLiteral("Convertir"), r.Convertir);
            c.Case(143, QStringLiteral("Convertir les .s48"), r.ConvertirS48);
            c.Case(144, QStringLiteral("Normaliser"), r.Normaliser);
            c.Case(145, QStringLiteral("Normalisation auto"), r.NormalisationAuto);
            // The bounds are not part of the call that creates the row, so they are set on the
            // item afterwards, when there is one.
            if (Item* i = c.Ligne(146, Item::Decimal, QStringLiteral("Normalisation fixe"), r.NormalisationFixe))
                Guarded(kTag, 5, [&] { i->setRange(-16, 16); });
            c.Nombre(147, QStringLiteral("Fade In"), r.FadeIn, 0, 20000);
            // Numbered from 0: 0 counts the Start Next from the end of the sound and 1 from its
            // beginning. The distance itself is in row 148, in milliseconds, up to 240000, which
            // is four minutes.
            c.Liste(199, Item::Options, QStringLiteral("Position du Start Next"), r.PositionStartNext,
                    {QStringLiteral("A partir de la fin"), QStringLiteral("A partir du début")}, 0);
            c.Nombre(148, QStringLiteral("Start Next"), r.StartNext, 0, 240000);
            c.Case(149, QStringLiteral("Bloc-Note FTP"), r.BlocNoteFTP);
            c.Case(150, QStringLiteral("Bloc-Note Master"), r.BlocNoteMaster);
        }
        {
            Categorie c(g, QStringLiteral("Règles de mise-à-jour des données"), kTag, Aides(), 127);
            // Numbered from 0 to match the rule values that LaunchDownloadRegles tests: 0 gives no
            // validity, 1 reads the week-date code and 2 reads a date from the first digit in the
            // name.
            c.Liste(180, Item::Options, QStringLiteral("Période de validité"), r.Regles[0],
                    {QStringLiteral("N/A"), QStringLiteral("Norme COFRAC"), QStringLiteral("Nom fichier (xxxYYYYMMDD)")},
                    0);
            // Counted in days, a year either way at most. For a file name that gives only a week
            // it is rounded to whole weeks, so 365 becomes 52.
            c.Nombre(181, QStringLiteral("Offset"), r.Regles[1], -365, 365);
        }
        {
            Categorie c(g, QStringLiteral("Règles en diffusion en cas de problème"), kTag, Aides(), 128);
            c.Case(190, QStringLiteral("Supprimer du Player"), r.SupprimerDuPlayer);
            c.Case(191, QStringLiteral("Supprimer du Player (mêmes date et taille)"), r.SupprimerDuPlayerMemes);
            c.Case(194, QStringLiteral("Supprimer du Player (fichier absent)"), r.SupprimerDuPlayerAbsent);
            c.Case(192, QStringLiteral("Supprimer Fichier"), r.SupprimerFichier);
            c.Case(193, QStringLiteral("Supprimer Fichier (mêmes date et taille)"), r.SupprimerFichierMemes);
            c.Case(195, QStringLiteral("Supprimer fichier (fichier absent)"), r.SupprimerFichierAbsent);
            c.Case(196, QStringLiteral("Remplacer le son"), r.RemplacerSon);
            c.Cache(197, QStringLiteral("Morceau"), r.IdMorceauRemplacement);
            c.Choix(198, QStringLiteral("Titre de remplacement"), r.TitreRemplacement.trimmed());
        }
    }
    Guarded(kTag, 6, [&] {
        // Done once the rows are there. The password, row 135, gets 0 instead of a width constant;
        // its length is checked in PropertyGridDL_ValueChanged, which shows a message when the
        // committed text is too long for a task.
        ReglesTexte(g, {{101, kLargeurLibelle},
                        {106, kLargeurPoste},
                        {125, kLongueurCheminTache},
                        {132, kLargeurServeur},
                        {134, kLargeurUtilisateur},
                        {135, 0},
                        {158, kLargeurDossierFTP},
                        {159, kLargeurFichierFTP}});
    });
    // Must come before the visibility pass, which reads the selection's server flag to decide on
    // category 121.
    if (multiple) Guarded(kTag, 6, [&] { ValeursSelection(false); });
    Guarded(kTag, 6, [&] { VisibiliteDL(g); });
    Guarded(kTag, 7, [&] { g.setTopIndex(haut); });
    Guarded(kTag, 8, [&] { ReadOnly2Gris(g); });
}

}  // namespace dz::editeur
