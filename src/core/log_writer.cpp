#include "core/log_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "core/log_file.h"
#include "platform/cp1252/cp1252.h"
#include "platform/posix/descriptor.h"
#include "platform/winapi/paths.h"
#include "platform/winapi/replace_file.h"

namespace dz {

namespace {

using Horloge = std::chrono::steady_clock;

// While the log cannot be written, it tries again this often even when no
// line comes: the folder that answers again is said without waiting for one.
constexpr auto kNouvelEssai = std::chrono::seconds(1);

struct Etat {
    std::mutex verrou;
    std::condition_variable travail;
    std::condition_variable fait;
    bool demarre = false;
    std::deque<MorceauLog> attente;
    qsizetype lignes = 0;  // in attente
    qsizetype enCours = 0; // lines the writer holds now
    qint64 perdues = 0;    // dropped and not said in the file yet
    qint64 confies = 0;    // pieces handed over
    qint64 traites = 0;    // pieces written (or dropped) so far
    qint64 essais = 0;     // writes tried, well or not
    bool echec = false;    // the last write failed: said on standard error
    bool sansReponseDit = false;
    bool creationTentee = false;
    Horloge::time_point debutEcriture{};  // of the write in progress
    bool ecriture = false;
    QString fichierEnCours;  // Linux path of the write in progress
    // The pieces of the write in progress not written yet, as the writer
    // holds them: a stop tells them when that write never comes back.
    std::deque<MorceauLog> enEcriture;
    bool finDite = false;  // what never reached the file was said at the stop
};

Etat& E() {
    // Never destroyed: the writer may still be held on a folder when the
    // process ends.
    static Etat* etat = new Etat;
    return *etat;
}

// Straight to standard error: this thread must not touch what the loop's
// thread keeps of its own lines.
void Dire(const QString& texte) {
    const QByteArray octets = "SX3_Dozeror: " + texte.toLocal8Bit() + "\n";
    platform::WriteAll(STDERR_FILENO, octets.constData(), std::size_t(octets.size()));
}

// A line of the writer's own, in the log's layout.
QByteArray LigneDuScripteur(const QString& texte) {
    return cp1252::Encode(QTime::currentTime().toString(QStringLiteral("HH:mm:ss:zzz")) +
                          QStringLiteral(" : : : :    :") + texte) +
           QByteArrayLiteral("\r\n");
}

// The oldest lines go once more are waiting than the bound: a folder that
// never answers must not fill the memory of a long run.
void Plafonner(Etat& e) {
    while (e.lignes > kPlafondTamponLog && !e.attente.empty()) {
        MorceauLog& premier = e.attente.front();
        const qsizetype trop = e.lignes - kPlafondTamponLog * 9 / 10;
        const qsizetype n = qMin(trop, premier.Lignes.size());
        premier.Lignes.remove(0, n);
        e.lignes -= n;
        e.perdues += n;
        if (premier.Lignes.isEmpty()) {
            // Its purge stays due: the next piece carries it.
            if (e.attente.size() > 1 && e.attente[1].LimitePurge.isEmpty()) {
                e.attente[1].LimitePurge = premier.LimitePurge;
                e.attente[1].Dossier = premier.Dossier;
            }
            e.attente.pop_front();
            ++e.traites;
        }
    }
}

// Appends in one piece; what reached the file of a write that failed is
// taken back, so that the lines kept for the next write never appear twice.
int Ajouter(int fd, const QByteArray& octets) {
    const off_t avant = ::lseek(fd, 0, SEEK_END);
    const int erreur = platform::WriteAll(fd, octets.constData(), std::size_t(octets.size()));
    if (erreur && avant >= 0) (void)!::ftruncate(fd, avant);
    return erreur;
}

struct Resultat {
    int erreur = 0;
    QString fichier;  // Linux path
};

// One file's lines: 0, or the errno of the failure (nothing of them kept).
Resultat EcrireFichier(Etat& e, MorceauLog& modele, QByteArray octets, bool synchroniser) {
    Resultat r;
    r.fichier = modele.CheminLinux ? modele.Fichier : platform::MapPath(modele.Fichier);
    {
        std::lock_guard<std::mutex> l(e.verrou);
        e.fichierEnCours = r.fichier;
    }
    const QByteArray nom = QFile::encodeName(r.fichier);
    auto ouvrir = [&] { return ::open(nom.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666); };
    int fd = ouvrir();
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR) && !modele.Dossier.isEmpty()) {
        bool tenter = false;
        {
            std::lock_guard<std::mutex> l(e.verrou);
            tenter = !e.creationTentee;
            e.creationTentee = true;
        }
        // Made once per run; said in the file with the lines of this write.
        if (tenter) {
            QDir().mkpath(QFileInfo(r.fichier).path());
            const QByteArray ligne = LigneDuScripteur(QStringLiteral("Try to create Folder: ") + modele.Dossier);
            // Kept with the piece's lines when the folder cannot be made.
            modele.Lignes << ligne;
            octets += ligne;
            fd = ouvrir();
        }
    }
    if (fd < 0) {
        r.erreur = errno;
        return r;
    }
    struct stat etat {};
    r.erreur = Ajouter(fd, octets);
    // A device (a test's /dev/full behind the file's name) has nothing to sync.
    if (r.erreur == 0 && synchroniser && ::fstat(fd, &etat) == 0 && S_ISREG(etat.st_mode) && ::fdatasync(fd) != 0 &&
        errno != EINVAL)
        r.erreur = errno;
    if (::close(fd) != 0 && r.erreur == 0 && errno != EINTR) r.erreur = errno;
    return r;
}

