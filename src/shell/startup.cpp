// The start of the program: the main window's initialisation and load, and
// the start-up body that reads the configuration, loads the options and
// opens the base.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/errors.h"
#include "core/folders.h"
#include "core/identity.h"
#include "core/log.h"
#include "core/log_file.h"
#include "core/look.h"
#include "core/previous_instance.h"
#include "core/settings_files.h"
#include "core/site.h"
#include "core/state.h"
#include "core/text.h"
#include "core/window_helpers.h"
#include "database/base_open.h"
#include "database/btrieve_files.h"
#include "dialogs/frm_chrono.h"
#include "dialogs/frm_msg.h"
#include "dialogs/lib_utilisateurs.h"
#include "dialogs/msgbox.h"
#include "download/purge.h"
#include "download/title_import.h"
#include "editor/property_editor.h"
#include "messaging/frm_mainbis.h"
#include "messaging/lib_email.h"
#include "messaging/udp_dispatch.h"
#include "options/frm_setup.h"
#include "platform/power/power.h"
#include "platform/winapi/app_folder.h"
#include "platform/winapi/display.h"
#include "platform/winapi/installation.h"
#include "platform/winapi/paths.h"
#include "platform/winapi/replace_file.h"
#include "shell/frm_main.h"
#include "shell/module_catalogue.h"
#include "shell/pending.h"
#include "shell/restart.h"
#include "shell/shutdown.h"
#include "shell/state.h"
#include "system/clock.h"
#include "system/ini.h"
#include "system/sysinfo.h"
#include "system/version.h"
#include "tasks/history_tables.h"
#include "tasks/edit_records.h"
#include "tasks/tableur.h"
#include "tasks/task_lists.h"

