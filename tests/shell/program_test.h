// The real program started as a service would start it, on a seeded station
// folder, and the day's log it writes.
#pragma once

#include <QDirIterator>
#include <QFile>
#include <QProcessEnvironment>

#include "shell_fixture.h"

namespace dz::test {

class ProgramTest : public ShellTest {
  protected:
    // As a service manager starts it: no display, no Qt platform named.
    QProcessEnvironment ServiceEnvironment() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DOZEROR_HOME"), home());
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        return env;
    }
    QString journal() {
        QString texte;
        QDirIterator it(home() + QStringLiteral("/drives"), {QStringLiteral("*.Log")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly)) texte += QString::fromLatin1(f.readAll());
        }
        return texte;
    }
};

}  // namespace dz::test
