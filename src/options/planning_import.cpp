// "Outils" of the options window: the cart player's planning turned into
// download tasks, one per entry of the kind chosen, created and saved as a
// user would in the download editor.
#include <QCoreApplication>
#include <cmath>
#include <stdexcept>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "core/window_helpers.h"
#include "dialogs/cm_dialog.h"
#include "dialogs/msgbox.h"
#include "editor/property_editor.h"
#include "messaging/tags.h"
#include "options/frm_setup.h"
#include "system/clock.h"
#include "system/ini.h"
#include "tasks/edit_records.h"
#include "tasks/history_tables.h"
#include "tasks/task_create_delete.h"
#include "tasks/task_menus.h"
#include "tasks/task_save.h"

namespace dz {

namespace {

// Passed to each Guarded call of the import with a step number; related fields share one number,
// such as 14 for those read from the third line.
const QString kTag = QStringLiteral("FrmSetup:MnuTool_Click");
// The "yes" value of a task's flags is -1, not 1, so flags are to be tested against 0.
constexpr qint16 kVraiTache = -1;
// The last section is included in the loop: "000" to "511" makes 512 sections tried.
constexpr int kDerniereSection = 511;
// Waited after each entry sent to the save: an import filling all 512 sections spends about 102
// seconds here alone.
constexpr int kPauseEntreTachesMs = 200;
// What a task's password field holds; a longer one is never cut.
constexpr qsizetype kLongueurMotDePasse = 30;

// The nature must equal the text of the entry's "<Nature:" tag exactly, or the entry is passed
// over. The task nature is stored in the record, and 2 also makes Remplir read the sound file.
struct Sorte {
    QString nature;
    QString question;
    qint16 natureTache;
};

// The position is the Index received by MnuTool_Click, whose bounds test accepts 0 and 1 only:
// adding or reordering kinds means changing that test or the menu with them.
const Sorte kSortes[] = {
    {QStringLiteral("Download FTP"), QStringLiteral("Voulez-vous intégrer les ''Imports FTP'' de ce fichier ?"), 1},
    {QStringLiteral("Conversion de sons"),
     QStringLiteral("Voulez-vous intégrer les ''Conversions de son'' de ce fichier ?"), 2},
};

// The leading number, rounded; a value beyond the field's range is a failure
// the caller's guard reports, and the field keeps its default.
template <class T>
T NombreChamp(const QString& valeur) {
    // std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    const double n = std::round(NombreEnTete(valeur));
    // Tested while still a double, because casting a value the integer type cannot hold is
    // undefined behaviour. For a qint16 field, 40000 is above 32767 and throws before the cast.
    if (n < double(std::numeric_limits<T>::min()) || n > double(std::numeric_limits<T>::max()))
        throw std::overflow_error("Overflow: " + valeur.toStdString());
    return T(n);
}

// Turns a word into its position in the list, counted from 1: "Mardi" is at index 1 of kJours and
// gives 2. An unknown or empty word gives the default, for which callers pass the field's present
// value.
qint16 Code(const QString& mot, const QStringList& mots, Qt::CaseSensitivity casse, qint16 defaut) {
    for (int i = 0; i < mots.size(); ++i)
        if (mot.compare(mots[i], casse) == 0) return qint16(i + 1);
    return defaut;
}

// The order is the stored code: "Evénement" is 1, "Semaine" 4, the last entry 9. Moving a word
// would silently change the frequency of imported tasks. Case and accents must match.
const QStringList kFrequences{QStringLiteral("Evénement"),       QStringLiteral("Année"),
                              QStringLiteral("Mois"),            QStringLiteral("Semaine"),
                              QStringLiteral("Jour"),            QStringLiteral("Heure"),
                              QStringLiteral("Jour de semaine"), QStringLiteral("Jour de we et férié"),
                              QStringLiteral("Jour de semaine et férié")};
// Codes run from 1 for "Lundi" to 7 for "Dimanche"; unlike the frequencies, these are matched
// whatever their case.
const QStringList kJours{QStringLiteral("Lundi"),    QStringLiteral("Mardi"),  QStringLiteral("Mercredi"),
                         QStringLiteral("Jeudi"),    QStringLiteral("Vendredi"), QStringLiteral("Samedi"),
                         QStringLiteral("Dimanche")};

// One planning entry's fields into the new task the editor holds.
void Remplir(const QString& section, const QString& l1, const QString& l2, const QString& l3, const Sorte& sorte,
             const QString& poste) {
    // A reference to the shared record, not a copy: every assignment below changes the task the
    // editor is holding.
    DownloadEditRecord& r = CurrentDownloadRecord;
    auto balise = [](const QString& ligne, const char* nom, const char* defaut = "") {
        return ExtraireBalise(ligne, QString::fromLatin1(nom), QString::fromLatin1(defaut));
    };
    // Read once, so that the start, end and minimum dates set further down all derive from the
    // same instant.
    const QDateTime maintenant = Maintenant();
    // Fields are guarded one by one, so a bad value costs only its own field and the following
    // ones are still filled.
    Guarded(kTag, 10, [&] {
        r.Frequence = Code(balise(l1, "<Frequence:"), kFrequences, Qt::CaseSensitive, r.Frequence);
    });
    Guarded(kTag, 11, [&] { r.Annee = NombreChamp<qint16>(balise(l1, "<Annee:")); });
    Guarded(kTag, 11, [&] { r.Mois = NombreChamp<qint16>(balise(l1, "<Mois:")); });
    Guarded(kTag, 11, [&] {
        r.JourSemaine = Code(balise(l1, "<Semaine:"), kJours, Qt::CaseInsensitive, r.JourSemaine);
    });
    Guarded(kTag, 11, [&] { r.JourMois = NombreChamp<qint16>(balise(l1, "<Jour:")); });
    Guarded(kTag, 11, [&] { r.Heure = NombreChamp<qint16>(balise(l1, "<Heure:")); });
    Guarded(kTag, 11, [&] { r.Minute = NombreChamp<qint16>(balise(l1, "<Minute:")); });
    // Only the exact text "Non" disables the task; a missing tag or another spelling such as "non"
    // leaves it active.
    Guarded(kTag, 12, [&] { r.Actif = balise(l1, "<Actif:") == QLatin1String("Non") ? 0 : kVraiTache; });
    Guarded(kTag, 12, [&] { r.IdMorceauEcraser = TexteFixe(balise(l1, "<CodeMorceau:"), 8); });
    Guarded(kTag, 12, [&] {
        // An id made only of blanks counts as no exclusion, hence the trim before choosing the
        // label.
        r.IdExclusion = TexteFixe(balise(l1, "<Exclusion:"), 5);
        // The label a chooser would show; the save keeps the id only.
        r.LibExclusion =
            r.IdExclusion.trimmed().isEmpty() ? QString() : QStringLiteral("Exlusion: ") + r.IdExclusion;
    });
    // A download gets an empty sound file even if its second line names one; only conversions use
    // that tag.
    Guarded(kTag, 13, [&] { r.FichierSon = sorte.natureTache == 2 ? balise(l2, "<Fichier:") : QString(); });
    Guarded(kTag, 14, [&] { r.Serveur = balise(l3, "<Serveur:"); });
    // Read as 32 bits because ports go up to 65535, beyond the 32767 a qint16 can hold.
    Guarded(kTag, 14, [&] { r.Port = NombreChamp<qint32>(balise(l3, "<NoPort:")); });
    Guarded(kTag, 14, [&] { r.Utilisateur = balise(l3, "<User:"); });
    Guarded(kTag, 14, [&] { r.MotDePasse = balise(l3, "<PW:"); });
    Guarded(kTag, 14, [&] {
        // "<Passive:1>" is passive mode; anything but 0 or 1 keeps the default.
        const QString passive = balise(l3, "<Passive:");
        // The field says the reverse of the tag: passive 1 stores 0, passive 0 stores -1.
        if (passive == QLatin1String("1"))
            r.ConnexionActive = 0;
        else if (passive == QLatin1String("0"))
            r.ConnexionActive = kVraiTache;
    });
    Guarded(kTag, 14, [&] { r.Dossier = balise(l3, "<Folder:"); });
    Guarded(kTag, 14, [&] { r.Fichier = balise(l3, "<File:"); });
    Guarded(kTag, 14, [&] {
        // A missing tag counts as "O", so conversion is on unless the entry gives another text.
        // Both conversion flags take the same value.
        const qint16 convertir = balise(l3, "<Convert:", "O") == QLatin1String("O") ? kVraiTache : 0;
        r.Convertir = convertir;
        r.ConvertirS48 = convertir;
    });
    // Here the missing tag counts as "N": no retry unless the entry says "O", which gives 3.
    Guarded(kTag, 14, [&] { r.NbEssais = balise(l3, "<Retry:", "N") == QLatin1String("O") ? 3 : 0; });

    // Values not taken from the entry's tags, apart from the section number in the label. They
    // share one guard, so a failure at one of them skips the rest of the block.
    Guarded(kTag, 15, [&] {
        r.Id = TexteFixe(QString(), 6);
        r.Libelle = QStringLiteral("Import: ") + section;
        r.ActifPermanent = kVraiTache;
        r.DateDebut = maintenant;
        // Qt shortens the day when the next month lacks it: from 31 January the end falls on 28 or
        // 29 February.
        r.DateFin = maintenant.addMonths(1);
        r.NomPoste = poste;
        r.Priorite = 1;
        r.DateMinimale = maintenant.addDays(-365);
        r.Analyse = 1;
        r.Nature = sorte.natureTache;
        r.TimeOut = 60;
        r.SecuriteSSL = 0;
        r.SecuriteSSH = 0;
        r.GererParties = 0;
        r.Parties.fill(0);
        r.FicheMorceau = 1;
        r.TitreEcraser = TexteFixe(QString(), 40);
        r.IdMorceauDupliquer = TexteFixe(QString(), 8);
        r.TitreDupliquer = TexteFixe(QString(), 40);
        r.DupliquerSiNouveau = 0;
        r.Normaliser = 0;
        r.NormalisationAuto = 0;
        r.NormalisationFixe = 0;
        r.FadeIn = 0;
        r.StartNext = 0;
        r.PositionStartNext = 0;
        r.Regles.fill(0);
        // Marks the record as changed; the import loop counts the task only once this flag is back
        // to 0 after the save.
        r.Modifie = kVraiTache;
    });
}

}  // namespace

// Asks for the file and a confirmation, then creates, fills, redraws and saves one task for each
// matching section. Leaving at either of these first questions writes nothing to the log and
// creates nothing.
void FrmSetup::MnuTool_Click(qint16 Index) {
    if (Index < 0 || Index > 1) return;
    const Sorte& sorte = kSortes[Index];
    QString fichier;
    const bool choisi = Guarded(kTag, 1, [&] {
        AfficherMessageBoxOuInputBox(true);
        const qint32 r = CMDialogOuvrir(this, QString(), QString(),
                                        QStringLiteral("Paramétrage du Planning du Cartoucheur|") +
                                            QStringLiteral("SX3_Cartoucheur_Planning*.Ini"),
                                        fichier);
        AfficherMessageBoxOuInputBox(false);
        // A non-zero result drops any name the dialog may have filled in, and the empty name then
        // ends the import.
        if (r != 0) fichier.clear();
    });
    if (!choisi || fichier.isEmpty()) return;

    // Starts as a refusal, so a question that fails to show imports nothing.
    qint32 reponse = vbNo;
    Guarded(kTag, 2, [&] {
        reponse = MsgBox(sorte.question + QStringLiteral("\r\n\r\n") + fichier, vbYesNo | vbQuestion, windowTitle());
    });
    if (reponse != vbYes) return;
    Guarded(kTag, 3, [] {
        TraceLogEncadre(NoBaseCourante, -1, -1, QStringLiteral("Import Planning: Start"), QStringLiteral("="), false);
    });

    // The imported values must never land in the tasks selected for a
    // several-row edit: the task lists leave that mode first.
    // Edits kept at the switch's question keep that mode: nothing is
    // imported then.
    bool garde = false;
    Guarded(kTag, 4, [&] {
        // The flag is read again after the switch: still set means the lists stayed in several-row
        // mode, and the import must stop.
        if (SelectionMultiple) Mnu02SelectionMultiple_Click();
        garde = SelectionMultiple;
    });
    if (garde) {
        // Nothing more is asked: the user is told at once that nothing came
        // in, and why, rather than that the import finished.
        Guarded(kTag, 19, [] {
            TraceLog(NoBaseCourante, -1, -1,
                     QStringLiteral("Import Planning: cancelled: the task lists keep several rows and their edits, "
                                    "no task created"));
            TraceLogEncadre(NoBaseCourante, -1, -1, QStringLiteral("Import Planning: End"), QStringLiteral("="),
                            false);
        });
        Guarded(kTag, 21, [] {
            MsgBox(QStringLiteral("Import du Planning du cartoucheur annulé\r\n\r\nAucune tâche n'a été importée : "
                                  "les modifications en cours des listes de tâches ont été conservées et la "
                                  "sélection multiple des lignes est restée active."),
                   vbInformation, CaptionPrincipale);
        });
        return;
    }

    bool annule = false;
    QString poste;
    // Asked once for the whole import: every task gets the same machine name, left empty when the
    // answer is not Yes.
    Guarded(kTag, 5, [&] {
        if (MsgBox(QStringLiteral("Voulez-vous affecter ces imports à une machine spécifique ?"), vbYesNo | vbQuestion,
                   windowTitle()) != vbYes)
            return;
        poste = InputBox(QStringLiteral("Veuillez saisir le nom du poste\r\n\r\nLes imports FTP ne se feront que "
                                        "sur le poste ayant ce nom"),
                         QStringLiteral("Saisie du nom du poste"), TexteComputerNameAdresse[0]->text());
    });

    int crees = 0;
    for (int i = 0; i <= kDerniereSection && !annule; ++i) {
        // Padded with zeros to three digits, as the sections are named: 7 becomes "007".
        const QString section = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        QString l1, l2, l3;
        Guarded(kTag, 6, [&] { l1 = LectureIni(fichier, section, QStringLiteral("01"), QString()); });
        // An empty first line, from a missing section or a failed read, does not match either and
        // is skipped. The loop goes on, so gaps in the numbering do no harm.
        if (ExtraireBalise(l1, QStringLiteral("<Nature:"), QString()) != sorte.nature) continue;
        Guarded(kTag, 7, [&] { TraceLog(NoBaseCourante, -1, -1, QStringLiteral("Import Planning: ") + l1); });
        Guarded(kTag, 8, [&] {
            l2 = LectureIni(fichier, section, QStringLiteral("02"), QString());
            l3 = LectureIni(fichier, section, QStringLiteral("03"), QString());
        });
        // Checked before the task is created, so a skipped entry leaves no half-filled task in the
        // editor. 30 characters pass, 31 do not.
        if (ExtraireBalise(l3, QStringLiteral("<PW:"), QString()).size() > kLongueurMotDePasse) {
            // Cut, it would log in with another password; the value itself
            // stays out of the log.
            Guarded(kTag, 8, [&] {
                TraceLog(NoBaseCourante, -1, -1,
                         QStringLiteral("Import Planning: %1: password longer than %2 characters: entry skipped")
                             .arg(section)
                             .arg(kLongueurMotDePasse));
            });
            continue;
        }
        qint16 cancel = 0;
        Guarded(kTag, 9, [&] { CommandButton_CreerDL(NoBaseCourante, 1, cancel); });
        Guarded(kTag, 9, [] { QCoreApplication::processEvents(); });
        // A cancel at creation ends the whole import, not just this entry; tasks already saved
        // stay.
        if (cancel != 0) {
            annule = true;
            break;
        }
        // "Créer" has reset the record to a new task's defaults and rebuilt
        // the editor: the entry's fields go on top of them.
        Remplir(section, l1, l2, l3, sorte, poste);
        // The record was filled directly, behind the editor's back, so the grid and the detail are
        // redrawn from it before the save.
        Guarded(kTag, 16, [] {
            QCoreApplication::processEvents();
            editeur::InitGeneralPropertyGridDL();
            QCoreApplication::processEvents();
            AfficherDetailDL(CurrentDownloadRecord.Id);
            QCoreApplication::processEvents();
        });
        Guarded(kTag, 17, [&] {
            CommandButton_SauvegarderDL(NoBaseCourante, 1, cancel);
            QCoreApplication::processEvents();
        });
        // Both tests are needed: a save that failed inside its guard may leave cancel at 0, but
        // the record is then still marked as changed. A cancel here only leaves the task
        // uncounted, and the loop goes on.
        if (cancel == 0 && CurrentDownloadRecord.Modifie == 0) ++crees;
        Guarded(kTag, 18, [] { WaitOnDuration(kPauseEntreTachesMs); });
    }
    if (annule)
        Guarded(kTag, 19, [&] {
            TraceLog(NoBaseCourante, -1, -1,
                     QStringLiteral("Import Planning: cancelled at the editor's question, %1 task(s) created")
                         .arg(crees));
        });

    // Also reached after a cancel at creation, so the "Start" line in the log still gets its
    // "End"; the exit for kept edits writes its own.
    Guarded(kTag, 20, [] {
        TraceLogEncadre(NoBaseCourante, -1, -1, QStringLiteral("Import Planning: End"), QStringLiteral("="), false);
    });
    Guarded(kTag, 21, [] {
        MsgBox(QStringLiteral("Import du Planning du cartoucheur terminé\r\n\r\nVeuillez vérifier que tout s'est bien "
                              "passé et pensez aussi à désactiver l'import FTP du cartoucheur"),
               vbInformation, CaptionPrincipale);
    });
}

}  // namespace dz
