#include "tasks/last_runs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <optional>

#include "core/log.h"
#include "core/state.h"
#include "database/btrieve_files.h"
#include "platform/winapi/app_folder.h"
#include "platform/winapi/replace_file.h"
#include "platform/winapi/reserve_file.h"
#include "system/clock.h"
#include "tasks/next_run.h"
#include "tasks/task_history.h"

namespace dz {

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// Entries older than this are of no use to any clock change: dropped when
// the file is written, so deleted tasks do not stay for ever.
constexpr qint64 kGardeSecondes = 2 * 24 * 3600;
// The reserve's slots hold at least this (some 280 tasks), and twice what
// the file last held.
constexpr qint64 kReserveMinimum = 8 * 1024 - platform::kReserveHeaderBytes;

struct Passages {
    bool lu = false;
    bool modifie = false;
    bool echecDit = false;  // a failing write is said once, not every scan
    // The reserve beside the file: it may hold runs the file has not got
    // (emptied at the next good write); its use and its failures are said
    // once while the disk stays full, its absence once a life.
    bool reservePleine = false;
    bool reserveDite = false;
    bool reserveEchecDit = false;
    bool reserveManqueDite = false;
    QByteArray texteReserve;  // what the reserve holds, not written twice
    // The file was missing or damaged: a task it does not name is bounded
    // by its history's last automatic transfer, read once per task.
    bool secours = false;
    // The reserve lost a state newer than what was read: every task, named
    // or not, is bounded by its history as well.
    bool reservePerdue = false;
    QSet<QString> historiquesLus;
    QHash<QString, QDateTime> quand;  // "DL000001" -> clock figures
};

Passages& Etat() {
    static Passages p;
    return p;
}

// The runs of one direction recorded after the clock: a correction put
// them ahead, and they must not hold back what the clock shows again.
void Oublier(Passages& p, const QString& sens, const QDateTime& horloge) {
    for (auto it = p.quand.begin(); it != p.quand.end();) {
        if (it.key().startsWith(sens) && it.value() > horloge) {
            it = p.quand.erase(it);
            p.modifie = true;
        } else {
            ++it;
        }
    }
}

QString Fichier() {
    return platform::InApplicationFolder(QStringLiteral("Settings/SX3_Dozeror_Runs.ini"));
}

// Where the runs go when the disk has no room for the file: blocks taken
// while it had some, written in place.
QString Reserve() {
    return platform::InApplicationFolder(QStringLiteral("Settings/SX3_Dozeror_Runs.reserve"));
}

// What the reserve's state is newer than: the file's bytes as they are on
// the disk (none when it is missing or cannot be read).
QByteArray Etiquette(const std::optional<QByteArray>& octets) {
    return octets ? QCryptographicHash::hash(*octets, QCryptographicHash::Sha256) : QByteArray(32, '\0');
}

std::optional<QByteArray> OctetsDuFichier(const QString& chemin) {
    if (!QFileInfo(chemin).isFile()) return std::nullopt;
    QFile f(chemin);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

// Why the reserve failed, in the words of the lines that say so.
QString RaisonReserve(int err, qint64 taille) {
    switch (err) {
        case ENOENT:
            return QStringLiteral("there is none");
        case EINVAL:
        case EISDIR:
            return QStringLiteral("it is no regular file");
        case EFBIG:
            return QStringLiteral("they are larger than it (%1 bytes)").arg(taille);
        default:
            return platform::WriteErrorText(err);
    }
}

// Taken while the disk has room: at the first reading, and after each good
// write (which may need it larger).
void PreparerReserve(Passages& p, qint64 taille) {
    const QString reserve = Reserve();
    QDir().mkpath(QFileInfo(reserve).path());
    const int err = platform::MakeReserve(reserve, std::max(kReserveMinimum, 2 * taille));
    if (err == 0 || p.reserveManqueDite) return;
    p.reserveManqueDite = true;
    // One left by a trial run as root: whose it is and the command that
    // gives it back, now rather than the day the disk fills.
    TraceLog(QStringLiteral("Err: Scan: the reserve for the tasks' last runs cannot be made at %1: %2%3; should "
                            "the disk fill, a restart would run again what ran after it filled")
                 .arg(reserve, RaisonReserve(err, taille),
                      err == EACCES || err == EPERM ? platform::WhoRefusesTheWrite(reserve) : QString()));
}

// "[DL]" / "[UL]" sections, "000001=2026-10-25 02:30:00" lines; anything
// else is skipped (a damaged file costs only what it lost).
void Analyser(const QByteArray& octets, QHash<QString, QDateTime>& quand, qint64& illisibles, qint64& lues) {
    QString section;
    for (const QByteArray& brute : octets.split('\n')) {
        const QString ligne = QString::fromLatin1(brute).trimmed();
        if (ligne.isEmpty()) continue;
        if (ligne.startsWith(QLatin1Char('[')) && ligne.endsWith(QLatin1Char(']'))) {
            section = ligne.mid(1, ligne.size() - 2).toUpper();
            ++lues;
            continue;
        }
        const qsizetype egal = ligne.indexOf(QLatin1Char('='));
        const QDateTime lu = egal <= 0 || section.isEmpty()
                                 ? QDateTime()
                                 : QDateTime::fromString(ligne.mid(egal + 1).trimmed(), kFormat);
        if (!lu.isValid()) {
            ++illisibles;
            continue;
        }
        ++lues;
        quand.insert(section + ligne.left(egal).trimmed(), QDateTime(lu.date(), lu.time(), Qt::UTC));
    }
}

// A reserve that checks but is newer than another state of the runs file (a
// Settings folder put back from a copy): what it holds is not this file's,
// and what ran since may be anywhere. One whose runs the file holds whole is
// only out of date (its emptying was cut) and says nothing.
void Etrangere(Passages& p, const QByteArray& etat, const QString& chemin) {
    QHash<QString, QDateTime> tenus;
    qint64 illisibles = 0, lues = 0;
    Analyser(etat, tenus, illisibles, lues);
    bool couvert = true;
    for (auto it = tenus.cbegin(); it != tenus.cend() && couvert; ++it)
        couvert = p.quand.contains(it.key()) && p.quand.value(it.key()) >= it.value();
    if (couvert) return;
    p.reservePerdue = true;
    TraceLog(QStringLiteral("Err: Scan: the reserve for the tasks' last runs %1 is damaged: it names another state of "
                            "%2 (a copy put back?) and is not read; each task's history bounds what ran since")
                 .arg(Reserve(), chemin));
}

// The latest due time (clock figures) a run that began at `debut` (its
// figures) may have served: a due time is served by a run that began after
// its first showing. Figures of an hour that shows twice name two moments;
// once the later has passed, the run may have begun at the second showing,
// after the first showing of every due time of that hour: all of them ran.
QDateTime DernierServi(const QDateTime& debut) {
    const InstantsHorloge i = InstantsDeLHorloge(debut);
    if (!i.second.isValid() || i.second > Maintenant().toUTC()) return debut;
    // The first showings grow with the figures: the last one at or before
    // the run's later moment lies within the hour's length of its figures.
    qint64 bas = 0, haut = i.premier.secsTo(i.second);
    while (bas < haut) {
        const qint64 milieu = (bas + haut + 1) / 2;
        if (InstantsDeLHorloge(debut.addSecs(milieu)).premier <= i.second)
            bas = milieu;
        else
            haut = milieu - 1;
    }
    return debut.addSecs(bas);
}

void Lire() {
    Passages& p = Etat();
    if (p.lu) return;
    p.lu = true;
    const QString chemin = Fichier();
    // Only a regular file is opened: a named pipe or a device in its place
    // would hold the start (and the answer to a stop) for ever.
    const QFileInfo infos(chemin);
    if (infos.exists() && !infos.isFile()) {
        TraceLog(QStringLiteral("Err: Scan: the record of the tasks' last runs (%1) is no regular file (%2): "
                                "it is not read, and is replaced at the next run")
                     .arg(chemin, infos.isDir() ? QStringLiteral("a folder") : QStringLiteral("a pipe, socket or device")));
        p.secours = true;
        return;
    }
    QFile f(chemin);
    std::optional<QByteArray> octets;
    if (f.open(QIODevice::ReadOnly)) octets = f.readAll();
    // Read before it is made larger, which keeps its state.
    const platform::ReserveState reserve = platform::ReadReserve(Reserve());
    PreparerReserve(p, std::max<qint64>(octets ? octets->size() : 0, reserve.state.size()));
    // Emptied by the next good write, so said at one start only.
    p.reservePleine = reserve.valid || reserve.damaged;
    p.reservePerdue = reserve.damaged;
    if (reserve.damaged)
        TraceLog(QStringLiteral("Err: Scan: the reserve for the tasks' last runs %1 is damaged: runs noted while the "
                                "disk was full may be lost; each task's history bounds what ran since")
                     .arg(Reserve()));
    // Runs noted while the disk was full, newer than the file as it is: the
    // file was never written again since.
    const bool etrangere = reserve.valid && reserve.tag != Etiquette(octets) && !reserve.state.isEmpty();
    if (reserve.valid && reserve.tag == Etiquette(octets)) {
        TraceLog(QStringLiteral("Scan: the tasks' last runs are read from the reserve %1, written while the disk "
                                "was full and newer than %2; the file is written again at the next run")
                     .arg(Reserve(), chemin));
        octets = reserve.state;
        p.modifie = true;
    }
    if (!octets) {
        // Said once: without it a restart in the autumn's repeated hour may
        // run again what ran in its first pass.
        TraceLog(
            QStringLiteral("Scan: no record of the tasks' last runs (%1): %2; it is written again "
                           "at the next run")
                .arg(chemin, f.exists() ? f.errorString() : QStringLiteral("the file is missing")));
        p.secours = true;
        if (etrangere) Etrangere(p, reserve.state, chemin);
        return;
    }
    qint64 illisibles = 0, lues = 0;
    Analyser(*octets, p.quand, illisibles, lues);
    if (etrangere) Etrangere(p, reserve.state, chemin);
    // Runs recorded further ahead of the clock than a correction's reach:
    // the clock was put back while the program was stopped. What it shows
    // again is new time, as for a correction seen while running.
    const QDateTime horloge = Horloge(Maintenant());
    for (const QString& sens : {QStringLiteral("DL"), QStringLiteral("UL")}) {
        bool recul = false;
        for (auto it = p.quand.cbegin(); it != p.quand.cend() && !recul; ++it)
            recul = it.key().startsWith(sens) && horloge.secsTo(it.value()) > kReculCorrectionSecondes;
        if (!recul) continue;
        TraceLog(sens + QStringLiteral(": Clock put back by more than %1 h: the times it shows again run")
                            .arg(kReculCorrectionSecondes / 3600));
        Oublier(p, sens, horloge);
    }
    // The file this program writes always holds its two sections: an empty
    // one is what a full disk left of it.
    p.secours = illisibles > 0 || lues == 0;
    if (p.secours)
        TraceLog(QStringLiteral(
                     "Err: Scan: the record of the tasks' last runs is damaged (%1): %2 line(s) "
                     "unreadable, %3 read; it is written again at the next run")
                     .arg(chemin)
                     .arg(illisibles)
                     .arg(p.quand.size()));
}

}  // namespace

void NoterDernierPassage(const QString& sens, const QString& no, const QDateTime& quand) {
    Lire();
    Passages& p = Etat();
    QDateTime& d = p.quand[sens + no];
    if (d == quand) return;
    d = quand;
    p.modifie = true;
}

QDateTime DernierPassage(const QString& sens, const QString& no) {
    Lire();
    Passages& p = Etat();
    const QString cle = sens + no;
    const auto it = p.quand.constFind(cle);
    const QDateTime noteLu = it != p.quand.cend() ? *it : QDateTime();
    if (noteLu.isValid() && !p.reservePerdue) return noteLu;
    if ((!p.secours && !p.reservePerdue) || p.historiquesLus.contains(cle)) return noteLu;
    p.historiquesLus.insert(cle);
    // A base without its history open has nothing to tell (and each read
    // would be a failure in the log).
    if (!FichierOuvert(NoBaseCourante, 1, kFichierHistoriques)) return noteLu;
    // The transfer's moment as the clock showed it, after the due time it
    // served: a due time at or before it ran.
    bool complet = false;
    const QDateTime dernier = DernierTransfertAutomatique(
        NoBaseCourante, sens, no, QStringLiteral("Lib_Dozeror:DernierPassage"), &complet);
    // Kept in the file from the next scan on, even when the task never ran:
    // the next start reads it there instead of walking every task's history
    // again (a station of a thousand tasks that never ran would walk them at
    // each start). A walk given up is no reason to write it.
    if (complet) p.modifie = true;
    if (!dernier.isValid()) return noteLu;
    // The run may have been queued up to the scan's lead before the due time
    // it served, and ended before it: that due time ran. Its figures are
    // compared as moments: a run held in the queue past the clock's going
    // back shows figures earlier than the due time it served.
    const QDateTime servi = DernierServi(dernier.addSecs(kAvanceFileSecondes));
    if (noteLu.isValid() && servi <= noteLu) return noteLu;
    p.quand.insert(cle, servi);
    p.modifie = true;
    return servi;
}

bool DejaPasse(const QString& sens, const QString& no, const QDateTime& quand,
               const QDateTime& maintenant) {
    const QDateTime dernier = DernierPassage(sens, no);
    return dernier.isValid() && quand <= dernier &&
           maintenant.secsTo(dernier) <= kReculCorrectionSecondes;
}

void EnregistrerDerniersPassages() {
    Passages& p = Etat();
    if (!p.modifie) return;
    const QDateTime horloge = Horloge(Maintenant());
    QByteArray texte;
    for (const QString& sens : {QStringLiteral("DL"), QStringLiteral("UL")}) {
        texte += "[" + sens.toLatin1() + "]\r\n";
        QStringList cles;
        for (auto it = p.quand.cbegin(); it != p.quand.cend(); ++it)
            if (it.key().startsWith(sens) && it.value().secsTo(horloge) < kGardeSecondes)
                cles << it.key();
        cles.sort();
        for (const QString& cle : cles)
            texte += cle.mid(2).toLatin1() + "=" + p.quand.value(cle).toString(kFormat).toLatin1() +
                     "\r\n";
    }
    const QString chemin = Fichier();
    QDir().mkpath(QFileInfo(chemin).path());
    const int err = platform::ReplaceFileContents(chemin, texte);
    if (err == 0) {
        p.modifie = false;
        p.echecDit = false;
        p.reserveDite = false;
        p.reserveEchecDit = false;
        p.texteReserve.clear();
        // The file holds it all: what the reserve held is of no more use
        // (and no longer taken, its file named having changed).
        if (p.reservePleine && platform::EmptyReserve(Reserve()) == 0) p.reservePleine = false;
        PreparerReserve(p, texte.size());
        return;
    }
    // Kept in memory and tried again at the next scan; the file keeps what
    // it held, which still bounds a restart.
    if (!p.echecDit) {
        p.echecDit = true;
        TraceLog(QStringLiteral(
                     "Err: Scan: the tasks' last runs cannot be written to %1: %2; the file keeps "
                     "its former content")
                     .arg(chemin, platform::WriteErrorText(err)));
    }
    // No room for a new file: the runs go into the reserve's blocks, so that
    // a restart does not run again what ran after the disk filled.
    if ((err != ENOSPC && err != EDQUOT) || texte == p.texteReserve) return;
    const QString reserve = Reserve();
    const int errReserve = platform::WriteReserve(reserve, Etiquette(OctetsDuFichier(chemin)), texte);
    if (errReserve == 0) {
        p.texteReserve = texte;
        p.reservePleine = true;
        p.reserveEchecDit = false;
        if (!p.reserveDite)
            TraceLog(QStringLiteral("Scan: the disk is full: the tasks' last runs are kept in the reserve %1 "
                                    "until %2 can be written again")
                         .arg(reserve, chemin));
        p.reserveDite = true;
        return;
    }
    if (p.reserveEchecDit) return;
    p.reserveEchecDit = true;
    TraceLog(QStringLiteral("Err: Scan: the tasks' last runs cannot be kept in the reserve %1 either: %2; a "
                            "restart would run again what ran after the disk filled")
                 .arg(reserve, RaisonReserve(errReserve, texte.size())));
}

void OublierPassagesApres(const QString& sens, const QDateTime& horloge) {
    Lire();
    Oublier(Etat(), sens, horloge);
}

void OublierDerniersPassages() {
    Etat() = Passages{};
}

}  // namespace dz
