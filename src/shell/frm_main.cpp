#include "shell/frm_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/errors.h"
#include "core/folders.h"
#include "core/identity.h"
#include "core/incidents.h"
#include "core/log.h"
#include "core/options_state.h"
#include "core/site.h"
#include "core/window_helpers.h"
#include "database/base_open.h"
#include "dialogs/frm_select_base.h"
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

namespace dz {

namespace {
Frm_Main* g_main = nullptr;

QPushButton* BoutonCache(QWidget* parent, const QString& nom, const QString& texte) {
    auto* b = new QPushButton(texte, parent);
    b->setObjectName(nom);
    b->hide();
    return b;
}
}  // namespace

Frm_Main::Frm_Main() {
    setObjectName(QStringLiteral("Frm_Main"));
    setWindowTitle(kCaptionProduit);
    // The program decides when it ends: hiding its last window is not the end.
    QApplication::setQuitOnLastWindowClosed(false);

    auto* centre = new QWidget(this);
    auto* disposition = new QVBoxLayout(centre);
    disposition->setContentsMargins(0, 0, 0, 0);
    auto* haut = new QHBoxLayout;
    haut->addStretch();
    SftButtonSynchro = new QPushButton(QStringLiteral("Synchro"), centre);
    SftButtonSynchro->setObjectName(QStringLiteral("SftButtonSynchro"));
    SftButtonSynchro->setCheckable(true);
    SftButtonSynchro->setEnabled(false);
    SftButtonSynchro->setToolTip(QStringLiteral("Synchronisation de bases distantes"));
    haut->addWidget(SftButtonSynchro);
    disposition->addLayout(haut);
    SftTabsMain = new QTabWidget(centre);
    SftTabsMain->setObjectName(QStringLiteral("SftTabsMain"));
    disposition->addWidget(SftTabsMain);
    setCentralWidget(centre);

    // Each task table over its history table; the layout of the tabs sizes
    // them. The tag beside each caption is how the layout knows a tab.
    // Under each task table the editor's buttons, then the history table.
    auto boutons = [&](QWidget* p, const QString& nom, std::array<QPushButton*, 4>& b,
                       void (*clic)(qint32)) {
        auto* cadre = new QWidget(p);
        cadre->setObjectName(QStringLiteral("PictureButtons") + nom + QStringLiteral("CSSD"));
        auto* h = new QHBoxLayout(cadre);
        h->setContentsMargins(0, 0, 0, 0);
        const QStringList textes{QStringLiteral("Créer"), QStringLiteral("Supprimer"),
                                 QStringLiteral("Sauvegarder"), QStringLiteral("Dupliquer")};
        for (int i = 0; i < 4; ++i) {
            b[size_t(i)] = new QPushButton(textes[i], cadre);
            b[size_t(i)]->setObjectName(QStringLiteral("CommandButton%1CSSD%2").arg(nom).arg(i));
            h->addWidget(b[size_t(i)]);
            connect(b[size_t(i)], &QPushButton::clicked, this, [clic, i] { clic(i); });
        }
        h->addStretch();
        return cadre;
    };
    auto page = [&](const QString& titre, FpSpread& taches, FpSpread& historique,
                    const QString& nom, std::array<QPushButton*, 4>& b, void (*clic)(qint32)) {
        auto* p = new QWidget;
        p->setObjectName(QStringLiteral("Page") + titre);
        auto* l = new QVBoxLayout(p);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(taches.widget(p), 3);
        l->addWidget(boutons(p, nom, b, clic));
        l->addWidget(historique.widget(p), 2);
        const int index = SftTabsMain->addTab(p, titre);
        SftTabsMain->tabBar()->setTabData(index, titre);
        return p;
    };
    PageDownload = page(QStringLiteral("Download"), fpSpreadDL(), fpSpreadDLDetail(),
                        QStringLiteral("DL"), CommandButtonDLCSSD, CommandButtonDLCSSD_Click);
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
    PageUpload = page(QStringLiteral("Upload"), fpSpreadUL(), fpSpreadULDetail(),
                      QStringLiteral("UL"), CommandButtonULCSSD, CommandButtonULCSSD_Click);
    // Several rows at a time: no task can be created or duplicated.
    SetBoutonsCreationHook([this](bool actifs) {
        for (auto* b : {CommandButtonDLCSSD[0], CommandButtonDLCSSD[3], CommandButtonULCSSD[0],
                        CommandButtonULCSSD[3]})
            b->setEnabled(actifs);
    });
    // A right-click on a history row keeps the row for the delete commands
    // of the menu that pops up here, owned by this window.
    connect(&fpSpreadDLDetail(), &FpSpread::RightClick, this,
            [](int col, int row) { fpSpreadDLDetail_RightClick(col, row); });
    connect(&fpSpreadULDetail(), &FpSpread::RightClick, this,
            [](int col, int row) { fpSpreadULDetail_RightClick(col, row); });
    SetHistoryMenuHook([](const QString& groupe) { MenuWindow().PopupMenu(groupe); });
    auto action = [&](const QString& nom, const QString& texte) {
        auto* a = new QAction(texte, this);
        a->setObjectName(nom);
        return a;
    };
    Mnu01Load[0] =
        action(QStringLiteral("Mnu01Load0"), QStringLiteral("Charger la liste des downloads"));
    Mnu01Load[1] =
        action(QStringLiteral("Mnu01Load1"), QStringLiteral("Charger la liste des uploads"));
    Mnu02NextDL = action(QStringLiteral("Mnu02NextDL"), QStringLiteral("Prochain download..."));
    Mnu02NextUL = action(QStringLiteral("Mnu02NextUL"), QStringLiteral("Prochain upload..."));
    Mnu02SelectionMultiple = action(QStringLiteral("Mnu02SelectionMultiple"),
                                    QStringLiteral("Sélection multiple des lignes"));
    Mnu02SelectionMultiple->setCheckable(true);
    for (int i = 0; i < 2; ++i)
        connect(Mnu01Load[size_t(i)], &QAction::triggered, this, [i] { Mnu01Load_Click(i); });
    connect(Mnu02NextDL, &QAction::triggered, this, [] { Mnu02NextDL_Click(); });
    connect(Mnu02NextUL, &QAction::triggered, this, [] { Mnu02NextUL_Click(); });
    // The check mark shows the task lists' mode, whoever changes it.
    connect(Mnu02SelectionMultiple, &QAction::triggered, this, [this] {
        Mnu02SelectionMultiple_Click();
        Mnu02SelectionMultiple->setChecked(SelectionMultiple);
    });
    CreerPageActivite();
    PageIncidents = new QWidget;
    PageIncidents->setLayout(new QVBoxLayout);
    SftTabsMain->tabBar()->setTabData(
        SftTabsMain->addTab(PageIncidents, QStringLiteral("Incidents")),
        QStringLiteral("Incidents"));
    for (size_t i = 0; i < ListeDLFTPFiles.size(); ++i) {
        for (auto* liste : {&ListeDLFTPFiles[i], &ListeULFTPFiles[i]}) {
            *liste = new QTreeWidget(centre);
            (*liste)->setRootIsDecorated(false);
            (*liste)->hide();
        }
        ListeDLFTPFiles[i]->setObjectName(QStringLiteral("ListeDLFTPFiles%1").arg(i));
        ListeULFTPFiles[i]->setObjectName(QStringLiteral("ListeULFTPFiles%1").arg(i));
    }
    // The picture the task tables drag with.
    ImageDragAndDrop = new QLabel(centre);
    ImageDragAndDrop->setObjectName(QStringLiteral("ImageDragAndDrop"));
    ImageDragAndDrop->setPixmap(windowIcon().pixmap(32, 32));
    ImageDragAndDrop->hide();

    TimerFlash.setInterval(500);
    connect(&TimerFlash, &QTimer::timeout, this, [this] {
        if (isVisible()) QApplication::alert(this, 400);
    });
    TimerVeille.setInterval(100);
    connect(&TimerVeille, &QTimer::timeout, this, [this] { TimerVeille_Timer(); });
    Timer30s.setInterval(30000);
    connect(&Timer30s, &QTimer::timeout, this, [this] { Timer30s_Timer(); });
    AjouterZone();
    // Entries reach the window from the model: the list follows, and an
    // added one raises the signal before the logging call goes on.
    SetFenetrePrincipaleHook([this] { return static_cast<QWidget*>(this); });
    // The button shows the synchronisation state and is how the operator
    // changes it.
    connect(SftButtonSynchro, &QPushButton::toggled, this,
            [](bool on) { SetSftButtonSynchroPressed(on); });
    SetBoutonSynchroHook([this](const EtatBoutonSynchro& etat) {
        SftButtonSynchro->setEnabled(etat.Enabled);
        SftButtonSynchro->setChecked(etat.Pressed);
    });
    SetIncidentsHook([this](qint16 zone, bool signal) {
        if (size_t(zone) >= ListeIncidents.size()) CreationZonesIncidents(qint16(zone + 1));
        MontrerIncidents(zone);
        if (signal) CheckIncidents[size_t(zone)]->setChecked(true);
    });

    // Their places are the FTP panes and the suite-modules tab, which come
    // with their own parts of the program.
    for (int i = 0; i < 5; ++i) {
        const QString n = QString::number(i);
        CommandDLFTPConnect[size_t(i)] = BoutonCache(
            this, QStringLiteral("CommandDLFTPConnect") + n, QStringLiteral("Connecter"));
        CommandULFTPConnect[size_t(i)] = BoutonCache(
            this, QStringLiteral("CommandULFTPConnect") + n, QStringLiteral("Connecter"));
        CommandDLFTPUp[size_t(i)] = BoutonCache(this, QStringLiteral("CommandDLFTPUp") + n,
                                                QStringLiteral("Dossier parent"));
        CommandULFTPUp[size_t(i)] = BoutonCache(this, QStringLiteral("CommandULFTPUp") + n,
                                                QStringLiteral("Dossier parent"));
    }
    for (size_t i = 0; i < ListeSX.size(); ++i) {
        ListeSX[i] = new QListWidget(this);
        ListeSX[i]->setObjectName(QStringLiteral("ListeSX%1").arg(i));
        ListeSX[i]->hide();
    }
    ComboDLSX = new QComboBox(this);
    ComboDLSX->setObjectName(QStringLiteral("ComboDLSX"));
    ComboDLSX->hide();
    TexteDossierSX = new QLineEdit(this);
    TexteDossierSX->setObjectName(QStringLiteral("TexteDossierSX"));
    TexteDossierSX->hide();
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
    PageIncidents->layout()->addWidget(list);
    auto* box = new QCheckBox(PageIncidents);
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
    dz::ClearIncidents(zone);
}

void Frm_Main::CheckIncidents_Click(int zone) {
    Guarded(QStringLiteral("Frm_Main:CheckIncidents_Click"), 1, [&] {
        if (!windowTitle().startsWith(QStringLiteral("Err: ")))
            setWindowTitle(QStringLiteral("Err: ") + windowTitle());
        if (!TimerFlash.isActive() && !FermetureEnCours) TimerFlash.start();
        const int page = SftTabsMain->indexOf(PageIncidents);
        if (page >= 0 && FrmMainChargee)
            SftTabsMain->tabBar()->setTabTextColor(page, Qt::red);
        else
            IncidentEnAttente = true;
        CheckIncidents[size_t(zone)]->setChecked(false);
        if (TrayActif) showNormal();
    });
}

void Frm_Main::MontrerListesFtp() {
    auto montrer = [](QTreeWidget* vue, const ListeFichiersFtp& modele) {
        QStringList entetes;
        for (const auto& c : modele.Colonnes) entetes << c.Entete;
        vue->setColumnCount(int(modele.Colonnes.size()));
        vue->setHeaderLabels(entetes);
        for (int c = 0; c < int(modele.Colonnes.size()); ++c) {
            const auto& col = modele.Colonnes[size_t(c)];
            vue->setColumnWidth(c, col.LargeurTwips / FpSpread::TwipsPerPixel);
            const Qt::Alignment a = col.Align == ListeFichiersFtp::kDroite   ? Qt::AlignRight
                                    : col.Align == ListeFichiersFtp::kCentre ? Qt::AlignHCenter
                                                                             : Qt::AlignLeft;
            vue->headerItem()->setTextAlignment(c, a | Qt::AlignVCenter);
        }
    };
    for (size_t i = 0; i < ListeDLFTPFiles.size(); ++i) {
        montrer(ListeDLFTPFiles[i], ::dz::ListeDLFTPFiles[i]);
        montrer(ListeULFTPFiles[i], ::dz::ListeULFTPFiles[i]);
    }
}

void Frm_Main::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowTitleChange) CaptionPrincipale = windowTitle();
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
    SetOptionsGeneralHook(nullptr);
    SetIncidentsHook(nullptr);
    SetFenetrePrincipaleHook(nullptr);
    SetBoutonSynchroHook(nullptr);
}

void InstallerCrochetsProgramme() {
    SetEnvoiMailHook([](bool ModeTest, const QString& EmailsTo, const QString& ChaineMessage,
                        const QString& Titre, bool EnvoiMailTechniqueSX) {
        MainBis().EnvoiMail(ModeTest, EmailsTo, ChaineMessage, Titre, EnvoiMailTechniqueSX);
    });
    SetRelanceHook([](bool ModeTest, const QString& SubAppelant) {
        RelancerApplication(ModeTest, SubAppelant);
    });
    SetChoixBaseHook(ChoisirBaseFenetre);
}

void DetruireMainWindow() {
    delete g_main;
    g_main = nullptr;
}

}  // namespace dz
