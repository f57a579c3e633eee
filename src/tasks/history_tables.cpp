#include "tasks/history_tables.h"

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QElapsedTimer>
#include <QTime>
#include <QTimer>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "core/dates.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/system_stop.h"
#include "core/text.h"
#include "database/btrieve_call.h"
#include "database/btrieve_errors.h"
#include "database/btrieve_files.h"
#include "database/catalogue.h"
#include "database/record_buffers.h"
#include "database/typed_table.h"
#include "tasks/record_image.h"
#include "tasks/tableur.h"
#include "tasks/task_history.h"

namespace dz {

namespace {

using image::Entier;
using image::Long;
using image::Texte;

constexpr qint32 kStation = 1;

std::function<void(const QString&)>& CrochetMenu() {
    static std::function<void(const QString&)> crochet;
    return crochet;
}

// What tells the two listings apart.
struct Cote {
    QString TypeTache;
    QString Tag;
    FpSpread& (*Table)(int);
    QString& NoAffiche;
    // The download side has always matched task numbers and modes without
    // regard to case and the upload side exactly; stored histories rely on it.
    Qt::CaseSensitivity Casse;
};

// Blanks off both ends, as the fields were filled with them; other
// characters of a name are the name's own.
QString Rogne(const QString& t) {
    qsizetype debut = 0;
    qsizetype fin = t.size();
    while (debut < fin && t[debut] == QLatin1Char(' ')) ++debut;
    while (fin > debut && t[fin - 1] == QLatin1Char(' ')) --fin;
    return t.mid(debut, fin - debut);
}

// The number a digit field holds: blanks skipped, 0 when there is none.
qint32 Nombre(const QString& t) {
    QString s = t;
    s.remove(QLatin1Char(' '));
    qsizetype i = 0;
    const bool negatif = i < s.size() && s[i] == QLatin1Char('-');
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) ++i;
    qint32 v = 0;
    for (; i < s.size() && s[i].isDigit() && v < 100000; ++i) v = v * 10 + s[i].digitValue();
    return negatif ? -v : v;
}

qint64 DivisionEntiere(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The value of two figures, -1 unless both are ASCII digits.
int DeuxChiffres(const QChar* c) {
    const auto chiffre = [](QChar x) { return x >= QLatin1Char('0') && x <= QLatin1Char('9'); };
    if (!chiffre(c[0]) || !chiffre(c[1])) return -1;
    return (c[0].unicode() - u'0') * 10 + (c[1].unicode() - u'0');
}

// A "yyyyMMdd" date and a "HHmmss" time as one moment; parts out of range
// carry over into the next unit, as the calendar puts parts together.
QString DateHeure(const QString& Date, const QString& Heure) {
    // A year of history is thousands of rows: a date and time of plain
    // figures, all in range, are shown as they are written, without the
    // calendar's arithmetic (which gives the same text).
    if (Date.size() == 8 && Heure.size() == 6) {
        const QChar* d = Date.constData();
        const QChar* h = Heure.constData();
        const int siecle = DeuxChiffres(d), an = DeuxChiffres(d + 2), mois = DeuxChiffres(d + 4),
                  jour = DeuxChiffres(d + 6);
        const int hh = DeuxChiffres(h), mm = DeuxChiffres(h + 2), ss = DeuxChiffres(h + 4);
        if (siecle >= 1 && an >= 0 && mois >= 0 && jour >= 0 && hh >= 0 && hh < 24 && mm >= 0 &&
            mm < 60 && ss >= 0 && ss < 60 && QDate::isValid(siecle * 100 + an, mois, jour)) {
            QString texte(19, Qt::Uninitialized);
            QChar* o = texte.data();
            const auto copier = [&o](const QChar* de, int n) {
                for (int i = 0; i < n; ++i) *o++ = de[i];
            };
            copier(d, 4);
            *o++ = QLatin1Char('-');
            copier(d + 4, 2);
            *o++ = QLatin1Char('-');
            copier(d + 6, 2);
            *o++ = QLatin1Char(' ');
            copier(h, 2);
            *o++ = QLatin1Char(':');
            copier(h + 2, 2);
            *o++ = QLatin1Char(':');
            copier(h + 4, 2);
            return texte;
        }
    }
    const QDateTime jour = S2D(Date);  // reports a date it cannot make
    if (!jour.isValid()) return QString();
    const qint64 secondes = qint64(Nombre(Heure.mid(0, 2))) * 3600 +
                            qint64(Nombre(Heure.mid(2, 2))) * 60 + Nombre(Heure.mid(4, 2));
    const qint64 jours = DivisionEntiere(secondes, 86400);
    const QDate d = jour.date().addDays(jours);
    const QTime h = QTime(0, 0).addSecs(int(secondes - jours * 86400));
    return d.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
           h.toString(QStringLiteral("HH:mm:ss"));
}

// What one listing reads once and uses on every row.
struct Listage {
    // The locale's thousands, always grouped (the C locale would otherwise
    // leave them out).
    QLocale locale;
    // Columns 11 to 13 by title code, and category labels by category, as
    // the first row naming them found them: the rows that name one title
    // (a task that overwrites it names it on every row) share one lookup.
    QHash<QString, std::array<QString, 3>> morceaux;
    QHash<QString, QString> categories;
    // The previous row's texts by column: a text equal to it shares its
    // storage, as most of a task's rows repeat its number, result and title.
    std::array<QString, kNbColonnesDetail + 1> precedent;

    const QString& partage(int col, QString texte) {
        QString& p = precedent[size_t(col)];
        if (p != texte) p = std::move(texte);
        return p;
    }

    Listage() { locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator); }
};

// Kibibytes, halves to the even number, grouped in thousands with the
// locale's separator.
QString Kio(qint32 Octets, const QLocale& locale) {
    qint64 q = DivisionEntiere(Octets, 1024);
    const qint64 reste = qint64(Octets) - q * 1024;
    if (reste * 2 > 1024 || (reste * 2 == 1024 && (q % 2) != 0)) ++q;
    return locale.toString(q) + QStringLiteral(" Ko");
}

// Columns 11 to 13: the song the file went into, its version and category;
// read when the first row naming the code is made, once a listing for each
// code (a station's hourly task makes a new title at each run, so most of a
// year's titles are never looked at).
std::array<QString, 3> Morceau(Listage& l, const QString& Code, const QString& Tag) {
    if (const auto it = l.morceaux.constFind(Code); it != l.morceaux.constEnd()) return *it;
    // A row is made while the pane is painted: a base being reopened must not
    // be waited for there. The row shows no title, and the next listing will.
    if (AttenteReouvertureBase) return {};
    QByteArray morceau(TailleTamponBTR(kFichierMorceaux), ' ');
    QString cle = Code;
    const qint16 statut = BTRieve(NoBaseCourante, qint16(btr::op::kGetEqual), cle, 0,
                                  kFichierMorceaux, kStation, Tag, morceau);
    if (statut != btrstatus::kOk)
        return *l.morceaux.insert(Code, {QStringLiteral("Non trouvé"), QString(), QString()});
    const QString codeCategorie = Texte(morceau, 68, kLongueurCodeTT);
    auto categorie = l.categories.constFind(codeCategorie);
    if (categorie == l.categories.constEnd()) {
        QByteArray image(kLongueurTypedTable, ' ');
        QString cleCategorie = CleTypedTable(QStringLiteral("CATEG"), codeCategorie);
        const qint16 trouve = BTRieve(NoBaseCourante, qint16(btr::op::kGetEqual), cleCategorie, 0,
                                      kFichierTablesTypees, kStation, Tag, image);
        categorie = l.categories.insert(
            codeCategorie,
            trouve == btrstatus::kOk ? Rogne(TypedTableRecord::FromImage(image).Label) : QString());
    }
    return *l.morceaux.insert(
        Code, {Rogne(Texte(morceau, 23, 40) + Texte(morceau, 289, 40)),
               Rogne(Texte(morceau, 805, 20) + Texte(morceau, 243, 10)), *categorie});
}

// What the rows of one listing share: the records read, one after the
// other, and what their texts are made with. A row's texts are made when
// the table first reads one of its cells (most of a year of history is
// never looked at).
struct Rangee {
    // The records in blocks of a fixed number: a year of them is never
    // moved as it grows.
    static constexpr int kParBloc = 1024;
    // The part of a record the rows show: up to the title's code.
    static constexpr int kOctets = 180;
    std::vector<QByteArray> blocs;
    int nombre = 0;
    void ajouter(const QByteArray& enreg) {
        if (nombre % kParBloc == 0) {
            blocs.emplace_back();
            blocs.back().reserve(qsizetype(kParBloc) * kOctets);
        }
        blocs.back().append(enreg.constData(), kOctets);
        ++nombre;
    }
    QByteArray image(int i) const {
        return QByteArray::fromRawData(
            blocs[size_t(i / kParBloc)].constData() + qsizetype(i % kParBloc) * kOctets, kOctets);
    }
    Listage listage;
    QString tag;
    Qt::CaseSensitivity casse = Qt::CaseSensitive;
};

void Textes(const QByteArray& h, Rangee& r, std::vector<std::pair<int, QString>>& out) {
    const QString& tag = r.tag;
    Listage& l = r.listage;
    out.reserve(kNbColonnesDetail);
    const auto ecrire = [&](int col, QString texte) {
        out.emplace_back(col, l.partage(col, std::move(texte)));
    };
    // Each cell on its own: a field that cannot be shown leaves only its
    // cell empty.
    Guarded(tag, 10, [&] { ecrire(1, Texte(h, 2, 6)); });
    Guarded(tag, 11, [&] { ecrire(2, Rogne(Texte(h, 8, kLargeurNomHistorique))); });
    Guarded(tag, 12, [&] { ecrire(3, DateHeure(Texte(h, 88, 8), Texte(h, 96, 6))); });
    Guarded(tag, 13, [&] { ecrire(4, Kio(Long(h, 104), l.locale)); });
    Guarded(tag, 14, [&] { ecrire(5, DateHeure(Texte(h, 68, 8), Texte(h, 76, 6))); });
    Guarded(tag, 15, [&] { ecrire(6, Tps2MinSec(Long(h, 84), 2, QString())); });
    Guarded(tag, 16, [&] {
        const bool auto_ = Texte(h, 108, 1).compare(QStringLiteral("O"), r.casse) == 0;
        out.emplace_back(7, auto_ ? QStringLiteral("Auto") : QStringLiteral("Manuel"));
    });
    Guarded(tag, 17, [&] { ecrire(8, QString::number(Entier(h, 110))); });
    Guarded(tag, 18, [&] { ecrire(9, Rogne(Texte(h, 112, 60))); });
    const QString code = Texte(h, 172, 8);
    Guarded(tag, 19, [&] { ecrire(10, code); });
    if (!Rogne(code).isEmpty())
        Guarded(tag, 20, [&] {
            const std::array<QString, 3> m = Morceau(l, code, tag);
            for (int c = 0; c < 3; ++c) out.emplace_back(11 + c, m[size_t(c)]);
        });
}

// A listing under way: the records read so far and where the next slice of
// the walk goes on from. A year of history is a walk of 100,000 records:
// made in one go it would hold the event loop for seconds (checks answered
// late, the window frozen), so the walk is cut into slices, each ending when
// its time is up and the next one called from the event loop. The table gets
// its rows once, when the walk has ended: its row count set once and laid out
// once, whatever the number of rows.
struct Remplissage {
    Remplissage(const Cote& c, QString p) : cote(c), prefixe(std::move(p)) {}
    Cote cote;
    QString prefixe;
    // The key of the last record kept; before the first, the range's lower
    // bound.
    QString cle;
    bool commence = false;
    bool suite = false;  // a slice has ended: the next one goes on from cle
    int echecs = 0;
    int tranches = 0;
    qint16 base = 0;
    QElapsedTimer duree;
    std::shared_ptr<Rangee> rangee;
};

// The listing under way on each side: a new listing replaces it, and a slice
// of a replaced listing does nothing more.
std::shared_ptr<Remplissage>& EnCours(const QString& TypeTache) {
    static std::shared_ptr<Remplissage> dl, ul;
    return TypeTache == QLatin1String("DL") ? dl : ul;
}

// How long one slice may walk before it lets the loop turn; tests also cut
// it after a number of records. A slice reads at least a thousand records
// (a few milliseconds): the history of most tasks is then listed whole
// within the call, as it always was, even on a machine so busy that a
// handful of reads outlasts the slice's time.
constexpr qint64 kTrancheMs = 50;
constexpr int kLignesMinParTranche = 1000;
int g_lignesParTranche = 0;
// A slice that finds the base being reopened comes back later rather than
// waiting inside the database layer.
constexpr int kReprisePendantReouvertureMs = 250;

void Tranche(const std::shared_ptr<Remplissage>& r);

// While the program starts, a listing waits for the main window: the window
// comes first, and a year of history then fills its pane from the loop.
bool g_listesRetenues = false;

void Reprendre(const std::shared_ptr<Remplissage>& r, int ms) {
    FpSpread* table = nullptr;
    Guarded(r->cote.Tag, 8, [&] { table = &r->cote.Table(0); });
    if (!table) {
        if (EnCours(r->cote.TypeTache) == r) EnCours(r->cote.TypeTache).reset();
        return;
    }
    // The table carries the timer: a table gone takes the rest of its
    // listing with it.
    std::weak_ptr<Remplissage> faible = r;
    QTimer::singleShot(ms, table, [faible] {
        if (auto suite = faible.lock()) Tranche(suite);
    });
}

void Terminer(const std::shared_ptr<Remplissage>& r) {
    const Cote& cote = r->cote;
    EnCours(cote.TypeTache).reset();
    Rangee& rangee = *r->rangee;
    if (r->tranches > 1)
        Guarded(cote.Tag, 9, [&] {
            TraceLog(QStringLiteral("History table of %1: %2 rows listed in %3 slices, %4 ms")
                         .arg(r->prefixe)
                         .arg(rangee.nombre)
                         .arg(r->tranches)
                         .arg(r->duree.elapsed()));
        });
    if (rangee.nombre == 0) return;
    Guarded(cote.Tag, 6, [&] {
        FpSpread& t = cote.Table(0);
        auto lignes = r->rangee;
        auto remplir = std::make_shared<const GridModel::RowFiller>(
            [lignes](int i, std::vector<std::pair<int, QString>>& out) {
                if (i < 0 || i >= lignes->nombre) return;
                Textes(lignes->image(i), *lignes, out);
            });
        t.AppendDeferredRows(std::move(remplir), rangee.nombre);
        t.SetRow(t.MaxRows());
    });
}

// A listing of a year of history must not keep the system's request to end
// waiting: the close lists nothing more.
bool ArreteALaFermeture(const std::shared_ptr<Remplissage>& r) {
    if (!ArretSystemeRecu.load(std::memory_order_relaxed) && !FermetureEnCours) return false;
    Guarded(r->cote.Tag, 7, [&] {
        TraceLog(QStringLiteral("History table of %1: listing stopped after %2 rows: the program is closing")
                     .arg(r->prefixe)
                     .arg(r->rangee->nombre));
    });
    EnCours(r->cote.TypeTache).reset();
    return true;
}

// One slice of the walk: from the range's lower bound (the first slice) or
// from the record after the last one kept, until the range ends or the
// slice's time is up.
void Tranche(const std::shared_ptr<Remplissage>& r) {
    const Cote& cote = r->cote;
    const QString& tag = cote.Tag;
    if (EnCours(cote.TypeTache) != r) return;
    Rangee& rangee = *r->rangee;
    if (r->suite) {
        if (ArreteALaFermeture(r)) return;
        // The base closed since the walk began (a restart, the close): the
        // listing has nothing more to read, and is no failure.
        bool ouvert = false;
        Guarded(tag, 8, [&] { ouvert = FichierOuvert(r->base, kStation, kFichierHistoriques); });
        if (!ouvert) {
            Guarded(tag, 8, [&] {
                TraceLog(QStringLiteral("History table of %1: listing stopped after %2 rows: the "
                                        "history file was closed")
                             .arg(r->prefixe)
                             .arg(rangee.nombre));
            });
            EnCours(cote.TypeTache).reset();
            return;
        }
        if (AttenteReouvertureBase) {
            Reprendre(r, kReprisePendantReouvertureMs);
            return;
        }
    }
    ++r->tranches;
    QElapsedTimer horloge;
    horloge.start();
    int lues = 0;
    // Between slices other code may have used the file and moved its
    // position: a slice that goes on seeks again to the last record kept (the
    // key is unique) and steps past it.
    qint16 op = qint16(btr::op::kGetGreaterOrEqual);
    bool sauterDernier = r->commence;
    QString cle = r->cle;
    for (;;) {
        QByteArray enreg(kLongueurHistorique, ' ');
        const QString cleAppel = cle;
        qint16 statut = btrstatus::kFichierNonOuvert;
        Guarded(tag, 3, [&] {
            statut = BTRieve(r->base, op, cle, 0, kFichierHistoriques, kStation, tag, enreg);
        });
        // The call may have let the loop turn (a wait, a report): a listing
        // begun meanwhile has taken the table.
        if (EnCours(cote.TypeTache) != r) return;
        bool arret = true;
        const bool evalue = Guarded(tag, 4, [&] {
            arret = statut == btrstatus::kFinDeFichier ||
                    QStringView(cle).left(8).compare(r->prefixe, cote.Casse) > 0;
        });
        if (!evalue || arret) break;
        if (ArreteALaFermeture(r)) return;
        if (statut != btrstatus::kOk) {
            // The call layer has reported it. A passing fault may clear;
            // a broken or closed file never will, so the listing gives up.
            if (++r->echecs >= kEssaisLectureHistorique) {
                Guarded(tag, 5, [&] {
                    TraceLog(QStringLiteral("Err: History table of %1: listing stopped after %2 "
                                            "failed reads (status %3, %4)")
                                 .arg(r->prefixe)
                                 .arg(kEssaisLectureHistorique)
                                 .arg(statut)
                                 .arg(tag));
                });
                break;
            }
            cle = cleAppel;
            continue;
        }
        r->echecs = 0;
        op = qint16(btr::op::kGetNext);
        if (sauterDernier) {
            sauterDernier = false;
            if (cle == r->cle) continue;
        }
        r->cle = cle;
        r->commence = true;
        enreg.resize(kLongueurHistorique, ' ');
        rangee.ajouter(enreg);
        ++lues;
        const bool fin = g_lignesParTranche > 0
                             ? lues >= g_lignesParTranche
                             : lues >= kLignesMinParTranche && horloge.elapsed() >= kTrancheMs;
        if (fin) {
            r->suite = true;
            Reprendre(r, 0);
            return;
        }
    }
    Terminer(r);
}

void AfficherDetail(const QString& No, const Cote& cote) {
    const QString& tag = cote.Tag;
    Guarded(tag, 1, [&] { cote.NoAffiche = No; });
    // A listing still under way shows a task no longer asked for.
    EnCours(cote.TypeTache).reset();
    FpSpread* table = nullptr;
    Guarded(tag, 2, [&] {
        table = &cote.Table(0);
        table->SetSheet(1);
        table->SetMaxRows(0);
    });
    if (!table) return;

    // Range of the task: the bound below every file name, then each next
    // record until one lies beyond the kind and number.
    auto r = std::make_shared<Remplissage>(cote, cote.TypeTache + No);
    r->cle = r->prefixe + QString(kLargeurNomHistorique, QChar(0));
    r->base = NoBaseCourante;
    r->duree.start();
    r->rangee = std::make_shared<Rangee>();
    r->rangee->tag = tag;
    r->rangee->casse = cote.Casse;
    EnCours(cote.TypeTache) = r;
    if (g_listesRetenues) return;
    Tranche(r);
}

void ClicDroit(FpSpread& (*Table)(int), HistorySelection& Selection, int Col, int Row,
               const QString& Groupe, const QString& Tag) {
    FpSpread* table = nullptr;
    bool surUneLigne = false;
    Guarded(Tag, 1, [&] {
        table = &Table(0);
        surUneLigne = Row >= 1 && Row <= table->MaxRows();
    });
    // The header row and the space below the rows name no record: keeping
    // them would let a delete act on whatever the blank cells give.
    if (!table || !surUneLigne) return;
    FpSpread& t = *table;
    Guarded(Tag, 2, [&] {
        Selection.Feuille = qint16(t.ActiveSheet());
        Selection.Colonne = Col;
        Selection.Ligne = Row;
    });
    Guarded(Tag, 3, [&] {
        t.SetRow(Row);
        t.SetCol(1);
        Selection.No = Calibre(t.Text(), QStringLiteral(" "), 6);
    });
    Guarded(Tag, 4, [&] {
        t.SetCol(2);
        Selection.Fichier = t.Text();
    });
    Guarded(Tag, 5, [&] {
        if (CrochetMenu()) CrochetMenu()(Groupe);
    });
}

}  // namespace

