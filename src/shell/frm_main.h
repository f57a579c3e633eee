// The main window: the program's start, its shut-down and its restarts. Its
// tabs and controls appear as the parts of the program that own them are
// built; for now it carries the Incidents tab, the hidden boxes that raise
// the incident signal, the FTP panes' buttons the start and the shut-down
// touch, and the lists of the suite-modules tab.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QTreeView>

#include "sound/audio_pipe.h"
#include "platform/tabs/sft_tabs.h"
#include <array>
#include <vector>

class QGroupBox;
class QCloseEvent;

namespace dz {

class FtpClient;
class ModeleListeFtp;

// Reasons of a close request.
enum : int {
    vbFormControlMenu = 0,
    vbFormCode = 1,
    vbAppWindows = 2,
    vbAppTaskManager = 3,
    vbFormMDIForm = 4,
    vbFormOwner = 5,
};

class Frm_Main : public QMainWindow {
    Q_OBJECT
  public:
    Frm_Main();
    ~Frm_Main() override;

    // The start: both run once, in this order, when the program starts.
    void Form_Initialize();
    void Form_Load();

    // Reads the switches of the command line (not called for a blank line).
    void AnalyseChaineCommand(const QString& Ligne);

    // Close request: Cancel set to 1 keeps the window open.
    void Form_QueryUnload(int UnloadMode, int& Cancel);
    // The quit: Forcer True closes without asking.
    void Quitter(bool Forcer);
    // The program unloads its own main window (a close request of reason 1).
    void Decharger();
    // The system asks the program to end (SIGTERM, SIGINT): reason 2.
    void FermetureSysteme();
    // The unload has run; the window is gone for good.
    bool EstDecharge() const { return decharge_; }

    // The nightly restart, every 30 s.
    void Timer30s_Timer();
    // Start hidden in the notification area, once the window shows.
    void TimerVeille_Timer();

    // "Vididav: Dozeror - <version> - <radio>".
    QString CaptionNormale() const;

    // One list and one hidden box per incident zone; element 0 always exists.
    std::vector<QListWidget*> ListeIncidents;
    std::vector<QCheckBox*> CheckIncidents;

    // Creates the zones 1 to nbZones - 1 (1 to 20 zones in all).
    void CreationZonesIncidents(qint16 nbZones);
    // The zones of the options' zone count.
    void CreationDesObjets();

    // The five tabs, each known by its tag: "Download", "Upload", "SX"
    // (caption "Vididav"), "Activite" (caption "Activité"), "Incidents".
    SftTabs* SftTabsMain = nullptr;
    QWidget* PageDownload = nullptr;
    QWidget* PageUpload = nullptr;
    QWidget* PageSX = nullptr;
    QWidget* PageActivite = nullptr;
    QWidget* PageIncidents = nullptr;
    QLabel* ImageDragAndDrop = nullptr;
    // Download and Upload: the editor's buttons in their bar, and the place
    // of the property editor (element 0 of each).
    std::array<QPushButton*, 4> CommandButtonDLCSSD{};
    std::array<QPushButton*, 4> CommandButtonULCSSD{};
    QWidget* PictureButtonsDLCSSD = nullptr;
    QWidget* PictureButtonsULCSSD = nullptr;
    QWidget* PropertyGridDL = nullptr;
    QWidget* PropertyGridUL = nullptr;
    // Vididav: the five module lists in their panels, the buttons and the
    // download folder under them, the archives' years.
    std::array<QGroupBox*, 5> MyFrameSX{};
    std::array<QListWidget*, 5> ListeSX{};
    QPushButton* CommandDLSXArchiver = nullptr;
    std::array<QPushButton*, 4> CommandDLSX{};
    QComboBox* ComboDLSX = nullptr;
    // Folder of the downloaded suite-module packages (a general option).
    QLineEdit* TexteDossierSX = nullptr;
    void TexteDossierSX_Change();
    // The tab's buttons (modules_tab.cpp): 0 opens the release web folder,
    // 1 downloads the ticked packages, 2 opens the download folder, 3
    // chooses it; the archiver copies the installed programs of the ticked
    // modules into a dated backup folder.
    void CommandDLSX_Click(qint16 Index);
    void CommandDLSXArchiver_Click();
    void FtpClientSX_OnProgress(const QString& Fichier, qint64 Taille, qint64 Fait, qint32 Pourcent);
    // A button went down over list Index: the right one shows popup "04".
    void ListeSX_MouseDown(qint16 Index, Qt::MouseButton Bouton);
    FtpClient* FtpClientSX = nullptr;
    // The list right-clicked last; the popup's commands act on it.
    qint16 IndexListeModules = 0;
    // Activité: per direction a panel with its five FTP pages ("01" to "05":
    // remote files and status) and its queue.
    QGroupBox* MyFrameDL = nullptr;
    QGroupBox* MyFrameUL = nullptr;
    SftTabs* SftTabsDL = nullptr;
    SftTabs* SftTabsUL = nullptr;
    // The slots' remote-file lists: views of the slots' list models, one
    // row height for all, so a listing of 100,000 entries costs no more to
    // show than a screenful.
    std::array<QTreeView*, 5> ListeDLFTPFiles{};
    std::array<QTreeView*, 5> ListeULFTPFiles{};
    std::array<QLabel*, 5> LabelDLStatus{};
    std::array<QLabel*, 5> LabelULStatus{};
    // Shows the slots' list models (their columns) in the lists.
    void MontrerListesFtp();
    // Incidents: "Purger" (zone 0 only).
    std::array<QPushButton*, 1> CommandIncidentsPurge{};
    void CommandIncidentsPurge_Click(int Index);

