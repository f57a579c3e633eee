#include "system/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/system_stop.h"
#include "platform/posix/detached_calls.h"
#include "platform/posix/process_tree.h"
#include "platform/posix/spawner.h"
#include "platform/power/power.h"
#include "platform/winapi/app_folder.h"
#include "platform/winapi/paths.h"
#include "platform/winapi/replace_file.h"
#include "system/file_operation.h"
#include "system/folders.h"

namespace dz {

namespace {

// What a child asked to stop has to clean up before it is killed.
constexpr int kGraceArretMs = 5000;
// Once the program is asked to end, which it must within seconds.
constexpr int kGraceArretSystemeMs = 1000;

// How long a start may take: the starter answers at once, unless the system
// itself is held.
constexpr int kLimiteDemarrageMs = 10000;

// How long the call a still child waits on may take to be told.
constexpr int kRegardAppelMs = 500;

// Our own children, by process identifier: nothing else can be waited for.
QSet<qint64>& Children() {
    static QSet<qint64> children;
    return children;
}

// Children whose end was their starter's loss, until asked.
QSet<qint64>& PerdusAvecLeLanceur() {
    static QSet<qint64> perdus;
    return perdus;
}

QString ExecutableBaseName() {
    const QString exe = QCoreApplication::instance()
                            ? QCoreApplication::applicationFilePath()
                            : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(exe).completeBaseName();
}

// The shell's refusals as the error number and French text of the report.
void RefusalOf(qint32 result, qint32& number, QString& text) {
    const qint32 shifted = qint32(qint64(result) - 2147220456LL);
    switch (result) {
        case 0:
        case 8:
            number = ErrOutOfMemory;
            text = QStringLiteral("D\u00e9passement de m\u00e9moire");
            break;
        case 2:
            number = ErrFileNotFound;
            text = QStringLiteral("Chemin d'acc\u00e8s non trouv\u00e9");
            break;
        case 3:
            number = ErrPathNotFound;
            text = QStringLiteral("Chemin d'acc\u00e8s non trouv\u00e9");
            break;
        case 5:
        case 26:
            number = ErrPathAccess;
            text = QStringLiteral("Violation de partage: Erreur d'acc\u00e8s au Dossier/Fichier");
            break;
        case 11:
            number = shifted;
            text = QStringLiteral("Cet ex\u00e9cutable est invalide ou corrompu");
            break;
        case 27:
        case 31:
            number = shifted;
            text = QStringLiteral(
                "Il n'y a aucune application associ\u00e9e \u00e0 ce type de fichier");
            break;
        case 28:
            number = 286;
            text = QStringLiteral(
                "Le fichier ne peut \u00eatre ouvert car le d\u00e9lai d'attente est "
                "d\u00e9pass\u00e9. "
                "R\u00e9essayez plus tard");
            break;
        case 29:
            number = 285;
            text = QStringLiteral(
                "Le fichier ne peut \u00eatre ouvert car la transaction DDE a \u00e9chou\u00e9. "
                "R\u00e9essayez plus tard");
            break;
        case 30:
            number = 285;
            text = QStringLiteral(
                "Le fichier ne peut \u00eatre ouvert car l'application est occup\u00e9e. "
                "R\u00e9essayez plus tard");
            break;
        case 32:
            number = 48;
            text = QStringLiteral("Le fichier dll ne peut \u00eatre trouv\u00e9");
            break;
        default:
            number = shifted;
            text = QStringLiteral(
                "Erreur \u00e0 l'ouverture ou l'impression du fichier s\u00e9lectionn\u00e9");
            break;
    }
}

// A value of a desktop entry: backslashes and control characters escaped.
QString DesktopString(const QString& value) {
    QString out;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

// One argument of an Exec line: quoted when it holds a reserved character,
// so a folder name can never become two arguments or a field code.
QString ExecArgument(const QString& arg) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = arg.isEmpty();
    for (const QChar c : arg)
        if (reserved.contains(c)) quote = true;
    QString out;
    if (quote) {
        out += QLatin1Char('"');
        for (const QChar c : arg) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                out += QLatin1Char('\\');
            out += c;
        }
        out += QLatin1Char('"');
    } else {
        out = arg;
    }
    out.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return out;
}

QByteArray StartupEntry(qint32 delayMs) {
    const QString exe = platform::ExecutableFolder() + QStringLiteral("/SX3_Dozeror");
    QStringList command;
    // The restarted program must find the same application folder, which a
    // logon session would not tell it.
    const QString home = qEnvironmentVariable("DOZEROR_HOME");
    if (!home.isEmpty())
        command << QStringLiteral("/usr/bin/env")
                << QStringLiteral("DOZEROR_HOME=") + platform::ApplicationFolder();
    command << exe << QStringLiteral("/Wait=") + QString::number(delayMs);
    QStringList exec;
    for (const QString& a : command) exec << ExecArgument(a);

    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Version=1.0\n");
    text += QStringLiteral("Name=Vididav - Dozeror\n");
    text += QStringLiteral("Comment=Lancer le Dozeror Vididav\n");
    text +=
        QStringLiteral("Exec=") + DesktopString(exec.join(QLatin1Char(' '))) + QLatin1Char('\n');
    text +=
        QStringLiteral("Path=") + DesktopString(platform::ApplicationFolder()) + QLatin1Char('\n');
    text += QStringLiteral("Icon=") + DesktopString(exe) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    return text.toUtf8();
}

// The folder of a program named in the Windows form, with its final "\".
QString DossierDuProgramme(const QString& programme) {
    const qsizetype i = programme.lastIndexOf(QLatin1Char('\\'));
    return i < 0 ? QString() : programme.left(i + 1);
}

}  // namespace

