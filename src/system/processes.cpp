#include "system/processes.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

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
        else
            target = platform::MapPath(Fichier);
        if (target.startsWith(QLatin1Char('/'))) {
            // What the shell answered for a document or folder that is not there.
            const QFileInfo fi(target);
            if (!fi.exists()) {
                result = fi.dir().exists() ? 2 : 3;
                return;
            }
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

qint64 LancerProgrammeExterne(const QString& Programme, const QStringList& Arguments,
                              const QString& DossierTravail, bool MeurtAvecLeProgramme) {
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
    // No run starts from the order to the end of its failure's report,
    // which turns the loop: a run inside would hold the start's bound, or
    // run inside the start that failed.
    ++DemarrageProgrammeEnCours;
    Guarded(tag, 1, [&] {
        platform::StartOrder ordre;
        ordre.program = IsWindowsForm(Programme) ? platform::MapPath(Programme) : Programme;
        ordre.arguments = Arguments;
        if (!DossierTravail.trimmed().isEmpty())
            ordre.folder = IsWindowsForm(DossierTravail) ? platform::MapPath(DossierTravail) : DossierTravail;
        ordre.dieWithProgram = MeurtAvecLeProgramme;
        // Started by the program's starter, which holds no file of a run:
        // a share that froze under a run holds no start. The loop turns
        // while the starter answers.
        const platform::StartResult r = platform::StartProgram(ordre, kLimiteDemarrageMs);
        // Asked to end meanwhile: nothing to report, the caller unwinds.
        if (r.pid == 0 && r.reason == QLatin1String(kTexteArretSysteme)) return;
        if (r.pid == 0) Fail(ErrFileNotFound, r.reason + QStringLiteral(": ") + Programme);
        pid = r.pid;
        Children().insert(pid);
    });
    --DemarrageProgrammeEnCours;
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