    // The window's size follows to the tab strip, the strip's to its tabs.
    void Form_Resize();
    void SftTabsMain_Switched();
    void SftTabsDL_Switched();
    void SftTabsUL_Switched();
    // The menu bar: "Fichier", "Affichage" and "?".
    QAction* Mnu01UserEnCours = nullptr;
    QAction* Mnu01User = nullptr;
    std::array<QAction*, 2> Mnu01Load{};
    QAction* Mnu01Recherche = nullptr;
    QAction* Mnu01Veille = nullptr;
    QAction* Mnu01Options = nullptr;
    QAction* Mnu01Log = nullptr;
    QAction* MnuQuitter = nullptr;
    QAction* Mnu02Horloge = nullptr;
    QAction* Mnu02NextDL = nullptr;
    QAction* Mnu02NextUL = nullptr;
    QAction* Mnu02SelectionMultiple = nullptr;
    QAction* Mnu02Semainier = nullptr;
    QAction* MnuWhatNews = nullptr;
    QAction* MnuDerniereVersion = nullptr;
    QAction* MnuComposants = nullptr;
    QAction* Mnu99APropos = nullptr;
    // Ctrl+F: the search of the Download or Upload table shown.
    void Mnu01Recherche_Click();
    void Mnu01Veille_Click();
    // Ctrl+O: shows the options window, or hides it with its edits kept.
    void Mnu01Options_Click();
    void Mnu01Log_Click();
    void MnuQuitter_Click();
    void Mnu02Horloge_Click();
    void Mnu02Semainier_Click();
    void Mnu99APropos_Click();
    // The "?" menu's first three entries (help_menu.cpp): 0 the revision
    // history, 1 the latest-version check, 2 the installed components.
    void MnuWhatNews_Click(qint16 Index);
    // The synchronisation toggle: releasing it asks first.
    void SftButtonSynchro_Click();
    // Says a web server could not be reached (log and a self-closing box).
    void AfficherMsgErreurConnexionServeur(const QString& SubAppelant);
    void AnnulerDragDropRecherche();
    // Sleep in the notification area: hides every window, leaves the icon.
    void MiseEnVeilleForcee();

    // Every 100 ms while incidents wait to be seen: the window flashes.
    void TimerFlash_Timer();
    QTimer TimerFlash;
    QTimer TimerVeille;
    QTimer Timer30s;

    // An incident arrived while the window was not ready to show it.
    bool IncidentEnAttente = false;
    // "/Veille=True" was on the command line.
    bool VeilleDemandee = false;

    // Empties one zone's list (the purge button) or all of them.
    void ClearIncidents(int zone = -1);

    // The FTP slots' panels, one per page of "Activité": they show the
    // slots' model and write the operator's edits back into it.
    struct PanneauVue {
        QLineEdit* Serveur = nullptr;
        QLineEdit* NoPort = nullptr;
        QLineEdit* Timeout = nullptr;
        QLineEdit* Utilisateur = nullptr;
        QLineEdit* MotDePasse = nullptr;
        QCheckBox* SecureSSL = nullptr;
        QCheckBox* SecureSSH = nullptr;
        QLineEdit* DossierDistant = nullptr;
        QProgressBar* Progression = nullptr;
        QLabel* Id = nullptr;
        // The model of the page's list (the view owns it).
        ModeleListeFtp* Modele = nullptr;
        // Panel events come by the hundred during a transfer: the panel is
        // shown at most every kIntervallePanneauMs, the last event's state
        // shown when the wait ends.
        QTimer* Attente = nullptr;
        QElapsedTimer DernierAffichage;
    };
    static constexpr int kIntervallePanneauMs = 100;
    std::array<PanneauVue, 5> PanneauxDL{};
    std::array<PanneauVue, 5> PanneauxUL{};
    // "Connecter", "Annuler" or "Déconnecter", and the "Dossier parent" button.
    std::array<QPushButton*, 5> CommandDLFTPConnect{};
    std::array<QPushButton*, 5> CommandULFTPConnect{};
    std::array<QPushButton*, 5> CommandDLFTPUp{};
    std::array<QPushButton*, 5> CommandULFTPUp{};
    // Shows one slot's panel as its model holds it, now.
    void MontrerPanneau(bool Upload, int Slot);
    // A slot's panel changed: shown now after a quiet spell, else once the
    // interval since the last showing has passed.
    void PanneauChange(bool Upload, int Slot);

