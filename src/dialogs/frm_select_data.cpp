/*
 * Runs a single reusable chooser window over three kinds of list. An Init method empties the grid,
 * fills it from the Btrieve files or the options window, and preselects a row; Show then blocks
 * until CommandFermer_Click has written the answer and hidden the window. PvILigneSelection links
 * these steps: clicks and preselection set it, a new list resets it, and confirming reads it.
 * Category and title lists both go through ParcoursCle, and an answer function installed by a test
 * bypasses the grid and the files altogether.
 */
#include "dialogs/frm_select_data.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPalette>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/errors.h"
#include "core/log.h"
#include "core/look.h"
#include "core/site.h"
#include "core/state.h"
#include "core/text.h"
#include "core/twips.h"
#include "core/window_helpers.h"
#include "database/btrieve_call.h"
#include "database/btrieve_errors.h"
#include "database/catalogue.h"
#include "database/record_buffers.h"
#include "dialogs/msgbox.h"
#include "options/frm_setup.h"
#include "tasks/record_image.h"

namespace dz {

// Shares its indexes with kPrefixesNature. Form_Load fills ComboNature in this order and
// NatureCategorie returns these indexes, so both arrays must be reordered together.
const std::array<const char*, kNbNatures> kNaturesCategorie{
    "Musique", "Jingle", "Liner", "Rubrique", "Information", "Emission", "Annonce", "Chronique", "Speak", "TTS"};
const std::array<const char*, kNbNatures> kPrefixesNature{"",    "JIN", "LIN", "RUB", "INF",
                                                          "EMI", "ANN", "CHR", "SPE", "TTS"};

// "JIN01" gives 1, while "jin01" or an unknown prefix gives 0. The loop starts at 1 because entry
// 0 has no prefix to compare and is the answer when nothing matches.
int NatureCategorie(const QString& CodeCategorie) {
    const QString prefixe = CodeCategorie.left(3);
    for (int i = 1; i < kNbNatures; ++i)
        if (prefixe == QLatin1String(kPrefixesNature[size_t(i)])) return i;
    return 0;
}

namespace {


const QString kCaptionDepart = QStringLiteral("Sélection d'un titre");
const QString kPasDeCategorie = QStringLiteral("Vous devez sélectionner une catégorie");
// The id must stay in the third column: CommandFermer_Click reads it there for every list except
// the exclusions, and InitMorceau preselects on it.
const QStringList kEntetesTitres{QStringLiteral("Titre"), QStringLiteral("Version"), QStringLiteral("IdMorceau")};
constexpr std::array<double, 3> kLargeursTitres{68, 18, 8};
const QColor kFondBouton(128, 144, 177);

// An empty function means normal operation. Code here tests it as a boolean before touching the
// files.
std::function<ReponseChoix(const QString&, const QString&)>& Seam() {
    static std::function<ReponseChoix(const QString&, const QString&)> choix;
    return choix;
}

// The QPointer turns null by itself when the window is deleted, for instance together with the
// owner that Show gave it, and SelectDataWindow then makes a new one.
QPointer<FrmSelectData>& Fenetre() {
    static QPointer<FrmSelectData> f;
    return f;
}

// The module text the window has always reported under.
QString Tag(const char* procedure) {
    return QStringLiteral("FrmelectData:") + QLatin1String(procedure);
}

// Leading blanks stay, unlike with TrimBlancs: "  A " becomes "  A". Only the space character is
// cut, not tabs.
QString SansBlancsFinaux(const QString& texte) {
    qsizetype n = texte.size();
    while (n > 0 && texte[n - 1] == QLatin1Char(' ')) --n;
    return texte.left(n);
}

// The type followed by `longueur` characters of one code: the bounds of the
// typed table's records of that type.
QString Borne(const char* type, int longueur, QChar remplissage) {
    // Borne("EXCLU", 40, QChar(0)) is a 45-character key that sorts before the codes of its type;
    // the same call with QChar(255) gives the upper end.
    return QLatin1String(type) + QString(longueur, remplissage);
}

// A key beyond the bound whichever letter case the key's text was stored in.
std::function<bool(const QString&)> AuDelaSansCasse(const QString& borne) {
    // A key equal to the bound is still inside, and a longer key starting with it is beyond. With
    // the bound "JIN01", "jin01" is inside and "jin02" outside. Both foldings are tested because
    // characters lying between the upper and lower case letters, such as an underscore, sort
    // differently in each. The folded bounds are held by value, so the function can outlive its
    // argument.
    return [haute = borne.toUpper(), basse = borne.toLower()](const QString& cle) {
        return cle.toUpper() > haute || cle.toLower() > basse;
    };
}

}  // namespace

// Install the answer before the window is first made if no base may be read: the constructor runs
// Form_Load, which checks for it. A window made under a test keeps its station and nature boxes
// empty afterwards. Passing an empty function restores normal operation.
void SetFrmSelectDataForTests(std::function<ReponseChoix(const QString&, const QString&)> Choix) {
    Seam() = std::move(Choix);
}

FrmSelectData& SelectDataWindow() {
    // The window starts without a parent; Show gives it its owner.
    if (!Fenetre()) Fenetre() = new FrmSelectData;
    return *Fenetre();
}

FrmSelectData* SelectDataWindowOuverte() {
    return Fenetre().data();
}

void DetruireSelectDataWindow() {
    FrmSelectData* f = Fenetre().data();
    if (!f) return;
    // Set first, so that a close event from here on is accepted instead of being answered as
    // "Abandonner".
    f->dechargement_ = true;
    int annuler = 0;
    // Mode 1 leaves the last answer and the Cancel flag untouched.
    f->Form_QueryUnload(1, annuler);
    f->Form_Unload();
    // Cleared before the deletion, which may be deferred, so that nobody is handed a window on its
    // way out.
    Fenetre() = nullptr;
    // Shown, its modal loop may be on the stack below us: it goes once
    // that loop has ended.
    if (f->isVisible()) {
        // Hiding ends the exec() in Show; deleteLater leaves the object alive while that call
        // returns.
        f->hide();
        f->deleteLater();
    } else {
        delete f;
    }
}

// Widgets come first, then the layout, then the connections, and Form_Load last, since it uses all
// of them. Widgets created without a parent get this window as parent through the layout.
FrmSelectData::FrmSelectData() {
    setObjectName(QStringLiteral("FrmSelectData"));
    setWindowTitle(kCaptionDepart);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto nommer = [](QWidget* w, const QString& nom) { w->setObjectName(nom); };

    fpSpreadSelection = new FpSpread(this);
    fpSpreadSelection->setObjectName(QStringLiteral("fpSpreadSelection"));
    QWidget* grille = fpSpreadSelection->widget(this);
    // A bold header over the chosen row's cells would not fit the narrow
    // code column.
    fpSpreadSelection->view()->horizontalHeader()->setHighlightSections(false);

    auto combo = [&](const QString& nom, int largeurTwips) {
        auto* c = new QComboBox;
        nommer(c, nom);
        c->setMinimumWidth(largeurTwips / kTwipsParPixel);
        return c;
    };
    ComboStation = combo(QStringLiteral("ComboStation"), 1335);
    ComboNature = combo(QStringLiteral("ComboNature"), 1455);
    ComboCategorie[0] = combo(QStringLiteral("ComboCategorie0"), 3255);
    // Keeps long category labels from widening the box, and the whole row with it.
    ComboCategorie[0]->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Stays out of the layout: it only stores the codes, at the same indexes as the labels in
    // ComboCategorie[0].
    ComboCategorie[1] = new QComboBox(this);
    nommer(ComboCategorie[1], QStringLiteral("ComboCategorie1"));
    ComboCategorie[1]->hide();

    CommandAfficherMorceau = new QPushButton(QStringLiteral("Afficher"));
    nommer(CommandAfficherMorceau, QStringLiteral("CommandAfficherMorceau"));
    CommandAfficherMorceau->setMinimumSize(855 / kTwipsParPixel, 315 / kTwipsParPixel);
    // Otherwise this button would become the default one when it has the focus, and Enter would
    // reload the list instead of confirming.
    CommandAfficherMorceau->setAutoDefault(false);
    Label = new QLabel(QStringLiteral("Recherche"));
    nommer(Label, QStringLiteral("Label"));
    TexteRecherche = new QLineEdit;
    nommer(TexteRecherche, QStringLiteral("TexteRecherche"));
    TexteRecherche->setMinimumWidth(1095 / kTwipsParPixel);
    TexteRecherche->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    CommandFermer[1] = new QPushButton(QStringLiteral("Abandonner"));
    nommer(CommandFermer[1], QStringLiteral("CommandFermer1"));
    CommandFermer[1]->setMinimumSize(1155 / kTwipsParPixel, 375 / kTwipsParPixel);
    CommandFermer[0] = new QPushButton(QStringLiteral("Valider"));
    nommer(CommandFermer[0], QStringLiteral("CommandFermer0"));
    CommandFermer[0]->setMinimumSize(1095 / kTwipsParPixel, 375 / kTwipsParPixel);
    CommandFermer[0]->setDefault(true);
    for (QPushButton* b : CommandFermer)
        b->setStyleSheet(QStringLiteral("background-color: rgb(%1, %2, %3); padding: 2px 8px;")
                             .arg(kFondBouton.red())
                             .arg(kFondBouton.green())
                             .arg(kFondBouton.blue()));

    auto* bas = new QHBoxLayout;
    bas->addWidget(ComboStation);
    bas->addWidget(ComboNature);
    bas->addWidget(ComboCategorie[0], 1);
    bas->addWidget(CommandAfficherMorceau);
    bas->addStretch();
    bas->addWidget(Label);
    bas->addWidget(TexteRecherche);
    bas->addSpacing(8);
    bas->addWidget(CommandFermer[1]);
    bas->addWidget(CommandFermer[0]);
    auto* tout = new QVBoxLayout(this);
    tout->addWidget(grille, 1);
    tout->addLayout(bas);

    TimerSelectData = new QTimer(this);
    TimerSelectData->setObjectName(QStringLiteral("TimerSelectData"));
    // Repeats every 10 ms until TimerSelectData_Timer finds the window visible and stops it.
    TimerSelectData->setInterval(10);

    // Also fires when code changes the index. InitMorceau counts on this to have the categories
    // reloaded before it looks for one.
    connect(ComboNature, &QComboBox::currentIndexChanged, this, [this](int) { ComboNature_Click(); });
    connect(CommandAfficherMorceau, &QPushButton::clicked, this, [this] { CommandAfficherMorceau_Click(); });
    connect(fpSpreadSelection, &FpSpread::Click, this, [this](int c, int r) { fpSpreadSelection_Click(c, r); });
    connect(fpSpreadSelection, &FpSpread::DblClick, this,
            [this](int c, int r) { fpSpreadSelection_DblClick(c, r); });
    connect(CommandFermer[0], &QPushButton::clicked, this, [this] { CommandFermer_Click(0); });
    connect(CommandFermer[1], &QPushButton::clicked, this, [this] { CommandFermer_Click(1); });
    connect(TexteRecherche, &QLineEdit::textChanged, this, [this] { TexteRecherche_Change(); });
    connect(TimerSelectData, &QTimer::timeout, this, [this] { TimerSelectData_Timer(); });

    Form_Load();
}

FrmSelectData::~FrmSelectData() {
    // After DetruireSelectDataWindow a newer window may already be registered; the late deletion
    // of the old one must not drop it.
    if (Fenetre() == this) Fenetre() = nullptr;
}

void FrmSelectData::Form_Load() {
    const QString tag = Tag("Form_Load");
    Guarded(tag, 1, [&] { LookFenetre(this); });
    Guarded(tag, 2, [&] {
        // The design's sizes were measured in another font.
        for (QPushButton* b : {CommandAfficherMorceau, CommandFermer[0], CommandFermer[1]})
            b->setMinimumWidth(std::max({b->minimumWidth(), LargeurTextePixels(b), b->sizeHint().width()}));
        const QSize place(12075 / kTwipsParPixel, 7920 / kTwipsParPixel);
        // Comes after the button widths are raised, because minimumSizeHint() depends on them.
        // Each dimension takes the larger of the design size and what the layout needs.
        setFixedSize(place.expandedTo(minimumSizeHint()));
    });
    Guarded(tag, 3, [&] { PositionFeuille(this, QString()); });
    InitTableur();
    Guarded(tag, 4, [&] { TimerSelectData->start(); });
    // Callers answered by a test have no base to read.
    if (Seam()) return;
    // The stations are loaded before the natures, because reading the categories passes Station()
    // to BTRieve.
    Guarded(tag, 5, [&] {
        ComboStation->clear();
        const TypeBase& base = BaseRecord.at(size_t(NoBaseCourante));
        // The cap keeps a larger NbStation in the base record from indexing past kNbStationsMax.
        for (int i = 0; i < std::min<int>(base.NbStation, kNbStationsMax); ++i)
            ComboStation->addItem(base.Stations[size_t(i)].Lib);
        if (ComboStation->count() > 0) ComboStation->setCurrentIndex(0);
    });
    Guarded(tag, 6, [&] {
        {
            // Adding the first item moves the index from -1 to 0 and would read the categories.
            // With signals blocked they are read once, by the explicit call below.
            const QSignalBlocker bloque(ComboNature);
            ComboNature->clear();
            for (const char* nature : kNaturesCategorie) ComboNature->addItem(QString::fromUtf8(nature));
            ComboNature->setCurrentIndex(0);
        }
        ComboNature_Click();
    });
}

void FrmSelectData::InitTableur() {
    const QString tag = Tag("InitTableur");
    FpSpread& g = *fpSpreadSelection;
    Guarded(tag, 1, [&] { g.SetReDraw(false); });
    Guarded(tag, 2, [&] { g.SetActiveSheet(1); });
    Guarded(tag, 3, [&] {
        g.SetCol(-1);
        g.SetRow(-1);
        g.SetBackColor(QColor(255, 204, 128));
        g.SetCellType(SpreadConstants::CellTypeEdit);
    });
    Guarded(tag, 4, [&] { g.SetSelectionMode(SpreadConstants::SelModeSingleRow); });
    Guarded(tag, 5, [&] {
        const QColor texte = QGuiApplication::palette().color(QPalette::WindowText);
        g.SetOddEvenRowColor(Qt::white, texte, QColor(225, 240, 255), texte);
    });
    Guarded(tag, 6, [&] { g.SetReDraw(true); });
}

// These controls only make sense for titles; the station box stays as it is for every list.
void FrmSelectData::AfficherComboMorceau(bool Afficher) {
    Guarded(Tag("AfficherComboMorceau"), 1, [&] {
        ComboNature->setVisible(Afficher);
        ComboCategorie[0]->setVisible(Afficher);
        CommandAfficherMorceau->setVisible(Afficher);
    });
}

// Stations count from 1, so the first item gives 1. An empty box has index -1 and gives 0.
qint32 FrmSelectData::Station() const {
    return ComboStation->currentIndex() + 1;
}

// Leaves the grid's redraw off, so every caller must turn it on again once its rows are in, even
// when it adds none. Entetes may hold at most three entries, as Largeurs does; with fewer, the
// spare widths are ignored.
void FrmSelectData::NouvelleListe(qint16 Type, const QString& Caption, const QStringList& Entetes,
                                  const std::array<double, 3>& Largeurs, const QString& Source) {
    FpSpread& g = *fpSpreadSelection;
    Guarded(Source, 10, [&] {
        setWindowTitle(Caption);
        PvITypeListe = Type;
    });
    Guarded(Source, 11, [&] { g.SetReDraw(false); });
    Guarded(Source, 12, [&] {
        g.SetMaxCols(int(Entetes.size()));
        g.SetMaxRows(0);
    });
    for (int c = 1; c <= Entetes.size(); ++c)
        Guarded(Source, 13, [&] {
            // Row 0 is the header; data rows start at 1.
            g.SetText(c, 0, Entetes[c - 1]);
            g.SetColWidth(c, Largeurs[size_t(c - 1)]);
            // SetColHidden takes no column number and works on the one set here. A width of 0
            // hides the column, but its text can still be read, which is how an id travels with
            // its row unseen.
            g.SetCol(c);
            g.SetColHidden(Largeurs[size_t(c - 1)] <= 0);
        });
    // A row of the earlier list is no choice in this one.
    Guarded(Source, 14, [&] {
        PvILigneSelection = 0;
        g.ClearSelection();
    });
}

// Appends below the last row. NouvelleListe sets the row count to 0, so the first call fills row
// 1.
void FrmSelectData::AjouterLigne(const QStringList& Cellules) {
    FpSpread& g = *fpSpreadSelection;
    const int r = g.MaxRows() + 1;
    g.SetMaxRows(r);
    for (int c = 1; c <= Cellules.size(); ++c) g.SetText(c, r, Cellules[c - 1]);
}

// Must run after any sort, since it remembers a row number and not an id. When nothing matches,
// PvILigneSelection stays 0 and confirming gives answer 2 until a row is clicked.
void FrmSelectData::Preselection(int ColonneId, const QString& Id, const QString& Source) {
    FpSpread& g = *fpSpreadSelection;
    Guarded(Source, 20, [&] {
        const QString voulu = TrimBlancs(Id);
        for (int r = 1; r <= g.MaxRows(); ++r) {
            if (TrimBlancs(g.GetText(ColonneId, r)) != voulu) continue;
            g.SetSelection(1, r, g.MaxCols(), r);
            PvILigneSelection = r;
            break;
        }
    });
}

// cle goes into BTRieve as the starting key and is read back afterwards as the key reached.
// Utiliser is called only for reads with status kOk whose key is within the range.
void FrmSelectData::ParcoursCle(qint16 NoFic, qint16 NoCle, const QString& Basse,
                                const std::function<bool(const QString&)>& AuDela, const QString& Source,
                                bool RapporterEchecs, const std::function<void(const QByteArray&)>& Utiliser) {
    QByteArray enr(TailleTamponBTR(NoFic), ' ');
    QString cle = Basse;
    QString derniereBonne = Basse;
    qint16 op = qint16(btr::op::kGetGreaterOrEqual);
    // Where the previous read failed; a read failing there again would be
    // asked for again and again.
    bool echecPrecedent = false;
    QString lieuEchec;
    for (;;) {
        // Preset to end of file, so that a guarded call that sets no status ends the loop instead
        // of repeating it. fin below starts as true for the same reason.
        qint16 statut = btrstatus::kFinDeFichier;
        Guarded(Source, 30, [&] { statut = BTRieve(NoBaseCourante, op, cle, NoCle, NoFic, Station(), Source, enr); });
        if (statut == btrstatus::kFinDeFichier) break;
        bool fin = true;
        // The bound is tested before the status, so a failed read beyond the range ends the list
        // without being reported.
        Guarded(Source, 31, [&] { fin = AuDela(cle); });
        if (fin) break;
        if (statut != btrstatus::kOk) {
            if (RapporterEchecs) Guarded(Source, 32, [&] { ErreurBTrieve(NoBaseCourante, NoFic, cle, Source); });
            // Suppose A is read and B fails: the walk resumes from A. If B fails again, the list
            // stops with what it has; if a read succeeds instead, the memory of the failure is
            // cleared.
            if (echecPrecedent && cle == lieuEchec) {
                Guarded(Source, 33, [&] {
                    TraceLog(QStringLiteral("Warning: ") + Source +
                             QStringLiteral(": list stopped, read failed twice at the same key |NoFic: %1 |Status: %2")
                                 .arg(NoFic)
                                 .arg(statut));
                });
                break;
            }
            echecPrecedent = true;
            lieuEchec = cle;
        } else {
            echecPrecedent = false;
            derniereBonne = cle;
            Guarded(Source, 34, [&] { Utiliser(enr); });
        }
        op = qint16(btr::op::kGetNext);
        // After a failure this goes back to the last key read correctly; after a success it
        // changes nothing.
        cle = derniereBonne;
    }
}

// The category comes from the first source that gives one: the argument, then the record of the
// title or, without a title, the first category in the box, then the category currently selected.
// If all fail, the user is told and the list is left empty.
void FrmSelectData::InitMorceau(const QString& IdMorceau, const QString& CodeCategorie) {
    Sorte = QStringLiteral("Morceau");
    IdInitial = IdMorceau;
    if (Seam()) return;
    const QString tag = Tag("InitMorceau");
    QString code = CodeCategorie;
    AfficherComboMorceau(true);
    Guarded(tag, 1, [&] {
        setWindowTitle(QStringLiteral("Liste des titres"));
        PvITypeListe = kListeTitres;
    });

    if (TrimBlancs(code).isEmpty()) {
        if (!TrimBlancs(IdMorceau).isEmpty()) {
            Guarded(tag, 2, [&] {
                QByteArray enr(TailleTamponBTR(kFichierMorceaux), ' ');
                QString cle = IdMorceau;
                // A greater-or-equal read: for an id that is not in the file, the category is
                // taken from the record that follows it.
                if (BTRieve(NoBaseCourante, qint16(btr::op::kGetGreaterOrEqual), cle, 0, kFichierMorceaux, Station(), tag, enr) ==
                    btrstatus::kOk)
                    code = image::Texte(enr, 68, 5);
            });
        } else {
            Guarded(tag, 3, [&] {
                // Leaves only this guarded step; code stays empty and the check below deals with
                // it.
                if (ComboCategorie[0]->count() == 0) return;
                ComboCategorie[0]->setCurrentIndex(0);
                code = ComboCategorie[1]->itemText(0);
            });
        }
    }

    if (TrimBlancs(code).isEmpty()) {
        int index = -1;
        Guarded(tag, 4, [&] { index = ComboCategorie[0]->currentIndex(); });
        if (index < 0) {
            Guarded(tag, 5, [&] { MsgBox(kPasDeCategorie, vbOKOnly | vbInformation, CaptionPrincipale); });
            // No category, no titles: the list left empty leaves nothing to confirm.
            NouvelleListe(kListeTitres, QStringLiteral("Liste des titres"), kEntetesTitres, kLargeursTitres, tag);
            // This early exit must turn the redraw back on too, as NouvelleListe has switched it
            // off.
            Guarded(tag, 6, [&] { fpSpreadSelection->SetReDraw(true); });
            return;
        }
        Guarded(tag, 7, [&] { code = ComboCategorie[1]->itemText(index); });
    } else {
        Guarded(tag, 8, [&] {
            // For "JIN01" with the box on "Musique", the index goes from 0 to 1 and
            // ComboNature_Click refills both category boxes before this line returns. The search
            // below therefore runs on the right codes. When the nature is unchanged, nothing is
            // read again.
            const int nature = NatureCategorie(code);
            if (ComboNature->currentIndex() != nature) ComboNature->setCurrentIndex(nature);
        });
        Guarded(tag, 9, [&] {
            for (int i = 0; i < ComboCategorie[1]->count(); ++i) {
                if (ComboCategorie[1]->itemText(i) != code) continue;
                ComboCategorie[0]->setCurrentIndex(i);
                break;
            }
        });
    }
    // Done before the walk, which uses this one value both as its starting key and as its upper
    // bound.
    Guarded(tag, 10, [&] { code = Calibre(code, QStringLiteral(" "), 5); });

    NouvelleListe(kListeTitres, QStringLiteral("Liste des titres"), kEntetesTitres, kLargeursTitres, tag);
    // Start and bound are the same code, so only records of that category pass. Failed reads are
    // not reported through ErreurBTrieve here.
    ParcoursCle(kFichierMorceaux, 4, code, AuDelaSansCasse(code), tag, false, [&](const QByteArray& enr) {
        const QString id = image::Texte(enr, 0, 8);
        QString titre1 = image::Texte(enr, 23, 40);
        QString titre2 = image::Texte(enr, 289, 40);
        if (TrimBlancs(titre1).isEmpty() && TrimBlancs(titre2).isEmpty()) {
            titre1 = QStringLiteral("Morceau: ") + id;
            titre2.clear();
        }
        // Nothing is inserted between the two halves of the title, so a leading blank in the
        // second is kept: "Bonjour   " and " Paris  " give "Bonjour Paris". The id goes in as
        // read; Preselection ignores the blanks around it.
        AjouterLigne({SansBlancsFinaux(TrimBlancs(titre1) + titre2),
                      SansBlancsFinaux(TrimBlancs(image::Texte(enr, 805, 20)) + image::Texte(enr, 243, 10)), id});
    });
    Guarded(tag, 40, [&] {
        FpSpread& g = *fpSpreadSelection;
        g.Sort(1, 1, g.MaxCols(), g.MaxRows(), SpreadConstants::SortByRow, 1, SpreadConstants::SortOrderAscending);
    });
    Preselection(3, IdMorceau, tag);
    Guarded(tag, 41, [&] { fpSpreadSelection->SetReDraw(true); });
}

void FrmSelectData::InitServeurFTP(const QString& IdServeur) {
    Sorte = QStringLiteral("ServeurFTP");
    IdInitial = IdServeur;
    if (Seam()) return;
    // Returns before OptionsWindow() is called; the grid keeps its earlier rows.
    if (FermetureEnCours) return;
    const QString tag = Tag("InitServeurFTP");
    AfficherComboMorceau(false);
    NouvelleListe(kListeServeursFTP, QStringLiteral("Liste des serveurs FTP"),
                  {QStringLiteral("Serveur"), QStringLiteral("Utilisateur"), QStringLiteral("Id")}, {60, 38, 0}, tag);
    for (size_t i = 0; i < kNbServeursFTP; ++i)
        Guarded(tag, 1, [&] {
            // Reads the text now in the option fields. The id is the preset's index from 0, so row
            // 1 carries "0" and the preset with id "2" is in row 3; no sort follows, which keeps
            // that order.
            FrmSetup& o = OptionsWindow();
            AjouterLigne({o.TexteFTPServeur[i]->text(), o.TexteFTPUser[i]->text(), QString::number(i)});
        });
    Preselection(3, IdServeur, tag);
    Guarded(tag, 2, [&] { fpSpreadSelection->SetReDraw(true); });
}

void FrmSelectData::InitExclusion(const QString& IdExclusion) {
    Sorte = QStringLiteral("Exclusion");
    IdInitial = IdExclusion;
    if (Seam()) return;
    const QString tag = Tag("InitExclusion");
    AfficherComboMorceau(false);
    NouvelleListe(kListeExclusions, QStringLiteral("Liste des exclusions"),
                  {QString::fromUtf8("Libellé"), QStringLiteral("IdExclusion")}, {98, 0, 0}, tag);
    // Covers every record whose key begins with EXCLU in either letter case, since both ends carry
    // the type and only the filling differs.
    ParcoursCle(kFichierTablesTypees, 0, Borne("EXCLU", 40, QChar(0)), AuDelaSansCasse(Borne("EXCLU", 40, QChar(255))),
                tag, false, [&](const QByteArray& enr) {
                    const QString code = image::Texte(enr, 5, 5);
                    QString libelle = TrimBlancs(image::Texte(enr, 10, 30));
                    if (libelle.isEmpty()) libelle = QStringLiteral("Exclusion: ") + code;
                    AjouterLigne({libelle, code});
                });
    Guarded(tag, 1, [&] {
        FpSpread& g = *fpSpreadSelection;
        g.Sort(1, 1, g.MaxCols(), g.MaxRows(), SpreadConstants::SortByRow, 1, SpreadConstants::SortOrderAscending);
    });
    // This list has its id in column 2, hidden by the width 0. CommandFermer_Click tells it apart
    // by kListeExclusions.
    Preselection(2, IdExclusion, tag);
    Guarded(tag, 2, [&] { fpSpreadSelection->SetReDraw(true); });
}

void FrmSelectData::ComboNature_Click() {
    const QString tag = Tag("ComboNature_Change");
    Guarded(tag, 1, [&] {
        ComboCategorie[0]->clear();
        ComboCategorie[1]->clear();
    });
    int nature = 0;
    // If no nature is selected the value is -1, which NatureCategorie never returns, so both boxes
    // stay empty.
    Guarded(tag, 2, [&] { nature = ComboNature->currentIndex(); });
    const QString haute = Borne("CATEG", 10, QChar(255));
    // Walks all the categories and keeps those of the chosen nature. This is the one walk that
    // reports failed reads to the user, and its bound is compared without folding the case.
    ParcoursCle(
        kFichierTablesTypees, 1, Borne("CATEG", 10, QChar(0)), [&](const QString& cle) { return cle > haute; }, tag, true,
        [&](const QByteArray& enr) {
            const QString code = image::Texte(enr, 5, 5);
            if (NatureCategorie(code) != nature) return;
            // Label and code are added as a pair, so one index serves both boxes. Skipping a
            // record must skip both.
            ComboCategorie[0]->addItem(TrimBlancs(image::Texte(enr, 10, 30)));
            ComboCategorie[1]->addItem(code);
        });
    // A filled box picks its first item by itself: here none is chosen.
    Guarded(tag, 3, [&] {
        ComboCategorie[0]->setCurrentIndex(-1);
        ComboCategorie[1]->setCurrentIndex(-1);
    });
}

void FrmSelectData::CommandAfficherMorceau_Click() {
    QString code;
    Guarded(Tag("CommandAfficherMorceau_Click"), 1, [&] {
        const int i = ComboCategorie[0]->currentIndex();
        if (i >= 0) code = ComboCategorie[1]->itemText(i);
    });
    // The empty id means no title is looked up. With no category selected, code is empty as well
    // and InitMorceau takes the first one in the box.
    InitMorceau(QString(), code);
}

void FrmSelectData::fpSpreadSelection_Click(int, int Row) {
    // Stored unchecked; CommandFermer_Click tests the range, so a click on the header row is no
    // choice.
    Guarded(Tag("fpSpreadSelection_Click"), 1, [&] { PvILigneSelection = Row; });
}

void FrmSelectData::fpSpreadSelection_DblClick(int, int Row) {
    Guarded(Tag("fpSpreadSelection_DblClick"), 1, [&] { PvILigneSelection = Row; });
    // Confirms at once. A double click outside the data rows therefore closes the window with
    // answer 2.
    CommandFermer_Click(0);
}

void FrmSelectData::CommandFermer_Click(int Index) {
    const QString tag = Tag("CommandFermer_Click");
    FpSpread& g = *fpSpreadSelection;
    if (Index == 0) {
        bool choisie = false;
        // Rows count from 1 and 0 means none. The upper limit rejects a remembered row that the
        // present list does not have.
        Guarded(tag, 1, [&] { choisie = PvILigneSelection > 0 && PvILigneSelection <= g.MaxRows(); });
        if (choisie) {
            Guarded(tag, 2, [&] {
                g.SetRow(PvILigneSelection);
                PbSLibSelectionne = g.GetText(1, PvILigneSelection);
                // Column 3 holds the id of titles and FTP servers, column 2 that of exclusions. A
                // list with another layout needs its own case here.
                PbSIdSelectionne = g.GetText(PvITypeListe == kListeExclusions ? 2 : 3, PvILigneSelection);
                PbIUserResponse = 1;
            });
        } else {
            PbIUserResponse = 2;
        }
    } else {
        PbIUserResponse = 2;
    }
    // Hiding a modal dialog ends its exec(), so Show returns to the caller; the window and its
    // list are kept for the next use.
    Guarded(tag, 3, [&] { hide(); });
}

void FrmSelectData::TexteRecherche_Change() {
    Guarded(Tag("TexteRecherche_Change"), 1, [&] {
        const QString texte = TrimBlancs(TexteRecherche->text());
        if (texte.isEmpty()) return;
        FpSpread& g = *fpSpreadSelection;
        const int ligne = g.SearchCol(1, 0, -1, texte, 1);
        // Only scrolls: the remembered row is unchanged, so the title found must still be clicked
        // before it can be confirmed.
        if (ligne != -1) g.SetTopRow(ligne);
    });
}

void FrmSelectData::TimerSelectData_Timer() {
    Guarded(Tag("TimerSelectData_Timer"), 1, [&] {
        // The timer is started before the window appears, and the focus is to be set on a visible
        // window, so early ticks just wait for the next one.
        if (!isVisible()) return;
        TimerSelectData->stop();
        TexteRecherche->setFocus();
    });
}

void FrmSelectData::Show(QWidget* Proprietaire) {
    if (Seam()) {
        // Answers from what the last Init noted, so an Init method must run before Show under a
        // test too.
        const ReponseChoix r = Seam()(Sorte, IdInitial);
        PbIUserResponse = r.reponse;
        PbSIdSelectionne = r.id;
        PbSLibSelectionne = r.libelle;
        return;
    }
    const QString tag = Tag("Form_Load");
    Guarded(tag, 10, [&] {
        if (parentWidget() != Proprietaire) {
            const QPoint place = pos();
            // setParent moves the window and, without the flags argument, would turn it into a
            // plain child widget. The flags are passed again and the position is put back.
            setParent(Proprietaire, windowFlags());
            move(place);
        }
        // Each show puts the typing in the search box.
        if (!TimerSelectData->isActive()) TimerSelectData->start();
    });
    // Blocks until the window is hidden; the caller can read the answer fields after that.
    Guarded(tag, 11, [&] { exec(); });
}

void FrmSelectData::Form_QueryUnload(int UnloadMode, int& Cancel) {
    Guarded(Tag("Form_QueryUnload"), 1, [&] {
        if (UnloadMode != 0) return;
        // Sets answer 2 and hides the window. Cancel then stops the close itself, so the object
        // survives for the next use.
        CommandFermer_Click(1);
        Cancel = 1;
    });
}

void FrmSelectData::Form_Unload() {
    Guarded(Tag("Form_Unload"), 1, [&] { PositionFeuilleSauvegarde(this, QString()); });
}

void FrmSelectData::closeEvent(QCloseEvent* event) {
    if (dechargement_) {
        event->accept();
        return;
    }
    int annuler = 0;
    // In mode 0 this has already hidden the window, so ignoring the event does not leave it on the
    // screen.
    Form_QueryUnload(0, annuler);
    if (annuler != 0)
        event->ignore();
    else
        event->accept();
}

void FrmSelectData::reject() {
    // Escape answers as the close box does, never with an earlier answer.
    int annuler = 0;
    // QDialog::reject() is not called, as hiding the window already ends the modal loop; the
    // cancel flag has no use here.
    Form_QueryUnload(0, annuler);
}

}  // namespace dz