void AfficherDetailDL(const QString& No) {
    AfficherDetail(No, Cote{QStringLiteral("DL"), QStringLiteral("Lib_DL:AfficherDetail"),
                            fpSpreadDLDetail, NoDLAffiche, Qt::CaseInsensitive});
}

void AfficherDetailUL(const QString& No) {
    AfficherDetail(No, Cote{QStringLiteral("UL"), QStringLiteral("LIB_UL:AfficherDetail"),
                            fpSpreadULDetail, NoULAffiche, Qt::CaseSensitive});
}

bool RemplissageHistoriqueEnCours(const QString& TypeTache) {
    return EnCours(TypeTache) != nullptr;
}

void RetenirListesHistoriques() {
    g_listesRetenues = true;
}

void LibererListesHistoriques() {
    if (!std::exchange(g_listesRetenues, false)) return;
    for (const QString& cote : {QStringLiteral("DL"), QStringLiteral("UL")}) {
        const std::shared_ptr<Remplissage> r = EnCours(cote);
        if (!r || r->tranches > 0) continue;
        // A start cut by the close lists nothing.
        if (ArretSystemeRecu.load(std::memory_order_relaxed) || FermetureEnCours) {
            EnCours(cote).reset();
            continue;
        }
        // Its time is the walk's, not the start's.
        r->duree.start();
        Reprendre(r, 0);
    }
}

