// The FTP slots' panels on the "Activité" pages: views of the slots' model.
#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>

#include "core/errors.h"
#include "core/twips.h"
#include "ftp/ftp_panels.h"
#include "ftp/ftp_panes.h"
#include "download/launch_download.h"
#include "shell/frm_main.h"

namespace dz {

namespace {

QLabel* Etiquette(QWidget* page, const QString& texte, qint32 l, qint32 t) {
    auto* e = new QLabel(texte, page);
    PlacerTwips(e, l, t, 900, 255);
    return e;
}

QLineEdit* Texte(QWidget* page, const QString& nom, qint32 l, qint32 t, qint32 w, bool droite = false) {
    auto* e = new QLineEdit(page);
    e->setObjectName(nom);
    if (droite) e->setAlignment(Qt::AlignRight);
    PlacerTwips(e, l, t, w, 315);
    return e;
}

// A box that selects its whole text when it gets the focus (after the click
// that gave it the focus has placed the caret).
class SelectionAuFocus : public QObject {
  public:
    SelectionAuFocus(QLineEdit* boite, QString tag) : QObject(boite), boite_(boite), tag_(std::move(tag)) {
        boite->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == boite_ && e->type() == QEvent::FocusIn)
            QTimer::singleShot(0, boite_, [this] {
                Guarded(tag_, 1, [this] { boite_->setSelection(0, int(boite_->text().size())); });
            });
        return false;
    }

  private:
    QLineEdit* boite_;
    QString tag_;
};

}  // namespace

Qt::Alignment Alignement(qint32 Align) {
    return (Align == ListeFichiersFtp::kDroite   ? Qt::AlignRight
            : Align == ListeFichiersFtp::kCentre ? Qt::AlignHCenter
                                                 : Qt::AlignLeft) |
           Qt::AlignVCenter;
}

