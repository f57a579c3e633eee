#include "shell/frm_main.h"

#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/errors.h"
#include "core/options_state.h"
#include "shell/state.h"
#include "system/folders.h"

namespace dz {

namespace {
Frm_Main* g_main = nullptr;
constexpr qint16 kZonesMax = 20;
}  // namespace

Frm_Main::Frm_Main() {
    setObjectName(QStringLiteral("Frm_Main"));
    setWindowTitle(kCaptionProduit);
    TabMain = new QTabWidget(this);
    PageIncidents = new QWidget;
    PageIncidents->setLayout(new QVBoxLayout);
    TabMain->addTab(PageIncidents, QStringLiteral("Incidents"));
    setCentralWidget(TabMain);
    TimerFlash.setInterval(500);
    connect(&TimerFlash, &QTimer::timeout, this, [this] {
        if (isVisible()) QApplication::alert(this, 400);
    });
    AjouterZone();
    // Its place is the suite-modules tab, which comes with the modules.
    TexteDossierSX = new QLineEdit(this);
    TexteDossierSX->setObjectName(QStringLiteral("TexteDossierSX"));
    TexteDossierSX->hide();
    connect(TexteDossierSX, &QLineEdit::textChanged, this, [this] { TexteDossierSX_Change(); });
}

void Frm_Main::TexteDossierSX_Change() {
    const QString tag = QStringLiteral("Frm_Main:TexteDossierSX_Change");
    Guarded(tag, 1, [&] {
        const QString dossier = TexteDossierSX->text();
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
}

void Frm_Main::CreationZonesIncidents(qint16 nbZones) {
    const qint16 wanted = std::clamp<qint16>(nbZones, 1, kZonesMax);
    while (qint16(ListeIncidents.size()) < wanted) AjouterZone();
}

void Frm_Main::ClearIncidents(int zone) {
    for (size_t i = 0; i < ListeIncidents.size(); ++i)
        if (zone < 0 || size_t(zone) == i) ListeIncidents[i]->clear();
}

void Frm_Main::CheckIncidents_Click(int zone) {
    Guarded(QStringLiteral("Frm_Main:CheckIncidents_Click"), 1, [&] {
        if (!windowTitle().startsWith(QStringLiteral("Err: ")))
            setWindowTitle(QStringLiteral("Err: ") + windowTitle());
        if (!TimerFlash.isActive()) TimerFlash.start();
        const int page = TabMain->indexOf(PageIncidents);
        if (page >= 0 && isVisible())
            TabMain->tabBar()->setTabTextColor(page, Qt::red);
        else
            IncidentEnAttente = true;
        CheckIncidents[size_t(zone)]->setChecked(false);
        if (TrayActif) showNormal();
    });
}

Frm_Main& MainWindow() {
    if (!g_main) g_main = new Frm_Main();
    return *g_main;
}

bool MainWindowExiste() {
    return g_main != nullptr;
}

void DetruireMainWindow() {
    delete g_main;
    g_main = nullptr;
}

}  // namespace dz