namespace dz {

namespace {

const QString kTitreInstallation = QStringLiteral("Installation des composants Vididav");
const QString kSectionPositions = QStringLiteral("FrmPos");
// A restart's old copy has this long to end before the new one gives up.
constexpr qint32 kAttenteVerrouRelanceMs = 60000;

QString Paragraphes(const QStringList& parties) {
    QString texte;
    for (const QString& p : parties) texte += p + QStringLiteral("\r\n\r\n");
    return texte;
}

// Writes cut short by a kill or a power cut left their temporaries in the
// folders the program writes whole files to: swept at each start, whether
// or not this run writes there again.
void BalayerTemporairesAuDemarrage() {
    const QString reglages = platform::InApplicationFolder(QStringLiteral("Settings"));
    QStringList dossiers{reglages};
    for (const QFileInfo& d : QDir(reglages).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        dossiers << d.absoluteFilePath();
    for (const QString& w : {DossierLocal[0], DossierNotes[0]})
        if (!w.trimmed().isEmpty()) dossiers << platform::MapPath(CheckRep(w));
    for (const QString& d : dossiers) platform::SweepLeftOverTemporaries(d);
}

}  // namespace

QDateTime ProchaineRelanceNocturne(const QDateTime& Maintenant) {
    QDateTime relance(Maintenant.date(), QTime(4, 5, 0));
    if (Maintenant.time().hour() >= 4) relance = relance.addDays(1);
    return relance;
}

namespace {

// Lines said before the log folder is known go to the program's folder as
// soon as this copy may write there.
bool LogAuDossierProgramme = false;

void ReprendreEcritureLog() {
    EcritureLogSuspendue = false;
    if (!LogAuDossierProgramme) return;
    LogAuDossierProgramme = false;
    // The base's own file still gets its header block when it is known.
    const QString entete = DateDernierEntete;
    EcrireTamponsLog();
    DateDernierEntete = entete;
}

}  // namespace

void Frm_Main::Form_Initialize() {
    const QString tag = QStringLiteral("Frm_Main:Form_Initialize");
    TravailAutomatique automatique;
    InstallerCrochetsProgramme();
    // A map that fails may be the log folder's own: the service's standard
    // error hears of it too.
    platform::SetPathProblemReporter([](const QString& texte) {
        // Incident lines reach standard error with the log's own echo.
        if (!texte.startsWith(QLatin1String("Err"))) EcrireSortieErreur(texte);
        TraceLog(texte);
    });
    // Before anything uses them: a map to a folder that is not there would
    // only show later as a file or a base not found.
    // Said before the log folder is known, so written to the program's folder
    // now: the log folder may be on the very drive that is missing.
    Guarded(tag, 1, [] {
        if (platform::ReportMissingMapTargets() == 0) return;
        // Written once this copy knows it is the only one on the folder.
        LogAuDossierProgramme = true;
    });
    // The start is the process's, as the system recorded it: a machine that
    // held the program before it got here (a busy boot) must not make it
    // lose what fell due meanwhile.
    Guarded(tag, 1, [] {
        const std::optional<qint64> age = AgeDuProcessusMs();
        HeureDemarrage = Maintenant().addMSecs(-age.value_or(0));
        TickDemarrage = TickCountMs() - age.value_or(0);
        if (!age)
            TraceLog(QStringLiteral("Warning: Start: the system's record of this process's start (/proc/self/stat, "
                                    "/proc/uptime) cannot be read: the due times are taken from now on, not from "
                                    "the launch"));
    });
    Guarded(tag, 2, [] { HeureProchaineRelance = ProchaineRelanceNocturne(HeureDemarrage); });
    bool present = true;
    Guarded(tag, 3, [&] { present = QFileInfo(FichierRequisInstallation()).isFile(); });
    if (!present) {
        Guarded(tag, 4, [] {
            ComposantManquant = true;
            RaisonArret = QStringLiteral("a file the installation needs is missing: ") +
                          FichierRequisInstallation();
            CodeSortie = 1;
        });
        QString adresse;
        Guarded(tag, 4, [&] {
            adresse = platform::InstallationValue(QStringLiteral("AdresseInstallateur"));
        });
        // What is missing and where it was looked for, before the box.
        Guarded(tag, 4, [] {
            const QString manquant = FichierRequisInstallation();
            TraceLog(QStringLiteral("Err: Start: %1 not found; looked in: %2 (the program's own folder): install "
                                    "the program's package again, or put %1 beside SX3_Dozeror")
                         .arg(QFileInfo(manquant).fileName(), QFileInfo(manquant).absolutePath()));
        });
        Guarded(tag, 4, [&] {
            // Without an installer's address the box names the missing file.
            const bool sansAdresse = adresse.trimmed().isEmpty();
            MsgBox(Paragraphes({QStringLiteral("Cette mise-à-jour nécessite l'installation de la "
                                               "version 3.47.030 des composants Vididav"),
                                QStringLiteral("Veuillez faire d'abord cette installation et "
                                               "relancer ensuite le programme"),
                                sansAdresse ? QStringLiteral("Fichier manquant:")
                                            : QStringLiteral("Fichier pour faire cette installation:"),
                                QStringLiteral("      ") + (sansAdresse ? FichierRequisInstallation() : adresse)}),
                   vbOKOnly | vbCritical, kTitreInstallation);
        });
        Guarded(tag, 4, [&] {
            const qint32 r = MsgBox(
                QStringLiteral("Voulez-vous télécharger le fichier et faire l'installation ?"),
                vbYesNo | vbQuestion | vbDefaultButton2, kTitreInstallation);
            if (r == vbYes && !adresse.trimmed().isEmpty()) power::OpenDocument(adresse.trimmed());
        });
        return;
    }
    // The application folder is always drive A:, wherever it lies.
    Guarded(tag, 6, [] { DossierApplication = QStringLiteral("A:\\"); });
}

void Frm_Main::EtapeSplash(const QString& texte, bool pomper, bool tracer) {
    if (!SplashActif) return;
    WaitWindow().SetStatus(QStringLiteral("Dozeror ") + texte);
    if (pomper) QCoreApplication::processEvents();
    if (tracer)
        TraceLog(QStringLiteral("----- ") + WaitWindow().Status() + QStringLiteral(" -----"));
}

void Frm_Main::Form_Load() {
    const QString tag = QStringLiteral("Frm_Main:Form_Load");
    // The start-up's own checks run for nobody: their boxes answer themselves.
    TravailAutomatique automatique;
    // A close handled while the load pumped (the system asking the program
    // to end) leaves nothing for the load to do.
    auto etape = [&](qint32 ligne, auto&& corps) {
        if (FermetureEnCours || decharge_) return;
        Guarded(tag, ligne, corps);
    };
    auto arreter = [&] {
        Guarded(tag, 0, [&] { Decharger(); });
        DemarrageTermine = true;
    };

    Guarded(tag, 1, [] { PbIDefaultNoBase = -1; });
    if (FermetureEnCours) return;
    if (ComposantManquant) {
        ReprendreEcritureLog();
        arreter();
        return;
    }

    bool continuer = true;
    Guarded(tag, 6, [&] { continuer = TesterPrevInstance(this, false, 5000); });
    // A folder this user cannot write is no other copy: said as what it is,
    // and the start fails.
    auto refuser = [&] {
        if (!VerrouImpossible().isEmpty()) {
            // The whole reason is on the line before: said once per start.
            RaisonArret = VerrouImpossibleEnBref();
            CodeSortie = 1;
            ReprendreEcritureLog();
            arreter();
            return;
        }
        // The folder is the other copy's: this one leaves it as it found it,
        // no log, no positions, no unload (its lines went to standard error).
        AutreInstance = true;
        Guarded(tag, 6, [] { RaisonArret = AutreCopieEnMots(); });
        FrmMainChargee = false;
        decharge_ = true;
        DemarrageTermine = true;
    };
    if (!continuer) {
        refuser();
        return;
    }
    // The old copy of a restart may still be ending: two copies must never
    // share the database or the UDP ports.
    Guarded(tag, 6, [&] {
        if (!LigneDeCommande.contains(QStringLiteral("/Base=Current"), Qt::CaseInsensitive)) return;
        if (PrendreVerrouApplication(kAttenteVerrouRelanceMs)) return;
        // The old copy did not end: it is still the folder's.
        if (!VerrouImpossible().isEmpty())
            TraceLog(QStringLiteral("Err: Start: ") + VerrouImpossible());
        else
            TraceLog(QStringLiteral("Err: PrevInstance still running after ") +
                     QString::number(kAttenteVerrouRelanceMs) +
                     QStringLiteral(" ms: start abandoned"));
        continuer = false;
    });
    if (!continuer) {
        refuser();
        return;
    }
    // This copy holds the folder: its lines may reach the disk.
    ReprendreEcritureLog();

    qint64 tickDebut = 0;
    Guarded(tag, 7, [&] { tickDebut = TickCountMs(); });
    // The history panes the start asks for are listed once its window is
    // there, whichever way the start ends.
    RetenirListesHistoriques();
    struct Liberation {
        ~Liberation() { LibererListesHistoriques(); }
    } liberation;
    // The UDP listener is bound long before the task lists are read: an
    // order received meanwhile waits for them.
    ChargementTachesEnCours = true;
    Guarded(tag, 7, [&] {
        if (SansEcran)
            TraceLog(
                QStringLiteral("No display can be reached: running offscreen (boxes are not "
                               "shown: their text goes to the incidents and standard error)"));
    });
    etape(8, [&] {
        if (!LigneDeCommande.trimmed().isEmpty())
            AnalyseChaineCommand(LigneDeCommande);
        else
            NoInstance = 0;
    });
    etape(9, [] {
        qint32 style = -1;
        InitGeneralLook(style);
    });
    bool arret = false;
    etape(10, [&] { InitGeneral(arret); });
    if (finImmediate_) return;
    if (arret) {
        arreter();
        return;
    }
    etape(10, [] { BalayerTemporairesAuDemarrage(); });
    // The tasks' FTP passwords are in the task file: an old one that others
    // could read is closed to them.
    etape(10, [] { RetirerDroitsAutresFichierTaches(NoBaseCourante); });
    // Codes reserved by imports that a kill or a power cut stopped are free
    // again: no title without its sound stays behind.
    etape(10, [] { LaunchDownloadLibererReservationsOrphelines(NoBaseCourante); });
    etape(11, [&] {
        MainBis();
        Timer30s.start();
    });
    etape(12, [&] { EtapeSplash(QStringLiteral(": Init: Create Object"), true, true); });
    etape(12, [&] { CreationDesObjets(); });
    etape(13, [&] { EtapeSplash(QStringLiteral(": Init: Tableur"), true, true); });
    etape(13, [] { InitGeneralTableur(true, true); });
    etape(14, [&] { EtapeSplash(QStringLiteral(": Init: Display"), true, true); });
    etape(15, [&] { AppliquerGeometrie(); });
    etape(16, [] {
        if (!SplashActif) return;
        FermerWaitWindow();
        SplashActif = false;
    });
    etape(17, [] { InitGeneralTableur(true, true); });
    etape(18, [] {
        InitStructureData(0, false);
        InitPropertyGrid(0);
        InitStructureData(1, false);
        InitPropertyGrid(1);
    });
    etape(19, [this] {
        InitGeneralDL();
        InitGeneralUL();
        MontrerListesFtp();
    });
    ChargementTachesEnCours = false;
    etape(20, [&] {
        if (etatFenetre_ == 1)
            showMinimized();
        else if (etatFenetre_ == 2)
            showMaximized();
        else
            showNormal();
        QCoreApplication::processEvents();
    });
    etape(21, [] {
        if (LectureIni(NomFichierSettings(QString(), QStringLiteral(".Ini")),
                       QStringLiteral("Timing"), QStringLiteral("Affiche"),
                       QStringLiteral("0")) == QLatin1String("1"))
            AfficherFrmChrono();
    });
    etape(22, [&] {
        activateWindow();
        FrmMainChargee = true;
    });
    etape(23, [&] {
        TraceLogEncadre(-1, -1, -1,
                        QStringLiteral("----- Init: Duration: ") +
                            QString::number(TickCountMs() - tickDebut) + QStringLiteral(" ms"),
                        QStringLiteral("="), false);
    });
    etape(23, [] { LibererListesHistoriques(); });
    // The peers' names are looked up from now on, in the background, whether
    // a listener is open or not: a station that only sends has them at hand.
    etape(23, [] { PreparerPairsUDP(); });
    etape(24, [&] {
        if (!LigneDeCommande.contains(QStringLiteral("/Veille=True"), Qt::CaseInsensitive)) return;
        VeilleDemandee = true;
        TimerVeille.start();
    });
    etape(25, [&] {
        if (!IncidentEnAttente) return;
        IncidentEnAttente = false;
        CheckIncidents[0]->setChecked(true);
    });
    etape(26, [] { ResizeCurrentOngletMain(); });

    bool refus = false;
    etape(27, [&] {
        if (!UserObligatoire()) return;
        GestionDroitsUser(refus, true);
        while (refus) {
            Mnu01User_Click();
            if (FermetureEnCours || decharge_) return;
            // No user program: asking again cannot bring a user.
            if (ProgrammeUtilisateursAbsent()) break;
            if (UtilisateurCourant.Login.isEmpty()) break;
            if (UtilisateurCourant.Bouton == QLatin1String("Fermer")) break;
            if (UtilisateurCourant.Droit(kDroitDemarrage) != 0) {
                refus = false;
                break;
            }
            QCoreApplication::processEvents();
        }
    });
    if (refus && !FermetureEnCours && !decharge_) {
        Guarded(tag, 27,
                [] { TraceLog(QStringLiteral("Users: No allowed user: the program ends")); });
        Guarded(tag, 27, [] { QuitterConfirme = true; });
        Guarded(tag, 27, [&] { Decharger(); });
        return;
    }

    etape(28, [] {
        TraceLog(QStringLiteral("DL: Check to delete old downloaded files: Start"));
        PurgeOldDownload();
        TraceLog(QStringLiteral("DL: Check to delete old downloaded files: End"));
    });
    Guarded(tag, 29, [] {
        DemarrageTermine = true;
        FinDemarrage = Maintenant().toUTC();
    });
    // What the service's journal needs to find the rest. "Started" means
    // the start has ended: the scans begin now, so a watcher that reads it
    // knows that what falls due from here on is no longer held by the start.
    etape(29, [] {
        const size_t base = size_t(std::max<qint16>(NoBaseCourante, 0));
        EcrireSortieErreur(
            QStringLiteral("Base: %1 \"%2\", data folder %3")
                .arg(base + 1)
                .arg(BaseRecord.at(base).Lib, platform::MapPath(DossierData.at(base))));
        EcrireSortieErreur(QStringLiteral("Day's log: ") + FichierLogDuJour(Maintenant()));
        EcrireSortieErreur(QStringLiteral("Display: ") + platform::DisplayDescription());
        // A base awaiting room is part of the start's word: its runs wait.
        if (DossierDonneesAttenduPlace(NoBaseCourante))
            EcrireSortieErreur(QStringLiteral("Started, base %1 awaited: its data disk is full; it is opened once "
                                              "the disk has room, and the runs due meanwhile run then")
                                   .arg(base + 1));
        else
            EcrireSortieErreur(QStringLiteral("Started"));
    });
    // The start-up lines reach the day's file now, not after the next 200.
    etape(29, [] { EcrireTamponsLog(); });
    // The first scans as soon as the load has returned to the loop, not at
    // the scan timers' next tick: a time due just after a quick start runs
    // on time. The timers count their period from there.
    etape(29, [this] {
        QTimer::singleShot(0, this, [this] {
            if (FermetureEnCours || decharge_) return;
            TimerTimingDL.start();
            TimerTimingUL.start();
            TimerTimingDL_Timer();
            TimerTimingUL_Timer();
        });
    });
}

void Frm_Main::AppliquerGeometrie() {
    const QString tag = QStringLiteral("Frm_Main:Form_Load");
    Guarded(tag, 15, [&] { PositionFeuille(this, QString()); });
    QString fichier;
    QRect ecran(0, 0, 1024, 768);
    Guarded(tag, 15, [&] {
        fichier = NomFichierSettings(QStringLiteral("_Positions"), QStringLiteral(".Ini"));
        if (const QScreen* s = QGuiApplication::primaryScreen()) ecran = s->geometry();
    });
    const qint32 hauteurEcran = ecran.height() * kTwipsParPixel;
    qint32 largeur = ecran.width() * kTwipsParPixel;
    qint32 hauteur = hauteurEcran;
    Guarded(tag, 15, [&] {
        largeur =
            ValeurOption(LectureIni(fichier, kSectionPositions, QStringLiteral("Frm_Main_Width"),
                                    QString::number(largeur)));
    });
    Guarded(tag, 15, [&] {
        hauteur =
            ValeurOption(LectureIni(fichier, kSectionPositions, QStringLiteral("Frm_Main_Height"),
                                    QString::number(hauteur)));
        if (hauteur > hauteurEcran) hauteur = hauteurEcran;
    });
    Guarded(tag, 15, [&] {
        resize(std::max(largeur / kTwipsParPixel, 1), std::max(hauteur / kTwipsParPixel, 1));
    });
    Guarded(tag, 15, [&] {
        etatFenetre_ =
            ValeurOption(LectureIni(fichier, kSectionPositions,
                                    QStringLiteral("Frm_Main_WindowState"), QStringLiteral("2")));
    });
}

void Frm_Main::InitGeneral(bool& /*Arret*/) {
    const QString tag = QStringLiteral("Frm_Main:InitGeneral");
    Guarded(tag, 1, [] { TraceLog(QStringLiteral("FrmMain: Init General: Start")); });
    Guarded(tag, 2, [&] {
        setWindowTitle(kCaptionProduit + QStringLiteral(" - ") + VersionApplication());
    });
    Guarded(tag, 3, [&] { LookFenetre(this); });
    Guarded(tag, 4, [] {
        WaitWindow().show();
        SplashActif = true;
        QCoreApplication::processEvents();
    });
    Guarded(tag, 5, [&] { EtapeSplash(QStringLiteral("Init: General"), true, false); });
    Guarded(tag, 6, [] {
        FormatDate = QStringLiteral("dd/MM/yyyy");
        FormatHeure = QStringLiteral("HH:MM:SS");
    });
    Guarded(tag, 7, [&] { InitGeneralSysteme(); });
    Guarded(tag, 8, [&] { EtapeSplash(QStringLiteral("Init: InitGeneralSite"), false, true); });
    bool site = true;
    Guarded(tag, 9, [&] { site = InitGeneralSite(); });
    if (!site) {
        // The operator left the base choice: the program ends here.
        finImmediate_ = true;
        Guarded(tag, 9, [] { EcrireTamponsLog(); });
        Guarded(tag, 9, [] {
            if (RaisonArret.isEmpty()) RaisonArret = QStringLiteral("no base was chosen");
            AnnoncerArret(0);
            power::EndOwnProcess(0);
        });
        return;
    }
    if (FermetureEnCours) return;
    Guarded(tag, 10, [&] { EtapeSplash(QStringLiteral("Init: InitGeneralPath"), false, true); });
    Guarded(tag, 11, [] { InitGeneralPath(-1); });
    Guarded(tag, 12, [&] { EtapeSplash(QStringLiteral("Init: General"), true, true); });
    Guarded(tag, 13, [] { OptionsWindow().Form_Load(); });
    Guarded(tag, 14, [] { NoBaseCourante = 0; });
    Guarded(tag, 15, [&] { EtapeSplash(QStringLiteral(" Open DataBase"), true, true); });
    if (FermetureEnCours) return;
    Guarded(tag, 16, [] {
        // Nothing is opened, so nothing is made, in a data folder that does
        // not hold its base: the watch opens it once its files are there.
        if (DossierDonneesManquant(NoBaseCourante)) return;
        PervasiveOuvertureFichiers(NoBaseCourante, 1,
                                   BaseRecord.at(size_t(NoBaseCourante)).NbStation,
                                   QStringLiteral("Frm_Main:InitGeneral:A"));
        // A file the full disk kept closed: nothing of the base is kept
        // open, nor read, until the watch opens it again with room back.
        if (DossierDonneesAttenduPlace(NoBaseCourante))
            PervasiveFermetureFichiers(NoBaseCourante, 1, BaseRecord.at(size_t(NoBaseCourante)).NbStation, -1);
    });
    Guarded(tag, 17, [&] {
        for (int i = 0; i < SftTabsMain->count(); ++i) {
            if (SftTabsMain->tabText(i) != QLatin1String("Incidents")) continue;
            SftTabsMain->setHighlighted(i, false);
            break;
        }
    });
    Guarded(tag, 18, [&] { EtapeSplash(QStringLiteral("InitLookTabs"), true, true); });
    Guarded(tag, 19, [&] {
        for (QPushButton* b : CommandDLFTPUp) b->setEnabled(false);
        for (QPushButton* b : CommandULFTPUp) b->setEnabled(false);
    });
    Guarded(tag, 20, [] {
        std::srand(unsigned(Maintenant().time().msecsSinceStartOfDay()));
        TraceLog(QStringLiteral("FrmMain: Init General: End"));
    });
    Guarded(tag, 21, [&] { setWindowTitle(CaptionNormale()); });
    Guarded(tag, 22, [] {
        TraceLogEncadre(-1, -1, -1, QStringLiteral("IdRadio: ") + NomsRadio[0], QStringLiteral("="),
                        false);
    });
    RemplirListesModules();
}

void Frm_Main::RemplirListesModules() {
    const QString tag = QStringLiteral("Frm_Main:InitGeneral");
    int annee = 2013;
    Guarded(tag, 23, [&] { annee = Maintenant().date().year(); });
    int rang = -1;
    Guarded(tag, 23, [] { ModuleCatalogue.clear(); });
    for (int i = 0; i < int(ListeSX.size()); ++i) {
        QListWidget* liste = ListeSX[size_t(i)];
        Guarded(tag, 23, [&] { liste->clear(); });
        for (const LigneModule& l : LignesListeModules(i, annee)) {
            Guarded(tag, 23, [&] {
                auto* item = new QListWidgetItem(l.Libelle, liste);
                if (!l.Fichier.isEmpty()) item->setCheckState(Qt::Unchecked);
            });
            ++rang;
            Guarded(tag, 23, [&] {
                if (size_t(rang) >= ModuleCatalogue.size())
                    ModuleCatalogue.resize(size_t(rang) + 1);
                ModuleCatalogue[size_t(rang)] = {l.Fichier, l.Dossier};
            });
        }
    }
    Guarded(tag, 24, [&] {
        ComboDLSX->clear();
        for (int y = 2013; y <= annee; ++y) ComboDLSX->addItem(N2S(y, 4, QStringLiteral("0")));
        if (ComboDLSX->count() > 0) ComboDLSX->setCurrentIndex(0);
    });
}

void Frm_Main::InitGeneralSysteme() {
    const QString tag = QStringLiteral("Frm_Main:InitGeneralSysteme");
    Guarded(tag, 1, [] { RemplirInfoVersionOS(); });
    Guarded(tag, 2, [] {
        FormatDate = QStringLiteral("dd/MM/yyyy");
        FormatHeure = QStringLiteral("HH:MM:SS");
    });
    Guarded(tag, 3, [] {
        if (DossierSettings.trimmed().isEmpty()) NomDossierSettings();
    });
}

void Frm_Main::TimerVeille_Timer() {
    TravailAutomatique automatique;
    Guarded(QStringLiteral("Frm_Main:TimerVeille_Timer"), 1, [&] {
        if (FermetureEnCours) return;
        if (!isVisible()) return;
        if (VeilleDemandee) {
            MiseEnVeilleForcee();
            VeilleDemandee = false;
        }
        TimerVeille.stop();
    });
}

}  // namespace dz
