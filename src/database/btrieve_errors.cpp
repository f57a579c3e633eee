/*
 * Turns the status left in BtrStatus into a report, and holds callers while a base is waiting to
 * be reopened. ErreurBTrieve passes the status through a series of early exits; what remains is
 * written to the log and, when TrayActif is off, shown in a dialog together with the base's call
 * history. Refused writes can instead be gathered in a RefusEcritures object, the last one opened
 * being the current one. AttendreReouvertureBase keeps events running until
 * FinAttenteReouvertureBase clears the shared flag and wakes every registered loop, or until the
 * program is closing.
 */
#include "database/btrieve_errors.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <array>
#include <QList>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/dates.h"
#include "core/errors.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "database/btrieve_call.h"
#include "database/btrieve_files.h"
#include "database/catalogue.h"
#include "dialogs/dialog_msg.h"
#include "platform/winapi/paths.h"
#include "system/clock.h"

namespace dz {

namespace {

const QString kTagErreur = QStringLiteral("Lib_Data_BTrieve_2:ErreurBTrieve");
const QString kTagLibelle = QStringLiteral("Lib_Data_BTrieve_2:ErreurBTrieveLibelle");
const QString kTagAttente = QStringLiteral("Lib_Data_BTrieve:BTRieve");
const QString kNomProgramme = QStringLiteral("SX3_Dozeror");

// How often a waiting call looks at the flag when nobody woke it.
constexpr int kVeilleAttenteMs = 200;

// Holds pointers to loops living on the stack of AttendreReouvertureBase, so an entry is valid
// only while that call is running. Nested waits append behind the outer ones.
QList<QEventLoop*>& BouclesEnAttente() {
    static QList<QEventLoop*> boucles;
    return boucles;
}

// The flag is true while the base is still away. Closing or a confirmed quit ends the wait too,
// though the base has not come back.
bool AttenteTerminee() {
    return !AttenteReouvertureBase || FermetureEnCours || QuitterConfirme;
}

QString Nettoye(QString texte) {
    return ClearChaine(texte);
}

// True when the failure comes from the base's data folder being missing
// (said once, with the folder and the setting that decides it): every call
// of such a base fails alike, and one line says why better than a report per
// call.
bool DossierDonneesAbsent(qint16 NoBase, qint16 statut) {
    // Only status 20, which the call layer gives itself for a file that is not open, can point to
    // the folder. The range test keeps a base number outside the slots from reaching the lookup.
    if (statut != 20 || NoBase < 0 || NoBase >= qint16(kNbSlotsBase)) return false;
    return DossierDonneesManquant(NoBase);
}

// The statuses of a file that cannot be read at all (missing, not open, not
// a database file, cut short), as against one record's.
bool StatutDeFichier(qint16 statut) {
    switch (statut) {
        case 2:
        case 3:
        case 11:
        case 12:
        case 20:
        case 30:
        case 35:
            return true;
        default:
            return false;
    }
}

// Returns true when the failure has been handed to the take-up, and the caller must then report
// nothing more. Both conditions are needed: a status about one record, such as 5, follows the
// normal path even during a take-up.
bool EchecDeReprise(qint16 NoBase, qint16 NoFic, qint16 statut) {
    if (!StatutDeFichier(statut) || !DossierDonneesEnReprise(NoBase)) return false;
    QString nom;
    // A number outside the catalogue leaves the name empty, and the message then starts directly
    // with the status text.
    if (NoFic >= 0 && NoFic < kNbFichiersBTR) nom = DescriptionFichierBTR[size_t(NoFic)].Nom.trimmed();
    DossierDonneesEchecReprise(NoBase, (nom.isEmpty() ? QString() : nom + QStringLiteral(": ")) +
                                           ErreurBTrieveLibelle(statut, QString()).trimmed());
    return true;
}

}  // namespace

// The text always ends with a newline, so callers that embed it in a line trim it first. Cle
// appears only in the texts for 11 and 12. A status without words of its own gives just its
// number: 94 becomes "Err: 94", while 3110 becomes "Err: 3110: Network error".
QString ErreurBTrieveLibelle(qint16 Status, const QString& Cle) {
    QString texte;
    Guarded(kTagLibelle, 1, [&] {
        const QString n = QString::number(Status);
        switch (Status) {
            case 1:
                texte = QStringLiteral("Err: 1: The operation parameter is invalid");
                break;
            case 2:
                texte = QStringLiteral("Err: 2: The application encountered an I/O error");
                break;
            case 3:
                texte = QStringLiteral("Err: 3: The file is not open");
                break;
            case 4:
                texte = QStringLiteral("Err: 4: The application cannot find the key value");
                break;
            case 5:
                texte = QStringLiteral(
                    "Err: 5: The record has a key field containing a duplicate key value");
                break;
            case 6:
                texte = QStringLiteral("Err: 6: The key number parameter is invalid");
                break;
            case 7:
                texte = QStringLiteral("Err: 7: The key number has changed");
                break;
            case 8:
                texte = QStringLiteral("Err: 8: The current positioning is invalid");
                break;
            case 11:
                texte = QStringLiteral("Err: 11: The specified filename is invalid (") + Cle +
                        QLatin1Char(')');
                break;
            case 12:
                texte =
                    QStringLiteral("Err: 12: The MicroKernel cannot find the specified file (") +
                    Cle + QLatin1Char(')');
                break;
            case 18:
                texte = QStringLiteral("Err: 18: The disk is full");
                break;
            case 19:
                texte =
                    QStringLiteral("Err: 19: The application encountered an unrecoverable error");
                break;
            case 30:
                texte = QStringLiteral("Err: 30: The file specified is not a MicroKernel file");
                break;
            case 46:
                texte = QStringLiteral(
                    "Err: 46: Access to the requested file is denied (File locked ?)");
                break;
            case 161:
                texte = QStringLiteral(
                    "Err: 161: The maximum number of user count licenses has been reached");
                break;
            case 2007:
                texte = QStringLiteral("Err: 2007: A pointer parameter is invalid");
                break;
            default:
                if (Status >= 3103 && Status <= 3132)
                    texte = QStringLiteral("Err: ") + n + QStringLiteral(": Network error");
                else
                    texte = QStringLiteral("Err: ") + n;
        }
    });
    return texte + QLatin1Char('\n');
}

namespace {

// The list does not own its entries: each object adds itself when built and removes itself when
// destroyed, so no pointer outlives its object.
QList<RefusEcritures*>& RecueilsOuverts() {
    static QList<RefusEcritures*> recueils;
    return recueils;
}

}  // namespace

RefusEcritures::RefusEcritures() {
    RecueilsOuverts().append(this);
}

RefusEcritures::~RefusEcritures() {
    // Removal is by address, not from the end, so the objects may be destroyed in any order.
    RecueilsOuverts().removeOne(this);
}

// Every refusal is counted, but only the first one sets the file and the reason. Later ones return
// at once and leave both as they were.
void RefusEcritures::Ajouter(qint16 NoBase, qint16 NoFic, qint32 NoStation, qint16 Status, int ErreurSysteme) {
    if (++nombre_ > 1) return;
    Guarded(kTagErreur, 11, [&] {
        fichier_ = platform::MapPath(CheminFichier(NoBase, NoFic, NoStation));
        // The system's own words where it gave them; else the engine's.
        // The system's own words where it gave them; a full disk is one
        // even when SQLite kept no error number (its short write).
        const int erreur = ErreurSysteme != 0 ? ErreurSysteme : Status == 18 ? ENOSPC : 0;
        if (erreur != 0) {
            raison_ = QString::fromLocal8Bit(std::strerror(erreur));
        } else {
            raison_ = ErreurBTrieveLibelle(Status, QString()).trimmed();
            const QString prefixe = QStringLiteral("Err: %1: ").arg(Status);
            // The number is cut from the front because the next line puts it back in another form:
            // status 5 reads "status 5 (The record has a key field...)". A bare "Err: 94" lacks
            // the second colon, so it stays whole and gives "status 94 (Err: 94)".
            if (raison_.startsWith(prefixe)) raison_ = raison_.mid(prefixe.size());
            raison_ = QStringLiteral("status %1 (%2)").arg(Status).arg(raison_);
        }
    });
}

// Shares the counter with Ajouter, so whichever of the two is called first decides the file and
// reason kept. The reason is stored as given.
void RefusEcritures::AjouterManque(qint16 NoBase, qint16 NoFic, qint32 NoStation, const QString& Raison) {
    if (++nombre_ > 1) return;
    Guarded(kTagErreur, 12, [&] {
        fichier_ = platform::MapPath(CheminFichier(NoBase, NoFic, NoStation));
        raison_ = Raison;
    });
}

// The innermost open collector, or null when none is open.
RefusEcritures* RecueilRefusOuvert() {
    return RecueilsOuverts().isEmpty() ? nullptr : RecueilsOuverts().constLast();
}

void ErreurBTrieve(qint16 NoBase, qint16 NoFic, const QString& Cle, const QString& SubAppelant) {
    // While closing, nothing is reported and the history entry is left unmarked.
    if (FermetureEnCours) return;
    // The status is copied once, so the tests and texts below all speak of the same failure even
    // if a later step makes a database call that changes BtrStatus.
    const qint16 statut = BtrStatus;
    if (statut == 0) return;
    // Already counted by the run that gathers refused writes: it says them once.
    if (DernierRefusRecueilli && RecueilRefusOuvert()) return;
    // The mark is set before any report is built, so the history printed further down already
    // shows this status on entry 0. Status 161 neither marks the history nor prints it.
    if (statut != 161) Guarded(kTagErreur, 2, [&] { MarquerStatutHistoriqueBTR(NoBase, statut); });
    if (statut == 80) return;

    // This range is wider than the one ErreurBTrieveLibelle calls a network error (3103 to 3132).
    // These statuses get their own log line, then go to GestionErreurReseau, and never reach the
    // dialog below.
    if (statut >= 3000 && statut <= 3132) {
        Guarded(kTagErreur, 4, [&] {
            TraceLogEncadre(NoBase, -1, -1,
                            QStringLiteral("Pervasive Err: ") + QString::number(statut) +
                                QStringLiteral(" |Sub: ") + SubAppelant +
                                QStringLiteral(" |NoFic: ") + QString::number(NoFic) +
                                QStringLiteral(" |Key: ") + Nettoye(Cle),
                            QStringLiteral("="), true);
        });
        Guarded(kTagErreur, 4, [&] { GestionErreurReseau(NoBase, statut); });
        return;
    }
    // A base being taken up after its folder came back: a file it cannot
    // read says the copy was not whole, and the take-up says it once.
    bool enReprise = false;
    // This comes before the silent return for 30, so a file with that status still counts as a
    // failed take-up. Outside a take-up, 30 leaves only its mark in the history.
    Guarded(kTagErreur, 5, [&] { enReprise = EchecDeReprise(NoBase, NoFic, statut); });
    if (enReprise) return;
    if (statut == 30) return;
    bool absent = false;
    Guarded(kTagErreur, 5, [&] { absent = DossierDonneesAbsent(NoBase, statut); });
    if (absent) return;

    QString rapport;
    Guarded(kTagErreur, 6, [&] {
        const QString maintenant =
            Date2StringEx(Maintenant(), FormatDate + QLatin1Char(' ') + FormatHeure);
        if (NoFic >= 0) {
            // The catalogue's name, so the operator knows which file to restore.
            QString nom;
            if (NoFic < kNbFichiersBTR) nom = DescriptionFichierBTR[size_t(NoFic)].Nom.trimmed();
            rapport = QStringLiteral("Fichier: ") + nom + QStringLiteral("  (") + kNomProgramme +
                      QStringLiteral(")") + QStringLiteral("  (") + maintenant +
                      QStringLiteral(")\n");
        } else {
            rapport = maintenant + QLatin1Char('\n');
        }
    });
    // The label already ends its line, so the extra newline leaves a blank line before the
    // history.
    Guarded(kTagErreur, 7,
            [&] { rapport += ErreurBTrieveLibelle(statut, Cle) + QLatin1Char('\n'); });
    if (statut != 161) {
        Guarded(kTagErreur, 8, [&] {
            const auto& historique = HistoriqueBTR.at(size_t(NoBase));
            for (size_t i = 0; i < historique.size(); ++i) {
                // Unused entries are skipped without renumbering: the printed index is the real
                // position, 0 being the newest call.
                if (historique[i].trimmed().isEmpty()) continue;
                rapport += QLatin1Char(' ') + QString::number(i) + QLatin1Char('>') +
                           historique[i] + QLatin1Char('\n');
            }
        });
    }
    // Status 4 brings the advice to restore the file only when the operation was 4 as well; with
    // other operations the report goes out without it.
    if (statut == 2 || statut == 14 || statut == 15 || statut == 19 || (statut == 4 && BtrOP == 4))
        rapport += QStringLiteral("\nFaîtes une restauration de ce fichier\n");

    Guarded(kTagErreur, 9, [&] {
        TraceLogEncadre(-1, -1, -1, QStringLiteral("Err: ") + rapport, QStringLiteral("="), true);
    });
    // The log has the report in either case; only the dialog depends on TrayActif.
    if (!TrayActif)
        Guarded(kTagErreur, 10, [&] { Dialog_Msg(rapport, QString(), QString(), 2, 280); });
}

void FinAttenteReouvertureBase() {
    // The flag must drop before the loops are woken: each one tests it again on leaving exec and
    // would go back to waiting if it were still set.
    AttenteReouvertureBase = false;
    for (QEventLoop* boucle : BouclesEnAttente()) boucle->quit();
}

void AttendreReouvertureBase() {
    // Without an application object there are no events to serve, so the thread just sleeps and
    // looks again every 200 ms.
    if (!QCoreApplication::instance()) {
        while (!AttenteTerminee())
            std::this_thread::sleep_for(std::chrono::milliseconds(kVeilleAttenteMs));
        return;
    }
    // The loop sleeps until an event comes: timers, datagrams and clicks run
    // (and may call the database, waiting here in turn) until the base is back.
    while (!AttenteTerminee()) {
        QEventLoop boucle;
        QTimer veille;
        veille.setInterval(kVeilleAttenteMs);
        // Closing and quitting set their flags without waking the loops here, so this timer is
        // what notices them, normally within 200 ms.
        QObject::connect(&veille, &QTimer::timeout, &boucle, [&boucle] {
            if (AttenteTerminee()) boucle.quit();
        });
        veille.start();
        BouclesEnAttente().append(&boucle);
        Guarded(kTagAttente, 1, [&] { boucle.exec(); });
        // The loop is a local about to be destroyed, so its pointer has to leave the list first;
        // otherwise FinAttenteReouvertureBase would call quit on a dead object.
        BouclesEnAttente().removeOne(&boucle);
    }
}

// Waiting loops are not woken from here; they see the cleared flag at their next timer tick. Open
// collectors stay registered, since they belong to objects still alive.
void ResetErreursBTRState() {
    DernierRefusRecueilli = false;
    AttenteReouvertureBase = false;
    HeureReouvertureBase = QDateTime();
}

}  // namespace dz