void Purger(const QString& dossierWindows, const QString& limite) {
    const QString dossier = platform::MapPath(dossierWindows);
    const QStringList fichiers =
        QDir(dossier).entryList({QStringLiteral("*.Log")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& nom : fichiers) {
        // A Linux name may hold characters that the system's delete would read
        // as a pattern or a folder, and so reach other files than this one.
        if (nom.contains(QLatin1Char('\\'))) continue;
        bool motif = false;
        for (const QChar c : QStringView(u"*?\"|"))
            if (nom.contains(c)) motif = true;
        if (motif) continue;
        const qsizetype point = nom.lastIndexOf(QLatin1Char('.'));
        if (nom.left(point).compare(limite, Qt::CaseSensitive) >= 0) continue;
        const QString chemin = dossier + QLatin1Char('/') + nom;
        if (::unlink(QFile::encodeName(chemin).constData()) != 0 && errno != ENOENT)
            Dire(QStringLiteral("Err: Log: an old log file could not be deleted (%1): %2")
                     .arg(platform::WriteErrorText(errno), chemin));
    }
}

// The pieces in order, those of one file in one write. False at the first
// failure: that piece and the later ones stay in `lot`.
bool Ecrire(Etat& e, std::deque<MorceauLog>& lot, qint64 perdues, Resultat& r) {
    bool perteDite = perdues <= 0;
    bool dejaDecomptees = false;
    while (!lot.empty()) {
        MorceauLog& premier = lot.front();
        size_t n = 0;
        QByteArray octets;
        bool synchroniser = false;
        if (!perteDite)
            octets += LigneDuScripteur(
                QStringLiteral("Warning: Log: %1 lines dropped because the log file could not be written").arg(perdues));
        for (; n < lot.size(); ++n) {
            const MorceauLog& m = lot[n];
            if (m.Fichier != premier.Fichier || m.CheminLinux != premier.CheminLinux) break;
            for (const QByteArray& l : m.Lignes) octets += l;
            synchroniser = synchroniser || m.Synchroniser;
            // A purge comes after the lines of its own write.
            if (!m.LimitePurge.isEmpty()) {
                ++n;
                break;
            }
        }
        if (!octets.isEmpty()) {
            r = EcrireFichier(e, premier, octets, synchroniser);
            if (r.erreur != 0) return false;
            PublierDossierLog(QFileInfo(r.fichier).path());
        }
        perteDite = true;
        // Done before the pieces count as written: whoever waits for them
        // finds the old files gone.
        if (!lot[n - 1].LimitePurge.isEmpty()) Purger(lot[n - 1].Dossier, lot[n - 1].LimitePurge);
        std::lock_guard<std::mutex> l(e.verrou);
        // The count said is taken off once, with the file that holds it:
        // the next file of the same write (past midnight) says nothing more.
        if (perdues > 0 && !dejaDecomptees) e.perdues -= perdues;
        dejaDecomptees = true;
        for (size_t i = 0; i < n; ++i) {
            lot.pop_front();
            if (!e.enEcriture.empty()) e.enEcriture.pop_front();
            ++e.traites;
        }
    }
    return true;
}

void Travailler() {
    Etat& e = E();
    std::unique_lock<std::mutex> l(e.verrou);
    for (;;) {
        if (e.echec) {
            // The lines that failed are still there: the next try comes with
            // new lines or after the pause, never at once.
            const qint64 vus = e.confies;
            e.travail.wait_for(l, kNouvelEssai, [&] { return e.confies != vus; });
        } else
            e.travail.wait(l, [&] { return !e.attente.empty(); });
        if (e.attente.empty()) continue;
        std::deque<MorceauLog> lot;
        lot.swap(e.attente);
        e.enCours = e.lignes;
        e.lignes = 0;
        const qint64 perdues = e.perdues;
        e.ecriture = true;
        e.debutEcriture = Horloge::now();
        e.enEcriture = lot;
        l.unlock();

        Resultat r;
        const bool ok = Ecrire(e, lot, perdues, r);

        l.lock();
        e.ecriture = false;
        e.enCours = 0;
        e.enEcriture.clear();
        ++e.essais;
        if (!ok) {
            // Back in front of what came meanwhile, in their order.
            for (auto it = lot.rbegin(); it != lot.rend(); ++it) {
                e.lignes += it->Lignes.size();
                e.attente.push_front(std::move(*it));
            }
            Plafonner(e);
        }
        // Said outside the lock: finding who refuses a write looks at the
        // disk, and the loop's thread must never wait behind it.
        const bool direEchec = !ok && !e.echec;
        const bool direRetour = ok && (e.echec || e.sansReponseDit);
        if (!ok) e.echec = true;
        if (direRetour) e.echec = e.sansReponseDit = false;
        const QString fichier = r.fichier.isEmpty() ? e.fichierEnCours : r.fichier;
        // Said before the waiters hear the write is over.
        if (direEchec || direRetour) {
            l.unlock();
            if (direEchec)
                Dire(QStringLiteral("Err: Log: the day's file cannot be written (%1): %2%3; the lines wait in memory")
                         .arg(QString::fromLocal8Bit(std::strerror(r.erreur)), fichier,
                              platform::WhoRefusesTheWrite(fichier)));
            else
                Dire(QStringLiteral("Log: the day's file can be written again: %1; the lines that waited are in it")
                         .arg(fichier));
            l.lock();
        }
        e.fait.notify_all();
    }
}

}  // namespace

