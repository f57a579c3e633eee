/*
 * Derives a title's version text and its validity period from the file's name, the task's rule and
 * offset, and the time passed in. A version is first filtered by the title's kind and the options,
 * then written from that time or handed to the week-date routine. That routine and the validity
 * routine read the name alike: folder and extension go, comments are dropped, and the code left is
 * moved by days when it carries a day, by whole weeks otherwise.
 */
#include "download/title_version.h"

#include <cmath>

#include "core/dates.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/text.h"
#include "download/cofrac.h"
#include "options/options_store.h"

namespace dz {

namespace {

const QString kZero = QStringLiteral("0");

// The texts of the options' format list, by index.
const QStringList kFormatsVersion{QStringLiteral("dd/MM/yyyy hh:mm:ss"), QStringLiteral("dd/MM hh:mm:ss"),
                                  QStringLiteral("hh:mm:ss"),            QStringLiteral("hh:mm"),
                                  QStringLiteral("ddd hh:mm"),           QStringLiteral("COFRAC")};

// The file name without folder and extension.
QString NomSansDossier(const QString& NomFichier) {
    // The split leaves its parts in the shared CheminEclate, so the name is copied out at once,
    // before another split replaces it.
    EclateRepFicExt(NomFichier);
    return CheminEclate.Fic;
}

// The offset in whole weeks, rounded to the nearest (a half cannot occur).
qint16 Semaines(qint16 Offset) {
    // An offset of 10 days is 1.43 weeks and gives 1, 11 days is 1.57 and gives 2, and -4 days
    // gives -1.
    return qint16(std::nearbyint(double(Offset) / 7.0));
}

// The kind index of the options' check boxes for a title code, -1 for a kind
// that takes no version.
int IndexNature(const QString& SongId) {
    const QString p = SongId.left(3).toUpper();
    // Compared as text, so the upper-cased three-character prefix "045" falls in the range without
    // being converted to a number.
    if (p >= QStringLiteral("000") && p <= QStringLiteral("999")) return 2;
    static const QList<std::pair<QString, int>> natures{{"RUB", 0}, {"INF", 1}, {"EMI", 3}, {"ANN", 4},
                                                        {"CHR", 5}, {"SPE", 6}, {"TTS", 7}};
    for (const auto& [prefixe, index] : natures)
        if (p == prefixe) return index;
    return -1;
}

}  // namespace

QString LaunchDownloadTitreVersionCOFRAC(const QString& NomFichier, const std::array<qint16, 10>& PvIDLRegle) {
    const QString tag = QStringLiteral("Lib_DL:LaunchDownloadTitreVersionCOFRAC");
    const QString prefixe = QStringLiteral("LaunchDownloadTitreVersionCOFRAC: ");
    const qint16 regle = PvIDLRegle[0], offset = PvIDLRegle[1];
    QString nom, code, partie, version;
    // Each step is guarded apart: a failure is reported under its step number and the later steps
    // go on with the values as they stand.
    Guarded(tag, 1, [&] { nom = NomSansDossier(NomFichier); });
    Guarded(tag, 2, [&] { code = COFRAC_ExtraireYYWWDD(COFRAC_RetirerCommentaires(nom)); });
    Guarded(tag, 3, [&] {
        TraceLog(prefixe + QStringLiteral("Fichier: ") + nom + QStringLiteral(" |PvIDLRegle(0): ") +
                 QString::number(regle) + QStringLiteral(" |PvIDLRegle(1): ") + QString::number(offset));
    });
    Guarded(tag, 4, [&] { TraceLog(prefixe + code); });
    if (regle == 1 && offset != 0) {
        Guarded(tag, 5, [&] { TraceLog(prefixe + code); });
        // More than four characters means that the code carries a day as well as year and week, so
        // the offset can be applied to a real date.
        if (code.size() > 4) {
            QDate date;
            Guarded(tag, 6, [&] { date = COFRAC_S2Date(code).date().addDays(offset); });
            Guarded(tag, 7, [&] {
                // A failed read leaves the date null, which is invalid. Stopping before the
                // assignment keeps the code as it was, without the offset.
                if (!date.isValid()) Fail(ErrOverflow, QStringLiteral("Overflow"));
                code = N2S(date.year() % 100, 2, kZero) + N2S(COFRAC_DetermineNoSemaine(date), 2, kZero) +
                       QLatin1Char('-') + QString::number(date.dayOfWeek());
            });
        } else {
            qint32 annee = 0, semaine = 0, semaines = 0;
            Guarded(tag, 8, [&] {
                annee = COFRAC_S2Year(code);
                semaine = COFRAC_S2Week(code);
                semaines = Semaines(offset);
            });
            Guarded(tag, 9, [&] {
                if (offset > 0) TraceLog(QStringLiteral("Valeur de l'offset: ") + QString::number(offset));
            });
            Guarded(tag, 10, [&] {
                TraceLog(QStringLiteral("AnneeCalculee: ") + QString::number(annee) + QStringLiteral(" |SemaineCalculee: ") +
                         QString::number(semaine) + QStringLiteral(" |NbSemaine: ") + QString::number(semaines));
            });
            Guarded(tag, 11, [&] {
                // A year counts as 52 weeks here: week 51 of 24 moved by 3 weeks is 54, written
                // "2502"; week 1 moved by -2 is -1, written as week 51 of the year before. The
                // year is turned once at most.
                semaine += semaines;
                if (semaine >= 53) {
                    semaine -= 52;
                    annee += 1;
                } else if (semaine < 1) {
                    semaine += 52;
                    annee -= 1;
                }
            });
            Guarded(tag, 12, [&] { code = N2S(annee % 100, 2, kZero) + N2S(semaine, 2, kZero); });
            Guarded(tag, 13, [&] { TraceLog(prefixe + code); });
        }
    }
    Guarded(tag, 14, [&] { partie = COFRAC_ExtrairePartie(COFRAC_RetirerCommentaires(nom)); });
    Guarded(tag, 15, [&] { version = code + partie.toLower().trimmed(); });
    Guarded(tag, 16, [&] { TraceLog(prefixe + version + QStringLiteral(" |PartieEmission: ") + partie); });
    return version;
}

Validite LaunchDownloadRegles(const QString& NomFichier, const std::array<qint16, 10>& PvIDLRegle,
                              const QDateTime& Maintenant) {
    const QString tag = QStringLiteral("Lib_DL:LaunchDownloadRegles");
    Validite v;
    // Set before anything can fail, so a rule below 1, an unreadable name or a failed step still
    // returns today's dates.
    v.Debut = Maintenant.date();
    v.Fin = Maintenant.date();
    const qint16 regle = PvIDLRegle[0], offset = PvIDLRegle[1];
    if (regle < 1) return v;
    // A dated validity: start and end the same day, week 1.
    auto datee = [&v](const QDate& date) {
        if (!date.isValid()) Fail(ErrOverflow, QStringLiteral("Overflow"));
        v.Semaine = 1;
        v.Debut = date;
        v.Fin = date;
        v.Kind = 1;
    };
    if (regle == 1) {
        QString nom, code;
        Guarded(tag, 1, [&] { nom = NomSansDossier(NomFichier); });
        Guarded(tag, 2, [&] { code = COFRAC_ExtraireYYWWDD(COFRAC_RetirerCommentaires(nom)); });
        if (code.size() > 4) {
            Guarded(tag, 3, [&] { datee(COFRAC_S2Date(code).date().addDays(offset)); });
        } else {
            Guarded(tag, 4, [&] {
                // The kind is set after the week, so a week that cannot be read leaves kind 0.
                v.Semaine = qint16(COFRAC_S2Week(code) + Semaines(offset));
                v.Kind = 2;
            });
        }
    } else if (regle == 2) {
        Guarded(tag, 5, [&] {
            const QString nom = NomSansDossier(NomFichier);
            // The first digit found opens the eight characters read as a date: "abc20240310" with
            // an offset of 2 gives 12 March 2024 as both start and end.
            qsizetype i = 0;
            while (i < nom.size() && !(nom[i] >= QLatin1Char('0') && nom[i] <= QLatin1Char('9'))) ++i;
            if (i >= nom.size()) return;
            // Year, month and day with calendar carry; S2D reports a text that
            // makes no date itself and leaves the validity as it was.
            const QDateTime lu = S2D(nom.mid(i, 8));
            if (!lu.isValid()) return;
            datee(lu.date().addDays(offset));
        });
    }
    return v;
}

QString TitreVersionMorceau(const QString& SongId, const QString& NomFichier, const std::array<qint16, 10>& PvIDLRegle,
                            const QDateTime& Maintenant) {
    const int index = IndexNature(SongId);
    if (index < 0) return QString();
    const auto& general = StockOptions.General;
    // Only the value 1 counts as ticked. The kind was checked just above, so -1 never becomes an
    // index.
    if (general.MAJVersion[size_t(index)] != 1) return QString();
    const qint32 f = general.FormatVersion;
    // No format chosen: the full date and time, the list's first entry.
    const QString format = f >= 0 && f < kFormatsVersion.size() ? kFormatsVersion[f] : kFormatsVersion[0];
    if (format.compare(QStringLiteral("COFRAC"), Qt::CaseInsensitive) == 0)
        return LaunchDownloadTitreVersionCOFRAC(NomFichier, PvIDLRegle);
    return Date2StringEx(Maintenant, format);
}

}  // namespace dz
