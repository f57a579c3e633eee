// The program's restarts through its launcher, and the file the Linux
// installation needs beside the executable.
#pragma once

#include <QDateTime>
#include <QString>

namespace dz {

// Restart requests seen in this run.
inline qint32 RelancerApplicationAppels = 0;

// Starts the launcher (which starts the program again 10 s later with
// "/Base=Current") and quits without asking. A missing or empty launcher is
// logged and the program goes on running.
void RelancerApplication(bool ModeTest, const QString& SubAppelant);

// The launcher beside the executable (Linux path).
QString CheminLanceur();
// The file whose absence stops the start: the launcher, without which the
// program could never restart itself.
QString FichierRequisInstallation();

// Today at 04:05, or tomorrow once the hour is 4 or later.
QDateTime ProchaineRelanceNocturne(const QDateTime& Maintenant);

// Tests place the launcher (or leave it out) in a folder of their own.
void SetDossierExecutableForTests(const QString& Dossier);

void ResetRestartState();

}  // namespace dz