void Frm_Main::CreerPanneauxFtp() {
    for (const bool upload : {false, true}) {
        const QString sens = upload ? QStringLiteral("UL") : QStringLiteral("DL");
        SftTabs* pages = upload ? SftTabsUL : SftTabsDL;
        auto& vues = upload ? PanneauxUL : PanneauxDL;
        auto& connect_ = upload ? CommandULFTPConnect : CommandDLFTPConnect;
        auto& parent = upload ? CommandULFTPUp : CommandDLFTPUp;
        for (int i = 0; i < 5; ++i) {
            QWidget* page = pages->page(i);
            const QString n = QString::number(i);
            PanneauVue& v = vues[size_t(i)];
            auto nom = [&](const char* base) {
                return QString::fromLatin1(base).replace(QStringLiteral("XX"), sens) + n;
            };
            Etiquette(page, QStringLiteral("Serveur"), 60, 60);
            v.Serveur = Texte(page, nom("TexteXXFTPServerName"), 960, 60, 2600);
            Etiquette(page, QStringLiteral("No de port"), 3660, 60);
            v.NoPort = Texte(page, nom("TexteXXFTPNoPort"), 4560, 60, 700, true);
            Etiquette(page, QStringLiteral("Timeout"), 5360, 60);
            v.Timeout = Texte(page, nom("TexteXXFTPTimeout"), 6260, 60, 600, true);
            v.SecureSSL = new QCheckBox(QStringLiteral("Sécurité SSL"), page);
            v.SecureSSL->setObjectName(nom("CheckBoxXXFTPSecureSSL"));
            PlacerTwips(v.SecureSSL, 6960, 60, 1500, 255);
            v.SecureSSH = new QCheckBox(QStringLiteral("Sécurité SSH"), page);
            v.SecureSSH->setObjectName(nom("CheckBoxXXFTPSecureSSH"));
            PlacerTwips(v.SecureSSH, 8520, 60, 1500, 255);
            Etiquette(page, QStringLiteral("Utilisateur"), 60, 420);
            v.Utilisateur = Texte(page, nom("TexteXXFTPUserName"), 960, 420, 2600);
            Etiquette(page, QStringLiteral("Mot de passe"), 3660, 420);
            v.MotDePasse = Texte(page, nom("TexteXXFTPPassword"), 4560, 420, 2300);
            v.MotDePasse->setEchoMode(QLineEdit::Password);
            connect_[size_t(i)] = new QPushButton(QStringLiteral("Connecter"), page);
            connect_[size_t(i)]->setObjectName(nom("CommandXXFTPConnect"));
            PlacerTwips(connect_[size_t(i)], 6960, 390, 1200, 375);
            Etiquette(page, QStringLiteral("Dossier"), 8220, 420);
            v.DossierDistant = Texte(page, nom("TexteXXFTPRemoteFolder"), 9000, 420, 1900);
            parent[size_t(i)] = new QPushButton(QStringLiteral("Dossier parent"), page);
            parent[size_t(i)]->setObjectName(nom("CommandXXFTPUp"));
            PlacerTwips(parent[size_t(i)], 10960, 390, 1000, 375);
            v.Progression = new QProgressBar(page);
            v.Progression->setObjectName(nom("ProgressBarXX"));
            PlacerTwips(v.Progression, 60, 3100, 6000, 195);
            v.Id = new QLabel(page);
            v.Id->setObjectName(nom("LabelXXId"));
            v.Id->setStyleSheet(QStringLiteral("background-color: red; color: white;"));
            PlacerTwips(v.Id, 11400, 60, 600, 255);
            // The operator's edits go into the slot's model.
            auto panneau = [upload, i]() -> PanneauFtp& {
                return (upload ? PanneauUL : PanneauDL)[size_t(i)];
            };
            connect(v.Serveur, &QLineEdit::textEdited, this, [panneau](const QString& t) { panneau().Serveur = t; });
            connect(v.NoPort, &QLineEdit::textEdited, this, [panneau](const QString& t) { panneau().NoPort = t; });
            connect(v.Timeout, &QLineEdit::textEdited, this, [panneau](const QString& t) { panneau().Timeout = t; });
            connect(v.Utilisateur, &QLineEdit::textEdited, this,
                    [panneau](const QString& t) { panneau().Utilisateur = t; });
            connect(v.MotDePasse, &QLineEdit::textEdited, this,
                    [panneau](const QString& t) { panneau().MotDePasse = t; });
            connect(v.SecureSSL, &QCheckBox::clicked, this, [panneau](bool on) { panneau().SecureSSL = on; });
            connect(v.SecureSSH, &QCheckBox::clicked, this, [panneau](bool on) { panneau().SecureSSH = on; });
            connect(v.DossierDistant, &QLineEdit::textEdited, this,
                    [panneau](const QString& t) { panneau().DossierDistant = t; });
            const qint16 no = qint16(i);
            QTreeWidget* liste = (upload ? ListeULFTPFiles : ListeDLFTPFiles)[size_t(i)];
            connect(liste, &QTreeWidget::currentItemChanged, this, [panneau, liste](QTreeWidgetItem* item) {
                panneau().LigneSelectionnee = item ? liste->indexOfTopLevelItem(item) : -1;
            });
            if (upload) {
                connect(connect_[size_t(i)], &QPushButton::clicked, this, [no] { CommandULFTPConnect_Click(no); });
                connect(parent[size_t(i)], &QPushButton::clicked, this, [no] { CommandULFTPUp_Click(no); });
            } else {
                connect(connect_[size_t(i)], &QPushButton::clicked, this, [no] { CommandDLFTPConnect_Click(no); });
                connect(parent[size_t(i)], &QPushButton::clicked, this, [no] { CommandDLFTPUp_Click(no); });
                connect(v.DossierDistant, &QLineEdit::returnPressed, this,
                        [no] { TexteDLFTPRemoteFolder_KeyPress(no, 13); });
                connect(liste, &QTreeWidget::itemDoubleClicked, this, [panneau, liste, no](QTreeWidgetItem* item) {
                    panneau().LigneSelectionnee = liste->indexOfTopLevelItem(item);
                    ListeDLFTPFiles_DblClick(no);
                });
                liste->header()->setSectionsClickable(true);
                connect(liste->header(), &QHeaderView::sectionClicked, this, [no, liste](int colonne) {
                    ListeDLFTPFiles_ColumnClick(no, colonne + 1);
                    const TriListe& tri = TriListeFtpDL[size_t(no)];
                    liste->header()->setSortIndicatorShown(true);
                    liste->header()->setSortIndicator(tri.Colonne,
                                                      tri.Ordre == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
                });
                new SelectionAuFocus(v.Utilisateur, QStringLiteral("Frm_Main:TexteDLFTPUserName_GotFocus"));
                new SelectionAuFocus(v.MotDePasse, QStringLiteral("Frm_Main:TexteDLFTPPassword_GotFocus"));
            }
            MontrerPanneau(upload, i);
        }
    }
    connect(&SignalPanneaux(), &PanneauxFtp::Change, this,
            [this](bool upload, int slot) { MontrerPanneau(upload, slot); });
    // A manual download shows the activity tab, then its slot's page.
    SetActiviteDLHook([this](int slot) {
        if (slot < 0) {
            for (int i = 0; i < SftTabsMain->count(); ++i)
                if (SftTabsMain->tabTag(i) == QStringLiteral("Activite")) SftTabsMain->setCurrentIndex(i);
        } else if (slot < SftTabsDL->count()) {
            SftTabsDL->setCurrentIndex(slot);
        }
    });
}

void Frm_Main::MontrerPanneau(bool Upload, int Slot) {
    if (Slot < 0 || Slot > 4) return;
    const PanneauFtp& p = (Upload ? PanneauUL : PanneauDL)[size_t(Slot)];
    PanneauVue& v = (Upload ? PanneauxUL : PanneauxDL)[size_t(Slot)];
    auto texte = [](QLineEdit* e, const QString& t) {
        if (e->text() != t) e->setText(t);
    };
    texte(v.Serveur, p.Serveur);
    texte(v.NoPort, p.NoPort);
    texte(v.Timeout, p.Timeout);
    texte(v.Utilisateur, p.Utilisateur);
    texte(v.MotDePasse, p.MotDePasse);
    texte(v.DossierDistant, p.DossierDistant);
    v.SecureSSL->setChecked(p.SecureSSL);
    v.SecureSSH->setChecked(p.SecureSSH);
    QPushButton* connecter = (Upload ? CommandULFTPConnect : CommandDLFTPConnect)[size_t(Slot)];
    connecter->setText(p.CaptionConnect);
    connecter->setEnabled(p.ConnectActif);
    (Upload ? CommandULFTPUp : CommandDLFTPUp)[size_t(Slot)]->setEnabled(p.ParentActif);
    v.Progression->setRange(p.ProgressionMin, p.ProgressionMax);
    v.Progression->setValue(p.Progression);
    v.Id->setText(p.IdTache);
    v.Id->setVisible(p.IdVisible);
    (Upload ? LabelULStatus : LabelDLStatus)[size_t(Slot)]->setText(p.Statut);
    SftTabs* pages = Upload ? SftTabsUL : SftTabsDL;
    if (!p.TexteOnglet.isEmpty()) pages->tabBar()->setTabText(Slot, p.TexteOnglet);
    // The remote entries, as the listing left them; the list is rebuilt only
    // when they changed, so the transfer events leave the selection alone.
    QTreeWidget* liste = (Upload ? ListeULFTPFiles : ListeDLFTPFiles)[size_t(Slot)];
    const ListeFichiersFtp& modele = (Upload ? ::dz::ListeULFTPFiles : ::dz::ListeDLFTPFiles)[size_t(Slot)];
    if (v.Lignes != modele.Lignes) {
        const QSignalBlocker bloque(liste);
        liste->clear();
        for (const QStringList& ligne : modele.Lignes) {
            auto* item = new QTreeWidgetItem(ligne);
            for (int c = 0; c < int(modele.Colonnes.size()); ++c)
                item->setTextAlignment(c, Alignement(modele.Colonnes[size_t(c)].Align));
            liste->addTopLevelItem(item);
        }
        v.Lignes = modele.Lignes;
    }
    QTreeWidgetItem* courant = p.LigneSelectionnee >= 0 ? liste->topLevelItem(p.LigneSelectionnee) : nullptr;
    if (liste->currentItem() != courant) {
        const QSignalBlocker bloque(liste);
        liste->setCurrentItem(courant);
        if (!courant) liste->clearSelection();
    }
}

}  // namespace dz
