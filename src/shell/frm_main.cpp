#include "shell/frm_main.h"

#include "editor/property_editor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTreeView>

#include "download/launch_download.h"
#include "core/errors.h"
#include "core/folders.h"
#include "core/identity.h"
#include "core/incidents.h"
#include "core/log.h"
#include "core/options_state.h"
#include "core/site.h"
#include "core/twips.h"
#include "core/unattended.h"
#include "core/window_helpers.h"
#include "core/look.h"
#include "dialogs/lib_utilisateurs.h"
#include "dialogs/msgbox.h"
#include "platform/winapi/systray.h"
#include "database/base_open.h"
#include "database/synchro_journal.h"
#include "messaging/udp_dispatch.h"
#include "dialogs/frm_select_base.h"
#include "ftp/ftp_list_model.h"
#include "ftp/ftp_slots.h"
#include "messaging/frm_mainbis.h"
#include "options/options_store.h"
#include "shell/pending.h"
#include "shell/restart.h"
#include "shell/state.h"
#include "system/files.h"
#include "system/folders.h"
#include "system/version.h"
#include "tasks/history_tables.h"
#include "tasks/tableur.h"
#include "tasks/task_create_delete.h"
#include "tasks/task_grid_events.h"
#include "tasks/task_menus.h"
#include "views/frm_menu.h"
#include "views/frm_semainier.h"
#include "views/frm_systray.h"

