/*
 * Turns a caught exception into the shared error slots, and the slots into a report: a framed log
 * entry, a mail and, for one error number, a reboot. Guarded drives it by calling
 * FillErrorSlotsFromCurrentException and then GestionDesErreurs, which reads what the first left
 * in the slots, so that order matters. The reporter remembers its last report to shorten repeats,
 * and RapportEnCours keeps it from entering itself. GestErr is a separate way in for the program's
 * own codes, and reaches the reporter when one of its own steps fails.
 */
#include "core/errors.h"

#include <QCoreApplication>

#include "core/log.h"
#include "core/options_state.h"
#include "core/state.h"
#include "core/text.h"
#include "dialogs/dialog_msg.h"
#include "system/clock.h"

namespace dz {

namespace {

constexpr qint64 kAutomationBase = 0x80040000LL;
constexpr quint32 kRpcDisconnected = 0x80010108u;
// Counted from the latest report, repeats included, so a failure that returns every four seconds
// stays one event however long it lasts.
constexpr qint64 kFenetreRepetitionMs = 5000;

// 0 means that nothing has been reported yet.
qint64 g_tickDernierRapport = 0;
// The text of the last report: only the same text again is a repeat.
QString g_dernierRapport;

// Each step of the reporter runs even when the one before failed.
template <class F>
void Etape(F&& f) noexcept {
    try {
        f();
    } catch (...) {
    }
}

}  // namespace

void Fail(qint32 number, const QString& description) {
    throw Failure(number, description);
}

void FillErrorSlotsFromCurrentException(qint32 line) noexcept {
    // Rethrows the exception being handled to sort it by type, so this must be called from inside
    // a catch block; with none active the program would terminate. Derived types come before
    // std::exception, which would otherwise take them all.
    try {
        throw;
    } catch (const Failure& f) {
        ErrNumero = f.number();
        ErrSource = f.source();
        ErrDescription = f.description();
    } catch (const std::bad_alloc&) {
        ErrNumero = ErrOutOfMemory;
        ErrSource.clear();
        ErrDescription = QStringLiteral("Out of memory");
    } catch (const std::out_of_range& e) {
        ErrNumero = ErrSubscript;
        ErrSource.clear();
        ErrDescription = QString::fromLocal8Bit(e.what());
    } catch (const std::overflow_error& e) {
        ErrNumero = ErrOverflow;
        ErrSource.clear();
        ErrDescription = QString::fromLocal8Bit(e.what());
    } catch (const std::exception& e) {
        ErrNumero = ErrInvalidCall;
        ErrSource.clear();
        ErrDescription = QString::fromLocal8Bit(e.what());
    } catch (...) {
        ErrNumero = ErrInvalidCall;
        ErrSource.clear();
        ErrDescription = QStringLiteral("Unknown failure");
    }
    ErrLigne = line;
}

// Also reads ErrLigne and ErrSource, so it must run while the slots still hold the failure being
// reported.
QString TexteRapport(qint32 n, const QString& description, const QString& Appelant,
                     bool automation) {
    QString desc = description;
    if (desc.size() > 100) desc.replace(QStringLiteral(". "), QStringLiteral("\n "));
    QString text = QStringLiteral("Err: %1 (%2)").arg(n).arg(desc);
    if (!Appelant.trimmed().isEmpty())
        text += QStringLiteral("\n\nSource:%1:%2").arg(Appelant).arg(ErrLigne);
    if (automation && !ErrSource.trimmed().isEmpty())
        text += QStringLiteral("\n(Source: %1)").arg(ErrSource);
    // The breaks put in above become blanks, so the report is a single line. The repeat test
    // compares this finished text.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

void GestionDesErreurs(const QString& Appelant) {
    if (FermetureEnCours) return;
    // A failure met while reporting is dropped here; otherwise a failing log or mail could call
    // the reporter without end.
    if (RapportEnCours) return;
    RapportEnCours = true;

    // Copied first: a guarded step that fails during the report refills the slots before its own
    // report is dropped.
    qint32 n = ErrNumero;
    const QString description = ErrDescription;
    bool automation = false;
    // Read as unsigned first, because these codes are negative in a qint32: -2147221503 is
    // 0x80040001 and is reported as 1.
    const qint64 decale = qint64(quint32(n)) - kAutomationBase;
    if (decale >= 1 && decale <= 65534) {
        n = qint32(decale);
        automation = true;
    }

    // With number 0 nothing is logged or mailed, but the bookkeeping below still runs.
    if (n != 0) {
        QString rapport;
        Etape([&] { rapport = TexteRapport(n, description, Appelant, automation); });

        // The same failure again within a few seconds is one event: one mail,
        // one framed entry, then a short line per repeat. Another text from
        // the same place (another program that could not start) is another
        // failure, mailed in its own right.
        const qint64 now = TickCountMs();
        const bool repetition = n == DernierNoErreur && Appelant == DerniereSourceErreur &&
                                rapport == g_dernierRapport && g_tickDernierRapport > 0 &&
                                now - g_tickDernierRapport < kFenetreRepetitionMs;
        if (repetition) {
            ++RepetitionsErreur;
            Etape([&] {
                // One is added for the first report, so the first repeat says 2 times.
                TraceLog(QStringLiteral("Err: Same error repeated (%1 times), not mailed again: %2")
                             .arg(RepetitionsErreur + 1)
                             .arg(rapport));
            });
        } else {
            RepetitionsErreur = 0;
            g_dernierRapport = rapport;
            // Logging and mailing are separate steps, so a log that fails does not keep the mail
            // back.
            Etape([&] { TraceLogEncadre(-1, -1, -1, rapport, QStringLiteral("="), true); });
            Etape([&] {
                // Before the options are loaded there are no recipients yet.
                if (!OptionsChargees) return;
                EnvoiMail(false, OptionsGenerales.EmailsAdresses, rapport, QString(), false);
            });
        }

        // Stands outside the repeat test, so a repeated failure asks for the reboot too.
        if (quint32(ErrNumero) == kRpcDisconnected) {
            Etape([&] {
                TraceLogEncadre(-1, -1, -1,
                                QStringLiteral("Reboot the Computer because of Automation Error"),
                                QStringLiteral(" = "), true);
            });
            Etape([&] { RedemarrerApresErreurAutomation(); });
        }
    }

    // The tick is taken again after the log and the mail, so the time they took does not use up
    // the repeat window.
    Etape([&] {
        DernierNoErreur = n;
        DerniereHeureErreur = Maintenant();
        DerniereSourceErreur = Appelant;
        g_tickDernierRapport = TickCountMs();
    });
    // Must be cleared before events are processed, or a failure in one of their handlers would be
    // dropped as a nested one.
    RapportEnCours = false;
    // Let the window breathe once the report is done; failures of what runs
    // here are reported in their own right.
    Etape([] {
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
    });
}

void GestErr(qint32 NoErreur, const QString& Texte, const QString& TexteSource, bool TraceSeule,
             const QString& Appelant) {
    const QString tag = QStringLiteral("Lib_Public:GestErr");
    QString texte = Texte;
    // If the cleaning fails, the text stays as it was given and the message is still built.
    Guarded(tag, 1, [&] { texte = ClearChaine(texte).trimmed(); });
    QString message;
    Guarded(tag, 2, [&] {
        switch (NoErreur) {
            case 9:
                message = QStringLiteral("N° station hors limite:") + texte;
                break;
            case 2002:
                message = QStringLiteral("Fichier ") + texte + QStringLiteral(" inconnu");
                break;
            case 2003:
                message = QStringLiteral("Fichier ") + texte + QStringLiteral(" non ouvert");
                break;
            case 2004:
                message = QStringLiteral("Vous n'êtes pas connecté au serveur");
                break;
            case 2005:
                message =
                    QStringLiteral("Problème à l'ouverture des fichiers de la base de données");
                break;
            default:
                message = QStringLiteral("Err: %1 inconnue").arg(NoErreur);
        }
    });
    Guarded(tag, 3, [&] {
        // Compared from the second character on, whatever the first one is: "|Source:X" is added
        // to the message.
        if (TexteSource.mid(1, 7).compare(QStringLiteral("Source:"), Qt::CaseInsensitive) == 0)
            message += QStringLiteral("\r\n") + TexteSource;
    });
    Guarded(tag, 4, [&] {
        if (!Appelant.trimmed().isEmpty()) message += QStringLiteral("\n|Sub: ") + Appelant;
    });
    Guarded(tag, 5, [&] {
        // TraceSeule comes first, so a log-only message stays a plain line even in the
        // notification area. The box is left for when neither applies.
        if (TraceSeule)
            TraceLog(message.trimmed());
        else if (TrayActif)
            TraceLogEncadre(-1, -1, -1, QStringLiteral("Err: ") + message, QStringLiteral("="),
                            true);
        else
            Dialog_Msg(message, QString(), QString(), 2, 280);
    });
}

// Forgets the last report as well, so the next failure is logged and mailed in full even if it is
// the same one.
void ResetErrorState() {
    ErrNumero = 0;
    ErrSource.clear();
    ErrDescription.clear();
    ErrLigne = 0;
    RapportEnCours = false;
    DernierNoErreur = 0;
    DerniereSourceErreur.clear();
    DerniereHeureErreur = QDateTime();
    RepetitionsErreur = 0;
    g_tickDernierRapport = 0;
    g_dernierRapport.clear();
}

}  // namespace dz
