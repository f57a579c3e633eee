/*
 * Builds and shows a modeless weekly calendar in which each planned run is a bar of marked minutes
 * on its weekday's sheet. AfficherFrmSemainier creates the window, registers it, has Form_Load
 * build it and then asks Afficher to show it. The build prepares seven empty sheets, adds rows
 * from the download grid, and colours them last, because a clash can be seen only once a sheet is
 * complete. The helpers share the grid's current sheet, row and column, so the order of their
 * calls matters. The build pumps events, so requests to close or show the window can arrive
 * midway; two flags hold them until it ends.
 */
#include "views/frm_semainier.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QStyleOptionHeader>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "core/errors.h"
#include "core/look.h"
#include "core/state.h"
#include "core/text.h"
#include "core/window_helpers.h"
#include "database/btrieve_call.h"
#include "database/btrieve_errors.h"
#include "database/catalogue.h"
#include "database/record_buffers.h"
#include "database/typed_table.h"
#include "dialogs/frm_msg.h"
#include "options/options_store.h"
#include "tasks/tableur.h"
#include "tasks/task_history.h"

namespace dz {

namespace {

constexpr int kJours = 7;
// One label column plus 24 * 60 = 1440 minute columns, so the last column, 1441, is 23:59.
constexpr int kColonnes = 1441;
constexpr int kColonneLibelle = 1;
constexpr double kLargeurLibelle = 42;
constexpr int kLongueurMasque = 168;
// Sheets count from 1, so sheet d takes the name at d - 1. The Monday-first order must stay:
// TracerTache draws sheets 1 to 5 as working days and 6 to 7 as the weekend.
const char16_t* const kNomsJours[kJours] = {u"Lundi",    u"Mardi",  u"Mercredi", u"Jeudi",
                                            u"Vendredi", u"Samedi", u"Dimanche"};
const QColor kFond(255, 204, 128);
const QColor kLignePaire(225, 240, 255);
const QColor kVert(0, 255, 0);
const QColor kMagenta(255, 0, 255);
// Colorer tests only whether a minute cell is empty, so another non-empty text would do as well.
const QString kMarque = QStringLiteral("x");
// The starting mask; stored as it is, it still excludes nothing here.
const QString kSansExclusion(kLongueurMasque, QLatin1Char('O'));

QString Tag(const char* procedure) {
    return QStringLiteral("FrmSemainier:") + QLatin1String(procedure);
}

// The one registered window. The QPointer turns null by itself when the window is destroyed, and
// the static inside the function is built on first use.
QPointer<FrmSemainier>& Fenetre() {
    static QPointer<FrmSemainier> f;
    return f;
}

std::function<void()>& CrochetDecharge() {
    static std::function<void()> h;
    return h;
}

// Column 1 holds the label, so 00:00 is column 2; 08:05 is 8 * 60 + 5 + 2 = 487.
int ColonneMinute(int h, int m) {
    return h * 60 + m + 2;
}

// The clamp keeps later arithmetic inside an int: even 1000000 for both hour and minute gives
// ColonneMinute 61000002. Fractions are cut towards zero.
int Entier(const QString& texte) {
    return int(std::clamp(NombreEnTete(texte), -1e6, 1e6));
}

// What the calendar reads of one download row.
struct Tache {
    QString No;
    QString Libelle;
    QString Poste;
    double Frequence = 0;
    int Semaine = 0;
    int Heure = 0;
    int Minute = 0;
    QString Exclusion;
};

// Minutes drawn for each run: the history's average, to the nearest minute,
// never below one.
int DureeMinutes(const QString& No, const QString& tag) {
    qint64 total = 0;
    const QList<TaskHistoryRecord> historique = ListerHistorique(NoBaseCourante, QStringLiteral("DL"), No, tag);
    for (const TaskHistoryRecord& h : historique) total += h.Duree;
    if (historique.isEmpty()) return 1;
    // Whole division, then rounding by adding half a minute: an average of 89 gives (89 + 30) / 60
    // = 1, and 90 gives 120 / 60 = 2. The result is capped at the sheet's column count.
    const qint64 moyenne = total / historique.size();
    if (moyenne <= 60) return 1;
    return int(std::min<qint64>((moyenne + 30) / 60, kColonnes));
}

// The task's exclusion hours; none for the frequencies it does not apply to,
// for an unknown code, and for a mask of 168 "O" (the form's own "none").
std::optional<TypedTableRecord> Exclusion(const Tache& t, const QString& tag) {
    // With these four frequencies the table is not read at all, whatever exclusion code the row
    // holds.
    if (t.Frequence == 1 || t.Frequence == 2 || t.Frequence == 3 || t.Frequence == 4) return std::nullopt;
    if (t.Exclusion.trimmed().isEmpty()) return std::nullopt;
    QString cle = QStringLiteral("EXCLU") + t.Exclusion;
    QByteArray enreg(kLongueurTypedTable, ' ');
    const qint16 st = BTRieve(NoBaseCourante, qint16(btr::op::kGetEqual), cle, 0,
                              kFichierTablesTypees, 1, tag, enreg);
    // The shared buffer takes the image before the status is tested, so it changes after a failed
    // read too.
    EnrVUVE021 = enreg;
    if (st != btrstatus::kOk) {
        // A code with no record is an ordinary case and is not reported; other failures are. Both
        // leave the task without exclusions, so its runs are still drawn.
        if (st != btrstatus::kCleNonTrouvee) ErreurBTrieve(NoBaseCourante, kFichierTablesTypees, cle, tag);
        return std::nullopt;
    }
    TypedTableRecord r = TypedTableRecord::FromImage(enreg);
    if (r.Data.left(kLongueurMasque) == kSansExclusion) return std::nullopt;
    return r;
}

// With no exclusion record, no hour is excluded. Callers pass the hour in which a run starts, so a
// run that begins in a permitted hour is drawn whole even if it reaches into an excluded one.
bool Exclue(const std::optional<TypedTableRecord>& exclusion, int jour, int heure) {
    return exclusion && exclusion->HeureExclue(jour, heure);
}

// A blank row at the end of the day's sheet, with the task's label.
int AjouterLigne(FpSpread& g, int jour, const QString& libelle) {
    // The day's sheet stays selected on return. Marquer writes to the current sheet, so it must
    // follow this call before another sheet is chosen.
    g.SetSheet(jour);
    const int ligne = g.MaxRows() + 1;
    g.InsertRows(ligne, 1);
    g.SetText(kColonneLibelle, ligne, libelle);
    return ligne;
}

// A run stays on its own day's sheet: minutes past 23:59 are dropped.
void Marquer(FpSpread& g, int ligne, int h, int m, int duree) {
    // A run at 23:50 lasting 20 minutes starts at column 1432 and would end at 1451; the cap at
    // 1441 leaves ten marks. The lower bound of 2 protects the label column from a negative time,
    // and a start beyond the last column marks nothing.
    const int debut = ColonneMinute(h, m);
    const int premiere = std::max(debut, 2);
    const int derniere = int(std::min<qint64>(qint64(debut) + duree - 1, kColonnes));
    for (int c = premiere; c <= derniere; ++c) g.SetText(c, ligne, kMarque);
}

// Turns row r of the download grid into calendar rows: it filters the row, works out the run
// length and exclusions, then picks the days by frequency. Frequencies other than 4 to 9 add no
// row.
void TracerTache(FpSpread& g, int r, const QString& tag) {
    FpSpread& dl = fpSpreadDL();
    if (dl.GetText(4, r) != QLatin1String("1")) return;
    Tache t;
    t.No = dl.GetText(1, r);
    t.Libelle = dl.GetText(3, r);
    t.Poste = dl.GetText(8, r);
    t.Frequence = NombreEnTete(dl.GetText(9, r));
    t.Semaine = Entier(dl.GetText(14, r));
    // The hour is read from characters 0 and 1 and the minute from 3 and 4, so "08:05" gives 8 and
    // 5; the character between them is not checked.
    const QString heure = dl.GetText(17, r);
    t.Heure = Entier(heure.mid(0, 2));
    t.Minute = Entier(heure.mid(3, 2));
    t.Exclusion = dl.GetText(22, r);

    // Processing events here keeps the wait window painted, but also lets a menu choice or a close
    // request run in mid-build; Decharger and Afficher test construction_ for that reason.
    Guarded(tag, 5, [&] {
        WaitWindow().SetStatus(t.Libelle);
        QCoreApplication::processEvents();
    });
    // The calendar's own test: a task for any computer is drawn even where
    // the options keep this computer to UDP orders.
    if (!t.Poste.trimmed().isEmpty() && t.Poste.toUpper() != StockOptions.UDP.NomPoste.toUpper())
        return;

    // One minute and no exclusion are the starting values, kept when the guarded reads below do
    // not reach their assignment.
    int duree = 1;
    Guarded(tag, 6, [&] { duree = DureeMinutes(t.No, tag); });
    std::optional<TypedTableRecord> exclusion;
    Guarded(tag, 7, [&] { exclusion = Exclusion(t, tag); });

    // One row for each day from premier to dernier. A day whose start hour is excluded gets no row
    // at all, so the same task may be present on some sheets and absent from others.
    auto unParJour = [&](int premier, int dernier) {
        for (int d = premier; d <= dernier; ++d) {
            if (Exclue(exclusion, d, t.Heure)) continue;
            Marquer(g, AjouterLigne(g, d, t.Libelle), t.Heure, t.Minute, duree);
        }
    };
    if (t.Frequence == 4) {
        // Its exclusion is not applied to a weekly task.
        if (t.Semaine >= 1 && t.Semaine <= kJours)
            Marquer(g, AjouterLigne(g, t.Semaine, t.Libelle), t.Heure, t.Minute, duree);
    } else if (t.Frequence == 5) {
        unParJour(1, 7);
    } else if (t.Frequence == 6) {
        // An hourly task has a single row per day with up to 24 bars, all starting at its minute.
        // The row is added before the hours are tested, so it appears even when every hour is
        // excluded. Runs longer than an hour simply overlap on that row.
        for (int d = 1; d <= kJours; ++d) {
            const int ligne = AjouterLigne(g, d, t.Libelle);
            for (int h = 0; h < 24; ++h)
                if (!Exclue(exclusion, d, h)) Marquer(g, ligne, h, t.Minute, duree);
        }
    } else if (t.Frequence == 7 || t.Frequence == 9) {
        unParJour(1, 5);
    } else if (t.Frequence == 8) {
        unParJour(6, 7);
    }
}

// Green where one task runs in a minute; magenta, label included, where
// several do.
void Colorer(FpSpread& g, int jour) {
    // Needs every task of the day already drawn. It goes minute by minute and collects the rows
    // marked there, so one row can be green in the minutes it has alone and magenta in those it
    // shares.
    g.SetSheet(jour);
    const int n = g.MaxRows();
    std::vector<int> lignes;
    for (int c = 2; c <= kColonnes; ++c) {
        lignes.clear();
        for (int r = 1; r <= n; ++r)
            if (!g.GetText(c, r).isEmpty()) lignes.push_back(r);
        if (lignes.size() == 1) {
            g.SetCol(c);
            g.SetRow(lignes.front());
            g.SetBackColor(kVert);
        } else if (lignes.size() > 1) {
            for (int r : lignes) {
                // SetBackColor acts on the current cell, so the column moves to the label and then
                // back to the minute. One shared minute is enough to turn the label magenta, and
                // nothing turns it back.
                g.SetRow(r);
                g.SetCol(kColonneLibelle);
                g.SetBackColor(kMagenta);
                g.SetCol(c);
                g.SetBackColor(kMagenta);
            }
        }
    }
}

// The label column of the grid's view, shown beside the minutes so that it
// stays in view while they scroll.
class ColonneLibelles final : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

