/*
 * Turns the change of a record into a 500-byte journal record, inserts it in file 65 and sends a
 * notice to the address in SynchroPeer. CheckToSendSynchroBase builds the tagged message and hands
 * it to SynchroBases, which fills the shared buffer EnrVUVE065, calls the engine and tries again
 * on a duplicate key with CompteurSynchro raised. The notice follows only a successful insert, and
 * goes through the installed hook or, without one, to the log. The counter outlives the call, so
 * the next record starts from the last value reached.
 */
#include "database/synchro_journal.h"

#include <QCoreApplication>

#include "core/dates.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "database/base_open.h"
#include "database/btrieve_call.h"
#include "database/record_buffers.h"
#include "platform/cp1252/cp1252.h"
#include "system/clock.h"
#include "system/sysinfo.h"
#include "system/version.h"

namespace dz {

namespace {

const QString kTagCheck = QStringLiteral("Lib_FTP:CheckToSendSynchroBase");
const QString kTagSynchro = QStringLiteral("Lib_FTP:SynchroBases");
const QString kAvis = QStringLiteral("Check VEDEd65");

constexpr qint16 kInsert = 2;
constexpr qint16 kNoFicJournal = 65;
// The counter fills a two-character field of the record, so 99 is the highest value it can carry.
constexpr qint16 kCompteurMax = 99;
// Table code, date, time and counter: 2 + 8 + 6 + 2 = 18 bytes, the part of the record ahead of
// the GUID.
constexpr int kLongueurCle0 = 18;

QString Balise(const QString& tag, const QString& valeur) {
    return QLatin1Char('<') + tag + QLatin1Char(':') + valeur + QLatin1Char('>');
}

// The width counts encoded bytes: shorter text is blank-padded, longer text is cut without notice.
// The piece put in has exactly the length taken out, so later offsets do not move.
void Ecrire(QByteArray& enr, int offset, int longueur, const QString& valeur) {
    const QByteArray octets = cp1252::Encode(valeur).leftJustified(longueur, ' ', true);
    enr.replace(offset, longueur, octets);
}

// The record in the shared buffer; the date and time come from one reading of
// the clock, so a record never mixes two seconds (or two days).
void Remplir(const QString& CodeTable, const QString& Guid, const QString& CodeApplication,
             const QString& Message) {
    QByteArray& enr = EnrVUVE065;
    // Starting from blanks leaves nothing of the previous record. The fields follow without a gap:
    // the application code ends at 54 + 4 = 58, where the message begins, and 58 + 442 fills the
    // 500 bytes.
    enr = QByteArray(kLongueurJournalSynchro, ' ');
    const QDateTime t = Maintenant();
    const QString zero = QStringLiteral("0");
    Ecrire(enr, 0, 2, CodeTable);
    Ecrire(enr, 2, 8, D2S(t));
    Ecrire(enr, 10, 2, N2S(t.time().hour(), 2, zero));
    Ecrire(enr, 12, 2, N2S(t.time().minute(), 2, zero));
    Ecrire(enr, 14, 2, N2S(t.time().second(), 2, zero));
    Ecrire(enr, 16, 2, N2S(CompteurSynchro, 2, zero));
    Ecrire(enr, 18, 36, Guid);
    Ecrire(enr, 54, 4, CodeApplication);
    Ecrire(enr, kOffsetMessageSynchro, kLongueurMessageSynchro, Message);
}

}  // namespace

void CheckToSendSynchroBase(qint16 NoBase, qint16 NoStation, qint16 OP, const QString& SubContext,
                            const QString& KeyValue, const QString& DLsId, const QString& Context,
                            const QString& CodeApplication, const QString& CodeTable) {
    if (SubContext.trimmed().isEmpty() || KeyValue.trimmed().isEmpty()) return;
    QString message;
    Guarded(kTagCheck, 2, [&] {
        // Values go in as they are: the synchronisation program reads them so.
        message = Balise(QStringLiteral("Do"), QStringLiteral("Synchro")) +
                  Balise(QStringLiteral("NoStation"), QString::number(NoStation)) +
                  Balise(QStringLiteral("OP"), QString::number(OP)) +
                  Balise(QStringLiteral("Context"), Context) +
                  Balise(QStringLiteral("SubContext"), SubContext) +
                  Balise(QStringLiteral("DLsId"), DLsId) + Balise(SubContext, KeyValue) +
                  Balise(QStringLiteral("Appli"), QStringLiteral("SX3_Dozeror"));
        // Version and computer name come last, so they are the first to be cut when the message
        // passes the 442 bytes of its field.
        message += Balise(QStringLiteral("AppliVersion"), VersionApplication());
        message += Balise(QStringLiteral("Computer"), ComputerName());
    });
    Guarded(kTagCheck, 3, [&] {
        SynchroBases(NoBase, NoStation, CodeTable, CodeApplication, message, kTagCheck);
    });
}

void SynchroBases(qint16 NoBase, qint16 NoStation, const QString& CodeTable,
                  const QString& CodeApplication, const QString& Message,
                  const QString& SubAppelant) {
    if (!SftButtonSynchroPressed()) return;
    Guarded(kTagSynchro, 2, [] {
        // The loop below is left only by break, so the button is enabled again at the end. Pending
        // events run here, before the buffer is filled: whatever they write to EnrVUVE065 is
        // replaced by Remplir.
        SetSftButtonSynchroEnabled(false);
        QCoreApplication::processEvents();
    });
    QString guid;
    // Drawn once, so the repeated attempts for one change carry the same GUID.
    Guarded(kTagSynchro, 3, [&] { guid = GetGUID(); });
    Guarded(kTagSynchro, 4, [&] {
        TraceLog(QStringLiteral("SynchroBases: CleGUID: ") + guid + QStringLiteral(" |Chaine: ") +
                 Message + QStringLiteral(" |Sub: ") + SubAppelant);
    });
    for (;;) {
        // Rebuilt at each attempt with a fresh time and the current counter, which gives a refused
        // record another key.
        Guarded(kTagSynchro, 5, [&] { Remplir(CodeTable, guid, CodeApplication, Message); });
        qint16 statut = -1;
        Guarded(kTagSynchro, 6, [&] {
            // On an insert the engine takes the keys from the record, so the key buffer goes in
            // blank.
            QString cle(kLongueurCle0, QLatin1Char(' '));
            BtrOP = kInsert;
            BtrCle = cle;
            BtrNoCle = 0;
            BtrNoFic = kNoFicJournal;
            statut = BTRieve(NoBase, kInsert, cle, 0, kNoFicJournal, NoStation, kTagSynchro);
        });
        if (statut == btrstatus::kOk) {
            Guarded(kTagSynchro, 7, [] {
                SendDataUDPSocketWrenchSynchro(0, SynchroPeer.AdresseIP, SynchroPeer.NoPort, kAvis);
            });
            break;
        }
        if (statut != btrstatus::kDoublon) break;  // reported by the call layer
        // From 98, one refusal gives 99, which is still tried; the next gives 100, so the counter
        // returns to 0 and the change is given up. A confirmed quit ends the loop before a further
        // try.
        ++CompteurSynchro;
        if (QuitterConfirme) break;
        if (CompteurSynchro > kCompteurMax) {
            CompteurSynchro = 0;
            // The synchronisation program will never hear of this change:
            // the operator must.
            Guarded(kTagSynchro, 7, [&] {
                TraceLogEncadre(NoBase, -1, -1,
                                QStringLiteral("Err: SynchroBases: announcement lost after ") +
                                    QString::number(kCompteurMax + 1) +
                                    QStringLiteral(" duplicate keys |CleGUID: ") + guid +
                                    QStringLiteral(" |Sub: ") + SubAppelant,
                                QStringLiteral("="), true);
            });
            break;
        }
    }
    Guarded(kTagSynchro, 8, [] { SetSftButtonSynchroEnabled(true); });
}

namespace {
EnvoiSynchroHook& CrochetEnvoi() {
    static EnvoiSynchroHook h;
    return h;
}
}  // namespace

// Replaces the previous sender; an empty function removes it, and notices are then only logged.
void SetEnvoiSynchroHook(EnvoiSynchroHook Hook) {
    CrochetEnvoi() = std::move(Hook);
}

void SendDataUDPSocketWrenchSynchro(qint16 Index, const QString& AdresseIP, qint32 NoPort,
                                    const QString& Message) {
    if (CrochetEnvoi()) {
        CrochetEnvoi()(Index, AdresseIP, NoPort, Message);
        return;
    }
    TraceLog(QStringLiteral("Warning: UDP: no sender for the synchronisation notice to ") + AdresseIP +
             QStringLiteral(":%1: ").arg(NoPort) + Message);
}

void ResetSynchroState() {
    CompteurSynchro = 0;
}

}  // namespace dz
