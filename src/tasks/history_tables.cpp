#include "tasks/history_tables.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <utility>

#include "core/dates.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "database/btrieve_call.h"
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

// A "yyyyMMdd" date and a "HHmmss" time as one moment; parts out of range
// carry over into the next unit, as the calendar puts parts together.
QString DateHeure(const QString& Date, const QString& Heure) {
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

// Kibibytes, halves to the even number, always grouped in thousands with the
// locale's separator (the C locale would otherwise leave them out).
QString Kio(qint32 Octets) {
    qint64 q = DivisionEntiere(Octets, 1024);
    const qint64 reste = qint64(Octets) - q * 1024;
    if (reste * 2 > 1024 || (reste * 2 == 1024 && (q % 2) != 0)) ++q;
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(q) + QStringLiteral(" Ko");
}

// Columns 11 to 13: the song the file went into, its version and category.
void RemplirMorceau(FpSpread& t, int ligne, const QString& Code, const QString& Tag) {
    QByteArray morceau(TailleTamponBTR(kFichierMorceaux), ' ');
    QString cle = Code;
    const qint16 statut = BTRieve(NoBaseCourante, qint16(btr::op::kGetEqual), cle, 0,
                                  kFichierMorceaux, kStation, Tag, morceau);
    if (statut != btrstatus::kOk) {
        t.SetText(11, ligne, QStringLiteral("Non trouvé"));
        t.SetText(12, ligne, QString());
        t.SetText(13, ligne, QString());
        return;
    }
    t.SetText(11, ligne, Rogne(Texte(morceau, 23, 40) + Texte(morceau, 289, 40)));
    t.SetText(12, ligne, Rogne(Texte(morceau, 805, 20) + Texte(morceau, 243, 10)));
    QByteArray categorie(kLongueurTypedTable, ' ');
    QString cleCategorie =
        CleTypedTable(QStringLiteral("CATEG"), Texte(morceau, 68, kLongueurCodeTT));
    const qint16 trouve = BTRieve(NoBaseCourante, qint16(btr::op::kGetEqual), cleCategorie, 0,
                                  kFichierTablesTypees, kStation, Tag, categorie);
    t.SetText(
        13, ligne,
        trouve == btrstatus::kOk ? Rogne(TypedTableRecord::FromImage(categorie).Label) : QString());
}

void RemplirLigne(FpSpread& t, int ligne, const QByteArray& h, const Cote& cote) {
    const QString& tag = cote.Tag;
    // Each cell on its own: a field that cannot be shown leaves only its
    // cell empty.
    Guarded(tag, 10, [&] { t.SetText(1, ligne, Texte(h, 2, 6)); });
    Guarded(tag, 11, [&] { t.SetText(2, ligne, Rogne(Texte(h, 8, kLargeurNomHistorique))); });
    Guarded(tag, 12, [&] { t.SetText(3, ligne, DateHeure(Texte(h, 88, 8), Texte(h, 96, 6))); });
    Guarded(tag, 13, [&] { t.SetText(4, ligne, Kio(Long(h, 104))); });
    Guarded(tag, 14, [&] { t.SetText(5, ligne, DateHeure(Texte(h, 68, 8), Texte(h, 76, 6))); });
    Guarded(tag, 15, [&] { t.SetText(6, ligne, Tps2MinSec(Long(h, 84), 2, QString())); });
    Guarded(tag, 16, [&] {
        const bool auto_ = Texte(h, 108, 1).compare(QStringLiteral("O"), cote.Casse) == 0;
        t.SetText(7, ligne, auto_ ? QStringLiteral("Auto") : QStringLiteral("Manuel"));
    });
    Guarded(tag, 17, [&] { t.SetText(8, ligne, QString::number(Entier(h, 110))); });
    Guarded(tag, 18, [&] { t.SetText(9, ligne, Rogne(Texte(h, 112, 60))); });
    const QString code = Texte(h, 172, 8);
    Guarded(tag, 19, [&] { t.SetText(10, ligne, code); });
    if (!Rogne(code).isEmpty()) Guarded(tag, 20, [&] { RemplirMorceau(t, ligne, code, tag); });
}

void AfficherDetail(const QString& No, const Cote& cote) {
    const QString& tag = cote.Tag;
    Guarded(tag, 1, [&] { cote.NoAffiche = No; });
    FpSpread* table = nullptr;
    Guarded(tag, 2, [&] {
        table = &cote.Table(0);
        table->SetSheet(1);
        table->SetMaxRows(0);
    });
    if (!table) return;
    FpSpread& t = *table;

    // Range of the task: the bound below every file name, then each next
    // record until one lies beyond the kind and number.
    const QString prefixe = cote.TypeTache + No;
    QString cle = prefixe + QString(kLargeurNomHistorique, QChar(0));
    qint16 op = qint16(btr::op::kGetGreaterOrEqual);
    int echecs = 0;
    for (;;) {
        QByteArray enreg(kLongueurHistorique, ' ');
        const QString cleAppel = cle;
        qint16 statut = btrstatus::kFichierNonOuvert;
        Guarded(tag, 3, [&] {
            statut = BTRieve(NoBaseCourante, op, cle, 0, kFichierHistoriques, kStation, tag, enreg);
        });
        bool arret = true;
        const bool evalue = Guarded(tag, 4, [&] {
            arret =
                statut == btrstatus::kFinDeFichier || cle.left(8).compare(prefixe, cote.Casse) > 0;
        });
        if (!evalue || arret) break;
        if (statut != btrstatus::kOk) {
            // The call layer has reported it. A passing fault may clear;
            // a broken or closed file never will, so the listing gives up.
            if (++echecs >= kEssaisLectureHistorique) {
                Guarded(tag, 5, [&] {
                    TraceLog(QStringLiteral("Err: History table of %1: listing stopped after %2 "
                                            "failed reads (status %3, %4)")
                                 .arg(prefixe)
                                 .arg(kEssaisLectureHistorique)
                                 .arg(statut)
                                 .arg(tag));
                });
                break;
            }
            cle = cleAppel;
            continue;
        }
        echecs = 0;
        const QString cleLue = cle;

        int ligne = 0;
        Guarded(tag, 6, [&] {
            ligne = t.MaxRows() + 1;
            t.SetMaxRows(ligne);
            t.SetRow(ligne);
        });
        if (ligne > 0) RemplirLigne(t, ligne, enreg, cote);

        op = qint16(btr::op::kGetNext);
        cle = cleLue;
    }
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
    NoDLAffiche.clear();
    NoULAffiche.clear();
    HistorySelectionDL = HistorySelection{};
    HistorySelectionUL = HistorySelection{};
    CrochetMenu() = nullptr;
}

}  // namespace dz
