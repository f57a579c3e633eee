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
#include <QTreeView>
#include <algorithm>

#include "core/errors.h"
#include "core/twips.h"
#include "core/window_helpers.h"
#include "ftp/ftp_list_model.h"
#include "ftp/ftp_panels.h"
#include "ftp/ftp_panes.h"
#include "ftp/ftp_slots.h"
#include "download/launch_download.h"
#include "shell/frm_main.h"

namespace dz {

namespace {

constexpr qint32 kHauteurLigne = 315;
constexpr qint32 kHauteurBouton = 375;
// The two rows of a page's settings, under the tabs' band, and the list below.
constexpr qint32 kLigne1 = SftTabs::kBandeTwips + 60;
constexpr qint32 kLigne2 = kLigne1 + kHauteurBouton;
constexpr qint32 kHautListe = kLigne2 + kHauteurBouton + 45;

// Twips a text takes in the control's font, with the control's own margin.
qint32 LargeurTexte(const QWidget* w, const QString& texte, int margePixels) {
    return (w->fontMetrics().horizontalAdvance(texte) + margePixels) * kTwipsParPixel;
}

// The settings of a page go left to right on their row, each label as wide
// as its text in the font in use, so nothing is cut and nothing overlaps.
class Rangee {
  public:
    Rangee(QWidget* page, qint32 haut) : page_(page), haut_(haut) {}

    QLabel* Etiquette(const QString& texte, qint32 largeurMin = 0) {
        auto* e = new QLabel(texte, page_);
        PlacerTwips(e, x_, haut_ + 30, largeurMin, 255);
        ElargirAuTexte(e);
        x_ += WidthTwips(e) + 60;
        return e;
    }
    QLineEdit* Texte(const QString& nom, qint32 largeur, bool droite = false) {
        auto* e = new QLineEdit(page_);
        e->setObjectName(nom);
        if (droite) e->setAlignment(Qt::AlignRight);
        PlacerTwips(e, x_, haut_ + 30, largeur, kHauteurLigne);
        x_ += largeur + 120;
        return e;
    }
    QCheckBox* Case(const QString& nom, const QString& texte) {
        auto* c = new QCheckBox(texte, page_);
        c->setObjectName(nom);
        PlacerTwips(c, x_, haut_ + 30, 0, kHauteurLigne);
        ElargirAuTexte(c);
        x_ += WidthTwips(c) + 120;
        return c;
    }
    QPushButton* Bouton(const QString& nom, const QString& texte, qint32 largeurMin) {
        auto* b = new QPushButton(texte, page_);
        b->setObjectName(nom);
        PlacerTwips(b, x_, haut_, largeurMin, kHauteurBouton);
        ElargirAuTexte(b);
        x_ += WidthTwips(b) + 120;
        return b;
    }
    qint32 x() const { return x_; }

