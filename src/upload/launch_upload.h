// The upload engine's entry: runs one task to its end, whatever its
// outcome: files to FTP servers, data lines to the titling programs.
#pragma once

#include <QString>
#include <functional>

namespace dz {

// Auto True: a timed run (history mode "O", log lines instead of boxes).
void LaunchUpload(const QString& NoUL, bool Auto);

// The exchange between stations of a task of server type 7.
void LaunchUpload_EchangeSX(const QString& NoUL, bool Auto, const QString& Serveur, qint32 Port,
                            const QString& Utilisateur, const QString& MotDePasse, bool Active, qint16 Essais,
                            qint32 TimeOut, qint32 SSL, qint32 SSH, const QString& DossierFTP);

// Upload runs under way (one may run inside another's wait).
int RunsULActifs();

// Tests run an engine of their own in its place (nullptr: the real one).
void SetLaunchUploadForTests(std::function<void(const QString& NoUL, bool Auto)> Engine);

}  // namespace dz