    // The sound engine of output pipe 0, its hidden meter picture and the
    // handlers of its events.
    audio::AudioEngine& Amp3dj1(int Index) { return ::dz::Amp3dj1(Index); }
    std::array<QLabel*, 1> PictureAmpDJuMeter{};
    void Amp3dj1_SoundClosed(qint16 Index, qint16 Player);
    void Amp3dj1_SoundLoaded(qint16 Index, qint16 Player, qint32 Valeur);
    void Amp3dj1_SoundDone(qint16 Index, qint16 Player);
    void Amp3dj1_SoundPaused(qint16 Index, qint16 Player);
    void Amp3dj1_SoundPlaying(qint16 Index, qint16 Player);
    void Amp3dj1_SoundPlayingBis(qint16 Index, qint16 Player);
    void Amp3dj1_TriggerReached(qint16 Index, qint16 Player, qint32 Valeur);
    void CheckStreamStatus(qint16 NoPipe, qint16 NoStream, qint16 Status, const QString& SubAppelant) {
        ::dz::CheckStreamStatus(NoPipe, NoStream, Status, SubAppelant);
    }

    // The scheduler: the scans of both task tables (every 10 s from the
    // window's creation to its unload) and the launch ticks of both queues.
    QTimer TimerTimingDL;
    QTimer TimerTimingUL;
    QTimer TimerLaunchDL;
    QTimer TimerLaunchUL;
    void TimerTimingDL_Timer();
    void TimerTimingUL_Timer();
    void TimerLaunchDL_Timer();
    void TimerLaunchUL_Timer();
    // A launch tick of that direction is under way further down the stack.
    bool LancementDLEnCours = false;
    bool LancementULEnCours = false;
    // The watch of the upload the queue runs: armed around the engine call,
    // advanced by the upload scan, parked at stage 10 after a stall.
    bool SurveillanceULActive = false;
    qint16 EtapeSurveillanceUL = 0;
    qint64 DebutSurveillanceUL = 0;

    // On "Activité": each direction's waiting lists (high, low), its
    // running list and its "Stoppé" box.
    std::array<QListView*, 3> ListeDL{};
    std::array<QListView*, 3> ListeUL{};
    QCheckBox* CheckDLStoppe = nullptr;
    QCheckBox* CheckULStoppe = nullptr;

    // The synchronisation toggle at the top right.
    QPushButton* SftButtonSynchro = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Keeps CaptionPrincipale equal to the caption, for the boxes below the
    // shell that take it as their title.
    void changeEvent(QEvent* event) override;

  private:
    void InitGeneral(bool& Arret);
    void InitGeneralSysteme();
    void Form_Unload();
    void FermerAvecRaison(int raison);
    void EtapeSplash(const QString& texte, bool pomper, bool tracer);
    void RemplirListesModules();
    void AppliquerGeometrie();
    void AjouterZone();
    void CheckIncidents_Click(int zone);
    void CreerOnglets(QWidget* centre);
    void CreerMenus();
    void CreerPanneauxFtp();
    void BrancherAudio();
    void BrancherFiles();
    void SurveillanceUpload();
    void MontrerIncidents(qint16 zone);

    bool flash_ = false;
    bool decharge_ = false;
    bool dechargementEnCours_ = false;
    // The operator left the base choice: the program ended inside the load.
    bool finImmediate_ = false;
    // Window state read from the positions file, applied when shown.
    int etatFenetre_ = 2;
};

// The change of user ("Changer d'utilisateur...", and the start-up login):
// a required user who cannot log in, or leaves no login, ends the program.
void Mnu01User_Click();

// Places and sizes the controls of the current main tab to fill the strip;
// nothing until the options window is loaded.
void ResizeCurrentOngletMain();

// Sleep: hooks the window and shows the icon with the tip; with CacherTout
// every visible window is hidden and listed for "Afficher".
void MiseEnVeille(QWidget* Fenetre, bool CacherTout, const QString& Tip);
// The hidden window that carries the icon of a sleep with incidents.
QWidget& FrmError();
void DetruireFrmError();

// The main window, created on first use.
Frm_Main& MainWindow();
bool MainWindowExiste();
void DetruireMainWindow();

// What the layers below the shell hand up to it: the report mail, the
// restart, the base chooser. Installed once at start-up (and by the tests).
void InstallerCrochetsProgramme();

}  // namespace dz