namespace dz {

namespace {
Frm_Main* g_main = nullptr;

// What the flash puts before the caption every other tick.
const QString kMarqueFlash = QStringLiteral("* ");

}  // namespace

Frm_Main::Frm_Main() {
    setObjectName(QStringLiteral("Frm_Main"));
    setWindowTitle(kCaptionProduit);
    // The program decides when it ends: hiding its last window is not the end.
    QApplication::setQuitOnLastWindowClosed(false);

    // The controls sit at their places in twips; the window's resize and
    // the tab layout move them.
    auto* centre = new QWidget(this);
    setCentralWidget(centre);
    CreerOnglets(centre);
    SftButtonSynchro = new QPushButton(QStringLiteral("Synchro"), centre);
    SftButtonSynchro->setObjectName(QStringLiteral("SftButtonSynchro"));
    SftButtonSynchro->setProperty(kProprieteTypeControle, QStringLiteral("SftButton"));
    PlacerTwips(SftButtonSynchro, 14160, 0, 840, 315);
    ElargirAuTexte(SftButtonSynchro);
    SftButtonSynchro->setCheckable(true);
    SftButtonSynchro->setEnabled(false);
    SftButtonSynchro->setToolTip(QStringLiteral("Synchronisation de bases distantes"));
    SftButtonSynchro->raise();

    connect(&fpSpreadDL(), &FpSpread::Click, this,
            [](int col, int row) { fpSpreadDL_Click(col, row); });
    connect(&fpSpreadUL(), &FpSpread::Click, this,
            [](int col, int row) { fpSpreadUL_Click(col, row); });
    connect(&fpSpreadDL(), &FpSpread::RightClick, this,
            [](int col, int row) { fpSpreadDL_RightClick(col, row); });
    connect(&fpSpreadUL(), &FpSpread::RightClick, this,
            [](int col, int row) { fpSpreadUL_RightClick(col, row); });
    connect(&fpSpreadDL(), &FpSpread::LeaveRow, this,
            [](int row, int nouvelle) { fpSpreadDL_LeaveRow(row, nouvelle); });
    connect(&fpSpreadUL(), &FpSpread::LeaveRow, this,
            [](int row, int nouvelle) { fpSpreadUL_LeaveRow(row, nouvelle); });
    // Several rows at a time: no task can be created or duplicated. The
    // hook is told each change of the mode, whoever makes it (the menu, the
    // planning import): the menu's mark follows it here.
    SetBoutonsCreationHook([this](bool actifs) {
        for (auto* b : {CommandButtonDLCSSD[0], CommandButtonDLCSSD[3], CommandButtonULCSSD[0],
                        CommandButtonULCSSD[3]})
            b->setEnabled(actifs);
        if (Mnu02SelectionMultiple) Mnu02SelectionMultiple->setChecked(!actifs);
    });
    // A right-click on a history row keeps the row for the delete commands
    // of the menu that pops up here.
    connect(&fpSpreadDLDetail(), &FpSpread::RightClick, this,
            [](int col, int row) { fpSpreadDLDetail_RightClick(col, row); });
    connect(&fpSpreadULDetail(), &FpSpread::RightClick, this,
            [](int col, int row) { fpSpreadULDetail_RightClick(col, row); });
    SetHistoryMenuHook([](const QString& groupe) { MenuWindow().PopupMenu(groupe); });
    SetColorerBarresHook([this](const QColor& couleur) {
        for (QWidget* barre : {PictureButtonsDLCSSD, PictureButtonsULCSSD}) {
            barre->setAutoFillBackground(true);
            barre->setStyleSheet(QStringLiteral("QWidget#%1 { background-color: %2; border: 1px solid black; }")
                                     .arg(barre->objectName(), couleur.name()));
        }
        for (auto* boutons : {&CommandButtonDLCSSD, &CommandButtonULCSSD})
            for (QPushButton* b : *boutons) {
                QPalette p = b->palette();
                p.setColor(QPalette::Button, couleur);
                b->setPalette(p);
            }
    });
    SetListeModulesHook([this]() -> QListWidget* {
        return IndexListeModules >= 0 && size_t(IndexListeModules) < ListeSX.size() ? ListeSX[size_t(IndexListeModules)]
                                                                                     : nullptr;
    });
    CreerMenus();
    SetSemainierDechargeHook([this] { Mnu02Semainier->setChecked(false); });
    BrancherFiles();
    // The picture the task tables drag with.
    ImageDragAndDrop = new QLabel(centre);
    ImageDragAndDrop->setObjectName(QStringLiteral("ImageDragAndDrop"));
    ImageDragAndDrop->setPixmap(windowIcon().pixmap(32, 32));
    ImageDragAndDrop->hide();

    TimerFlash.setInterval(100);
    connect(&TimerFlash, &QTimer::timeout, this, [this] { TimerFlash_Timer(); });
    TimerVeille.setInterval(100);
    connect(&TimerVeille, &QTimer::timeout, this, [this] { TimerVeille_Timer(); });
    Timer30s.setInterval(30000);
    connect(&Timer30s, &QTimer::timeout, this, [this] { Timer30s_Timer(); });
    AjouterZone();
    // Entries reach the window from the model: the list follows, and an
    // added one raises the signal before the logging call goes on.
    SetFenetrePrincipaleHook([this] { return static_cast<QWidget*>(this); });
    SetCrochetsUtilisateurs({[this](bool visible, const QString& legende) {
                                 if (visible) Mnu01UserEnCours->setText(legende);
                                 Mnu01UserEnCours->setVisible(visible);
                             },
                             [this](bool actif) { Mnu01Options->setEnabled(actif); },
                             [this](bool visible) { visible ? show() : hide(); }});
    // The button shows the synchronisation state and is how the operator
    // changes it.
    connect(SftButtonSynchro, &QPushButton::clicked, this, [this] { SftButtonSynchro_Click(); });
    SetBoutonSynchroHook([this](const EtatBoutonSynchro& etat) {
        const QSignalBlocker bloque(SftButtonSynchro);
        SftButtonSynchro->setEnabled(etat.Enabled);
        SftButtonSynchro->setChecked(etat.Pressed);
    });
    SetIncidentsHook([this](qint16 zone, bool signal) {
        if (size_t(zone) >= ListeIncidents.size()) CreationZonesIncidents(qint16(zone + 1));
        MontrerIncidents(zone);
        if (signal) CheckIncidents[size_t(zone)]->setChecked(true);
    });

    CreerPanneauxFtp();
    BrancherAudio();
    // The box shows the store's folder; showing it is no edit, and the load
    // that read it has made it already.
    TexteDossierSX->setText(StockOptions.General.DossierSX);
    SetOptionsGeneralHook([this] {
        const QSignalBlocker bloque(TexteDossierSX);
        TexteDossierSX->setText(StockOptions.General.DossierSX);
    });
    connect(TexteDossierSX, &QLineEdit::textChanged, this, [this] { TexteDossierSX_Change(); });
}

QString Frm_Main::CaptionNormale() const {
    return kCaptionProduit + QStringLiteral(" - ") + VersionApplication() + QStringLiteral(" - ") +
           NomsRadio[0];
}

void Frm_Main::TexteDossierSX_Change() {
    const QString tag = QStringLiteral("Frm_Main:TexteDossierSX_Change");
    Guarded(tag, 1, [&] {
        const QString dossier = TexteDossierSX->text();
        StockOptions.General.DossierSX = dossier;
        if (!dossier.trimmed().isEmpty()) VerificationEtCreationRepertoire(dossier, true);
    });
    // A new folder is an edit of the general options like any other: it
    // must be saved, and must not hide the edits still pending.
    Guarded(tag, 2, [] {
        if (!ChargementOptions) ModifOptionsGeneral = true;
    });
}

void Frm_Main::AjouterZone() {
    const int zone = int(ListeIncidents.size());
    auto* list = new QListWidget(PageIncidents);
    list->setObjectName(QStringLiteral("ListeIncidents%1").arg(zone));
    // Zone 0's list is the tab's; the other zones' lists stay hidden.
    if (zone == 0)
        PlacerTwips(list, 60, 405, 14000, 7000);
    else
        list->hide();
    auto* box = new QCheckBox(QStringLiteral("Incidents"), PageIncidents);
    box->setObjectName(QStringLiteral("CheckIncidents%1").arg(zone));
    box->hide();
    // Direct connection: the signal is raised before the logging call goes on.
    connect(box, &QCheckBox::toggled, this, [this, zone](bool on) {
        if (on) CheckIncidents_Click(zone);
    });
    ListeIncidents.push_back(list);
    CheckIncidents.push_back(box);
    dz::CreationZonesIncidents(qint16(zone + 1));
    MontrerIncidents(qint16(zone));
}

// The list shows the zone's entries: a purged or cleared zone starts again.
void Frm_Main::MontrerIncidents(qint16 zone) {
    if (zone < 0 || size_t(zone) >= ListeIncidents.size()) return;
    QListWidget* liste = ListeIncidents[size_t(zone)];
    const QStringList& lignes = IncidentsDeZone(zone);
    if (liste->count() > lignes.size()) liste->clear();
    for (qsizetype i = liste->count(); i < lignes.size(); ++i) liste->addItem(lignes[i]);
}

void Frm_Main::CreationZonesIncidents(qint16 nbZones) {
    const qint16 wanted = std::clamp<qint16>(nbZones, 1, kZonesIncidentsMax);
    while (qint16(ListeIncidents.size()) < wanted) AjouterZone();
}

void Frm_Main::CreationDesObjets() {
    Guarded(QStringLiteral("Frm_Main:CreationDesObjets"), 1,
            [&] { CreationZonesIncidents(NbZones); });
}

void Frm_Main::ClearIncidents(int zone) {
    const QString tag = QStringLiteral("Frm_Main:ClearIncidents");
    Guarded(tag, 1, [&] { dz::ClearIncidents(zone); });
    Guarded(tag, 2, [&] { TimerFlash.stop(); });
    Guarded(tag, 3, [&] { setWindowTitle(CaptionNormale()); });
    Guarded(tag, 4, [&] {
        for (int i = 0; i < SftTabsMain->count(); ++i) {
            if (SftTabsMain->tabText(i) != QLatin1String("Incidents")) continue;
            SftTabsMain->setHighlighted(i, false);
            SftTabsMain->setCurrentIndex(0);
            break;
        }
    });
}

void Frm_Main::CommandIncidentsPurge_Click(int Index) {
    Guarded(QStringLiteral("Frm_Main:CommandIncidentsPurge_Click"), 1, [&] {
        if (MsgBox(QStringLiteral("Voulez-vous purger la liste des incidents ?"), vbYesNo | vbQuestion | vbDefaultButton2,
                   windowTitle()) == vbYes)
            ClearIncidents(Index);
    });
}

void Frm_Main::CheckIncidents_Click(int zone) {
    const QString tag = QStringLiteral("Frm_Main:CheckIncidents_Click");
    Guarded(tag, 2, [&] { setWindowTitle(QStringLiteral("Err: ") + CaptionNormale()); });
    // Offscreen nobody sees a caption: ten wake-ups a second for it would
    // keep an idle station busy for as long as the incident stays unread.
    Guarded(tag, 3, [&] {
        if (!FermetureEnCours && !SansEcran) TimerFlash.start();
    });
    Guarded(tag, 4, [&] {
        if (!FrmMainChargee) {
            IncidentEnAttente = true;
            return;
        }
        for (int i = 0; i < SftTabsMain->count(); ++i) {
            if (SftTabsMain->tabText(i) != QLatin1String("Incidents")) continue;
            SftTabsMain->setHighlighted(i, true);
            break;
        }
    });
    Guarded(tag, 5, [&] {
        const QSignalBlocker bloque(CheckIncidents[size_t(zone)]);
        CheckIncidents[size_t(zone)]->setChecked(false);
    });
    // Asleep: the icon now says there are incidents; the windows stay hidden.
    Guarded(tag, 6, [&] {
        if (!EnVeille) return;
        systray::UnHook();
        systray::RemoveIconFromTray();
        MiseEnVeille(&FrmError(), false, QStringLiteral("Vididav: Dozeror (Incidents...)"));
    });
}

void Frm_Main::TimerFlash_Timer() {
    Guarded(QStringLiteral("Frm_Main:TimerFlash_Timer"), 1, [&] {
        if (FermetureEnCours) return;
        flash_ = !flash_;
        // The caption and the task-bar entry alternate at every tick.
        if (flash_ && isVisible()) QApplication::alert(this, 100);
        const QString titre = windowTitle();
        const QString base = titre.startsWith(kMarqueFlash) ? titre.mid(kMarqueFlash.size()) : titre;
        setWindowTitle(flash_ ? kMarqueFlash + base : base);
    });
}

void Frm_Main::MontrerListesFtp() {
    // The models take the columns (headers, alignments); the views their widths.
    auto montrer = [](QTreeView* vue, const ListeFichiersFtp& modele) {
        if (auto* m = qobject_cast<ModeleListeFtp*>(vue->model())) m->Actualiser();
        for (int c = 0; c < int(modele.Colonnes.size()); ++c) {
            const auto& col = modele.Colonnes[size_t(c)];
            vue->setColumnWidth(c, LargeurEnTete(vue->header(), col.Entete,
                                                 col.LargeurTwips / FpSpread::TwipsPerPixel));
        }
    };
    for (size_t i = 0; i < ListeDLFTPFiles.size(); ++i) {
        montrer(ListeDLFTPFiles[i], ::dz::ListeDLFTPFiles[i]);
        montrer(ListeULFTPFiles[i], ::dz::ListeULFTPFiles[i]);
    }
}

void Frm_Main::changeEvent(QEvent* event) {
    // The boxes' title is the caption without the flash's mark.
    if (event->type() == QEvent::WindowTitleChange)
        CaptionPrincipale = windowTitle().startsWith(kMarqueFlash)
                                ? windowTitle().mid(kMarqueFlash.size())
                                : windowTitle();
    // Asleep without a notification area, the window was minimised: bringing
    // it back is the way out of the sleep.
    if (event->type() == QEvent::WindowStateChange && EnVeille && !isMinimized() &&
        !systray::HotePresent() && !FermetureEnCours)
        QMetaObject::invokeMethod(this, [] {
            if (EnVeille) SysTrayWindow().AfficherFeuille();
        }, Qt::QueuedConnection);
    QMainWindow::changeEvent(event);
}

void Frm_Main::closeEvent(QCloseEvent* event) {
    if (decharge_ || dechargementEnCours_) {
        event->accept();
        return;
    }
    int cancel = 0;
    Form_QueryUnload(vbFormControlMenu, cancel);
    if (cancel != 0) {
        event->ignore();
        return;
    }
    if (!decharge_ && !dechargementEnCours_) Form_Unload();
    event->accept();
}

Frm_Main& MainWindow() {
    if (!g_main) g_main = new Frm_Main();
    return *g_main;
}

bool MainWindowExiste() {
    return g_main != nullptr;
}

Frm_Main::~Frm_Main() {
    SetBoutonsCreationHook(nullptr);
    SetHistoryMenuHook(nullptr);
    SetListeModulesHook(nullptr);
    SetSemainierDechargeHook(nullptr);
    SetColorerBarresHook(nullptr);
    SetOptionsGeneralHook(nullptr);
    SetIncidentsHook(nullptr);
    SetFenetrePrincipaleHook(nullptr);
    SetCrochetsUtilisateurs({});
    SetBoutonSynchroHook(nullptr);
    SetActiviteDLHook(nullptr);
    SetFenetreVuMeterHook(nullptr);
}

void InstallerCrochetsProgramme() {
    InstallerCrochetsEditeur();
    SetEnvoiMailHook([](bool ModeTest, const QString& EmailsTo, const QString& ChaineMessage,
                        const QString& Titre, bool EnvoiMailTechniqueSX) {
        MainBis().EnvoiMail(ModeTest, EmailsTo, ChaineMessage, Titre, EnvoiMailTechniqueSX);
    });
    SetRelanceHook([](bool ModeTest, const QString& SubAppelant) {
        RelancerApplication(ModeTest, SubAppelant);
    });
    SetChoixBaseHook(ChoisirBaseFenetre);
    SetLancementDownloadUDPHook([](const QString& NoDL) { LaunchDownload(NoDL, true); });
    SetEnvoiSynchroHook([](qint16 Index, const QString& AdresseIP, qint32 NoPort, const QString& Message) {
        MainBis().SendDataUDPSocketWrenchSynchro(Index, AdresseIP, NoPort, Message);
    });
    // The icon's right click reaches the tray window, made on first use.
    systray::SetMenuHandler([] { SysTrayWindow().SysTrayMouseEventHandler(); });
}

void DetruireMainWindow() {
    delete g_main;
    g_main = nullptr;
}

}  // namespace dz