void SetHistoryFillSliceForTests(int Lignes) {
    g_lignesParTranche = Lignes;
}

void fpSpreadDLDetail_RightClick(int Col, int Row) {
    ClicDroit(fpSpreadDLDetail, HistorySelectionDL, Col, Row, QStringLiteral("03"),
              QStringLiteral("Frm_Main:fpSpreadDLDetail_RightClick"));
}

void fpSpreadULDetail_RightClick(int Col, int Row) {
    ClicDroit(fpSpreadULDetail, HistorySelectionUL, Col, Row, QStringLiteral("07"),
              QStringLiteral("Frm_Main:fpSpreadULDetail_RightClick"));
}

void SetHistoryMenuHook(std::function<void(const QString& Groupe)> Hook) {
    CrochetMenu() = std::move(Hook);
}

void PopupMenuTableur(const QString& Groupe) {
    if (CrochetMenu()) CrochetMenu()(Groupe);
}

void ResetHistoryTablesState() {
    EnCours(QStringLiteral("DL")).reset();
    EnCours(QStringLiteral("UL")).reset();
    g_lignesParTranche = 0;
    g_listesRetenues = false;
    NoDLAffiche.clear();
    NoULAffiche.clear();
    HistorySelectionDL = HistorySelection{};
    HistorySelectionUL = HistorySelection{};
    CrochetMenu() = nullptr;
}

}  // namespace dz
