/*
 * Reads the start-up switches out of the command line and stores what they give in the program's
 * shared state. Each switch takes the same path: FinSwitch finds where its value begins,
 * ValeurSwitch cuts the value out, and NombreSwitch turns digits into a number that fits the
 * target's width. AnalyseChaineCommand runs these steps under separate guards, so one that fails
 * does not stop the next. The wait comes before the target address and the base number are read,
 * so events handled during it still see the earlier values of both.
 */
#include "shell/command_line.h"

#include <QEventLoop>
#include <QTimer>
#include <cstdlib>

#include "core/errors.h"
#include "core/log.h"
#include "core/settings_files.h"
#include "shell/frm_main.h"
#include "shell/state.h"
#include "system/clock.h"

namespace dz {

qsizetype FinSwitch(const QString& Ligne, const QString& Switch) {
    const qsizetype i = Ligne.indexOf(Switch, 0, Qt::CaseInsensitive);
    return i < 0 ? -1 : i + Switch.size();
}

QString ValeurSwitch(const QString& Ligne, qsizetype Debut, bool Points) {
    // For "/Wait= 1500 /NoBase=2" the rest is trimmed to "1500 /NoBase=2" and the scan stops at
    // the blank, giving "1500". A minus sign stops it at once, which gives an empty value.
    const QString reste = Ligne.mid(Debut).trimmed();
    qsizetype n = 0;
    while (n < reste.size()) {
        const QChar c = reste.at(n);
        const bool chiffre = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!chiffre && !(Points && c == QLatin1Char('.'))) break;
        ++n;
    }
    return reste.left(n);
}

std::optional<qint64> NombreSwitch(const QString& Chiffres, int Bits) {
    if (Chiffres.isEmpty()) return 0;
    bool ok = false;
    const qulonglong v = Chiffres.toULongLong(&ok);
    // The largest signed value of that width: 32767 for 16 bits, 2147483647 for 32. Bits must lie
    // between 1 and 64 for the shift to be defined.
    const qulonglong max = (qulonglong(1) << (Bits - 1)) - 1;
    if (!ok || v > max) return std::nullopt;
    return qint64(v);
}

void AttenteLancement(qint32 DureeMs) {
    const qint64 debut = TickCountMs();
    // Ticks are compared, not a timer's end: the wait lasts at least the
    // duration however the event loop is woken meanwhile.
    while (std::llabs(TickCountMs() - debut) < DureeMs) {
        if (FermetureEnCours || QuitterConfirme) return;
        QEventLoop boucle;
        const qint64 reste = DureeMs - std::llabs(TickCountMs() - debut);
        // Slices of at most 50 ms let the closing flags be looked at again soon. The lower bound
        // of 1 covers a tick that moved past the end since the loop's test.
        QTimer::singleShot(int(std::clamp<qint64>(reste, 1, 50)), &boucle, &QEventLoop::quit);
        boucle.exec();
    }
}

void Frm_Main::AnalyseChaineCommand(const QString& Ligne) {
    const QString tag = QStringLiteral("Frm_Main:AnalyseChaineCommand");
    Guarded(tag, 1, [&] {
        TraceLogEncadre(-1, -1, -1, QStringLiteral("Command Line: '") + Ligne + QLatin1Char('\''),
                        QStringLiteral("="), false);
    });
    Guarded(tag, 2, [&] {
        NoInstance = 0;
        qsizetype fin = FinSwitch(Ligne, QStringLiteral("/Instance="));
        // The short form is tried only when the long one is absent. "/I=" cannot match inside
        // "/Instance=" or "/IP=", because the equals sign must follow the I.
        if (fin < 0) fin = FinSwitch(Ligne, QStringLiteral("/I="));
        if (fin >= 0) {
            // Digits too many for any integer still name a number above 10.
            const QString chiffres = ValeurSwitch(Ligne, fin, false);
            const std::optional<qint64> n = NombreSwitch(chiffres, 64);
            const qint64 v = n.value_or(10);
            // Without the switch the number stays 0; with it, it lies between 1 and 10: an empty
            // value or 0 gives 1, and 25 gives 10.
            NoInstance = qint16(std::clamp<qint64>(v, 1, 10));
        }
        TraceLog(QStringLiteral("Instance: ") + QString::number(NoInstance));
    });
    // A number too large is reported first; the steps after it go on with 0.
    qsizetype finAttente = -1;
    Guarded(tag, 3, [&] { finAttente = FinSwitch(Ligne, QStringLiteral("/Wait=")); });
    if (finAttente >= 0) {
        qint32 duree = 0;
        Guarded(tag, 3, [&] {
            const std::optional<qint64> n =
                NombreSwitch(ValeurSwitch(Ligne, finAttente, false), 32);
            if (!n) Fail(ErrOverflow, QStringLiteral("Overflow"));
            duree = qint32(*n);
        });
        Guarded(tag, 3,
                [&] { TraceLog(QStringLiteral("WaitDuration: ") + QString::number(duree)); });
        Guarded(tag, 3, [&] { AttenteLancement(duree); });
    }
    Guarded(tag, 4, [&] {
        const qsizetype fin = FinSwitch(Ligne, QStringLiteral("/IP="));
        if (fin < 0) return;
        // A switch with no value empties the address, while an absent switch leaves it as it was.
        AdresseIPCible = ValeurSwitch(Ligne, fin, true);
        TraceLog(QStringLiteral("Target IP Address: ") + AdresseIPCible);
    });
    qsizetype finBase = -1;
    Guarded(tag, 5, [&] { finBase = FinSwitch(Ligne, QStringLiteral("/NoBase=")); });
    if (finBase >= 0) {
        QString chiffres;
        Guarded(tag, 5, [&] {
            chiffres = ValeurSwitch(Ligne, finBase, false);
            const std::optional<qint64> n = NombreSwitch(chiffres, 16);
            if (!n) Fail(ErrOverflow, QStringLiteral("Overflow"));
            PbIDefaultNoBase = qint16(*n);
        });
        // The digits are logged as typed: "007" is stored as 7 but shown as 007.
        Guarded(tag, 5, [&] { TraceLog(QStringLiteral("PbIDefaultNoBase: ") + chiffres); });
    }
}

}  // namespace dz
