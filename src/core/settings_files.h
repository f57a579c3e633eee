// The program's own settings files: their folder, their names, and how an
// option's value is written and read back.
#pragma once

#include <QString>

namespace dz {

// The settings folder with its final "\"; empty until first computed.
inline QString DossierSettings;
// Instance number from the command line: 0 when none, else 1 to 10.
inline qint16 NoInstance = 0;

// Computes DossierSettings, creates it with its "Histo\" subfolder and moves
// an old main settings file out of the Windows folder (once per run).
void NomDossierSettings();

// Full path of a settings file: suffix "", "_Internet", "_Positions" or
// "_Mail"; every caller passes the extension ".Ini".
QString NomFichierSettings(const QString& Suffixe, const QString& Extension);

// An option read back as a number: the leading number of the stored text
// (0 when there is none), rounded half to even.
qint32 ValeurOption(const QString& Texte);

void ResetSettingsFilesState();

}  // namespace dz
