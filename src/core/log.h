// Log lines.
#pragma once

#include <QString>

namespace dz {

// One call, one line. The usual call is TraceLog(-1, -1, -1, message).
void TraceLog(qint16 Colonne1, qint16 Colonne2, qint16 Colonne3, const QString& Texte,
              bool Incident, qint16 TypeEmail, QString& TexteEmail, bool EcritureAutorisee = true);
void TraceLog(qint16 Colonne1, qint16 Colonne2, qint16 Colonne3, const QString& Texte,
              bool Incident = false, qint16 TypeEmail = -1);
// Shorthand for a plain line without column fields.
void TraceLog(const QString& Texte);

// Lines written so far in this run, newest last (kept small; for the
// diagnostics of the early start and the tests).
const QStringList& LignesRecentes();
void ResetLogState();

}  // namespace dz
