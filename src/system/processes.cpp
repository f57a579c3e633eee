#include "system/processes.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/system_stop.h"
#include "platform/posix/detached_calls.h"
#include "platform/posix/process_tree.h"
#include "platform/power/power.h"
#include "platform/winapi/app_folder.h"
#include "platform/winapi/paths.h"
#include "platform/winapi/replace_file.h"

namespace dz {

namespace {

// What a child asked to stop has to clean up before it is killed.
constexpr int kGraceArretMs = 5000;

// How long the call a still child waits on may take to be told.
constexpr int kRegardAppelMs = 500;

// Our own children, by process identifier: nothing else can be waited for.
QHash<qint64, QProcess*>& Children() {
    static QHash<qint64, QProcess*> children;
    return children;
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
    qint64 pid = 0;
    Guarded(tag, 1, [&] {
        auto* p = new QProcess(QCoreApplication::instance());
        p->setProgram(IsWindowsForm(Programme) ? platform::MapPath(Programme) : Programme);
        p->setArguments(Arguments);
        if (!DossierTravail.trimmed().isEmpty())
            p->setWorkingDirectory(IsWindowsForm(DossierTravail) ? platform::MapPath(DossierTravail)
                                                                 : DossierTravail);
        // Nobody reads what the programs print: it must not pile up here.
        p->setStandardInputFile(QProcess::nullDevice());
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        const pid_t parent = ::getpid();
        p->setChildProcessModifier([parent, MeurtAvecLeProgramme] {
            // The program's own stop signals are blocked in its threads: the
            // child would keep them so, and never hear a stop.
            platform::DebloquerSignauxEnfant();
            if (!MeurtAvecLeProgramme) return;
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The program may have died between the fork and the line above.
            if (::getppid() != parent) ::_exit(127);
        });
        p->start();
        if (!p->waitForStarted(30000)) {
            const QString why = p->errorString();
            delete p;
            Fail(ErrFileNotFound, why + QStringLiteral(": ") + Programme);
        }
        pid = p->processId();
        Children().insert(pid, p);
        // A child left behind goes later, when its number may name another.
        QObject::connect(p, &QObject::destroyed, [pid, p] {
            if (Children().value(pid) == p) Children().remove(pid);
        });
    });
    return pid;
}

qint32 AttenteFinProcessusExterne(qint64 IdProcessus, qint32 LimiteMs) {
    SilenceProcessus silence;
    return AttenteFinProcessusExterne(IdProcessus, LimiteMs, 0, silence);
}

qint32 AttenteFinProcessusExterne(qint64 IdProcessus, qint32 LimiteMs, qint64 SilenceMaxMs,
                                  SilenceProcessus& Silence) {
    Silence = SilenceProcessus{};
    if (IdProcessus == 0) return 0;
    QPointer<QProcess> p = Children().value(IdProcessus, nullptr);
    if (!p) return 0;
    qint32 code = 0;
    Guarded(QStringLiteral("Lib_Systeme:AttenteFinProcessusExterne"), 3, [&] {
        if (p->state() != QProcess::NotRunning) {
            if (LimiteMs < 0) {
                code = STILL_ACTIVE;
                return;
            }
            // The loop sleeps until the child ends or the limit falls, and
            // runs the program's timers, datagrams and clicks meanwhile.
            // A coarse timer may fire a few percent early: the limit is
            // measured on the monotonic clock and waited out to its end.
            QElapsedTimer ecoule;
            ecoule.start();
            // The child's work is watched through what the system counts of
            // it (never a look at its files): a cheap read of /proc.
            platform::ProcessTreeProgress travail{pid_t(IdProcessus)};
            QElapsedTimer dernierSigne;
            dernierSigne.start();
            bool muet = false;
            const int regard = SilenceMaxMs > 0 ? int(std::clamp<qint64>(SilenceMaxMs / 10, 10, 1000)) : 0;
            bool fini = false;
            while (!fini) {
                QEventLoop loop;
                QObject::connect(p, &QProcess::finished, &loop, &QEventLoop::quit);
                QObject::connect(p, &QObject::destroyed, &loop, &QEventLoop::quit);
                QTimer limit;
                limit.setSingleShot(true);
                limit.setTimerType(Qt::PreciseTimer);
                if (LimiteMs > 0) {
                    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
                    limit.start(int(std::max<qint64>(1, LimiteMs - ecoule.elapsed())));
                }
                // The program asked to end waits for no child: the caller
                // stops it.
                QTimer arret;
                QObject::connect(&arret, &QTimer::timeout, &loop, [&loop] {
                    if (ArretSystemeRecu.load()) loop.quit();
                });
                arret.start(50);
                QTimer veille;
                if (regard > 0) {
                    QObject::connect(&veille, &QTimer::timeout, &loop, [&] {
                        if (!p || p->state() == QProcess::NotRunning) return;
                        if (travail.Moved()) {
                            dernierSigne.restart();
                            return;
                        }
                        if (dernierSigne.elapsed() < SilenceMaxMs) return;
                        muet = true;
                        Silence.ms = dernierSigne.elapsed();
                        // Told by a worker, a moment at most.
                        Silence.appel = platform::OnADetachedThread<platform::HeldCall>(
                                            [racine = pid_t(IdProcessus)] { return platform::HeldOnAFileInTree(racine); },
                                            kRegardAppelMs)
                                            .value_or(platform::HeldCall{});
                        loop.quit();
                    });
                    veille.start(regard);
                }
                if (!ArretSystemeRecu.load()) loop.exec();
                fini = !p || p->state() == QProcess::NotRunning || ArretSystemeRecu.load() || muet ||
                       (LimiteMs > 0 && ecoule.elapsed() >= LimiteMs);
            }
        }
        if (!p) return;
        if (p->state() != QProcess::NotRunning) {
            code = STILL_ACTIVE;
            return;
        }
        // Ended after all: no silence to tell.
        Silence = SilenceProcessus{};
        // A child ended by a signal has no code of its own; 1 is what a
        // forced end gave.
        code = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : 1;
        delete p.data();
    });
    return code;
}

namespace {

// Waits up to `ms` for the child's end: on the loop's thread the loop turns
// meanwhile, so that a child held in the system holds nothing else.
void AttendreFin(const QPointer<QProcess>& p, int ms) {
    if (!p || p->state() == QProcess::NotRunning) return;
    const bool bouclePrincipale =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (!bouclePrincipale) {
        p->waitForFinished(ms);
        return;
    }
    QEventLoop loop;
    QObject::connect(p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(p, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer limite;
    limite.setSingleShot(true);
    QObject::connect(&limite, &QTimer::timeout, &loop, &QEventLoop::quit);
    limite.start(ms);
    if (p->state() != QProcess::NotRunning) loop.exec();
}

}  // namespace

bool TerminerProcessusExterne(qint64 IdProcessus) {
    QPointer<QProcess> p = Children().value(IdProcessus, nullptr);
    if (!p) return false;
    if (p->state() != QProcess::NotRunning) {
        p->terminate();
        AttendreFin(p, kGraceArretMs);
        if (p && p->state() != QProcess::NotRunning) {
            p->kill();
            AttendreFin(p, kGraceArretMs);
        }
    }
    if (!p) return true;
    if (p->state() != QProcess::NotRunning) {
        // Killed, yet held in the system (a read on a share that froze under
        // a hard mount ends only when the share answers): left behind. Its
        // object goes once it ends at last; destroyed now, or with the
        // program, it would wait for that end.
        Children().remove(IdProcessus);
        p->setParent(nullptr);
        QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
        return true;
    }
    delete p.data();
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
    const QList<QProcess*> children = Children().values();
    for (QProcess* p : children) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
        delete p;
    }
    Children().clear();
}

}  // namespace dz
