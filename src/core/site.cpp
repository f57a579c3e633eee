/*
 * Finds the site's configuration file, resolves the folder of each base from it, and fills
 * BaseRecord with names, folders and stations at start-up. InitGeneralSite drives the work: its
 * first step leads through DetermineFichierSysteme and InitGeneralPath to DetermineDossierConfig,
 * which settles the file's path and ConfigSiteTrouvee, the flag that selects which sections and
 * keys the folder lookups read. On a site of several bases one is picked and moved to slot 0
 * before any base's own settings are read from its SX3_Systeme.ini. InitGeneralSite returns false
 * when no base was chosen or the search for a database was cancelled.
 */
#include "core/site.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "core/errors.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/settings_files.h"
#include "core/state.h"
#include "core/text.h"
#include "core/unattended.h"
#include "core/window_helpers.h"
#include "dialogs/frm_msg.h"
#include "dialogs/msgbox.h"
#include "platform/winapi/app_folder.h"
#include "platform/winapi/paths.h"
#include "system/files.h"
#include "system/folders.h"
#include "system/ini.h"
#include "system/sysinfo.h"
#include "system/version.h"

namespace dz {

namespace {

// Raised before the path is worked out, so a call made while the first one's message box is open
// gets the stored path and opens no second box.
bool g_configCalculee = false;
QString g_cheminConfig;
// The folder of the base chosen at start-up: slot 0 keeps naming it when the
// configuration folders are resolved again afterwards.
QString g_dossierBaseChoisie;

const QString kDefautConfig = QStringLiteral("C:\\Veltrane\\Vididav\\Config\\");
const QString kDefautLocal = QStringLiteral("C:\\Veltrane\\Vididav\\Settings\\_Local\\");

// Bases are numbered from 1 in the files but from 0 in DossierConfigSite and BaseRecord, so
// callers add 1 to a slot before they come here.
QString NumeroBase(int n) {
    return N2S(n, 2, QStringLiteral("0"));
}
// Also the stem of a base's other sections, which add "_Station_" and a number,
// "_Settings_Folders" or "_Sounds_Folders" to it.
QString SectionBase(int n) {
    return QStringLiteral("Base_") + NumeroBase(n);
}

// Clamped before narrowing: 40000 becomes 32767, where a bare cast would wrap it to -25536, a
// negative count.
qint16 Entier16(const QString& texte) {
    const qint32 v = ValeurOption(texte);
    return qint16(std::clamp<qint32>(v, -32768, 32767));
}

// A blank setting means no folder is wanted, so nothing is made for it.
void Creer(const QString& dossier) {
    if (!dossier.trimmed().isEmpty()) VerificationEtCreationRepertoire(dossier, true);
}

}  // namespace

// Computes the path on the first call and hands back the stored one afterwards; ResetSiteState
// makes the next call compute it again. The steps run in order: the last one chooses its branch by
// VersionWindows and tests the path built just before it.
QString DetermineDossierConfig() {
    const QString tag = QStringLiteral("Lib_Public:DetermineDossierConfig");
    if (g_configCalculee) return g_cheminConfig;
    g_configCalculee = true;
    Guarded(tag, 2, [] {
        if (VersionWindows == 0) GetOSDisplayString();
    });
    Guarded(tag, 3, [] {
        ConfigSiteTrouvee = true;
        g_cheminConfig = CheckRep(DossierApplication) + QStringLiteral("Settings\\SX3_Config.ini");
    });
    Guarded(tag, 4, [&] {
        // On versions 6 to 12 a missing file is only logged and ConfigSiteTrouvee stays true, so
        // later lookups still use the site's sections and fall back on their defaults. On other
        // versions a missing file clears the flag, which sends those lookups to the "Veltrane"
        // section.
        if (VersionWindows >= 6 && VersionWindows <= 12) {
            // The bases then take their defaults: the technician must learn
            // which file the start looked for.
            if (!File_Exist(g_cheminConfig, tag, false)) {
                const QString texte = QStringLiteral("Err: Site file not found: ") +
                                      platform::MapPath(g_cheminConfig) +
                                      QStringLiteral(": the bases take their default folders");
                // An "Err:" line: the log's own echo reaches standard error.
                TraceLog(texte);
            }
            return;
        }
        if (File_Exist(g_cheminConfig, tag, false)) return;
        ConfigSiteTrouvee = false;
        MsgBox(QStringLiteral("Fichier de configuration non trouvé: \n\n") + g_cheminConfig,
               vbInformation, CaptionPrincipale);
    });
    return g_cheminConfig;
}

// Gives the configuration folder of base NoBase, counted from 1. CleBaseDAbord sets whether the
// base's own key or the site-wide one is read first; the second is read only when the first comes
// back blank. The default folder goes with the base's key in both orders, so the site key never
// hides behind a default of its own.
QString DetermineDossierConfig_Bases_Dossier(const QString& Fichier, qint16 NoBase,
                                             bool CleBaseDAbord) {
    QString v;
    Guarded(QStringLiteral("Lib_Public:DetermineDossierConfig_Bases_Dossier"), 1, [&] {
        const QString s = SectionBase(NoBase);
        const QString site = QStringLiteral("Site");
        const QString cle = QStringLiteral("Dossier_Config_Global");
        if (!ConfigSiteTrouvee) {
            v = LectureIni(Fichier, QStringLiteral("Veltrane"),
                           QStringLiteral("Ini_Base_") + NumeroBase(NoBase), QString());
        } else if (CleBaseDAbord) {
            v = LectureIni(Fichier, s, cle, kDefautConfig);
            if (v.trimmed().isEmpty()) v = LectureIni(Fichier, site, cle, QString());
        } else {
            v = LectureIni(Fichier, site, cle, QString());
            if (v.trimmed().isEmpty()) v = LectureIni(Fichier, s, cle, kDefautConfig);
        }
        v = CheckRep(v);
    });
    return v;
}

// With no number stored, a site file counts as one base, while the "Veltrane" section counts as
// none.
qint16 DetermineDossierConfig_Bases_Nombre(const QString& Fichier) {
    qint16 n = 0;
    Guarded(QStringLiteral("Lib_Public:DetermineDossierConfig_Bases_Nombre"), 1, [&] {
        if (ConfigSiteTrouvee)
            n = Entier16(LectureIni(Fichier, QStringLiteral("Sites"), QStringLiteral("NbBase"),
                                    QStringLiteral("1")));
        else
            n = Entier16(LectureIni(Fichier, QStringLiteral("Veltrane"), QStringLiteral("Nb_Base"),
                                    QStringLiteral("0")));
    });
    return n;
}

// Reads the site-wide key before the base's, and its default is the Config folder beside the
// program rather than kDefautConfig. The "/A" and "/B" endings in the log tell which of the two
// reads gave the folder.
QString DetermineDossierConfig_Fichier(const QString& Fichier, qint16 NoBase) {
    const QString tag = QStringLiteral("Lib_Public:DetermineDossierConfig_Fichier");
    QString v;
    Guarded(tag, 1, [&] {
        const QString defaut = CheckRep(DossierApplication) + QStringLiteral("Config\\");
        if (ConfigSiteTrouvee) {
            v = LectureIni(Fichier, QStringLiteral("Site"), QStringLiteral("Dossier_Config_Global"),
                           QString());
            TraceLog(QStringLiteral("Dossier_Config_Global: ") + v + QStringLiteral(" /A"));
            if (v.trimmed().isEmpty()) {
                v = CheckRep(LectureIni(Fichier, SectionBase(NoBase),
                                        QStringLiteral("Dossier_Config_Global"), defaut));
                TraceLog(QStringLiteral("Dossier_Config_Global: ") + v + QStringLiteral(" /B"));
            }
        } else {
            // Only the exact text "ON" selects the UNC key; any other value, "on" included,
            // selects the plain one.
            const bool unc =
                LectureIni(Fichier, QStringLiteral("Veltrane"), QStringLiteral("UNC_Actif"),
                           QStringLiteral("0FF")) == QLatin1String("ON");
            const QString cle =
                unc ? QStringLiteral("INI_VIDIDAV_UNC") : QStringLiteral("INI_VIDIDAV");
            v = CheckRep(LectureIni(Fichier, QStringLiteral("Veltrane"), cle, defaut));
            TraceLog(cle + QStringLiteral(": ") + v);
            if (v.trimmed().isEmpty()) {
                v = LectureIni(Fichier, QStringLiteral("Veltrane"),
                               QStringLiteral("Ini_Base_") + NumeroBase(NoBase), QString());
                TraceLog(QStringLiteral("Ini_Base_") + NumeroBase(NoBase) + QStringLiteral(": ") +
                         v);
            }
        }
        v = CheckRep(v);
    });
    return v;
}

// Resolves one slot of DossierConfigSite, or with -1 all the slots in use, and creates folders
// that are not found. FichierConfigSite is set first because every lookup below reads that file.
void InitGeneralPath(qint16 Slot) {
    const QString tag = QStringLiteral("Lib_Site:InitGeneralPath");
    Guarded(tag, 1, [] { FichierConfigSite = DetermineDossierConfig(); });
    int premier = Slot;
    int dernier = Slot;
    Guarded(tag, 2, [&] {
        if (Slot != -1) return;
        premier = 0;
        // NbBases is still 0 when this runs before InitGeneralSite has read it, so the count is
        // then taken from the file. Once a base has been chosen it is 1, and -1 covers slot 0
        // alone.
        qint16 n = NbBases;
        if (n == 0)
            n = Entier16(LectureIni(FichierConfigSite, QStringLiteral("Site"),
                                    QStringLiteral("NbBase"), QStringLiteral("1")));
        dernier = std::min<int>(n, int(DossierConfigSite.size())) - 1;
    });
    // Slot i holds base i + 1. With three bases and room for them, -1 gives slots 0 to 2; a single
    // slot makes one pass, and a slot beyond the array makes none.
    for (int i = std::max(premier, 0); i <= dernier && i < int(DossierConfigSite.size()); ++i) {
        Guarded(tag, 3, [&] {
            // Without the remembered folder, slot 0 would be resolved as base 1 again even after
            // the operator had chosen base 3.
            if (i == 0 && !g_dossierBaseChoisie.isEmpty())
                DossierConfigSite[0] = g_dossierBaseChoisie;
            else
                DossierConfigSite[size_t(i)] =
                    DetermineDossierConfig_Bases_Dossier(FichierConfigSite, qint16(i + 1), true);
            const QString& f = DossierConfigSite[size_t(i)];
            if (!f.trimmed().isEmpty() && !FolderFound(f, false))
                VerificationEtCreationRepertoire(f, true);
        });
    }
}

// Gives the path of the slot's SX3_Systeme.ini, resolving the slot's folder first when it is still
// blank. The result starts as the bare file name, which is what the caller gets if the last step
// does not complete.
QString DetermineFichierSysteme(qint16 Slot) {
    const QString tag = QStringLiteral("Lib_Site:DetermineFichierSysteme");
    QString out = QStringLiteral("SX3_Systeme.ini");
    Guarded(tag, 1, [&] {
        // The at() call throws on a slot outside the array, a negative one included since the cast
        // makes it huge, instead of reading past the end.
        if (DossierConfigSite.at(size_t(Slot)).trimmed().isEmpty()) InitGeneralPath(Slot);
    });
    Guarded(tag, 2, [&] {
        const QString& f = DossierConfigSite.at(size_t(Slot));
        if (!f.trimmed().isEmpty() && !FolderFound(f, false))
            VerificationEtCreationRepertoire(f, true);
        out = f + QStringLiteral("SX3_Systeme.ini");
    });
    return out;
}

namespace {

// Fills the chooser with the bases that have a folder; each entry carries its
// base slot, so a base left out does not shift the others.
ChoixBaseHook& HookChoix() {
    // Being local to the function, the hook is built at first use, so it is ready however early
    // SetChoixBaseHook is called.
    static ChoixBaseHook hook;
    return hook;
}

// Offers the first five bases at most and returns the chosen slot, or a negative number when none
// was chosen. The folder kept in the site file from the last choice decides which entry is
// preselected.
qint16 ChoisirBase() {
    QList<BaseAChoisir> bases;
    const QString courant =
        CheckRep(LectureIni(FichierConfigSite, QStringLiteral("Site"),
                            QStringLiteral("Dossier_Config_Global"), QString()));
    int preselection = 0;
    bool trouve = false;
    for (int n = 1; n <= std::min<int>(NbBases, 5); ++n) {
        const QString f = DetermineDossierConfig_Bases_Dossier(FichierConfigSite, qint16(n), true);
        if (f.trimmed().isEmpty()) continue;
        // The first match wins, so two bases that share a folder preselect the earlier one; with
        // no match the first entry stays selected.
        if (!trouve && f == courant) {
            preselection = int(bases.size());
            trouve = true;
        }
        const QString sys = f + QStringLiteral("SX3_Systeme.ini");
        // The name is looked up under the base's own number, then under number 1, because a base
        // with its own folder may describe itself there as its first base. Failing both, the
        // number serves as the name.
        QString nom = LectureIni(sys, SectionBase(n), QStringLiteral("Lib"), QString());
        if (nom.trimmed().isEmpty())
            nom = LectureIni(sys, SectionBase(1), QStringLiteral("Lib"), QString());
        if (nom.trimmed().isEmpty()) nom = QStringLiteral("Base ") + NumeroBase(n);
        // If base 2 has no folder, the entries for bases 1 and 3 carry slots 0 and 2, not 0 and 1.
        bases.append({nom, qint16(n - 1)});
    }
    const bool splash = WaitWindowExiste() && WaitWindow().isVisible();
    // The wait window is hidden while the chooser is open, and shown again only if it was visible
    // before.
    if (splash) WaitWindow().hide();
    TraceLog(QStringLiteral("Open Modal Form: FrmSelectBase"));
    // The hook's answer is read from NoBaseChoisie, not from a return value. Without a hook, -1
    // makes InitGeneralSite stop the start.
    if (HookChoix())
        HookChoix()(bases, preselection);
    else
        NoBaseChoisie = -1;
    if (splash) {
        WaitWindow().show();
        QCoreApplication::processEvents();
    }
    return NoBaseChoisie;
}

}  // namespace

// Must be called before InitGeneralSite on a site of several bases, unless the command line
// settles which base to use.
void SetChoixBaseHook(ChoixBaseHook hook) {
    HookChoix() = std::move(hook);
}

namespace {

// The database of the base must be found; the operator may point at it.
bool VerifierBaseDeDonnees(TypeBase& base, qint16 NoBase, const QString& sys, const QString& s) {
    // Each turn tests the folder now in base.Data, so a folder picked below is checked in its turn
    // and the question comes back, naming it, if the file is not there.
    for (;;) {
        if (File_Exist(base.Data + QStringLiteral("VUVE000.bt6"),
                       QStringLiteral("Lib_Site:InitGeneralSite"), true))
            return true;
        // Where it was looked for on this computer, and what decides it (a
        // missing folder is said once as such).
        const bool manquant = DossierDonneesManquant(NoBase, base.Data, sys);
        if (!manquant)
            TraceLog(QStringLiteral("Err: Database of base \"") + base.Lib + QStringLiteral("\" not found: ") +
                     platform::DescribeMappedPath(base.Data + QStringLiteral("VUVE000.bt6")) +
                     QStringLiteral("; the folder is Dossier_Data of [") + s + QStringLiteral("] in ") +
                     platform::MapPath(sys));
        // A folder with nothing in it is one not there yet (a disk mounted
        // late, a copy not begun), and offscreen nobody can point at another:
        // the line that says so, with the setting that names it, is the
        // whole report, and the base is taken up once its files are there.
        // Asking would only offer to write another folder into the suite's
        // settings or to end the program. A folder that holds other files
        // is asked about on a display: it may well be the wrong one.
        if (manquant && (SansEcran || DossierDonneesVide(base.Data))) return true;
        const qint32 r = MsgBox(
            QStringLiteral("Impossible de trouver la base de données pour la base: ") + base.Lib +
                QStringLiteral("\n\nFichier '") + base.Data +
                QStringLiteral("VUVE000.bt6' non trouvé\n\nVoulez-vous rechercher manuellement la "
                               "localisation de la base de données Vididav ?"),
            vbYesNoCancel | vbQuestion | vbDefaultButton2, CaptionPrincipale);
        // Cancel ends the start; No, or a closed box that does not answer Yes, goes on with the
        // base although its database was not found.
        if (r == vbCancel) return false;
        if (r != vbYes) return true;
        QString depart = base.Data;
        if (depart.size() > 1 && depart.endsWith(QLatin1Char('\\'))) depart.chop(1);
        const QString choix = FolderSelect(FenetrePrincipale(), depart, QString());
        // "*" stands for no choice: base.Data is unchanged and the question is asked again. The
        // settings file is rewritten only when the chosen folder holds the database, so a wrong
        // pick lasts for this run at most.
        if (choix != QLatin1String("*")) {
            const QString dossier = CheckRep(choix);
            if (File_Exist(dossier + QStringLiteral("VUVE000.bt6"),
                           QStringLiteral("Lib_Site:InitGeneralSite"), true))
                EcritureIni(sys, s, QStringLiteral("Dossier_Data"), dossier);
            base.Data = dossier;
        }
        QCoreApplication::processEvents();
    }
}

}  // namespace

// Must run before anything reads BaseRecord. The order matters: site file, number of bases, choice
// of the base, then the settings of each base, whose location depends on that choice.
bool InitGeneralSite() {
    const QString tag = QStringLiteral("Lib_Site:InitGeneralSite");
    // Called for its effect, not its result: with slot 0 blank it sets FichierConfigSite, which
    // the next step reads.
    Guarded(tag, 1, [] { DetermineFichierSysteme(0); });
    Guarded(tag, 2, [] {
        NbBases = Entier16(LectureIni(FichierConfigSite, QStringLiteral("Site"),
                                      QStringLiteral("NbBase"), QStringLiteral("1")));
    });

    bool continuer = true;
    Guarded(tag, 3, [&] {
        if (NbBases < 2) return;
        bool ecrire = false;
        // A restart keeps the base stored by the run before it, without asking and without writing
        // the site file again.
        if (LigneDeCommande.contains(QStringLiteral("/Base=Current"), Qt::CaseInsensitive)) {
            const QString v =
                CheckRep(LectureIni(FichierConfigSite, QStringLiteral("Site"),
                                    QStringLiteral("Dossier_Config_Global"), QString()));
            if (!v.trimmed().isEmpty()) DossierConfigSite[0] = v;
        } else if (PbIDefaultNoBase >= 0 && PbIDefaultNoBase < std::min<qint16>(NbBases, 5)) {
            NoBaseChoisie = PbIDefaultNoBase;
            ecrire = true;
        } else {
            if (PbIDefaultNoBase >= 0)
                TraceLog(
                    QStringLiteral("Warning: /NoBase=%1 names no base of this site (%2 bases): "
                                   "the base chooser decides")
                        .arg(PbIDefaultNoBase)
                        .arg(NbBases));
            if (ChoisirBase() < 0) {
                continuer = false;
                return;
            }
            ecrire = true;
        }
        if (ecrire) {
            // The folder is looked up before the site-wide key is overwritten, with the base's own
            // key first; reading the site key first would return the previous choice.
            const QString v = DetermineDossierConfig_Bases_Dossier(FichierConfigSite,
                                                                   qint16(NoBaseChoisie + 1), true);
            EcritureIni(FichierConfigSite, QStringLiteral("Site"),
                        QStringLiteral("Dossier_Config_Global"), v);
            EcritureIni(FichierConfigSite, QStringLiteral("Site"), QStringLiteral("NoBase"),
                        QString::number(NoBaseChoisie + 1));
            DossierConfigSite[0] = v;
        }
        // From here the program works with a single base in slot 0, whatever its number was, so
        // the loop below runs once and reads the sections numbered 1 in that base's own file.
        g_dossierBaseChoisie = DossierConfigSite[0];
        NbBases = 1;
        NoBaseChoisie = 0;
    });
    if (!continuer) return false;

    Guarded(tag, 5, [] {
        Creer(CheckRep(LectureIni(FichierConfigSite, QStringLiteral("Site"),
                                  QStringLiteral("Settings_Local_Folder"), kDefautLocal)));
    });

    for (int i = 0; i < std::min<int>(NbBases, 5); ++i) {
        TypeBase& base = BaseRecord[size_t(i)];
        QString sys;
        const QString s = SectionBase(i + 1);
        Guarded(tag, 6, [&] { sys = DetermineFichierSysteme(qint16(i)); });
        Guarded(tag, 7, [&] {
            base.Lib =
                LectureIni(sys, s, QStringLiteral("Lib"), QStringLiteral("Base %1").arg(i + 1));
        });
        Guarded(tag, 8, [&] {
            base.NbStation =
                Entier16(LectureIni(sys, s, QStringLiteral("NbStation"), QStringLiteral("1")));
            // A base holds at most kNbStationsMax stations: one line, not a
            // report for every station beyond them at every start.
            if (base.NbStation > kNbStationsMax) {
                TraceLog(QStringLiteral("Err: NbStation=%1 in %2 [%3]: only the first %4 "
                                        "stations are used")
                             .arg(base.NbStation)
                             .arg(sys, s)
                             .arg(kNbStationsMax));
                base.NbStation = kNbStationsMax;
            }
        });
        Guarded(tag, 9, [&] {
            Creer(CheckRep(LectureIni(sys, s, QStringLiteral("Dossier_Log"),
                                      QStringLiteral("C:\\AudioLog\\"))) +
                  QStringLiteral("Histo_SX3_Dozeror\\"));
        });
        Guarded(tag, 10, [&] {
            Creer(CheckRep(LectureIni(sys, s, QStringLiteral("Dossier_Local"), kDefautLocal)));
        });
        Guarded(tag, 11, [&] {
            base.Shared = CheckRep(LectureIni(sys, s, QStringLiteral("Dossier_Shared"),
                                              QStringLiteral("C:\\Veltrane\\Vididav\\Shared\\")));
            Creer(base.Shared);
        });
        Guarded(tag, 12, [&] {
            base.Data = CheckRep(LectureIni(sys, s, QStringLiteral("Dossier_Data"),
                                            QStringLiteral("C:\\SX_Data\\")));
            // Named when missing, never made (see DossierDonneesManquant).
            DossierDonneesManquant(qint16(i), base.Data, sys);
        });
        // Runs before the backup step because the operator may change base.Data here, and that
        // step compares the backup folder with it.
        Guarded(tag, 13, [&] { continuer = VerifierBaseDeDonnees(base, qint16(i), sys, s); });
        if (!continuer) return false;
        Guarded(tag, 14, [&] {
            const QString sauvegarde = CheckRep(LectureIni(sys, s + QStringLiteral("_Settings_Folders"),
                                                           QStringLiteral("Backup"),
                                                           QStringLiteral("C:\\SX_Data\\_Bkp\\")));
            // Made only in a folder that is there: making it would make its
            // parent too, the data folder of its default, which the program
            // never makes (a folder not copied yet, a mount not up).
            QString parent = sauvegarde;
            // The parent is the path up to the backslash before the last: "C:\SX_Data\_Bkp\" gives
            // "C:\SX_Data\". A drive root such as "D:\" has no parent, so the result is empty and
            // the test below lets it through.
            parent.chop(1);
            parent = parent.left(parent.lastIndexOf(QLatin1Char('\\')) + 1);
            const bool manquant = DossierDonneesManquant(qint16(i), base.Data, sys);
            // Nor in a data folder that is there without its base (an empty
            // mount point): the mount would hide it, a copy would find it.
            if (manquant && sauvegarde.startsWith(base.Data, Qt::CaseInsensitive)) return;
            if (parent.isEmpty() || QFileInfo(platform::MapPath(parent)).isDir())
                Creer(sauvegarde);
            else if (!manquant)
                TraceLog(QStringLiteral("Warning: the backup folder of base %1 is not made, its parent "
                                        "folder does not exist: ")
                             .arg(i + 1) +
                         platform::DescribeMappedPath(parent) + QStringLiteral("; the folder is Backup of [") + s +
                         QStringLiteral("_Settings_Folders] in ") + platform::MapPath(sys));
        });
        Guarded(tag, 15, [&] {
            if (ModeDeveloppement) return;
            QString r = CheckRep(LectureIni(sys, s, QStringLiteral("Dossier_Redist"), QString()));
            if (!r.isEmpty()) {
                r += QStringLiteral("SX\\Backup\\Programmes\\");
                Creer(r);
                // The version is part of the copy's name, so each version is copied once and later
                // starts of the same version find it and copy nothing.
                const QString copie = QStringLiteral("SX3_Dozeror ") + VersionApplication();
                const QString source =
                    WindowsFormOf(platform::ExecutableFolder() + QStringLiteral("/SX3_Dozeror"));
                if (!File_Exist(r + copie, tag, true)) {
                    if (source.isEmpty())
                        TraceLog(QStringLiteral(
                            "Warning: Dossier_Redist: the program's folder lies on no "
                            "drive, no copy made"));
                    else
                        File_Copy(source, r + copie, 4 | 1024 | 512 | 128 | 4096,
                                  FenetrePrincipale());
                }
            }
            TraceLog(qint16(i), -1, -1, QStringLiteral("Dossier_Redist: ") + r);
        });
        Guarded(tag, 16, [&] {
            const QString section = s + QStringLiteral("_Sounds_Folders");
            static const char* const kPrefixes[] = {"Mus_", "Jin_", "Lin_", "Rub_",
                                                    "Inf_", "Pre_", "Pub_", "Tmp_"};
            QString faits;
            // Ten numbers for each of eight prefixes make 80 keys. When none is set, they come
            // down to two folders, Musique for "Mus_" and Autre for the rest, and the list of
            // folders already done keeps each from being made again.
            for (int sb = 0; sb < 10; ++sb) {
                for (const char* p : kPrefixes) {
                    const QString prefixe = QString::fromLatin1(p);
                    const QString defaut = prefixe == QLatin1String("Mus_")
                                               ? QStringLiteral("C:\\SX_Sons\\Musique\\")
                                               : QStringLiteral("C:\\SX_Sons\\Autre\\");
                    QString v =
                        CheckRep(LectureIni(sys, section, prefixe + NumeroBase(sb + 1), defaut));
                    // A stored value may begin with a "0:" or "1:" mark that is not part of the
                    // path: "1:D:\Sons\" becomes "D:\Sons\".
                    if (v.startsWith(QLatin1String("0:")) || v.startsWith(QLatin1String("1:")))
                        v = v.mid(2);
                    // This looks for the text anywhere in the list, so after "D:\Sons\Jazz\" the
                    // folder "D:\Sons\" is skipped too; it exists by then as the parent of the
                    // first.
                    if (v.trimmed().isEmpty() || faits.contains(v, Qt::CaseInsensitive)) continue;
                    Creer(v);
                    faits += v + QLatin1Char(',');
                }
            }
        });
        // The count was capped above, which keeps m inside Stations; a count of zero or less reads
        // no station.
        for (int m = 0; m < base.NbStation; ++m) {
            Guarded(tag, 17, [&] {
                base.Stations.at(size_t(m)).Lib =
                    LectureIni(sys, s + QStringLiteral("_Station_") + NumeroBase(m + 1),
                               QStringLiteral("Lib"), QStringLiteral("Station %1").arg(m + 1));
            });
        }
    }
    return true;
}

// Clears the remembered choice along with the public state, since a folder left there would
// override slot 0 at the next InitGeneralPath. The chooser hook is kept.
void ResetSiteState() {
    g_configCalculee = false;
    g_cheminConfig.clear();
    g_dossierBaseChoisie.clear();
    FichierConfigSite.clear();
    ConfigSiteTrouvee = false;
    DossierConfigSite.fill(QString());
    NbBases = 0;
    NoBaseChoisie = 0;
    BaseRecord.fill(TypeBase{});
}

}  // namespace dz