void ConfierAuLog(MorceauLog Morceau) {
    Etat& e = E();
    std::unique_lock<std::mutex> l(e.verrou);
    if (!e.demarre) {
        // No signal of the program's is ever taken here, nor is this thread
        // a target the kernel could hold one pending on.
        sigset_t tous, avant;
        ::sigfillset(&tous);
        ::pthread_sigmask(SIG_BLOCK, &tous, &avant);
        try {
            std::thread(Travailler).detach();
            e.demarre = true;
        } catch (...) {
        }
        ::pthread_sigmask(SIG_SETMASK, &avant, nullptr);
    }
    e.lignes += Morceau.Lignes.size();
    e.attente.push_back(std::move(Morceau));
    ++e.confies;
    Plafonner(e);
    // A write that has not come back: said once, by whoever hands lines over.
    e.travail.notify_one();
    if (e.ecriture && !e.sansReponseDit && Horloge::now() - e.debutEcriture > std::chrono::milliseconds(kLogSansReponseMs)) {
        e.sansReponseDit = true;
        const QString fichier = e.fichierEnCours;
        l.unlock();
        Dire(QStringLiteral("Err: Log: the day's file does not answer (a write held for more than %1 s): %2; the lines "
                            "wait in memory")
                 .arg(kLogSansReponseMs / 1000)
                 .arg(fichier));
    }
}

bool AttendreLogEcrit(qint64 Ms) {
    Etat& e = E();
    std::unique_lock<std::mutex> l(e.verrou);
    if (!e.demarre) return true;
    const qint64 cible = e.confies;
    const qint64 essais = e.essais;
    // Failing, one more try after the call tells; a write already in progress
    // is not that try.
    const qint64 essaiUtile = essais + (e.ecriture ? 2 : 1);
    return e.fait.wait_for(l, std::chrono::milliseconds(qMax<qint64>(0, Ms)), [&] {
        if (e.traites >= cible) return true;
        return e.echec && e.essais >= essaiUtile;
    }) && e.traites >= cible;
}

void DireLignesNonEcrites() {
    Etat& e = E();
    QList<QByteArray> lignes;
    qint64 perdues = 0;
    QString fichier;
    {
        std::lock_guard<std::mutex> l(e.verrou);
        if (e.finDite) return;
        e.finDite = true;
        // The write held on its folder first: its lines are the oldest.
        if (e.ecriture)
            for (const MorceauLog& m : e.enEcriture) lignes += m.Lignes;
        for (const MorceauLog& m : e.attente) lignes += m.Lignes;
        perdues = qMax<qint64>(0, e.perdues);
        fichier = e.fichierEnCours;
        if (fichier.isEmpty() && !e.attente.empty())
            fichier = e.attente.front().Fichier;
    }
    if (lignes.isEmpty() && perdues == 0) return;
    QString entete = QStringLiteral("Err: Log: %1 lines could not reach the day's file (%2) before the end")
                         .arg(lignes.size())
                         .arg(fichier);
    if (perdues > 0) entete += QStringLiteral(", and %1 more were dropped while it could not be written").arg(perdues);
    entete += lignes.isEmpty() ? QStringLiteral(";") : QStringLiteral("; they follow:");
    // One write: nothing of another thread's comes between them.
    QByteArray octets = "SX3_Dozeror: " + entete.toLocal8Bit() + "\n";
    for (const QByteArray& l : lignes) {
        QByteArray brut = l;
        while (brut.endsWith('\n') || brut.endsWith('\r')) brut.chop(1);
        octets += "SX3_Dozeror: " + cp1252::Decode(brut).toLocal8Bit() + "\n";
    }
    platform::WriteAll(STDERR_FILENO, octets.constData(), std::size_t(octets.size()));
}

qsizetype LignesLogEnAttente() {
    Etat& e = E();
    std::lock_guard<std::mutex> l(e.verrou);
    return e.lignes + e.enCours;
}

void ResetLogWriterState() {
    AttendreLogEcrit(2000);
    Etat& e = E();
    std::lock_guard<std::mutex> l(e.verrou);
    e.traites += qint64(e.attente.size());
    e.attente.clear();
    e.lignes = 0;
    e.perdues = 0;
    e.echec = false;
    e.sansReponseDit = false;
    e.creationTentee = false;
    e.finDite = false;
}

}  // namespace dz
