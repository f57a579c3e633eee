// The launcher: waits, then starts the main program again with "/Base=Current".
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace dz::launcher {

inline constexpr qint32 kDelaiMs = 10000;
inline const QString kProgrammePrincipal = QStringLiteral("SX3_Dozeror");
inline const QString kArgument = QStringLiteral("/Base=Current");

struct StartResult {
    bool ok = false;
    int errorNumber = 0;
    QString description;
};

using Starter = std::function<StartResult(const QString& program, const QStringList& args,
                                          const QString& workingFolder)>;
using Reporter = std::function<void(const QString& title, const QString& text)>;

// The environment the main program is started with: the launcher's own,
// its heap on huge pages where the system offers them
// ("glibc.malloc.hugetlb=1" added to GLIBC_TUNABLES unless a value for it is
// there). A start touches some 70 MB for the first time, and on a virtual
// machine each 4 KB page's first touch is a costly fault.
QStringList EnvironnementProgramme(const QStringList& received);

// Starts a program from an argument list, detached, never through a shell,
// in EnvironnementProgramme's environment.
StartResult StartDetached(const QString& program, const QStringList& args,
                          const QString& workingFolder);

// Waits delayMs on the monotonic clock while servicing events (at least once).
void Attendre(qint32 delayMs);

// The arguments the main program is started with: "/Base=Current", then the
// "/Instance=n" among the launcher's own arguments (n digits only); nothing
// else the launcher was given is passed on.
QStringList ArgumentsProgramme(const QStringList& received);

// The whole launcher: wait, start <ownFolder>/SX3_Dozeror with
// ArgumentsProgramme(received), and on failure report once. Returns 0 when
// the main program was started.
int Lancer(const QString& ownFolder, qint32 delayMs, const Starter& start, const Reporter& report,
           const QStringList& received = {});

}  // namespace dz::launcher
