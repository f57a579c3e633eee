// The date template of a task's file filter or local file: the part between
// "<" and ">" whose tokens (YYYY, MM, DDDD, DDD, DD, HH, WW, JJ, and "HH"
// with an hour offset from -48 to 48) become parts of the current date.
#pragma once

#include <QDateTime>
#include <QString>

namespace dz {

// The value with its first template filled from Maintenant. A filter "*.*"
// becomes empty. A value with a template writes "DL: <NoDL> |File filter:
// <before> |Change to: <after>" under the base's column.
QString ApplyDateTemplate(const QString& Valeur, bool EstFiltre, const QString& NoDL, qint16 NoBase);

// The template's tokens filled from that date (the hour offsets moving it
// first).
QString RemplirModeleDate(const QString& Modele, QDateTime Date);
// The tokens alone, without hour offsets ("HH" is always the hour).
QString RemplirJetonsDate(QString Modele, const QDateTime& Date);

}  // namespace dz
