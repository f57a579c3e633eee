// The controls of the main window's five tabs, at their design places in
// twips (relative to the tab strip, or to the panel or page that holds them).
// The layout moves and sizes what follows the window; the rest stays here.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <functional>

#include "core/look.h"
#include "core/twips.h"
#include "shell/frm_main.h"

#include "editor/property_editor.h"
#include "ftp/ftp_list_model.h"
#include "platform/ftp/ftp_client.h"
#include "tasks/launch_queues.h"
#include "tasks/tableur.h"
#include "tasks/task_create_delete.h"

namespace dz {

namespace {

// Tells which mouse button went down over a list, before the list acts on it.
class BoutonSurListe : public QObject {
  public:
    // The list is the parent and so deletes this object with itself; callers need not keep the
    // pointer. The filter goes on the viewport because that inner widget, not the list, receives
    // the mouse events of a scrolling view.
    BoutonSurListe(QListWidget* liste, std::function<void(Qt::MouseButton)> quand)
        : QObject(liste), quand_(std::move(quand)) {
        liste->viewport()->installEventFilter(this);
    }
    // Returning false lets the press go on to the list, which still selects its row afterwards.
    // The second press of a double click arrives as another event type and is not reported.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress) quand_(static_cast<QMouseEvent*>(e)->button());
        return false;
    }

  private:
    std::function<void(Qt::MouseButton)> quand_;
};

constexpr qint32 kHauteurBouton = 375;
constexpr qint32 kHauteurLigne = 315;
// What each launch list of a direction holds, from the top.
const QString kBullesFiles[] = {QStringLiteral("En attente, priorité haute"),
                                QStringLiteral("En attente, priorité basse"),
                                QStringLiteral("En cours")};
// Their captions, short enough for the lists' width.
const QString kTitresFiles[] = {QStringLiteral("File haute"), QStringLiteral("File basse"),
                                QStringLiteral("En cours")};

// A launch list whose caption stays on top, inside its frame, whatever it
// holds.
class ListeAvecTitre : public QListView {
  public:
    // The caption is a child of the list itself, not of its viewport, so it does not scroll away
    // with the rows. Its filled background keeps what lies behind it from showing through.
    ListeAvecTitre(const QString& titre, QWidget* parent) : QListView(parent), titre_(new QLabel(titre, this)) {
        titre_->setObjectName(QStringLiteral("Titre"));
        titre_->setAlignment(Qt::AlignCenter);
        titre_->setAutoFillBackground(true);
        titre_->setBackgroundRole(QPalette::Button);
        titre_->installEventFilter(this);
        Placer();
    }

  protected:
    void resizeEvent(QResizeEvent* e) override {
        // The base class goes first so that the list has dealt with its new size before the
        // caption is fitted to it.
        QListView::resizeEvent(e);
        Placer();
    }
    // The windows' look may give the caption another font.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == titre_ && (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)) Placer();
        // What the caption does not need goes on to the base class, whose answer decides whether
        // the event stops here.
        return QListView::eventFilter(o, e);
    }

  private:
    // Reserves a strip above the rows and puts the caption exactly into it. With a font 16 pixels
    // high the strip is 18: the viewport starts 18 pixels lower, and the label takes that height
    // inside the frame. The same font and size give the same result, so a resize caused by the
    // margins settles at once.
    void Placer() {
        const int hauteur = titre_->fontMetrics().height() + 2;
        setViewportMargins(0, hauteur, 0, 0);
        const QRect dedans = contentsRect();
        titre_->setGeometry(dedans.x(), dedans.y(), dedans.width(), hauteur);
    }

    QLabel* titre_;
};

QGroupBox* Cadre(QWidget* parent, const QString& nom, const QString& titre) {
    auto* c = new QGroupBox(titre, parent);
    c->setObjectName(nom);
    c->setProperty(kProprieteTypeControle, QStringLiteral("MyFrame"));
    return c;
}

// Creates the button at the top left corner; the caller or the layout moves it to its place. The
// text is set before ElargirAuTexte runs, since that call has to work from the final caption.
QPushButton* Bouton(QWidget* parent, const QString& nom, const QString& texte, qint32 largeur) {
    auto* b = new QPushButton(texte, parent);
    b->setObjectName(nom);
    PlacerTwips(b, 0, 0, largeur, kHauteurBouton);
    ElargirAuTexte(b);
    return b;
}

// The page has no parent yet; the callers hand it to a tab strip with addTab.
QWidget* Page(const QString& nom) {
    auto* p = new QWidget;
    p->setObjectName(nom);
    return p;
}

}  // namespace