  private:
    QWidget* page_;
    qint32 haut_;
    qint32 x_ = 60;
};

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

// The row of the slot's list that holds the entry the view shows at `RangVue`.
// The view may still show the rows of the last showing (showings are spaced
// out), so when the list has moved since, the entry is found by its name;
// -1 when it is no longer there.
int LigneVivante(const ModeleListeFtp* Modele, const ListeFichiersFtp& Liste, int RangVue) {
    if (!Modele || RangVue < 0) return -1;
    const QString& nom = CelluleLigne(Modele->Ligne(RangVue), 0);
    if (nom.isEmpty()) return -1;
    const auto& lignes = Liste.Lignes;
    if (size_t(RangVue) < lignes.size() && CelluleLigne(lignes[size_t(RangVue)], 0) == nom) return RangVue;
    for (size_t r = 0; r < lignes.size(); ++r)
        if (CelluleLigne(lignes[r], 0) == nom) return int(r);
    return -1;
}

}  // namespace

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
            // The first labels of both rows share one width, so the boxes line up.
            const qint32 colonne = std::max(LargeurTexte(page, QStringLiteral("Serveur"), 2),
                                            LargeurTexte(page, QStringLiteral("Utilisateur"), 2));
            Rangee r1(page, kLigne1);
            r1.Etiquette(QStringLiteral("Serveur"), colonne);
            v.Serveur = r1.Texte(nom("TexteXXFTPServerName"), 2600);
            r1.Etiquette(QStringLiteral("No de port"));
            v.NoPort = r1.Texte(nom("TexteXXFTPNoPort"), 700, true);
            r1.Etiquette(QStringLiteral("Timeout"));
            v.Timeout = r1.Texte(nom("TexteXXFTPTimeout"), 600, true);
            v.SecureSSL = r1.Case(nom("CheckBoxXXFTPSecureSSL"), QStringLiteral("Sécurité SSL"));
            v.SecureSSH = r1.Case(nom("CheckBoxXXFTPSecureSSH"), QStringLiteral("Sécurité SSH"));
            v.Id = new QLabel(page);
            v.Id->setObjectName(nom("LabelXXId"));
            v.Id->setStyleSheet(QStringLiteral("background-color: red; color: white;"));
            v.Id->setAlignment(Qt::AlignCenter);
            PlacerTwips(v.Id, r1.x(), kLigne1 + 30, LargeurTexte(v.Id, QStringLiteral("000000"), 6), 255);
            Rangee r2(page, kLigne2);
            r2.Etiquette(QStringLiteral("Utilisateur"), colonne);
            v.Utilisateur = r2.Texte(nom("TexteXXFTPUserName"), 2600);
            r2.Etiquette(QStringLiteral("Mot de passe"));
            v.MotDePasse = r2.Texte(nom("TexteXXFTPPassword"), 2300);
            v.MotDePasse->setEchoMode(QLineEdit::Password);
            connect_[size_t(i)] = r2.Bouton(nom("CommandXXFTPConnect"), QStringLiteral("Connecter"), 1200);
            r2.Etiquette(QStringLiteral("Dossier"));
            v.DossierDistant = r2.Texte(nom("TexteXXFTPRemoteFolder"), 1900);
            parent[size_t(i)] = r2.Bouton(nom("CommandXXFTPUp"), QStringLiteral("Dossier parent"), 1000);
            // The list, then its status line and progress bar under it; the
            // layout follows the page's size from these places.
            QTreeView* liste = (upload ? ListeULFTPFiles : ListeDLFTPFiles)[size_t(i)];
            v.Modele = qobject_cast<ModeleListeFtp*>(liste->model());
            v.Attente = new QTimer(this);
            v.Attente->setSingleShot(true);
            connect(v.Attente, &QTimer::timeout, this,
                    [this, upload, i] { MontrerPanneau(upload, i); });
            QLabel* statut = (upload ? LabelULStatus : LabelDLStatus)[size_t(i)];
            SetTopTwips(liste, kHautListe);
            SetHeightTwips(statut, std::max<qint32>(HeightTwips(statut),
                                                    statut->fontMetrics().height() * kTwipsParPixel));
            v.Progression = new QProgressBar(page);
            v.Progression->setObjectName(nom("ProgressBarXX"));
            // The status line says what goes on; a bar that thin has no room for digits.
            v.Progression->setTextVisible(false);
            PlacerTwips(v.Progression, 60, HeightTwips(liste) + kHautListe + 60, 3000,
                        HeightTwips(statut));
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
            // The operator's choice of row; the list's own moves of the
            // current row are made with the list's signals blocked.
            const ModeleListeFtp* modele = v.Modele;
            const ListeFichiersFtp& vivante = (upload ? ::dz::ListeULFTPFiles : ::dz::ListeDLFTPFiles)[size_t(i)];
            connect(liste->selectionModel(), &QItemSelectionModel::currentChanged, this,
                    [panneau, liste, modele, &vivante](const QModelIndex& courant) {
                        if (liste->signalsBlocked()) return;
                        panneau().LigneSelectionnee =
                            courant.isValid() ? LigneVivante(modele, vivante, courant.row()) : -1;
                    });
            if (upload) {
                connect(connect_[size_t(i)], &QPushButton::clicked, this, [no] { CommandULFTPConnect_Click(no); });
                connect(parent[size_t(i)], &QPushButton::clicked, this, [no] { CommandULFTPUp_Click(no); });
            } else {
                connect(connect_[size_t(i)], &QPushButton::clicked, this, [no] { CommandDLFTPConnect_Click(no); });
                connect(parent[size_t(i)], &QPushButton::clicked, this, [no] { CommandDLFTPUp_Click(no); });
                connect(v.DossierDistant, &QLineEdit::returnPressed, this,
                        [no] { TexteDLFTPRemoteFolder_KeyPress(no, 13); });
                // What the operator does by hand is shown at once.
                connect(liste, &QTreeView::doubleClicked, this,
                        [this, panneau, no, modele, &vivante](const QModelIndex& index) {
                            panneau().LigneSelectionnee = LigneVivante(modele, vivante, index.row());
                            if (panneau().LigneSelectionnee < 0) {
                                MontrerPanneau(false, no);
                                return;
                            }
                            ListeDLFTPFiles_DblClick(no);
                            MontrerPanneau(false, no);
                        });
                liste->header()->setSectionsClickable(true);
                connect(liste->header(), &QHeaderView::sectionClicked, this,
                        [this, no, liste](int colonne) {
                            ListeDLFTPFiles_ColumnClick(no, colonne + 1);
                            MontrerPanneau(false, no);
                            const TriListe& tri = TriListeFtpDL[size_t(no)];
                            liste->header()->setSortIndicatorShown(true);
                            liste->header()->setSortIndicator(
                                tri.Colonne,
                                tri.Ordre == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
                        });
                new SelectionAuFocus(v.Utilisateur, QStringLiteral("Frm_Main:TexteDLFTPUserName_GotFocus"));
                new SelectionAuFocus(v.MotDePasse, QStringLiteral("Frm_Main:TexteDLFTPPassword_GotFocus"));
            }
            MontrerPanneau(upload, i);
            // The first event will be shown at once.
            v.DernierAffichage.invalidate();
        }
    }
    connect(&SignalPanneaux(), &PanneauxFtp::Change, this,
            [this](bool upload, int slot) { PanneauChange(upload, slot); });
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

