// What a task did the last time it transferred one file: one 300-byte record
// of the history file (database file 39) per task and file name, key 0 the
// kind, the number and the name on 60 characters. Written again at each
// transfer of the same name, so it holds the latest one.
//
// Names that share their key (longer than 60 characters and alike up to
// there, or told apart only by characters Windows-1252 lacks) would share one
// record, and all but one be taken for fetched. So a record also keeps a
// fingerprint of its whole name in bytes the record never used (180, 16
// characters): the first name keeps the plain key, as it always had; another
// name finding that key held by a different fingerprint goes under a key of
// its own, its first 43 characters, "~" and its fingerprint. A record from
// before the fingerprint (blank) belongs to the name whose file's size and
// date it holds, when several names may share its key; else to its name.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace dz {

inline constexpr qint16 kFichierHistoriques = 39;
inline constexpr int kLongueurHistorique = 300;
inline constexpr int kLargeurNomHistorique = 60;
inline constexpr int kOffsetEmpreinteHistorique = 180;
inline constexpr int kLargeurEmpreinteHistorique = 16;
// Repeats of a failing read before a listing gives up.
inline constexpr int kEssaisLectureHistorique = 3;

struct TaskHistoryRecord {
    QString TypeTache;
    QString No;
    QString Fichier;
    QString DateTransfert;   // "yyyyMMdd"
    QString HeureTransfert;  // "HHmmss"
    qint32 Duree = 0;        // seconds
    QString DateFichier;
    QString HeureFichier;
    qint32 Taille = 0;
    QString Mode;  // "O" automatic run, "N" by hand
    qint16 Status = 0;
    QString Message;
    QString CodeMorceau;
    // Fingerprint of the whole name (blank in older records).
    QString Empreinte;
    // Read from the file: Fichier is then the key's own name part, and a
    // write goes back to that very key.
    bool Lu = false;

    static TaskHistoryRecord FromImage(const QByteArray& Image);
    QByteArray ToImage() const;
    QString Cle() const;

    // Both parts of the transfer's moment from one instant, so that they
    // never disagree across midnight.
    void SetMomentTransfert(const QDateTime& Moment);
    void SetMomentFichier(const QDateTime& Moment);
    // Values beyond their fields are held at the fields' limits.
    void SetTaille(qint64 Octets);
    void SetStatus(qint64 Code);
};

// The size and date of the file a record is asked for.
struct TailleEtDate {
    qint64 Taille = 0;
    QDateTime Date;
};

// Kind, number and the name padded (or cut) to 60 characters.
QString CleHistorique(const QString& TypeTache, const QString& No, const QString& Fichier);
// The fingerprint a record of this name keeps.
QString EmpreinteHistorique(const QString& Fichier);
// The key under which the name's record lives, or will when first written.
QString CleHistoriqueEnBase(qint16 NoBase, const QString& TypeTache, const QString& No,
                            const QString& Fichier, const QString& SubAppelant);

// Every call works on a record image of its own (a nested run may use the
// shared buffer while it waits) and leaves what it read in EnrVUVE039.

// 0 and the record, 4 when the file has no history yet, else the status.
// Fiche: the file's size and date, which tell whose a record from before the
// fingerprint is.
qint16 LireHistorique(qint16 NoBase, const QString& TypeTache, const QString& No,
                      const QString& Fichier, TaskHistoryRecord& Historique,
                      const QString& SubAppelant, const TailleEtDate* Fiche = nullptr);
// Updates the record of the file, or inserts it when there is none. A record
// that was read goes back under the key it was read from.
qint16 EcrireHistorique(qint16 NoBase, const TaskHistoryRecord& Historique,
                        const QString& SubAppelant);
// Adds the seconds a conversion took to the record's duration.
qint16 AjouterDureeConversion(qint16 NoBase, const QString& TypeTache, const QString& No,
                              const QString& Fichier, qint32 Secondes, const QString& SubAppelant);
// The task's records in key order (file-name order). A read that fails is
// tried again; after kEssaisLectureHistorique failures the listing is said to
// have stopped and what was read comes back. It never stops early: a run
// decides from it.
QList<TaskHistoryRecord> ListerHistorique(qint16 NoBase, const QString& TypeTache,
                                          const QString& No, const QString& SubAppelant);
// The latest transfer moment (as the clock showed it, in UTC terms) among
// the task's records of automatic runs ("O"), invalid when there is none.
// The same walk as the listing, reading only the three fields it needs; it
// only informs, so it gives up when the program is closing (a year of
// history cannot hold the close). `Complet`, when given, says whether the
// history was read to its end.
QDateTime DernierTransfertAutomatique(qint16 NoBase, const QString& TypeTache, const QString& No,
                                      const QString& SubAppelant, bool* Complet = nullptr);
// Removes the record whose key holds this name part (as a listing shows it);
// 0 when it was removed.
qint16 SupprimerHistorique(qint16 NoBase, const QString& TypeTache, const QString& No,
                           const QString& Fichier, const QString& SubAppelant);
// Removes every record of the task, and nothing of another; the number
// removed. A blank number removes nothing; a failed call ends the removal.
// The removals are committed together, a tenth of a second's worth at a
// time, the event loop turning between two; a request to end the program
// (or its close) stops the removal there, what was removed committed.
qint32 SupprimerHistoriquesTache(qint16 NoBase, const QString& TypeTache, const QString& No,
                                 const QString& SubAppelant);
// Tests: how long the removal works between two turns of the loop (-1: the
// program's own).
void SetTrancheSuppressionHistoriquesForTests(qint64 Ms);

}  // namespace dz