// Creates the tabs from left to right: Download, Upload, Vididav, Activité, Incidents. Two local
// lambdas build the parts that exist once for each direction and fill the window's members through
// references. Mnu01Recherche_Click compares the titles of the first two tabs, so these must change
// together with it.
void Frm_Main::CreerOnglets(QWidget* centre) {
    SftTabsMain = new SftTabs(centre);
    SftTabsMain->setObjectName(QStringLiteral("SftTabsMain"));
    SftTabsMain->setProperty(kProprieteTypeControle, QStringLiteral("SftTabs"));
    PlacerTwips(SftTabsMain, 60, 0, 15000, 9000);

    // Download and Upload: the task table over its history, the editor's
    // buttons and the editor at the right.
    auto taches = [&](const QString& sens, FpSpread& table, FpSpread& historique,
                      std::array<QPushButton*, 4>& boutons, QWidget*& barre, QWidget*& editeur,
                      void (*clic)(qint32)) {
        // The direction, "DL" or "UL", selects the page name and goes into the names of the
        // controls: "DL" gives PageDownload, PictureButtonsDLCSSD and CommandButtonDLCSSD0 to
        // CommandButtonDLCSSD3.
        QWidget* p = Page(QStringLiteral("Page") + (sens == QLatin1String("DL")
                                                        ? QStringLiteral("Download")
                                                        : QStringLiteral("Upload")));
        table.widget(p);
        historique.widget(p);
        barre = new QWidget(p);
        barre->setObjectName(QStringLiteral("PictureButtons%1CSSD").arg(sens));
        barre->setProperty(kProprieteTypeControle, QStringLiteral("PictureBox"));
        PlacerTwips(barre, 0, 360, 7000, 495);
        // Enabled by the layout once the table and the editor have their places.
        barre->setEnabled(false);
        const QStringList textes{QStringLiteral("Créer"), QStringLiteral("Supprimer"),
                                 QStringLiteral("Sauvegarder"), QStringLiteral("Dupliquer")};
        for (int i = 0; i < 4; ++i) {
            boutons[size_t(i)] = Bouton(barre, QStringLiteral("CommandButton%1CSSD%2").arg(sens).arg(i),
                                        textes[i], 1650);
            // The step of 1710 is the design width of 1650 plus a gap of 60, so the buttons start
            // at 60, 1770, 3480 and 5190.
            SetLeftTwips(boutons[size_t(i)], 60 + i * 1710);
            SetTopTwips(boutons[size_t(i)], 60);
            // The handler receives the button's position in the list of texts, from 0 for "Créer"
            // to 3 for "Dupliquer", so reordering the texts would change what each button does.
            // Both captures are copies, as the locals are gone when a click comes.
            connect(boutons[size_t(i)], &QPushButton::clicked, this, [clic, i] { clic(i); });
        }
        // The property editor fills it.
        editeur = new QWidget(p);
        editeur->setObjectName(QStringLiteral("PropertyGrid%10").arg(sens));
        // The height of 0 is a start value; the layout gives the editor its real height.
        PlacerTwips(editeur, 0, 855, 7000, 0);
        auto* place = new QVBoxLayout(editeur);
        place->setContentsMargins(0, 0, 0, 0);
        // The dz:: prefix is needed: inside this class the plain name means the member that holds
        // the surrounding widget, not the function that returns the grid.
        place->addWidget(sens == QLatin1String("DL") ? &dz::PropertyGridDL() : &dz::PropertyGridUL());
        return p;
    };
    PageDownload = taches(QStringLiteral("DL"), fpSpreadDL(), fpSpreadDLDetail(), CommandButtonDLCSSD,
                          PictureButtonsDLCSSD, PropertyGridDL, CommandButtonDLCSSD_Click);
    SftTabsMain->addTab(PageDownload, QStringLiteral("Download"), QStringLiteral("Download"));
    PageUpload = taches(QStringLiteral("UL"), fpSpreadUL(), fpSpreadULDetail(), CommandButtonULCSSD,
                        PictureButtonsULCSSD, PropertyGridUL, CommandButtonULCSSD_Click);
    SftTabsMain->addTab(PageUpload, QStringLiteral("Upload"), QStringLiteral("Upload"));

    // Vididav: the suite's modules, five lists in their panels, and under
    // them the download folder and its buttons.
    PageSX = Page(QStringLiteral("PageSX"));
    // One title for each panel. Their order matches the list numbers 0 to 4 that
    // LignesListeModules accepts, so the two must be kept in step.
    const QStringList titres{QStringLiteral("Modules Vididav"), QStringLiteral("Composants Vididav"),
                             QStringLiteral("Divers"), QStringLiteral("Versions Beta"),
                             QStringLiteral("Versions historisées")};
    for (int i = 0; i < int(MyFrameSX.size()); ++i) {
        MyFrameSX[size_t(i)] = Cadre(PageSX, QStringLiteral("MyFrameSX%1").arg(i), titres[i]);
        // Panels are 2970 wide and 3000 apart, which leaves 30 between them: the first starts at
        // 60, the second at 3060 and the last at 12060.
        PlacerTwips(MyFrameSX[size_t(i)], 60 + i * 3000, 420, 2970, 6000);
        ListeSX[size_t(i)] = new QListWidget(MyFrameSX[size_t(i)]);
        ListeSX[size_t(i)]->setObjectName(QStringLiteral("ListeSX%1").arg(i));
        // Coordinates count from the panel, not the page. A width of 2850 after a left edge of 60
        // leaves the same 60 at the right of the 2970 wide panel.
        PlacerTwips(ListeSX[size_t(i)], 60, 420, 2850, 5520);
    }
    CommandDLSXArchiver = Bouton(PageSX, QStringLiteral("CommandDLSXArchiver"),
                                 QStringLiteral("Archiver"), 1095);
    CommandDLSXArchiver->setToolTip(QStringLiteral("Archiver les modules sélectionnés"));
    const QStringList sx{QStringLiteral("Lien http://"), QStringLiteral("Télécharger"),
                         QStringLiteral("Afficher"), QStringLiteral("...")};
    const qint32 largeurs[] = {1095, 1095, 1095, 495};
    for (int k = 0; k < 4; ++k)
        CommandDLSX[size_t(k)] =
            Bouton(PageSX, QStringLiteral("CommandDLSX%1").arg(k), sx[k], largeurs[k]);
    CommandDLSX[2]->setToolTip(QStringLiteral("Afficher le dossier des fichiers téléchargés"));
    CommandDLSX[3]->setToolTip(QStringLiteral("Sélectionner un dossier de téléchargement"));
    // One handler serves the four buttons and tells them apart by position: 0 for the link, 1 to
    // download, 2 to show the folder, 3 to choose it.
    for (int k = 0; k < 4; ++k)
        connect(CommandDLSX[size_t(k)], &QPushButton::clicked, this, [this, k] { CommandDLSX_Click(qint16(k)); });
    connect(CommandDLSXArchiver, &QPushButton::clicked, this, [this] { CommandDLSXArchiver_Click(); });
    FtpClientSX = new FtpClient(this);
    FtpClientSX->setObjectName(QStringLiteral("FtpClientSX"));
    // The window is given as the connection's context, so Qt drops the connection when the window
    // is destroyed and the lambda cannot run on a dead object.
    connect(FtpClientSX, &FtpClient::OnProgress, this,
            [this](const QString& f, qint64 t, qint64 fait, qint32 p) { FtpClientSX_OnProgress(f, t, fait, p); });
    // The filter objects are not kept, as each belongs to its list. The index is captured by value
    // so that the handler knows which of the five lists was pressed.
    for (int i = 0; i < int(ListeSX.size()); ++i)
        new BoutonSurListe(ListeSX[size_t(i)], [this, i](Qt::MouseButton b) { ListeSX_MouseDown(qint16(i), b); });
    TexteDossierSX = new QLineEdit(PageSX);
    TexteDossierSX->setObjectName(QStringLiteral("TexteDossierSX"));
    // The folder cannot be typed here; the "..." button is the way to choose it.
    TexteDossierSX->setReadOnly(true);
    PlacerTwips(TexteDossierSX, 1260, 6495, 6000, kHauteurLigne);
    ComboDLSX = new QComboBox(PageSX);
    ComboDLSX->setObjectName(QStringLiteral("ComboDLSX"));
    PlacerTwips(ComboDLSX, 0, 450, 975, kHauteurLigne);
    SftTabsMain->addTab(PageSX, QStringLiteral("Vididav"), QStringLiteral("SX"));

    // Activité: for each direction its five FTP pages and its queue.
    PageActivite = Page(QStringLiteral("PageActivite"));
    // Builds one direction's half of the tab. The controls go into the members passed by
    // reference, while the rows come from the FTP lists and the launch queue passed beside them,
    // so the views show data kept outside the window.
    auto activite = [&](const QString& sens, const QString& titre, QGroupBox*& cadre,
                        SftTabs*& pages, std::array<QTreeView*, 5>& fichiers,
                        const std::array<ListeFichiersFtp, kNbSlotsFtp>& modeles,
                        std::array<QLabel*, 5>& statuts, QCheckBox*& stoppe,
                        std::array<QListView*, 3>& listes, FileLancement& file, qint32 hautStoppe) {
        cadre = Cadre(PageActivite, QStringLiteral("MyFrame") + sens, titre);
        PlacerTwips(cadre, 60, 420, 14000, 4000);
        pages = new SftTabs(cadre);
        pages->setObjectName(QStringLiteral("SftTabs") + sens);
        pages->setProperty(kProprieteTypeControle, QStringLiteral("SftTabs"));
        PlacerTwips(pages, 60, 420, 12000, 3500);
        for (int p = 0; p < 5; ++p) {
            QWidget* page = Page(QStringLiteral("Page%1Ftp%2").arg(sens).arg(p));
            fichiers[size_t(p)] = new QTreeView(page);
            fichiers[size_t(p)]->setObjectName(QStringLiteral("Liste%1FTPFiles%2").arg(sens).arg(p));
            fichiers[size_t(p)]->setRootIsDecorated(false);
            // Promises the view that the rows have equal height, so it need not measure each one.
            // A model or delegate with taller rows would break this.
            fichiers[size_t(p)]->setUniformRowHeights(true);
            // A view does not take ownership of its model, so the tree is also made the model's
            // parent and deletes it with itself.
            fichiers[size_t(p)]->setModel(
                new ModeleListeFtp(modeles[size_t(p)], fichiers[size_t(p)]));
            PlacerTwips(fichiers[size_t(p)], 60, 780, 11880, 2000);
            statuts[size_t(p)] = new QLabel(QStringLiteral("..."), page);
            statuts[size_t(p)]->setObjectName(QStringLiteral("Label%1Status%2").arg(sens).arg(p));
            PlacerTwips(statuts[size_t(p)], 60, 2840, 11880, 195);
            // Pads the page number to two digits in base ten: the first page is titled "01", the
            // last "05".
            pages->addTab(page, QStringLiteral("%1").arg(p + 1, 2, 10, QLatin1Char('0')));
        }
        stoppe = new QCheckBox(QStringLiteral("Stoppé"), cadre);
        stoppe->setObjectName(QStringLiteral("Check%1Stoppe").arg(sens));
        // One pixel short of the first list's top, which the layout puts 360
        // below the page strip.
        PlacerTwips(stoppe, 12180, hautStoppe, 1275, 240);
        for (int i = 0; i < 3; ++i) {
            listes[size_t(i)] = new ListeAvecTitre(kTitresFiles[i], cadre);
            listes[size_t(i)]->setObjectName(QStringLiteral("Liste%1%2").arg(sens).arg(i));
            // The view points at the queue's own model without owning it, so the queue must
            // outlive the window's use of it. Index 0 is the high priority list, 1 the low one and
            // 2 the running tasks, as in the captions.
            listes[size_t(i)]->setModel(&file.Liste(i));
            listes[size_t(i)]->setEditTriggers(QAbstractItemView::NoEditTriggers);
            // Lists are 940 high and 1000 apart, so they start at 780, 1780 and 2780 with 60
            // between them.
            PlacerTwips(listes[size_t(i)], 12180, 780 + i * 1000, 1275, 940);
            listes[size_t(i)]->setToolTip(kBullesFiles[i]);
        }
    };
    // Two things share one name here: the plain ListeDLFTPFiles is the window's array of trees to
    // fill, and the one with ::dz:: is the array of file lists they display. Without the prefix
    // the member would hide the other.
    activite(QStringLiteral("DL"), QStringLiteral("Downloads"), MyFrameDL, SftTabsDL,
             ListeDLFTPFiles, ::dz::ListeDLFTPFiles, LabelDLStatus, CheckDLStoppe, ListeDL,
             FileDL(), 480);
    activite(QStringLiteral("UL"), QStringLiteral("Uploads"), MyFrameUL, SftTabsUL, ListeULFTPFiles,
             ::dz::ListeULFTPFiles, LabelULStatus, CheckULStoppe, ListeUL, FileUL(), 540);
    SftTabsMain->addTab(PageActivite, QStringLiteral("Activité"), QStringLiteral("Activite"));

    // Incidents: zone 0's list and its purge button; the other zones' lists
    // are made hidden as the options ask for them.
    PageIncidents = Page(QStringLiteral("PageIncidents"));
    CommandIncidentsPurge[0] =
        Bouton(PageIncidents, QStringLiteral("CommandIncidentsPurge0"), QStringLiteral("Purger"), 975);
    connect(CommandIncidentsPurge[0], &QPushButton::clicked, this,
            [this] { CommandIncidentsPurge_Click(0); });
    SftTabsMain->addTab(PageIncidents, QStringLiteral("Incidents"), QStringLiteral("Incidents"));

    // Connected after the controls exist, because adding a first tab can change the current one,
    // and the handlers would then run while members are still unset.
    connect(SftTabsMain, &SftTabs::currentChanged, this, [this] { SftTabsMain_Switched(); });
    connect(SftTabsDL, &SftTabs::currentChanged, this, [this] { SftTabsDL_Switched(); });
    connect(SftTabsUL, &SftTabs::currentChanged, this, [this] { SftTabsUL_Switched(); });
}

}  // namespace dz