void Frm_Main::PanneauChange(bool Upload, int Slot) {
    if (Slot < 0 || Slot > 4) return;
    PanneauVue& v = (Upload ? PanneauxUL : PanneauxDL)[size_t(Slot)];
    // A showing is already due: it will show this event's state too.
    if (v.Attente->isActive()) return;
    const qint64 depuis =
        v.DernierAffichage.isValid() ? v.DernierAffichage.elapsed() : kIntervallePanneauMs;
    if (depuis >= kIntervallePanneauMs) {
        MontrerPanneau(Upload, Slot);
        return;
    }
    v.Attente->start(int(kIntervallePanneauMs - depuis));
}

void Frm_Main::MontrerPanneau(bool Upload, int Slot) {
    if (Slot < 0 || Slot > 4) return;
    const PanneauFtp& p = (Upload ? PanneauUL : PanneauDL)[size_t(Slot)];
    PanneauVue& v = (Upload ? PanneauxUL : PanneauxDL)[size_t(Slot)];
    if (v.Attente) v.Attente->stop();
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
    // The remote entries, as the listing and the engines left them: only
    // the rows that changed are repainted, and the selection stays unless
    // the rows themselves were replaced.
    QTreeView* liste = (Upload ? ListeULFTPFiles : ListeDLFTPFiles)[size_t(Slot)];
    {
        const QSignalBlocker bloque(liste);
        if (v.Modele) v.Modele->Actualiser();
        const QModelIndex courant = p.LigneSelectionnee >= 0
                                        ? liste->model()->index(p.LigneSelectionnee, 0)
                                        : QModelIndex();
        if (liste->currentIndex().row() != (courant.isValid() ? courant.row() : -1)) {
            if (courant.isValid())
                liste->setCurrentIndex(courant);
            else
                liste->selectionModel()->clear();
        }
    }
    v.DernierAffichage.start();
}

}  // namespace dz
