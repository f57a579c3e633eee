// The titling programs of the upload tasks of server types 2 to 5: the run
// hands the first line of a text file the station prepares to a sibling
// program of the suite, which delivers it to the streaming server or the
// metadata service. No FTP slot is used.
#pragma once

#include <QString>

namespace dz {

struct TitrageDemande {
    qint16 TypeServeur = 0;   // 2 Shoutcast, 3 Icecast, 4 Creacast, 5 metadata service
    qint16 TypeFichier = 0;   // column 52: 0 none, 1 sound, 2 text file
    QString DossierLocal;     // column 77 (or the sound's folder)
    QString NomLocal;         // column 78, or the dated name already built
    qint16 NoBase = 0;        // first log column of the framed lines
    bool Auto = true;         // timed run: log lines; manual: boxes
    QString NoUL;             // the task, named by its failures
};

// The action of one run: test, read the first line, start the program. Keeps nothing.
// The program gets the line as its only argument, whatever it holds: no
// shell ever reads it. The run does not wait for the program.
void LaunchUploadTitrage(const TitrageDemande& Demande);

}  // namespace dz
