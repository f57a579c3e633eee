// New record codes: the next free code of a record kind inside its numbering
// range, decimal first, then in base 36 once the decimal part is used up.
#pragma once

#include <QString>
#include <map>

namespace dz {

struct PlageNumerotation {
    QString Debut;  // 5 characters
    QString Fin;    // 5 characters
};
// Read once, at the first New_Code, for the base of that call.
inline std::map<QString, PlageNumerotation> PlagesNumerotation;
inline bool PlagesNumerotationChargees = false;

// The next free code of kind Nature in file NoFic (open for that base and
// station), without the nature in front; "" when none is free. The file's
// record buffer is left holding the last record read.
QString New_Code(qint16 NoBase, qint16 NoStation, const QString& Nature, QString CodeDebut,
                 QString CodeFin, qint16 NoFic);

// The range value of Cle, made exactly 10 characters: start then end code.
QString DetermineNouveauCodePlage(qint16 NoBase, const QString& Section, const QString& Cle,
                                  const QString& Defaut);
// Prefixe followed by the base-36 successor of Code (same length).
QString DetermineNouveauCodePlusA(const QString& Code, const QString& Prefixe);
// The decimal successor of the code in file NoFic's record buffer; "" for a
// file that has no code numbering.
QString DetermineNouveauCodePlusUn(const QString& Nature, const QString& CodeDebut,
                                   const QString& CodeFin, qint16 NoFic);

void ResetNewCodeState();

}  // namespace dz
