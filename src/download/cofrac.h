// Names in the dated naming norm of programme files: comments in brackets, a
// week-date code (YYWWD, YYWW-D or YYWW) and a part letter at the end.
#pragma once

#include <QDateTime>
#include <QString>

namespace dz {

// The comment of the first bracket kind present ("()", "[]", "{}" in that
// order); an empty comment gives the empty text.
QString COFRAC_ExtraireCommentaires(const QString& Nom);
// The name without that first comment, brackets included.
QString COFRAC_RetirerCommentaires(const QString& Nom);
// The part letter in upper case, or the empty text.
QString COFRAC_ExtrairePartie(const QString& Nom);
// The week-date code at the end of the name, or the empty text.
QString COFRAC_ExtraireYYWWDD(const QString& Nom);
qint16 COFRAC_S2Year(const QString& Code);
qint16 COFRAC_S2Week(const QString& Code);
// The date of that weekday in that ISO week of that year; now when none.
QDateTime COFRAC_S2Date(const QString& Code);
// The ISO 8601 week number, 1 to 53.
qint16 COFRAC_DetermineNoSemaine(const QDate& Date);

}  // namespace dz
