// Where a title's sound lies in the sound library, from its sound-file
// record on station 1.
#pragma once

#include <QString>

namespace dz {

// Reads the code's sound-file record on station 1 (caller text Tag). Status
// 0: Chemin is the kind's folder of the record's sub-base + the trimmed code
// + the code's default extension. Status 4 (no record): Chemin is the same
// with sub-base 0 when SiAbsent is true, else empty. Any other status is
// reported and Chemin stays empty. Returns the status.
// Without VoirLeDisque the library's folder is named only, never looked at.
qint16 CheminSonTitre(qint16 NoBase, const QString& Code, const QString& Tag, bool SiAbsent, QString& Chemin,
                      bool VoirLeDisque = true);

// The same for a title about to be made from a model: the model's record
// (CodeFiche) gives the sub-base, the new code (Code) the name. Without
// VoirLeDisque the library's folder is named only, never looked at.
qint16 CheminSonTitreDepuis(qint16 NoBase, const QString& CodeFiche, const QString& Code, const QString& Tag,
                            bool SiAbsent, QString& Chemin, bool VoirLeDisque = true);

}  // namespace dz