bool IsWindowsForm(const QString& path) {
    return (path.size() >= 2 && path[1] == QLatin1Char(':')) || path.contains(QLatin1Char('\\'));
}

qint32 ExecuterProgrammeExterne(QWidget* Proprietaire, const QString& Verbe, const QString& Fichier,
                                const QString& Parametres, const QString& Dossier,
                                qint32 ModeAffichage) {
    // The desktop opens a document with its own application; verb, parameters,
    // folder and window mode have nothing to choose there.
    Q_UNUSED(Proprietaire);
    Q_UNUSED(Verbe);
    Q_UNUSED(Parametres);
    Q_UNUSED(Dossier);
    Q_UNUSED(ModeAffichage);
    const QString tag = QStringLiteral("Lib_Systeme:ExecuterProgrammeExterne");
    qint32 result = 0;
    Guarded(tag, 1, [&] {
        const QString f = Fichier.trimmed();
        QString target;
        if (f.contains(QStringLiteral("://")) ||
            f.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive))
            target = f;
        else if (f.startsWith(QStringLiteral("www."), Qt::CaseInsensitive))
            target = QStringLiteral("http://") + f;
        if (target.isEmpty()) {
            // The document or folder is mapped and looked at on a worker:
            // its folder may lie on a share that hangs. What the shell
            // answered for one that is not there: 2, or 3 without its folder.
            const QString dossier = IsWindowsForm(f) ? DossierDuProgramme(f) : QFileInfo(f).path();
            const std::optional<QPair<QString, qint32>> vu = ValeurRegardProgramme<QPair<QString, qint32>>(
                {dossier}, QString(), [Fichier] {
                    const QString t = platform::MapPath(Fichier);
                    if (!t.startsWith(QLatin1Char('/'))) return qMakePair(t, qint32(0));
                    const QFileInfo fi(t);
                    return qMakePair(t, qint32(fi.exists() ? 0 : fi.dir().exists() ? 2 : 3));
                });
            if (!vu) {
                if (!ArretSystemeRecu.load())
                    TraceLog(QStringLiteral("Err: ") + TexteRegardAbandonne({dossier}, QString()) +
                             QStringLiteral(": ") + Fichier);
                result = 3;
                return;
            }
            if (vu->second != 0) {
                result = vu->second;
                return;
            }
            target = vu->first;
        }
        result = power::OpenDocument(target);
    });
    if (result > 32) return result;

    Guarded(tag, 4, [&] {
        qint32 number = 0;
        QString text;
        RefusalOf(result, number, text);
        ErrNumero = number;
        ErrDescription = text;
        ErrSource = ExecutableBaseName() + QStringLiteral(".ExecuterProgrammeExterne");
        ErrLigne = 4;
        if (number == ErrFileNotFound)
            TraceLog(QStringLiteral("Err: 53: Chemin d'acc\u00e8s non trouv\u00e9: ") + Fichier +
                     QStringLiteral(" |Source: ") + tag + QStringLiteral(":4"));
        else
            GestionDesErreurs(tag);
    });
    return result;
}

