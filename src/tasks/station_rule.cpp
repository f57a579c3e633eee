/*
 * Decides from a row's station cell and the options whether this computer runs a task, and for
 * uploads whether a row may go now. Both station checks share one rule and differ only in their
 * log tag; the upload check adds the active flag and the date range.
 */
#include "tasks/station_rule.h"

#include "core/errors.h"
#include "core/state.h"
#include "options/options_store.h"
#include "system/clock.h"
#include "tasks/tableur.h"

namespace dz {

namespace {

// "Ne traiter que les ordres UDP sur ce poste".
constexpr size_t kQuestionOrdresUDPSeuls = 1;

bool Regle(const QString& Poste, const QString& tag) {
    if (FermetureEnCours) return false;
    bool resultat = false;
    Guarded(tag, 2, [&] {
        if (!Poste.trimmed().isEmpty()) {
            resultat = Poste.toUpper() == StockOptions.UDP.NomPoste.toUpper();
            return;
        }
        resultat = StockOptions.General.Questions[kQuestionOrdresUDPSeuls] != 1;
    });
    return resultat;
}

QDate DateDe(const QString& texte) {
    return QDate::fromString(texte.trimmed(), QStringLiteral("yyyy-MM-dd"));
}

}  // namespace

bool TraiterSurCePosteDL(const QString& Poste) {
    return Regle(Poste, QStringLiteral("Lib_DL:TraiterSurCePoste"));
}

bool TraiterSurCePosteUL(const QString& Poste) {
    return Regle(Poste, QStringLiteral("LIB_UL:TraiterSurCePoste"));
}

bool LigneValideUL(qint32 Ligne) {
    const QString tag = QStringLiteral("LIB_UL:LigneValide");
    // Read once, so that both bounds and any defaulted date use the same moment.
    const QDateTime maintenant = Maintenant();
    bool valide = false;
    Guarded(tag, 1, [&] {
        FpSpread& t = fpSpreadUL();
        t.SetSheet(1);
        t.SetRow(Ligne);
        if (t.GetText(4, Ligne) != QLatin1String("1")) return;
        t.SetCol(8);
        if (!TraiterSurCePosteUL(t.GetText(8, Ligne))) return;
        if (t.GetText(5, Ligne) == QLatin1String("1")) {
            valide = true;
            return;
        }
        QDate debut = DateDe(t.GetText(6, Ligne));
        QDate fin = DateDe(t.GetText(7, Ligne));
        t.SetCol(7);
        // With both dates unreadable the range is today and the row passes; with only the first
        // unreadable and the last day yesterday, it is refused.
        if (!debut.isValid()) debut = maintenant.date();
        if (!fin.isValid()) fin = maintenant.date();
        valide = maintenant >= QDateTime(debut, QTime(0, 0, 0)) &&
                 maintenant <= QDateTime(fin, QTime(23, 59, 59, 999));
    });
    return valide;
}

}  // namespace dz
