// The main window: the program's start, its shut-down and its restarts. Its
// tabs and controls appear as the parts of the program that own them are
// built; for now it carries the Incidents tab, the hidden boxes that raise
// the incident signal, the FTP panes' buttons the start and the shut-down
// touch, and the lists of the suite-modules tab.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QTreeWidget>
#include <array>
#include <vector>

class QTabWidget;
class QCloseEvent;

namespace dz {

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

    QTabWidget* SftTabsMain = nullptr;
    QWidget* PageIncidents = nullptr;
    // The Download and Upload tabs: the task tables and their histories.
    QWidget* PageDownload = nullptr;
    QWidget* PageUpload = nullptr;
    QLabel* ImageDragAndDrop = nullptr;
    // The remote-file lists of the five FTP slots of each direction; hidden
    // until the Activité tab places them.
    std::array<QTreeWidget*, 5> ListeDLFTPFiles{};
    std::array<QTreeWidget*, 5> ListeULFTPFiles{};
    // Shows the slots' list models (their columns) in the lists.
    void MontrerListesFtp();
    // "Créer", "Supprimer", "Sauvegarder", "Dupliquer" of each editor.
    std::array<QPushButton*, 4> CommandButtonDLCSSD{};
    std::array<QPushButton*, 4> CommandButtonULCSSD{};
    // The task lists' commands; the menu bar holds them once it is built.
    std::array<QAction*, 2> Mnu01Load{};
    QAction* Mnu02NextDL = nullptr;
    QAction* Mnu02NextUL = nullptr;
    QAction* Mnu02SelectionMultiple = nullptr;
    QTimer TimerFlash;
    QTimer TimerVeille;
    QTimer Timer30s;

    // An incident arrived while the window was not ready to show it.
    bool IncidentEnAttente = false;
    // "/Veille=True" was on the command line.
    bool VeilleDemandee = false;

    // Empties one zone's list (the purge button) or all of them.
    void ClearIncidents(int zone = -1);

    // FTP panes, five per direction: "Connecter", "Annuler" or "Déconnecter",
    // and the "Dossier parent" button.
    std::array<QPushButton*, 5> CommandDLFTPConnect{};
    std::array<QPushButton*, 5> CommandULFTPConnect{};
    std::array<QPushButton*, 5> CommandDLFTPUp{};
    std::array<QPushButton*, 5> CommandULFTPUp{};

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

    // "Activité": each direction's waiting lists (high, low), its running
    // list and its "Stoppé" box.
    QWidget* PageActivite = nullptr;
    std::array<QListView*, 3> ListeDL{};
    std::array<QListView*, 3> ListeUL{};
    QCheckBox* CheckDLStoppe = nullptr;
    QCheckBox* CheckULStoppe = nullptr;

    // The synchronisation toggle at the top right.
    QPushButton* SftButtonSynchro = nullptr;

    // Suite-modules tab: the five package lists and the years of the archives.
    std::array<QListWidget*, 5> ListeSX{};
    QComboBox* ComboDLSX = nullptr;
    // Folder of the downloaded suite-module packages (a general option).
    QLineEdit* TexteDossierSX = nullptr;
    void TexteDossierSX_Change();

  protected:
    void closeEvent(QCloseEvent* event) override;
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
    void CreerPageActivite();
    void SurveillanceUpload();
    void MontrerIncidents(qint16 zone);

    bool decharge_ = false;
    bool dechargementEnCours_ = false;
    // The operator left the base choice: the program ended inside the load.
    bool finImmediate_ = false;
    // Window state read from the positions file, applied when shown.
    int etatFenetre_ = 2;
};

// The main window, created on first use.
Frm_Main& MainWindow();
bool MainWindowExiste();
void DetruireMainWindow();

// What the layers below the shell hand up to it: the report mail, the
// restart, the base chooser. Installed once at start-up (and by the tests).
void InstallerCrochetsProgramme();

}  // namespace dz
