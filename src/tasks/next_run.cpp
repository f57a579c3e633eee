#include "tasks/next_run.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "core/dates.h"
#include "core/errors.h"
#include "core/holidays.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "database/btrieve_call.h"
#include "database/record_buffers.h"
#include "database/typed_table.h"
#include "system/clock.h"
#include "tasks/last_runs.h"
#include "tasks/station_rule.h"
#include "tasks/tableur.h"

namespace dz {

namespace {

// The day searches end within a few days; a calendar gone wrong must not
// hold the program.
constexpr int kJoursMaxRecherche = 366;
constexpr int kEssaisExclusion = 24;

struct Colonnes {
    int actif, permanent, debut, fin, poste, frequence, annee, mois, semaine, jour, heure,
        exclusion, drapeau, prochain;
};

constexpr Colonnes kColDL{4, 5, 6, 7, 8, 9, 11, 12, 14, 16, 17, 22, 20, 21};
constexpr Colonnes kColUL{4, 5, 6, 7, 8, 10, 12, 13, 15, 17, 18, 23, 21, 22};

qint64 Nombre(const QString& texte) {
    return qint64(std::nearbyint(NombreEnTete(texte)));
}

// A date made of parts that carry over, as a calendar does: minutes into
// hours, hours into days, on the calendar, not on elapsed seconds.
QDateTime Construire(qint64 annee, qint64 mois, qint64 jour, qint64 heure, qint64 minute) {
    const QDate base = QDate(int(annee), 1, 1).addMonths(int(mois - 1)).addDays(jour - 1);
    return QDateTime(base, QTime(0, 0), Qt::UTC).addSecs(heure * 3600 + minute * 60);
}

// A clock time that the spring change skips (02:30) runs once, right after
// the gap; one the autumn change shows twice runs at its first showing,
// since the scan goes by the clock's figures.
QDateTime ApresLeTrou(const QDateTime& horloge) {
    auto existe = [](const QDateTime& h) {
        const QDateTime local(h.date(), h.time(), Qt::LocalTime);
        return local.isValid() && local.date() == h.date() && local.time() == h.time();
    };
    if (existe(horloge)) return horloge;
    QDateTime h(horloge.date(), QTime(horloge.time().hour(), horloge.time().minute()), Qt::UTC);
    for (int i = 0; i < 24 * 60 && !existe(h); ++i) h = h.addSecs(60);
    return h;
}

QHash<QString, QDateTime>& Balayages() {
    static QHash<QString, QDateTime> b;
    return b;
}

QSet<QString>& SansProchainDit() {
    static QSet<QString> dit;
    return dit;
}

QDate DateDe(const QString& texte) {
    const QString t = texte.trimmed();
    QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    return d;
}

void Calculer(const QString& no, qint32 indice, FpSpread& t, const Colonnes& c, bool (*station)(const QString&),
              Qt::CaseSensitivity casse, const QString& prefixe, const QString& tag) {
    // The row the caller has just written is tried first: a whole-table
    // search per row would make a load quadratic in the number of tasks.
    int ligne = indice >= 1 && indice <= t.MaxRows() && t.GetText(1, indice).compare(no, casse) == 0 ? indice : 0;
    for (int r = 1; r <= t.MaxRows() && ligne == 0; ++r)
        if (t.GetText(1, r).compare(no, casse) == 0) ligne = r;
    if (ligne == 0) return;

    // The next run comes after the one the task last ran when the clock
    // shows that moment again (the autumn's repeated hour): never twice. A
    // due time queued a few seconds ahead stays shown until it passes.
    const QString sens = prefixe.left(2);
    const QDateTime dernier = DernierPassage(sens, no);
    const QDateTime horloge = Horloge(Maintenant());
    const bool dejaPasse = dernier.isValid() && horloge.secsTo(dernier) > kAvanceFenetreSecondes &&
                           horloge.secsTo(dernier) <= kReculCorrectionSecondes;
    // The first second the scans have not taken yet, as the clock shows it.
    QDateTime plancher = horloge.addSecs(1);
    if (const QDateTime b = Balayage(sens); b.isValid()) {
        const QDateTime h = Horloge(b);
        plancher = QDateTime(h.date(), QTime(h.time().hour(), h.time().minute(), h.time().second()), Qt::UTC)
                       .addSecs(1);
    }
    // A due time the scans queued ahead of the clock stays shown until it
    // passes; once passed, the next run comes after it.
    if (dernier.isValid() && dernier > horloge && horloge.secsTo(dernier) <= kAvanceFenetreSecondes)
        plancher = std::min(plancher, dernier);
    else if (dernier.isValid() && dernier <= horloge)
        plancher = std::max(plancher, dernier.addSecs(1));
    const QDateTime maintenant = dejaPasse ? std::max(dernier.addSecs(1), plancher) : plancher;
    const QDateTime passe(QDate(100, 1, 1), QTime(0, 0), Qt::UTC);
    QDateTime candidat = passe;
    bool uneFois = false;
    bool eligible =
        t.GetText(c.actif, ligne) == QLatin1String("1") && station(t.GetText(c.poste, ligne));
    if (eligible) {
        Guarded(tag, 4, [&] {
            const qint64 f = Nombre(t.GetText(c.frequence, ligne));
            uneFois = f == 1;
            const qint64 Y = Nombre(t.GetText(c.annee, ligne));
            const qint64 M = Nombre(t.GetText(c.mois, ligne));
            const qint64 W = Nombre(t.GetText(c.semaine, ligne));
            const qint64 D = Nombre(t.GetText(c.jour, ligne));
            const QString hhmm = t.GetText(c.heure, ligne);
            const qint64 h = Nombre(hhmm.mid(0, 2));
            const qint64 m = Nombre(hhmm.mid(3, 2));
            const QDate aujourdhui = maintenant.date();
            auto aujourdhuiA = [&](qint64 heure) {
                return Construire(aujourdhui.year(), aujourdhui.month(), aujourdhui.day(), heure,
                                  m);
            };
            // The day rule of the frequency (weekdays, weekends and holidays...).
            bool (*regle)(const QDate&) = nullptr;
            if (f == 7)
                regle = [](const QDate& d) { return !JourFerie(d, true, true); };
            else if (f == 8)
                regle = [](const QDate& d) { return JourFerie(d, true, true); };
            else if (f == 9)
                regle = [](const QDate& d) { return JourFerie(d, false, false) || d.dayOfWeek() <= 5; };
            // The first day from the candidate's on that keeps the rule; none
            // within a year means no run at all, said once.
            auto jours = [&] {
                if (!regle) return true;
                for (int i = 0; i < kJoursMaxRecherche && !regle(candidat.date()); ++i)
                    candidat = candidat.addDays(1);
                if (regle(candidat.date())) return true;
                // The scans compute such a task again and again: said once.
                if (!SansProchainDit().contains(prefixe + no)) {
                    SansProchainDit().insert(prefixe + no);
                    TraceLog(prefixe + no +
                             QStringLiteral(" |No next run: no day of the next %1 keeps the task's day rule")
                                 .arg(kJoursMaxRecherche));
                }
                candidat = passe;
                return false;
            };
            switch (f) {
                case 1:
                    candidat = Construire(Y, M, D, h, m);
                    break;
                case 2:
                    candidat = Construire(aujourdhui.year(), M, D, h, m);
                    if (candidat < maintenant) candidat = candidat.addYears(1);
                    break;
                case 3:
                    candidat = Construire(aujourdhui.year(), aujourdhui.month(), D, h, m);
                    if (candidat < maintenant) candidat = candidat.addMonths(1);
                    break;
                case 4: {
                    candidat = aujourdhuiA(h);
                    for (int i = 0; i <= 6; ++i) {
                        if (aujourdhui.addDays(i).dayOfWeek() == W) {
                            candidat = aujourdhuiA(h).addDays(i);
                            break;
                        }
                    }
                    if (candidat <= maintenant) candidat = candidat.addDays(7);
                    break;
                }
                case 5:
                    candidat = aujourdhuiA(h);
                    if (candidat < maintenant) candidat = candidat.addDays(1);
                    break;
                case 6:
                    candidat = aujourdhuiA(maintenant.time().hour());
                    if (candidat < maintenant) candidat = candidat.addSecs(3600);
                    break;
                case 7:
                case 8:
                case 9:
                    candidat = aujourdhuiA(h);
                    if (candidat < maintenant) candidat = candidat.addDays(1);
                    if (!jours()) return;
                    break;
                default:
                    break;
            }
            // Parts that make no date (year 0) give no run.
            if (!candidat.isValid()) candidat = passe;
            if (f >= 1 && f <= 4) return;
            const QString x = t.GetText(c.exclusion, ligne);
            if (x.trimmed().isEmpty()) return;
            QByteArray enreg(kLongueurTypedTable, ' ');
            QString cle = QStringLiteral("EXCLU") + x;
            const qint16 st =
                BTRieve(NoBaseCourante, qint16(btr::op::kGetEqual), cle, 0, 21, 1, tag, enreg);
            EnrVUVE021 = enreg;
            if (st != btrstatus::kOk) return;
            const TypedTableRecord exclusion = TypedTableRecord::FromImage(enreg);
            // Past the excluded hours, on a day that still keeps the day rule.
            for (int essai = 0; essai < kEssaisExclusion; ++essai) {
                if (!exclusion.HeureExclue(candidat.date().dayOfWeek(), candidat.time().hour()))
                    return;
                if (f == 6) {
                    candidat = candidat.addSecs(3600);
                } else {
                    candidat = candidat.addDays(1);
                    if (!jours()) return;
                }
            }
            eligible = false;
        });
        if (candidat == passe) eligible = false;
        if (eligible) candidat = ApresLeTrou(candidat);
    }
    if (eligible && t.GetText(c.permanent, ligne).compare(QStringLiteral("1"), casse) != 0) {
        QDate debut = DateDe(t.GetText(c.debut, ligne));
        QDate fin = DateDe(t.GetText(c.fin, ligne));
        if (!debut.isValid()) debut = maintenant.date();
        if (!fin.isValid()) fin = maintenant.date();
        if (candidat < QDateTime(debut, QTime(0, 0), Qt::UTC) ||
            candidat > QDateTime(fin, QTime(23, 59, 59), Qt::UTC))
            eligible = false;
    }
    if (eligible && candidat < maintenant) eligible = false;
    if (eligible && dejaPasse && candidat <= dernier) eligible = false;
    // A one-off queued a few seconds ahead has had its run: a row read again
    // before its time does not show it as to come.
    if (eligible && uneFois && dernier.isValid() && candidat <= dernier) eligible = false;

    Guarded(tag, 8, [&] {
        if (!eligible) {
            t.SetText(c.drapeau, ligne, QStringLiteral("0"));
            t.SetText(c.prochain, ligne, QString());
            return;
        }
        SansProchainDit().remove(prefixe + no);
        const QString texte =
            DateIso(candidat.date()) + QLatin1Char(' ') + HeureIso(candidat.time());
        if (t.GetText(c.prochain, ligne).compare(texte, casse) != 0) {
            t.SetText(c.prochain, ligne, texte);
            TraceLog(prefixe + no + QStringLiteral(" |New Timing: ") + TexteTiming(candidat));
        }
        t.SetText(c.drapeau, ligne, QStringLiteral("1"));
    });
}

}  // namespace

QString TexteTiming(const QDateTime& Quand) {
    QString texte = DateJourMoisAn(Quand.date());
    if (Quand.time() != QTime(0, 0)) texte += QLatin1Char(' ') + HeureIso(Quand.time());
    return texte;
}

QDateTime Horloge(const QDateTime& Moment) {
    const QDateTime local = Moment.toLocalTime();
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

void NoterBalayage(const QString& sens, const QDateTime& jusqua) {
    Balayages()[sens] = jusqua;
}

QDateTime Balayage(const QString& sens) {
    const QDateTime b = Balayages().value(sens);
    if (b.isValid() || !HeureDemarrage.isValid()) return b;
    // A clock put back since the launch shows the launch earlier: what it
    // shows from there on fell due after the launch. One put forward keeps
    // the start as recorded, so that a time it had shown still runs.
    const qint64 reglage = ReglageHorlogeMs(HeureDemarrage, TickDemarrage, Maintenant(), TickCountMs());
    return HeureDemarrage.toUTC().addSecs(-1).addMSecs(std::min<qint64>(reglage, 0));
}

void ResetNextRunState() {
    Balayages().clear();
    SansProchainDit().clear();
    OublierDerniersPassages();
}

void CalculerTimingDL(const QString& NoDL, qint32 Ligne) {
    Calculer(NoDL, Ligne, fpSpreadDL(), kColDL, TraiterSurCePosteDL, Qt::CaseInsensitive,
             QStringLiteral("DL: "), QStringLiteral("Lib_DL:CalculerTimingDL"));
}

void CalculerTimingUL(const QString& NoUL, qint32 Ligne) {
    Calculer(NoUL, Ligne, fpSpreadUL(), kColUL, TraiterSurCePosteUL, Qt::CaseSensitive,
             QStringLiteral("UL: "), QStringLiteral("LIB_UL:CalculerTimingUL"));
}

void CalculerTimingDL(const QString& NoDL) {
    CalculerTimingDL(NoDL, 0);
}

void CalculerTimingUL(const QString& NoUL) {
    CalculerTimingUL(NoUL, 0);
}

}  // namespace dz
