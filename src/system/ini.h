// Settings keys of INI files and registry values, module Lib_Systeme. File
// paths are in the system's Windows form.
#pragma once

#include <QString>

namespace dz {

// The key's value (at most 254 characters), or the default when the file,
// the section or the key is missing or the path is not a valid file name.
QString LectureIni(const QString& Fichier, const QString& Section, const QString& Cle,
                   const QString& Defaut);

// Writes the key, creating file and section; repairs a missing folder and a
// read-only file. False when the key could not be written.
bool EcritureIni(const QString& Fichier, const QString& Section, const QString& Cle,
                 const QString& Valeur);

// 0 and the value as text (a number in decimal; empty when absent), 1010 for
// an empty key path, or the registry's own code.
qint32 Reg_GetValue(quint32 Racine, const QString& Cle, const QString& NomValeur, QString& Valeur);

// Writes a text value (a number with kind 4). 1010 for an empty key path or
// value name, else the registry's code.
qint32 Reg_SetValue(quint32 Racine, const QString& Cle, const QString& NomValeur,
                    const QString& Valeur, qint32 Type);

}  // namespace dz
