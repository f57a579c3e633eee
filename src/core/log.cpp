/*
 * Turns each message into a prefixed line and passes it on to the buffers, the recent messages,
 * the error output, the incident lists and the report mail. Lines collect in ListeLogTemp until
 * the options have loaded, then move ahead of newer ones into ListeLog. TraceLogForce empties the
 * buffer when it is long enough, when an incident or mail needs it, or when the one-second timer
 * fires. The numbered Guarded steps separate these stages, and the shut-down flag stops new lines
 * at the entrance.
 */
#include "core/log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include "core/dates.h"
#include "core/errors.h"
#include "core/folders.h"
#include "core/incidents.h"
#include "core/options_state.h"
#include "core/state.h"
#include "core/text_list.h"
#include "core/unattended.h"
#include "platform/cp1252/cp1252.h"
#include "platform/winapi/paths.h"
#include "system/clock.h"

namespace dz {

namespace {

const QString kTagTraceLog = QStringLiteral("Lib_Public:TraceLog");
constexpr qsizetype kRecentMax = 2000;
constexpr qsizetype kLignesParEcriture = 200;

QStringList& Recent() {
    static QStringList recent;
    return recent;
}

void Colonne(QString& out, qint16 value) {
    if (value < 0)
        out += QStringLiteral(" :");
    else
        out += QString::number(value) + QLatin1Char(':');
}

// Lines that can never be written must not fill the memory of a long run:
// the oldest go by tenths, and the first line says how many went in all.
void Plafonner(ListeTexte& liste) {
    if (liste.ListCount() <= kPlafondTamponLog) return;
    // At 20001 lines the newest 18000 are kept and 2001 go.
    const qsizetype drop = liste.ListCount() - kPlafondTamponLog * 9 / 10;
    const bool marked = liste.Dropped() > 0;  // line 0 is the previous marker
    const QStringList kept = liste.Items().mid(drop);
    // The old marker is among the lines dropped but was never a message, so it is taken off: a
    // second overflow at 20001 lines gives 2001 + 2001 - 1 = 4001. The total is worked out before
    // Clear empties the list.
    const qsizetype total = liste.Dropped() + drop - (marked ? 1 : 0);
    liste.Clear();
    liste.CountDropped(total);
    liste.AddItem(QLatin1Char('*') + TimingMilliSec().mid(1) +
                  QStringLiteral(" : : : :    :Warning: Log: %1 lines dropped because the log "
                                 "file could not be written")
                      .arg(total));
    for (const QString& l : kept) liste.AddItem(l);
}

// The timer that writes the buffer once its oldest line has waited a second.
// Lines before the options have loaded wait for the log folder to be known.
QTimer*& MinuterieLog() {
    static QTimer* minuterie = nullptr;
    return minuterie;
}

void ArmerEcritureDifferee() {
    QCoreApplication* app = QCoreApplication::instance();
    // A QTimer must be started from the thread it lives in, so a line logged from another thread
    // arms nothing and waits for another trigger.
    if (!app || QThread::currentThread() != app->thread()) return;
    QTimer*& t = MinuterieLog();
    if (!t) {
        t = new QTimer(app);
        t->setSingleShot(true);
        // The application owns the timer and deletes it; clearing the pointer lets a later
        // application object get a new one instead of using a dangling pointer.
        QObject::connect(t, &QTimer::destroyed, [] { MinuterieLog() = nullptr; });
        QObject::connect(t, &QTimer::timeout, [] {
            // The state is tested again because it may have changed while the timer ran.
            if (FermetureEnCours || !OptionsChargees || ListeLog.ListCount() == 0) return;
            Guarded(kTagTraceLog, 7, [] { TraceLogForce(ListeLog, true); });
        });
    }
    // A running timer is not restarted, otherwise a steady flow of lines would keep postponing the
    // write.
    if (!t->isActive()) t->start(kAttenteMaxLigneLogMs);
}

QString NettoyerIncident(const QString& texte) {
    QString t = texte.trimmed();
    while (t.startsWith(QLatin1Char(':'))) t = t.mid(1).trimmed();
    return t;
}

}  // namespace

// Builds the time, the three column fields and the milliseconds since the reference line. It
// changes TickDerniereLigne, so a call made only to look at a prefix alters the delay shown by the
// next line.
QString PrefixeLigne(qint16 Colonne1, qint16 Colonne2, qint16 Colonne3) {
    QString p = TimingMilliSec();
    p.reserve(32);
    p += QStringLiteral(" :");
    if (Colonne2 == -2 && Colonne3 == -2) {
        p += QStringLiteral("Debug:");
    } else {
        Colonne(p, Colonne1);
        Colonne(p, Colonne2);
        // The third column stays one character wide up to 35: 0 to 9 as digits, then 10 + 55 = 65
        // gives A and 35 gives Z.
        if (Colonne3 < 0)
            p += QStringLiteral(" :");
        else if (Colonne3 <= 9)
            p += QString::number(Colonne3) + QLatin1Char(':');
        else
            p += QChar(char16_t(Colonne3 + 55)) + QLatin1Char(':');
    }
    const qint64 now = TickCountMs();
    if (TickDerniereLigne <= 0) {
        p += QStringLiteral("    :");
        TickDerniereLigne = now;
    } else {
        const qint64 d = now - TickDerniereLigne;
        if (d > 9999) {
            p += QStringLiteral("xxxx:");
            // The reference moves whenever a delay is shown, but not for gaps of 20 ms or less, so
            // short gaps add up: lines at 0, 15 and 30 ms show blank, blank and 30.
            TickDerniereLigne = now;
        } else if (d <= 20) {
            p += QStringLiteral("    :");
        } else {
            p += QString::number(d).rightJustified(4) + QLatin1Char(':');
            TickDerniereLigne = now;
        }
    }
    return p;
}

// EcritureAutorisee false holds back the timer and the writes for incidents and full buffers,
// which lets TraceLogForce log its own notices without starting another write. A report mail still
// forces one.
void TraceLog(qint16 Colonne1, qint16 Colonne2, qint16 Colonne3, const QString& TexteRecu,
              bool Incident, qint16 TypeEmail, QString& TexteEmail, bool EcritureAutorisee) {
    if (FermetureEnCours) return;
    if (TexteRecu.trimmed().isEmpty()) return;
    // Names from servers and files carry what they like: no control character
    // but the line breaks of the program's own reports reaches a log line, an
    // incident or a mail.
    QString Texte = TexteRecu;
    for (QChar& c : Texte)
        if ((c.unicode() < 0x20 && c != QLatin1Char('\r') && c != QLatin1Char('\n')) || c.unicode() == 0x7F)
            c = QLatin1Char('?');

    QString prefixe;
    Guarded(kTagTraceLog, 3, [&] { prefixe = PrefixeLigne(Colonne1, Colonne2, Colonne3); });
    // The buffer step overwrites the first character with a star, so the prefix must not be empty.
    if (prefixe.isEmpty()) prefixe = QStringLiteral(" ");

    Guarded(kTagTraceLog, 4, [&] {
        ListeTexte& temp = ListeLogTemp;
        if (OptionsChargees) {
            ListeTexte& main = ListeLog;
            // Earlier lines move over before the new one is added, which keeps the file in order
            // of time.
            if (temp.ListCount() > 0) {
                for (const QString& l : temp.Items()) main.AddItem(l);
                temp.Clear();
            }
            // The star marks the first line put into an empty buffer, so it shows where each batch
            // begins.
            if (main.ListCount() == 0) prefixe[0] = QLatin1Char('*');
            main.AddItem(prefixe + Texte);
            Plafonner(main);
            if (EcritureAutorisee) ArmerEcritureDifferee();
        } else {
            if (temp.ListCount() == 0) prefixe[0] = QLatin1Char('*');
            temp.AddItem(prefixe + Texte);
            Plafonner(temp);
        }
    });
    Recent().append(Texte);
    // Trimming goes down to half: at 2001 messages the oldest 1001 are removed and 1000 stay, so
    // the list is not shifted for every new message.
    if (Recent().size() > kRecentMax) Recent().remove(0, Recent().size() - kRecentMax / 2);

    // Whoever watches the service reads every incident in its journal.
    if (Incident || TypeEmail >= 0 || Texte.startsWith(QLatin1String("Err")))
        Guarded(kTagTraceLog, 7, [&] { EcrireSortieErreur(Texte + PrecisionTache(Texte)); });

    QString message = Texte;
    if (Incident || TypeEmail >= 0) {
        Guarded(kTagTraceLog, 5, [&] {
            // The cleaned message is also the one used for the mail text below. A negative
            // Colonne1 ends up in zone 0, through the fallback in AjouterIncident.
            message = NettoyerIncident(Texte);
            AjouterIncident(Colonne1, Date2StringEx(Maintenant(), QStringLiteral("dd/MM")) +
                                          QLatin1Char(' ') + prefixe + message);
            if (OptionsChargees && EcritureAutorisee) TraceLogForce(ListeLog);
        });
    }

    Guarded(kTagTraceLog, 6, [&] {
        if (OptionsChargees && EcritureAutorisee && !DossierLog.trimmed().isEmpty()) {
            const qsizetype n = ListeLog.ListCount();
            // On-screen debug mode writes from the first line on instead of waiting for 200.
            if (n >= kLignesParEcriture || (ModeDebugEcran && n >= 1)) TraceLogForce(ListeLog);
        }
    });

    // Filled before the returns below, so the caller receives the message even when no mail goes
    // out.
    if (TexteEmail.isEmpty()) TexteEmail = message;
    // A call with Incident set sends no mail, whatever its TypeEmail; the mail is for calls that
    // pass TypeEmail 0 or 1 alone.
    if (Incident) return;
    if (TypeEmail != 0 && TypeEmail != 1) return;
    Guarded(kTagTraceLog, 10, [&] { TraceLogForce(ListeLog); });
    Guarded(kTagTraceLog, 11, [&] {
        if (!OptionsGenerales.Email.at(size_t(TypeEmail))) return;
        EnvoiMail(false, OptionsGenerales.EmailsAdresses, CaptionPrincipale, TexteEmail, false);
    });
}

void TraceLog(qint16 c1, qint16 c2, qint16 c3, const QString& Texte, bool Incident,
              qint16 TypeEmail) {
    QString mail;
    TraceLog(c1, c2, c3, Texte, Incident, TypeEmail, mail, true);
}

void TraceLog(const QString& Texte) {
    TraceLog(-1, -1, -1, Texte);
}

// Lifts the shut-down flag for this one line, then puts back the value it found, so a call outside
// a shut-down changes nothing.
void TraceLogFermeture(const QString& Texte) {
    const bool fermeture = FermetureEnCours;
    FermetureEnCours = false;
    TraceLog(-1, -1, -1, Texte);
    FermetureEnCours = fermeture;
}

// The frame is as long as Texte, and only the middle line can be an incident. With an empty
// CaractereCadre the frame stays empty, and TraceLog drops blank text.
void TraceLogEncadre(qint16 Colonne1, qint16 Colonne2, qint16 Colonne3, const QString& Texte,
                     const QString& CaractereCadre, bool Incident, bool CadreAvant,
                     bool CadreApres) {
    const QString tag = QStringLiteral("Lib_Public:TraceLogEncadre");
    QString cadre;
    Guarded(tag, 1, [&] {
        if (CaractereCadre.isEmpty())
            Fail(ErrInvalidCall, QStringLiteral("Invalid procedure call or argument"));
        cadre = QString(Texte.size(), CaractereCadre[0]);
    });
    if (CadreAvant) Guarded(tag, 2, [&] { TraceLog(Colonne1, Colonne2, Colonne3, cadre); });
    Guarded(tag, 3, [&] { TraceLog(Colonne1, Colonne2, Colonne3, Texte, Incident); });
    if (CadreApres) Guarded(tag, 4, [&] { TraceLog(Colonne1, Colonne2, Colonne3, cadre); });
}

// The -2 columns select the Debug prefix. Exceptions end here, so a debug line cannot disturb its
// caller.
void TraceLogDebug(const QString& Texte) {
    try {
        TraceLog(-2, -2, -2, QStringLiteral("     ") + Texte);
    } catch (...) {
    }
}

namespace {
EnvoiMailHook& MailHook() {
    static EnvoiMailHook hook;
    return hook;
}
}  // namespace

void SetEnvoiMailHook(EnvoiMailHook hook) {
    MailHook() = std::move(hook);
}

void EnvoiMail(bool ModeTest, const QString& EmailsTo, const QString& ChaineMessage,
               const QString& Titre, bool EnvoiMailTechniqueSX) {
    if (MailHook()) {
        MailHook()(ModeTest, EmailsTo, ChaineMessage, Titre, EnvoiMailTechniqueSX);
        return;
    }
    // A plain line asks for no mail itself, so this cannot call EnvoiMail again. Only the title is
    // logged, not the message.
    TraceLog(QStringLiteral("Warning: Mail not sent (nobody sends mails yet): ") + Titre);
}

void EcrireTamponsLog(bool Synchroniser) {
    TraceLogForce(OptionsChargees ? ListeLog : ListeLogTemp, Synchroniser);
}

const QStringList& LignesRecentes() {
    return Recent();
}

// Both hooks are not treated alike: the incidents hook is dropped with its zones, while the mail
// hook stays registered.
void ResetLogState() {
    EcritureLogSuspendue = false;
    Recent().clear();
    ListeLog.Clear();
    ListeLogTemp.Clear();
    if (MinuterieLog()) MinuterieLog()->stop();
    TickDerniereLigne = 0;
    ResetIncidentsState();
    OptionsChargees = false;
    ChargementOptions = false;
    ResetFoldersState();
}

}  // namespace dz
