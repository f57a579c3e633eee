#include "shell/scan_window.h"

#include <algorithm>
#include <cstdlib>

#include "system/clock.h"
#include "tasks/last_runs.h"

namespace dz {

namespace {

// "14.2 s", "3 min 05 s", "2 h 07 min": read at a glance in the log.
QString Duree(qint64 ms) {
    if (ms < 59950) {
        const qint64 dixiemes = (ms + 50) / 100;
        return QStringLiteral("%1.%2 s").arg(dixiemes / 10).arg(dixiemes % 10);
    }
    const qint64 s = ms / 1000;
    if (s < 3600) return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg((s % 3600) / 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString DureeReglage(qint64 ms) {
    // The readings' own grain is no part of it.
    return Duree((std::llabs(ms) + 500) / 1000 * 1000);
}

FenetreBalayage CalculerFenetreBalayage(const EtatBalayage& avant, const QDateTime& instant, qint64 tick,
                                        qint64 demi, const QDateTime& depart, qint64 tickDepart) {
    FenetreBalayage f;
    f.limite = instant.addSecs(demi);
    const bool premier = !avant.haut.isValid();
    if (premier) f.reglageDemarrageMs = ReglageHorlogeMs(depart, tickDepart, instant, tick);
    f.correction = premier ? f.reglageDemarrageMs < -kReculCorrectionSecondes * 1000
                           : instant < avant.haut.addSecs(-kReculCorrectionSecondes);
    // A monotonic clock that went back is no measure (it never does, but a
    // test may set it so): the gap then counts as none.
    f.ecartMs = premier ? 0 : std::max<qint64>(tick - avant.tick, 0);
    if (premier) {
        // Whole seconds: half a window back, inclusive.
        f.borne = instant.addSecs(-demi - 1);
        // Put back, the clock shows the launch earlier, and what it shows
        // from there on fell due after the launch. Put forward, the start's
        // floor stays where it was: a time the clock showed before it moved
        // ahead, as every row computed during the start has it, still runs.
        const QDateTime plancher =
            depart.isValid() ? depart.addMSecs(std::min<qint64>(f.reglageDemarrageMs, 0)) : QDateTime();
        if (plancher.isValid() && plancher < f.borne) f.borne = plancher;
        f.cause = CauseRetard::Demarrage;
    } else if (f.correction) {
        // The previous scan took the old clock's figures: in the new clock,
        // what lies after its moment was taken by no scan.
        const QDateTime precedent = instant.addMSecs(-f.ecartMs);
        f.borne = std::min(instant.addSecs(-demi - 1), precedent);
        f.cause = CauseRetard::Correction;
    } else {
        f.borne = avant.haut.addSecs(demi);
        const qint64 mur = avant.precedent.isValid() ? avant.precedent.msecsTo(instant) : f.ecartMs;
        f.cause = mur - f.ecartMs > demi * 1000 ? CauseRetard::HorlogeAvancee : CauseRetard::BoucleRetenue;
    }
    f.apres.haut = premier || f.correction || instant > avant.haut ? instant : avant.haut;
    f.apres.precedent = instant;
    f.apres.tick = tick;
    return f;
}

QString TexteRetard(const QString& prefixe, const QString& no, const QString& timing, qint64 retardMs,
                    const FenetreBalayage& fenetre) {
    QString cause;
    switch (fenetre.cause) {
        case CauseRetard::Demarrage:
            cause = QStringLiteral("the program's start (the scans begin when it ends)");
            if (fenetre.reglageDemarrageMs != 0)
                cause += QStringLiteral(", the clock put %1 by %2 during it")
                             .arg(fenetre.reglageDemarrageMs < 0 ? QStringLiteral("back") : QStringLiteral("forward"),
                                  DureeReglage(fenetre.reglageDemarrageMs));
            break;
        case CauseRetard::Correction:
            cause = QStringLiteral("a clock correction (the clock put back by more than %1 h)")
                        .arg(kReculCorrectionSecondes / 3600);
            break;
        case CauseRetard::HorlogeAvancee:
            cause = QStringLiteral("the clock put forward");
            break;
        case CauseRetard::BoucleRetenue:
            cause = QStringLiteral("the loop held (no scan for %1)").arg(Duree(fenetre.ecartMs));
            break;
        case CauseRetard::BaseAttendue:
            cause = QStringLiteral("the base awaited room on its data disk (no scan for %1)").arg(Duree(fenetre.ecartMs));
            break;
    }
    return prefixe + QStringLiteral(": Late Run: ") + no + QStringLiteral(" |Timing: ") + timing +
           QStringLiteral(" |Late by: ") + Duree(retardMs) + QStringLiteral(" |Cause: ") + cause;
}

}  // namespace dz