namespace {

// What the program's file tells of a start the system refused: read on a
// worker, never trusting the file (a script's first line). Empty when the
// file says nothing more than the system did.
QString CeQueDitLeFichier(const QString& programme, const QString& raison) {
    const QByteArray nom = QFile::encodeName(programme);
    struct stat st {};
    if (::stat(nom.constData(), &st) != 0) return QString();
    if (S_ISDIR(st.st_mode)) return QStringLiteral(" (it is a folder)");
    const auto dit = [&](int err) { return raison.endsWith(QString::fromLocal8Bit(::strerror(err))); };
    if (dit(EACCES)) {
        if ((st.st_mode & 0111) == 0)
            return QStringLiteral(" (the file is not executable: its mode is %1)")
                .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return QString();
    }
    if (!dit(ENOENT) && !dit(ENOEXEC)) return QString();
    const int fd = ::open(nom.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return QString();
    char debut[256];
    const ssize_t n = ::read(fd, debut, sizeof debut);
    ::close(fd);
    if (n < 3 || debut[0] != '#' || debut[1] != '!') return QString();
    QByteArray ligne(debut + 2, int(n - 2));
    ligne = ligne.left(ligne.indexOf('\n') < 0 ? ligne.size() : ligne.indexOf('\n')).trimmed();
    const QByteArray interprete = ligne.left(ligne.indexOf(' ') < 0 ? ligne.size() : ligne.indexOf(' ')).trimmed();
    if (interprete.isEmpty() || ::access(interprete.constData(), F_OK) == 0) return QString();
    // Said as a reader sees it: control characters of the file escaped.
    QString dite;
    for (const char c : interprete)
        dite += (uchar(c) < 0x20 || c == 0x7f) ? QStringLiteral("\\x%1").arg(uchar(c), 2, 16, QLatin1Char('0'))
                                               : QString(QLatin1Char(c));
    return QStringLiteral(" (its interpreter %1, named on its first line, is not there)").arg(dite);
}

// A Linux folder in the station's form, with its final "\"; empty when no
// drive holds it.
QString DossierEnFormeWindows(const QString& dossier) {
    if (!dossier.startsWith(QLatin1Char('/'))) return QString();
    const QString w = WindowsFormOf(dossier);
    return w.isEmpty() || w.endsWith(QLatin1Char('\\')) ? w : w + QLatin1Char('\\');
}

// Each folder told to the run's bound, by its Windows form where a drive
// holds it.
void DireALaBorne(BorneRequetesRun& borne, const QStringList& dossiers, const QString& reglage) {
    for (const QString& brut : dossiers) {
        const QString d = brut.trimmed();
        if (d.isEmpty()) continue;
        if (IsWindowsForm(d)) {
            borne.Dossier(d);
            continue;
        }
        if (!d.startsWith(QLatin1Char('/'))) continue;
        const QString w = DossierEnFormeWindows(d);
        if (!w.isEmpty())
            borne.Dossier(w);
        else
            borne.DossierLinux(d, NomDossierProgramme(d, reglage));
    }
}

}  // namespace

QString NomDossierProgramme(const QString& dossier, const QString& reglage) {
    const QString d = dossier.trimmed();
    if (d.isEmpty()) return QString();
    if (IsWindowsForm(d)) return platform::DescribeMappedPath(d);
    const QString w = DossierEnFormeWindows(d);
    if (!w.isEmpty()) return platform::DescribeMappedPath(w);
    return reglage.isEmpty() ? d : d + QStringLiteral(" (") + reglage + QLatin1Char(')');
}

QString TexteRegardAbandonne(const QStringList& dossiers, const QString& reglage) {
    QStringList noms;
    for (const QString& d : dossiers)
        if (!d.trimmed().isEmpty()) noms << NomDossierProgramme(d, reglage);
    return (noms.isEmpty() ? QStringLiteral("A request to the disk") : QStringLiteral("The folder ") + noms.join(QStringLiteral(" or "))) +
           QStringLiteral(" has not answered within %1 s").arg(kLimiteRegardProgrammeMs / 1000);
}

int RegarderProgramme(const QStringList& dossiers, const QString& reglage, std::function<int()> regard) {
    const bool boucle =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (!boucle) return regard();
    if (BorneRequetesRun* borne = BorneDesRequetes()) {
        DireALaBorne(*borne, dossiers, reglage);
        return WhileTheLoopTurns(std::move(regard));
    }
    return OnAWorkerAtMost(std::move(regard), kLimiteRegardProgrammeMs, true);
}

qint64 LancerProgrammeExterne(const QString& Programme, const QStringList& Arguments,
                              const QString& DossierTravail, bool MeurtAvecLeProgramme, QString* Raison) {
    const QString tag = QStringLiteral("Lib_Systeme:LancerProgrammeExterne");
    static const bool ecoute = [] {
        platform::OnStarterLost([](const QString& ligne) { TraceLog(ligne); });
        return true;
    }();
    Q_UNUSED(ecoute);
    // Once the program is asked to end no child starts, whether or not it
    // would die with the program: the caller unwinds as from a start the
    // stop cut.
    if (ArretSystemeRecu.load()) return 0;
    qint64 pid = 0;
    QString raison;
    // No run starts from the order to the end of its failure's report,
    // which turns the loop: a run inside would hold the start's bound, or
    // run inside the start that failed.
    ++DemarrageProgrammeEnCours;
    Guarded(tag, 1, [&] {
        platform::StartOrder ordre;
        ordre.program = Programme;
        ordre.arguments = Arguments;
        if (!DossierTravail.trimmed().isEmpty()) ordre.folder = DossierTravail;
        ordre.dieWithProgram = MeurtAvecLeProgramme;
        // A Windows form is matched on the disk (letter case, the names
        // that exist): on a worker, since its folder may lie on a share
        // that hangs.
        const bool programmeW = IsWindowsForm(Programme);
        const bool dossierW = !ordre.folder.isEmpty() && IsWindowsForm(DossierTravail);
        if (programmeW || dossierW) {
            QStringList dossiers;
            if (programmeW) dossiers << DossierDuProgramme(Programme);
            if (dossierW) dossiers << DossierTravail;
            const std::optional<QPair<QString, QString>> chemins = ValeurRegardProgramme<QPair<QString, QString>>(
                dossiers, QString(), [p = ordre.program, d = ordre.folder, programmeW, dossierW] {
                    return qMakePair(programmeW ? platform::MapPath(p) : p, dossierW ? platform::MapPath(d) : d);
                });
            if (!chemins) {
                // Asked to end meanwhile: nothing to report, the caller
                // unwinds. Given up by the run's bound: the run says it.
                if (ArretSystemeRecu.load()) {
                    raison = QString::fromLatin1(kTexteArretSysteme);
                    return;
                }
                if (RequetesDuRunAbandonnees()) {
                    raison = BorneDesRequetes()->Retenue();
                    return;
                }
                raison = TexteRegardAbandonne(dossiers, QString());
                Fail(ErrPathNotFound, raison + QStringLiteral(": ") + Programme);
            }
            ordre.program = chemins->first;
            ordre.folder = chemins->second;
        }
        // Started by the program's starter, which holds no file of a run:
        // a share that froze under a run holds no start. The loop turns
        // while the starter answers.
        const platform::StartResult r = platform::StartProgram(ordre, kLimiteDemarrageMs);
        // Asked to end meanwhile: nothing to report, the caller unwinds.
        if (r.pid == 0 && r.reason == QLatin1String(kTexteArretSysteme)) {
            raison = r.reason;
            return;
        }
        if (r.pid == 0) {
            raison = r.reason;
            // What the file tells of a refused exec (a script whose
            // interpreter is missing says only "No such file").
            if (r.reason.startsWith(QLatin1String("execve: ")) && ordre.program.startsWith(QLatin1Char('/'))) {
                const qsizetype barre = ordre.program.lastIndexOf(QLatin1Char('/'));
                const std::optional<QString> dit = ValeurRegardProgramme<QString>(
                    {ordre.program.left(std::max<qsizetype>(barre, 1))}, QString(),
                    [p = ordre.program, pourquoi = r.reason] { return CeQueDitLeFichier(p, pourquoi); });
                if (dit) raison += *dit;
            }
            Fail(ErrFileNotFound, raison + QStringLiteral(": ") + Programme);
        }
        pid = r.pid;
        Children().insert(pid);
    });
    --DemarrageProgrammeEnCours;
    if (Raison) *Raison = pid == 0 ? raison : QString();
    return pid;
}

qint32 AttenteFinProcessusExterne(qint64 IdProcessus, qint32 LimiteMs) {
    SilenceProcessus silence;
    return AttenteFinProcessusExterne(IdProcessus, LimiteMs, 0, silence);
}

namespace {

// A child's end as its code: a child ended by a signal has no code of its
// own; 1 is what a forced end gave.
qint32 CodeDeFin(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Waits up to `ms` for the child's end, the loop turning meanwhile on its
// thread, so that a child held in the system holds nothing else.
void AttendreFin(pid_t pid, int ms) {
    QElapsedTimer t;
    t.start();
    while (platform::ChildRunning(pid) && t.elapsed() < ms) platform::WaitForStarterNews(int(ms - t.elapsed()));
}

}  // namespace

qint32 AttenteFinProcessusExterne(qint64 IdProcessus, qint32 LimiteMs, qint64 SilenceMaxMs,
                                  SilenceProcessus& Silence) {
    Silence = SilenceProcessus{};
    if (IdProcessus == 0 || !Children().contains(IdProcessus)) return 0;
    const pid_t pid = pid_t(IdProcessus);
    qint32 code = 0;
    Guarded(QStringLiteral("Lib_Systeme:AttenteFinProcessusExterne"), 3, [&] {
        if (platform::ChildRunning(pid)) {
            if (LimiteMs < 0) {
                code = STILL_ACTIVE;
                return;
            }
            // The loop sleeps until the child's end is told or the limit
            // falls, and runs the program's timers, datagrams and clicks
            // meanwhile. A coarse timer may fire a few percent early: the
            // limit is measured on the monotonic clock and waited out to its
            // end.
            QElapsedTimer ecoule;
            ecoule.start();
            // The child's work is watched through what the system counts of
            // it (never a look at its files): a cheap read of /proc.
            platform::ProcessTreeProgress travail{pid};
            QElapsedTimer dernierSigne, dernierRegard;
            dernierSigne.start();
            dernierRegard.start();
            const int regard = SilenceMaxMs > 0 ? int(std::clamp<qint64>(SilenceMaxMs / 10, 10, 1000)) : 0;
            // The program asked to end waits for no child: the caller stops
            // it. Looked at this often.
            constexpr int kRegardArretMs = 50;
            for (;;) {
                if (!platform::ChildRunning(pid) || ArretSystemeRecu.load()) break;
                if (LimiteMs > 0 && ecoule.elapsed() >= LimiteMs) break;
                if (regard > 0 && dernierRegard.elapsed() >= regard) {
                    dernierRegard.restart();
                    if (travail.Moved()) {
                        dernierSigne.restart();
                    } else if (dernierSigne.elapsed() >= SilenceMaxMs) {
                        Silence.ms = dernierSigne.elapsed();
                        // Told by a worker, a moment at most.
                        Silence.appel = platform::OnADetachedThread<platform::HeldCall>(
                                            [pid] { return platform::HeldOnAFileInTree(pid); }, kRegardAppelMs)
                                            .value_or(platform::HeldCall{});
                        break;
                    }
                }
                qint64 tranche = regard > 0 ? std::min(regard, kRegardArretMs) : kRegardArretMs;
                if (LimiteMs > 0) tranche = std::min<qint64>(tranche, LimiteMs - ecoule.elapsed());
                platform::WaitForStarterNews(int(std::max<qint64>(1, tranche)));
            }
        }
        const std::optional<int> fin = platform::ChildEnd(pid);
        if (!fin) {
            code = STILL_ACTIVE;
            return;
        }
        // Ended after all: no silence to tell.
        Silence = SilenceProcessus{};
        code = CodeDeFin(*fin);
        if (platform::ChildLostWithStarter(pid)) PerdusAvecLeLanceur().insert(IdProcessus);
        platform::ForgetChild(pid);
        Children().remove(IdProcessus);
    });
    return code;
}

bool ProcessusPerduAvecLeLanceur(qint64 IdProcessus) {
    return PerdusAvecLeLanceur().remove(IdProcessus);
}

bool TerminerProcessusExterne(qint64 IdProcessus) {
    bool laisse = false;
    return TerminerProcessusExterne(IdProcessus, laisse);
}

bool TerminerProcessusExterne(qint64 IdProcessus, bool& Laisse) {
    Laisse = false;
    if (!Children().contains(IdProcessus)) return false;
    const pid_t pid = pid_t(IdProcessus);
    if (platform::ChildRunning(pid)) {
        const bool arret = ArretSystemeRecu.load();
        platform::SignalChild(pid, SIGTERM);
        AttendreFin(pid, arret ? kGraceArretSystemeMs : kGraceArretMs);
        if (platform::ChildRunning(pid)) {
            platform::SignalChild(pid, SIGKILL);
            AttendreFin(pid, arret ? kGraceArretSystemeMs / 2 : kGraceArretMs);
        }
        Laisse = platform::ChildRunning(pid);
    }
    // Killed, yet held in the system (a read on a share that froze under a
    // hard mount ends only when the share answers): left behind, its end
    // dropped when it comes at last.
    platform::ForgetChild(pid);
    Children().remove(IdProcessus);
    return true;
}

void CreateShortCutStartUp(bool Creer, qint32& DelaiMs, const QString& Appelant) {
    const QString chain = Appelant + QStringLiteral(">Lib_Systeme:CreateShortCutStartUp");
    if (ModeDeveloppement) return;
    Guarded(chain, 3, [&] { DelaiMs = std::clamp<qint32>(DelaiMs, 1000, 120000); });
    if (!Creer) {
        Guarded(chain, 4, [&] { power::RemoveAutostartEntry(kNomRaccourciDemarrage); });
        return;
    }
    int err = 0;
    Guarded(chain, 4, [&] {
        err = power::WriteAutostartEntry(kNomRaccourciDemarrage, StartupEntry(DelaiMs));
    });
    if (err != 0) {
        TraceLog(QStringLiteral("Err: Unable to create the shortcut: ") + power::AutostartFolder() +
                 QLatin1Char('/') + kNomRaccourciDemarrage +
                 QStringLiteral(" |Source: Lib_Systeme:CreateShortCutStartUp:4"));
        // Why, on a line of its own: the line above keeps its known form.
        TraceLog(QStringLiteral("Err: ") + platform::WriteErrorText(err) + QStringLiteral(": ") +
                 power::AutostartFolder());
    }
}

void ShutdownWindows(qint32 Mode) {
    Guarded(QStringLiteral("Lib_Systeme:ShutdownWindows"), 4, [&] {
        if (Mode & EWX_REBOOT) power::Reboot();
    });
}

void ResetProcessesState() {
    const QList<qint64> children = Children().values();
    for (const qint64 id : children) {
        const pid_t pid = pid_t(id);
        if (platform::ChildRunning(pid)) {
            platform::SignalChild(pid, SIGKILL);
            AttendreFin(pid, 5000);
        }
        platform::ForgetChild(pid);
    }
    Children().clear();
    PerdusAvecLeLanceur().clear();
    DemarrageProgrammeEnCours = 0;
}

}  // namespace dz
