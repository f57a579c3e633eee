// Log lines, incident entries and the report mails they can ask for.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "core/text_list.h"

namespace dz {

// Lines waiting for the daily log file, oldest first: ListeLogTemp until the
// options have loaded, ListeLog from then on. The options window and the
// hidden services window show them under these names.
inline ListeTexte ListeLog;
inline ListeTexte ListeLogTemp;

// Writes the buffer in use to the day's file now (before a stop, a report
// or a box that may wait for nobody). Synchroniser also waits until the
// lines are on the disk itself, not only handed to the system.
void EcrireTamponsLog(bool Synchroniser = false);

// While set, no line is written to any file: they wait in memory. A copy
// of the program holds its lines so until it knows it is the only one on
// its application folder; a copy that is refused writes nothing there.
inline bool EcritureLogSuspendue = false;

// Besides every 200 lines, the buffer is written once its oldest line has
// waited this long, so that what happened is on the disk within about a
// second even when nothing more is logged.
inline constexpr qint32 kAttenteMaxLigneLogMs = 1000;

// The report mail: handed to whoever sends mails (registered at start-up);
// without one it is only logged as not sent.
using EnvoiMailHook =
    std::function<void(bool ModeTest, const QString& EmailsTo, const QString& ChaineMessage,
                       const QString& Titre, bool EnvoiMailTechniqueSX)>;
void SetEnvoiMailHook(EnvoiMailHook hook);
void EnvoiMail(bool ModeTest, const QString& EmailsTo, const QString& ChaineMessage,
               const QString& Titre, bool EnvoiMailTechniqueSX);

// Tick of the last line that showed its elapsed time; 0 until the first line.
inline qint64 TickDerniereLigne = 0;

// Most lines a buffer keeps while they cannot be written; beyond it the
// oldest are dropped and one line says how many.
inline constexpr qsizetype kPlafondTamponLog = 20000;

// One call, one line. Colonne1 is also the incident zone; -2 in Colonne2 and
// Colonne3 makes a debug line. TypeEmail 0 (upload) or 1 (download) asks for a
// report mail and makes the line an incident; TexteEmail receives the message
// when it comes in empty.
void TraceLog(qint16 Colonne1, qint16 Colonne2, qint16 Colonne3, const QString& Texte,
              bool Incident, qint16 TypeEmail, QString& TexteEmail, bool EcritureAutorisee = true);
void TraceLog(qint16 Colonne1, qint16 Colonne2, qint16 Colonne3, const QString& Texte,
              bool Incident = false, qint16 TypeEmail = -1);
// A plain line: no column fields, not an incident, no mail.
void TraceLog(const QString& Texte);
// A plain line of a step of the shut-down itself, kept while the program
// closes (TraceLog drops lines then): the step's log list is still there and
// is written out by the step.
void TraceLogFermeture(const QString& Texte);

// The line between two frame lines made of CaractereCadre's first character.
void TraceLogEncadre(qint16 Colonne1, qint16 Colonne2, qint16 Colonne3, const QString& Texte,
                     const QString& CaractereCadre, bool Incident, bool CadreAvant = true,
                     bool CadreApres = true);

void TraceLogDebug(const QString& Texte);

// The prefix of a line for the given columns, advancing the elapsed reference.
QString PrefixeLigne(qint16 Colonne1, qint16 Colonne2, qint16 Colonne3);

// Writes the buffered lines to the daily log file and empties the list; the
// lines stay when the file cannot be written.
void TraceLogForce(ListeTexte& Liste, bool Synchroniser = false);

// The messages logged most recently in this run (newest last), as handed to
// TraceLog; diagnostics and tests read them.
const QStringList& LignesRecentes();
void ResetLogState();

}  // namespace dz