  protected:
    // The model counts columns from 0 while the grid's own calls count from 1, so column 0 here is
    // kColonneLibelle.
    bool filterAcceptsColumn(int colonne, const QModelIndex&) const override {
        return colonne == 0;
    }
};

// The two header rows over the minute columns, one cell per run of equal
// texts (an hour, five minutes), scrolled with the grid.
class RegleMinutes final : public QWidget {
  public:
    // Keeps a plain pointer to the view, which must outlive the ruler. The ruler has no data of
    // its own: whatever moves, resizes or renames the columns must trigger a repaint, hence the
    // four connections.
    RegleMinutes(QTableView* vue, QWidget* parent) : QWidget(parent), vue_(vue) {
        setObjectName(QStringLiteral("EnteteMinutes"));
        connect(vue->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
        connect(vue->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { update(); });
        connect(vue->model(), &QAbstractItemModel::modelReset, this, [this] { update(); });
        connect(vue->model(), &QAbstractItemModel::headerDataChanged, this, [this] { update(); });
    }
    // The width of 0 leaves the ruler's width to the layout, where it shares the grid's column;
    // only the two rows of text set a size.
    QSize sizeHint() const override { return {0, 2 * HauteurLigne()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QAbstractItemModel* m = vue_->model();
        const QHeaderView* h = vue_->horizontalHeader();
        const int x0 = vue_->frameWidth();
        // Subtracted from section positions as pixels, so the view has to scroll horizontally by
        // pixel for the ruler to line up with the minutes.
        const int decalage = vue_->horizontalScrollBar()->value();
        const int largeurVue = vue_->viewport()->width();
        p.setClipRect(x0, 0, largeurVue, height());
        const int hauteur = HauteurLigne();
        for (int rang = 0; rang < 2; ++rang) {
            const QRect bande(x0, rang * hauteur, largeurVue, hauteur);
            // Left and right edges of the run being gathered, in unscrolled pixels; -1 means that
            // no run has begun, so the first call to dessiner draws nothing.
            int debut = -1;
            int fin = -1;
            QString texte;
            auto dessiner = [&] {
                if (debut < 0) return;
                QRect cellule(x0 + debut - decalage, bande.top(), fin - debut, hauteur);
                // Runs wholly outside the visible band are skipped, so a repaint draws only the
                // few cells in view out of 24 hours or 288 five-minute groups.
                if (cellule.right() < bande.left() || cellule.left() > bande.right()) return;
                QStyleOptionHeader option;
                option.initFrom(this);
                option.orientation = Qt::Horizontal;
                option.section = rang;
                // An hour's text stays at the left of what shows of it.
                option.rect = rang == 0 ? cellule.intersected(bande) : cellule;
                option.text = texte;
                option.textAlignment =
                    (rang == 0 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter;
                style()->drawControl(QStyle::CE_Header, &option, &p, this);
            };
            for (int s = 0; s < h->count(); ++s) {
                if (h->isSectionHidden(s) || h->sectionSize(s) == 0) continue;
                // The header's two rows come as one text split by a line break: rang 0 takes the
                // hour, rang 1 the five minutes.
                const QString t = m->headerData(s, Qt::Horizontal, Qt::DisplayRole)
                                      .toString()
                                      .section(QLatin1Char('\n'), rang, rang);
                const int x = h->sectionPosition(s);
                // An equal text extends the run: sixty sections make one "07 H" cell and five make
                // one "35" cell. Hidden sections were skipped above, so the label column starts no
                // run.
                if (debut >= 0 && t == texte) {
                    fin = x + h->sectionSize(s);
                    continue;
                }
                dessiner();
                debut = x;
                fin = x + h->sectionSize(s);
                texte = t;
            }
            // The loop draws a run only when the next one begins, so the last run needs its own
            // call.
            dessiner();
        }
    }

  private:
    int HauteurLigne() const { return fontMetrics().height() + 6; }
    QTableView* vue_;
};

}  // namespace

// Replaces the hook set before; an empty function switches the notice off, since Form_Unload tests
// it before calling.
void SetSemainierDechargeHook(std::function<void()> Hook) {
    CrochetDecharge() = std::move(Hook);
}

// Already non-null during the build, and null as soon as Decharger has finished, although the
// object itself lives until its deferred deletion.
FrmSemainier* SemainierOuvert() {
    return Fenetre().data();
}

FrmSemainier::FrmSemainier() {
    setObjectName(QStringLiteral("FrmSemainier"));
    setWindowTitle(QStringLiteral("Calendrier des Downloads"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);

    fpSpreadSemaine = new FpSpread(this);
    fpSpreadSemaine->setObjectName(QStringLiteral("fpSpreadSemaine"));
    QWidget* grille = fpSpreadSemaine->widget(this);
    QTableView* vue = fpSpreadSemaine->view();
    // Always there, so that the label column's foot can match it.
    vue->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* libelles = new ColonneLibelles(this);
    libelles->setSourceModel(vue->model());
    VueLibelles = new QTableView;
    VueLibelles->setObjectName(QStringLiteral("VueLibelles"));
    VueLibelles->setModel(libelles);
    VueLibelles->horizontalHeader()->hide();
    VueLibelles->horizontalHeader()->setStretchLastSection(true);
    VueLibelles->verticalHeader()->hide();
    // Both views need the same row height, or the labels would drift away from their rows while
    // scrolling.
    VueLibelles->verticalHeader()->setDefaultSectionSize(
        vue->verticalHeader()->defaultSectionSize());
    VueLibelles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    VueLibelles->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    VueLibelles->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    VueLibelles->setSelectionMode(QAbstractItemView::NoSelection);
    VueLibelles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VueLibelles->setFocusPolicy(Qt::NoFocus);
    VueLibelles->setFrameShape(QFrame::Box);
    // Each vertical scroll bar drives the other. This does not loop, because a QScrollBar set to
    // the value it already has emits no valueChanged.
    connect(vue->verticalScrollBar(), &QScrollBar::valueChanged, VueLibelles->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(VueLibelles->verticalScrollBar(), &QScrollBar::valueChanged, vue->verticalScrollBar(),
            &QScrollBar::setValue);

    EnteteMinutes = new RegleMinutes(vue, this);
    auto* coin = new QWidget;
    coin->setObjectName(QStringLiteral("CoinSemainier"));
    coin->setFixedHeight(EnteteMinutes->sizeHint().height());
    // Under the labels, the height of the grid's scroll bar and sheet tabs.
    auto* pied = new QWidget;
    pied->setObjectName(QStringLiteral("PiedLibelles"));
    // Without a tab bar in the grid widget, the foot is only as high as the scroll bar.
    const auto* onglets = grille->findChild<QTabBar*>();
    pied->setFixedHeight(vue->horizontalScrollBar()->sizeHint().height() +
                         (onglets ? onglets->sizeHint().height() : 0));
    auto* gauche = new QVBoxLayout;
    gauche->setContentsMargins(0, 0, 0, 0);
    gauche->setSpacing(0);
    gauche->addWidget(VueLibelles, 1);
    gauche->addWidget(pied);

    ComboHeures = new QComboBox;
    ComboHeures->setObjectName(QStringLiteral("ComboHeures"));
    ComboHeures->setMinimumWidth(975 / kTwipsParPixel);
    CommandQuitter = new QPushButton(QStringLiteral("Quitter"));
    CommandQuitter->setObjectName(QStringLiteral("CommandQuitter"));
    // A push button in a QDialog is auto-default unless told otherwise, and Enter could then close
    // the calendar.
    CommandQuitter->setAutoDefault(false);

    auto* zone = new QGridLayout;
    zone->setSpacing(0);
    zone->addWidget(coin, 0, 0);
    zone->addWidget(EnteteMinutes, 0, 1);
    zone->addLayout(gauche, 1, 0);
    zone->addWidget(grille, 1, 1);
    zone->setColumnStretch(1, 1);
    zone->setRowStretch(1, 1);
    auto* bas = new QHBoxLayout;
    bas->addWidget(ComboHeures);
    bas->addStretch();
    bas->addWidget(CommandQuitter);
    auto* tout = new QVBoxLayout(this);
    tout->addLayout(zone, 1);
    tout->addLayout(bas);

    connect(ComboHeures, &QComboBox::currentIndexChanged, this, [this] { ComboHeures_Click(); });
    connect(CommandQuitter, &QPushButton::clicked, this, [this] { CommandQuitter_Click(); });
}

FrmSemainier::~FrmSemainier() {
    // A closed window may still await deletion when a new one is opened and registered; the test
    // stops the old one from clearing the new one's entry.
    if (Fenetre() == this) Fenetre() = nullptr;
}

void FrmSemainier::Form_Load() {
    const QString tag = Tag("Form_Load");
    Guarded(tag, 1, [&] { LookFenetre(this); });
    Guarded(tag, 2, [&] { PositionFeuille(this, QString()); });
    InitGeneral();
    // Comes after InitGeneral because the label column gets its width there. The frame is added on
    // both sides so that the column itself keeps its full width.
    Guarded(tag, 3, [&] {
        const int largeur =
            fpSpreadSemaine->ColPixels(kColonneLibelle) + 2 * VueLibelles->frameWidth();
        VueLibelles->setFixedWidth(largeur);
        // Its first size; a user may enlarge it, and the grid grows with it.
        const QSize place(13410 / kTwipsParPixel, 7005 / kTwipsParPixel);
        setMinimumSize(minimumSizeHint());
        resize(place.expandedTo(minimumSizeHint()));
    });
}

void FrmSemainier::PreparerFeuille(int Jour) {
    const QString tag = Tag("InitGeneral");
    FpSpread& g = *fpSpreadSemaine;
    const QColor texte = QApplication::palette().color(QPalette::WindowText);
    Guarded(tag, 2, [&] {
        // Every later step acts on the sheet selected here. Column and row -1 below address the
        // whole sheet.
        g.SetSheet(Jour);
        g.SetSheetName(QString::fromUtf16(kNomsJours[Jour - 1]));
    });
    Guarded(tag, 2, [&] {
        g.SetCol(-1);
        g.SetRow(-1);
        g.SetBackColor(kFond);
        g.SetCellType(SpreadConstants::CellTypeEdit);
    });
    Guarded(tag, 2, [&] { g.SetOddEvenRowColor(Qt::white, texte, kLignePaire, texte); });
    Guarded(tag, 2, [&] { g.SetBorderStyle(SpreadConstants::BorderStyleFixedSingle); });
    Guarded(tag, 2, [&] {
        g.SetMaxCols(kColonnes);
        g.SetColHeaderRows(2);
    });
    Guarded(tag, 2, [&] { g.SetColWidth(kColonneLibelle, kLargeurLibelle); });
    for (int h = 0; h < 24; ++h) {
        // The header texts are needed although the header row is hidden further down: the ruler
        // reads them back from the model. Whole division groups the minutes, so 37 gives 37 / 5 *
        // 5 = 35.
        const QString heure = N2S(h, 2, QStringLiteral("0")) + QStringLiteral(" H");
        for (int m = 0; m < 60; ++m) {
            const int c = ColonneMinute(h, m);
            Guarded(tag, 2, [&] {
                g.SetColWidth(c, 1);
                g.SetText(c, SpreadConstants::SpreadHeader, heure);
                g.SetText(c, SpreadConstants::SpreadHeader + 1,
                          N2S(m / 5 * 5, 2, QStringLiteral("0")));
            });
        }
    }
    // Starts the sheet empty, since AjouterLigne appends after MaxRows: the first task must land
    // on row 1.
    Guarded(tag, 2, [&] { g.SetMaxRows(0); });
    // The view's own parts the window draws itself: the header rows (the
    // ruler above), the row numbers and the label column (the label view).
    Guarded(tag, 2, [&] {
        g.SetRow(0);
        g.SetRowHidden(true);
        g.SetCol(0);
        g.SetColHidden(true);
        g.SetCol(kColonneLibelle);
        g.SetColHidden(true);
    });
}

void FrmSemainier::InitGeneral() {
    const QString tag = Tag("InitGeneral");
    // Set before the first call that processes events and cleared as the last step, so every
    // request arriving in between is deferred.
    construction_ = true;
    FpSpread& g = *fpSpreadSemaine;
    Guarded(tag, 1, [] {
        WaitWindow().show();
        QCoreApplication::processEvents();
    });
    Guarded(tag, 2, [&] {
        g.SetReDraw(false);
        g.SetSheetCount(kJours);
    });
    for (int d = 1; d <= kJours; ++d) PreparerFeuille(d);

    // Read once: rows added or removed meanwhile are not followed.
    int n = 0;
    Guarded(tag, 3, [&] { n = fpSpreadDL().MaxRows(); });
    for (int r = 1; r <= n; ++r) Guarded(tag, 4, [&] { TracerTache(g, r, tag); });

    Guarded(tag, 8, [] {
        WaitWindow().SetStatus(QStringLiteral("Mise en couleur"));
        QCoreApplication::processEvents();
    });
    for (int d = 1; d <= kJours; ++d) Guarded(tag, 9, [&] { Colorer(g, d); });

    Guarded(tag, 10, [&] {
        // Filling the list changes the current index, which would run ComboHeures_Click while the
        // list is incomplete. The signals are held back and the method is called once afterwards.
        const QSignalBlocker bloque(ComboHeures);
        ComboHeures->clear();
        for (int h = 0; h < 24; ++h)
            ComboHeures->addItem(N2S(h, 2, QStringLiteral("0")) + QStringLiteral(" H"));
        ComboHeures->setCurrentIndex(0);
    });
    Guarded(tag, 10, [&] { ComboHeures_Click(); });
    // The steps before leave the last sheet selected, so Monday is chosen again before drawing
    // resumes.
    Guarded(tag, 11, [&] {
        g.SetSheet(1);
        g.SetActiveSheet(1);
        g.SetReDraw(true);
    });
    Guarded(tag, 12, [] { FermerWaitWindow(); });
    construction_ = false;
}

void FrmSemainier::ComboHeures_Click() {
    Guarded(Tag("ComboHeures_Click"), 1, [&] {
        const int i = ComboHeures->currentIndex();
        // The index is -1 when the list is empty. Otherwise it is the hour itself: entry 7 puts
        // column 7 * 60 + 2 = 422 at the left of all the sheets, not just the visible one.
        if (i < 0) return;
        FpSpread& g = *fpSpreadSemaine;
        for (int s = 1; s <= g.SheetCount(); ++s) {
            g.SetSheet(s);
            g.SetLeftCol(ColonneMinute(i, 0));
        }
    });
}

void FrmSemainier::CommandQuitter_Click() {
    Guarded(Tag("CommandQuitter_Click"), 1, [&] { Decharger(); });
}

void FrmSemainier::closeEvent(QCloseEvent* e) {
    // The event is refused so that Qt does not close the window itself; Decharger hides it now or,
    // during the build, leaves it for later.
    e->ignore();
    Guarded(Tag("Form_Unload"), 1, [&] { Decharger(); });
}

// Escape reaches a QDialog here. The base method is not called, so this way out also saves the
// position and runs the hook.
void FrmSemainier::reject() {
    Decharger();
}

void FrmSemainier::Decharger() {
    if (dechargee_) return;
    // The build services the message queue: an unload asked meanwhile waits
    // for its end, so the build never works on a deleted window.
    if (construction_) {
        fermerDemande_ = true;
        return;
    }
    // Set before Form_Unload, so a hook that asks for the unload again returns at once. The
    // position is saved before the window is hidden, and deleteLater lets the click or close
    // handler that led here finish on a live object.
    dechargee_ = true;
    Form_Unload();
    hide();
    if (Fenetre() == this) Fenetre() = nullptr;
    deleteLater();
}

void FrmSemainier::Form_Unload() {
    const QString tag = Tag("Form_Unload");
    Guarded(tag, 2, [&] { PositionFeuilleSauvegarde(this, QString()); });
    Guarded(tag, 3, [&] {
        if (CrochetDecharge()) CrochetDecharge()();
    });
}

void FrmSemainier::Afficher() {
    // During the build the latest request wins: showing cancels an earlier close, and a later
    // close sets the flag again. AfficherFrmSemainier calls this method once more after Form_Load,
    // and that call acts on the outcome.
    if (construction_) {
        fermerDemande_ = false;
        return;
    }
    if (fermerDemande_) {
        Decharger();
        return;
    }
    Guarded(Tag("Form_Load"), 4, [&] {
        QWidget* proprietaire = FenetrePrincipale();
        if (parentWidget() != proprietaire) {
            // setParent hides the window and may move it, so the position is kept and restored,
            // and show must come after.
            const QPoint place = pos();
            setParent(proprietaire, windowFlags());
            move(place);
        }
        show();
        raise();
        activateWindow();
    });
}

void AfficherFrmSemainier(bool Afficher) {
    if (!Afficher) {
        if (FrmSemainier* f = Fenetre().data()) f->Decharger();
        return;
    }
    if (FrmSemainier* f = Fenetre().data()) {
        f->Afficher();
        return;
    }
    auto* f = new FrmSemainier;
    // Registered before Form_Load, because the build processes events: a second request then finds
    // this window instead of building another. The pointer f stays valid for the last call, since
    // an unload asked during the build was only noted.
    Fenetre() = f;
    f->Form_Load();
    f->Afficher();
}

}  // namespace dz
