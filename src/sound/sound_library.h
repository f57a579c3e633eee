// Where the suite keeps a sound: the folder kind of its code, the folder of
// a kind and sub-base slot, the extension its format gives, the whole path,
// and the display title of a song. Folders are in the system's Windows form.
#pragma once

#include <QString>

namespace dz {

// The folders DetermineDossierSon has already seen to in this run, each
// followed by ",".
inline QString DossiersSonsCrees;

// The kind of the first three characters of a code: 1 "JIN" … 12 "EXT" and
// "TMP"; anything else (music codes, lower case, a shorter text) is 0.
qint16 SerieDeRepertoire(const QString& Prefixe);

// The folder of the kind and slot, with its final "\" (empty when the kind
// has none); an empty slot takes the slot-0 folder for the rest of the run.
// The folder exists on return where it could be made. NoBase is not used: the
// folders are those of the base in use. Without VoirLeDisque only the name is
// given and the disk is not touched: for a caller on the loop's thread whose
// library may lie on a share that hangs, and whose own worker makes the folder.
QString DetermineDossierSon(qint16 NoBase, qint16 Nature, qint16 SousBase, bool VoirLeDisque = true);

// Sees that a library folder exists (made where it can be), through the
// disk's workers under the run's bound: on the loop's thread, a library on a
// share that hangs holds nothing else.
void VoirDossierSon(const QString& Dossier);

// ".wav" when the code's sound-file record says a wave format, else ".s48".
QString DefaultExtension(qint16 NoBase, const QString& Code);

// The full path of the code's sound on the base in use, named without a look
// at its folder; empty when its sound-file record cannot be read.
QString DetermineFichierSonServeur(const QString& Code, const QString& SubAppelant);

// The song's display title: the title and " [complement]" when asked and the
// complement is not blank; "\" becomes "/".
QString TitreDuMorceau(const QString& Titre, const QString& Complement, bool AvecComplement,
                       bool& Inchange);

void ResetSoundLibraryState();

}  // namespace dz
