/*
 * Gives each test a temporary home folder and a program state put back to its start, and lets a
 * test run part of itself as the unprivileged user "nobody". SetUp points the environment at the
 * new folder and then calls ResetProgramState, since the state is read again from there; TearDown
 * resets once more before the folder goes. NobodyTest starts the test binary again for the same
 * test, and the child sends its findings back as marked lines on its output. The remaining helpers
 * handle files, modes and recorded mails.
 */
#include "support/fixture.h"

#include "core/log_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QProcess>

#include "core/errors.h"
#include "core/identity.h"
#include "core/incidents.h"
#include "core/log.h"
#include "core/log_file.h"
#include "core/look.h"
#include "core/options_state.h"
#include "core/previous_instance.h"
#include "core/settings_files.h"
#include "core/site.h"
#include "core/text.h"
#include "core/unattended.h"
#include "database/btrieve_call.h"
#include "dialogs/frm_msg.h"
#include "dialogs/msgbox.h"
#include "messaging/frm_mainbis.h"
#include "messaging/udp_dispatch.h"
#include "messaging/udp_listen.h"
#include "messaging/udp_send.h"
#include "platform/udp/udp_socket.h"
#include "database/synchro_journal.h"
#include "options/frm_setup.h"
#include "platform/btrieve/btrieve.h"
#include "platform/ftp/ftp_client.h"
#include "messaging/lib_email.h"
#include "platform/net/smtp.h"
#include "platform/power/power.h"
#include "platform/winapi/ini_engine.h"
#include "platform/winapi/installation.h"
#include "platform/winapi/locale.h"
#include "platform/winapi/paths.h"
#include "platform/winapi/replace_file.h"
#include "shell/frm_main.h"
#include "shell/restart.h"
#include "shell/state.h"
#include "system/clock.h"
#include "system/file_operation.h"
#include "system/folders.h"
#include "system/processes.h"
#include "system/sysinfo.h"
#include "system/version.h"
#include "ftp/ftp_errors.h"
#include "ftp/ftp_panels.h"
#include "ftp/ftp_slots.h"
#include "sound/audio_pipe.h"
#include "sound/convert.h"
#include "support/audio_devices.h"
#include "sound/file_info.h"
#include "sound/sound_library.h"
#include "tasks/missing_editor.h"
#include "tasks/tableur.h"
#include "tasks/task_create_delete.h"
#include "tasks/task_menus.h"
#include "tasks/task_save.h"
#include "tasks/task_select.h"
#include "tasks/launch_queues.h"
#include "tasks/next_run.h"
#include "dialogs/popup.h"
#include "download/download_state.h"
#include "download/launch_download.h"
#include "upload/launch_upload.h"
#include "views/frm_menu.h"
#include "views/frm_systray.h"

namespace dz::test {

// All tests of a binary share one process, so whatever a test changes in globals, hooks or windows
// lasts until it is put back here. It runs before and after each test; a new piece of global state
// needs its reset in this list, or one test's result will depend on which ran before it.
void ResetProgramState() {
    // The windows go before the state they show.
    DetruireMainBis();
    DetruireOptionsWindow();
    DetruireMainWindow();
    DetruireMenuWindow();
    DetruireSysTrayWindow();
    DetruireFrmError();
    ResetLaunchQueuesState();
    SetLaunchDownloadForTests(nullptr);
    SetLaunchUploadForTests(nullptr);
    DetruireTableurs();
    ResetMissingEditorState();
    ResetFtpSlotsState();
    ResetFtpErrorsState();
    ResetFtpPanelsState();
    ResetTaskSelectState();
    ResetNextRunState();
    ResetTaskMenusState();
    ResetTaskSaveState();
    ResetTaskCreateDeleteState();
    platform::ResetPathState();
    platform::FailReplacementsForTests(0);
    // What servers answered, and the temporaries puts left, as a new life
    // knows them (read again from this test's own folder).
    FtpClient::OublierServeurs();
    ResetShellState();
    ResetErrorState();
    ResetLogState();
    ResetUnattendedState();
    ResetLogFileState();
    ResetLookState();
    ResetPreviousInstanceState();
    ResetOptionsState();
    FermerWaitWindow();
    // A box that nobody scripted fails the test instead of waiting forever.
    SetMsgBoxForTests([](const QString& prompt, qint32, const QString&) {
        ADD_FAILURE() << "unexpected message box: " << prompt.toStdString();
        return qint32(vbCancel);
    });
    SetInputBoxForTests([](const QString& prompt, const QString&) {
        ADD_FAILURE() << "unexpected input box: " << prompt.toStdString();
        return QString();
    });
    ResetSettingsFilesState();
    ResetSiteState();
    ResetIdentityState();
    ResetClockState();
    ResetSysInfoState();
    ResetTextState();
    ResetVersionState();
    platform::SetLocaleNameForTests(QString());
    btr::ResetBtrieveState();
    ResetDatabaseState();
    // Emptied before ReloadInstallation, in the same order as writeInstallation, so that the
    // settings come from the current home folder and not from the last test's text.
    ini::ClearCache();
    platform::ReloadInstallation();
    power::InstallRecordingFenceForTests();
    net::InstallRecordingMailFenceForTests();
    ResetMailState();
    ResetDossiersState();
    ResetSoundLibraryState();
    ResetConvertState();
    ResetAudioPipeState();
    ResetDownloadState();
    ResetUdpListenState();
    ResetUdpDispatchState();
    ResetUdpSendState();
    platform::SetResolveurForTests(nullptr);
    platform::InjecterErreurEnvoiForTests(0, 0);
    // As the program installs it: the notice of the journal goes out for real.
    SetEnvoiSynchroHook(EnvoyerUDPSynchro);
    DetruirePopups();
    // The new provider has no names, so its Ouvrable refuses every index. The pointer is dropped
    // here; a test that needs devices calls the function again and fills the one it gets.
    InstallerPeripheriquesDeTest();
    ResetFileInfoState();
    ResetProcessesState();
    ResetRestartState();
    SetShellFileOperationForTests(nullptr);
    ResetOptionsValeurs();
    // The program's hooks, as its start-up installs them.
    InstallerCrochetsProgramme();
}

void DozerorTest::SetUp() {
    dir_ = std::make_unique<QTemporaryDir>();
    // ASSERT leaves SetUp at once, before the environment or the program's state is changed for a
    // folder that does not exist.
    ASSERT_TRUE(dir_->isValid());
    qputenv("DOZEROR_HOME", QFile::encodeName(dir_->path()));
    QDir().mkpath(dir_->path() + QStringLiteral("/xdg"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_->path() + QStringLiteral("/xdg")));
    // Comes last: the reset already reads from the folder that DOZEROR_HOME names.
    ResetProgramState();
}

// The reset runs while the folder and its variable still exist, so that windows and state are let
// go before their files vanish. In "u+rwX" the capital X gives back entry to folders without
// making plain files executable.
void DozerorTest::TearDown() {
    ResetProgramState();
    // Files a test made read-only must not stop the clean-up.
    QProcess::execute(QStringLiteral("chmod"),
                      {QStringLiteral("-R"), QStringLiteral("u+rwX"), dir_->path()});
    // Destroying the QTemporaryDir removes the folder and all it holds, so the modes have to be
    // restored first.
    dir_.reset();
    qunsetenv("DOZEROR_HOME");
}

QString DozerorTest::home() const {
    return dir_->path();
}

QString DozerorTest::path(const QString& relative) const {
    return dir_->path() + QLatin1Char('/') + relative;
}

// Creates the parent folders as needed and replaces any earlier content. A failed open marks the
// test as failed and leaves this function, but the caller goes on.
void DozerorTest::writeFile(const QString& relative, const QByteArray& bytes) const {
    const QString p = path(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << p.toStdString();
    f.write(bytes);
}

// A file that cannot be opened gives an empty array, the same as an empty file; a test that must
// tell them apart has to check existence itself.
QByteArray DozerorTest::readFile(const QString& relative) const {
    // The day's log is written by a thread of its own: what the test's code
    // handed it is in its file before the test reads any file.
    AttendreLogEcrit(10000);
    QFile f(path(relative));
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

// Writing the file is not enough once SetUp has loaded the settings: the cached text is dropped
// and the installation read again. Tests should change these settings through this method and not
// through writeFile alone.
void DozerorTest::writeInstallation(const QByteArray& iniText) const {
    writeFile(QStringLiteral("Settings/SX3_Installation.ini"), iniText);
    ini::ClearCache();
    platform::ReloadInstallation();
}

// setpriv changes user and group and drops the extra groups, which the calling process must have
// the right to do. The "--" keeps the program's own options from being read by setpriv. The result
// is the exit code, or -1 for a start that failed, a crash, or a run over 60 seconds; output is
// left untouched when the wait fails.
int RunAsNobody(const QString& program, const QStringList& args, QByteArray* output) {
    QProcess p;
    QStringList full{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                     QStringLiteral("--clear-groups"), QStringLiteral("--")};
    full << program << args;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("setpriv"), full);
    if (!p.waitForFinished(60000)) return -1;
    if (output) *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Returns a path that "nobody" can execute: the program itself if a trial with "test -x" succeeds,
// otherwise a link or copy in a shared folder. If the copying cannot be done it returns the
// original path, and the caller's run then shows the failure.
QString ReachableByNobody(const QString& program, const QStringList& beside) {
    if (RunAsNobody(QStringLiteral("test"), {QStringLiteral("-x"), program}) == 0) return program;
    // One folder for the whole test process, removed when it ends.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/dozeror-programs-XXXXXX"));
    static QMap<QString, QString> done;
    // The key is the program alone, so the first call for a program decides which files go beside
    // it.
    if (done.contains(program)) return done.value(program);
    if (!folder.isValid()) return program;
    // QTemporaryDir makes a folder its owner alone can enter; 0755 lets "nobody" in.
    SetMode(folder.path(), 0755);
    const QString source = QFileInfo(program).absolutePath();
    // The starter goes along wherever it is beside the program: every
    // program a test runs starts its children through it.
    QStringList names = QStringList{QFileInfo(program).fileName()} + beside;
    const QString starter = QStringLiteral("SX3_Dozeror_Starter");
    if (!names.contains(starter) && QFileInfo::exists(source + QLatin1Char('/') + starter)) names << starter;
    for (const QString& name : names) {
        // A link of the build's is followed: its target may be out of reach.
        const QString from = QFileInfo(source + QLatin1Char('/') + name).canonicalFilePath();
        const QString to = folder.path() + QLatin1Char('/') + name;
        // Two programs from one build folder may bring the same companion; the one already there
        // is kept.
        if (QFileInfo::exists(to)) continue;
        // A link costs nothing; another file system takes a copy.
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0 &&
            !QFile::copy(from, to))
            return program;
        // "nobody" is neither owner nor group, so the bits for others are what count. A hard link
        // shares its mode with the source, so the build's own file gets them too.
        QFile::setPermissions(to, QFile::permissions(to) | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                      QFile::ExeGroup);
    }
    const QString copy = folder.path() + QLatin1Char('/') + QFileInfo(program).fileName();
    // Recorded only when all names are in place; after a failure the next call tries again.
    done.insert(program, copy);
    return copy;
}

// Follows links and keeps the permission, setuid, setgid and sticky bits: 0100644 gives 0644. A
// stat that fails gives 0, the same as a file with no permission at all.
mode_t ModeOf(const QString& linuxPath) {
    struct stat st {};
    if (::stat(QFile::encodeName(linuxPath).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

void SetMode(const QString& linuxPath, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(linuxPath).constData(), mode), 0);
}

// The variable is set by runAsNobody just for the child's run, which lets one test body hold both
// sides: the parent prepares and checks, the child acts.
bool NobodyTest::child() { return qEnvironmentVariableIsSet("DZ_NOBODY_HOME"); }

// The child first gets a temporary folder of its own from the base class, then turns the program
// to the parent's and resets again so the state is read from there. In the child home() and path()
// still name its own folder, and TearDown removes that one only.
void NobodyTest::SetUp() {
    DozerorTest::SetUp();
    if (child()) {
        qputenv("DOZEROR_HOME", qgetenv("DZ_NOBODY_HOME"));
        ResetProgramState();
    }
}

// The "@@" mark sets these lines apart from what gtest prints on the same output. Key and value
// must hold no line break, as the parent reads line by line. The flush sends the line at once, so
// it is not lost if the child dies later.
void NobodyTest::report(const QString& key, const QString& value) {
    std::printf("@@%s=%s\n", key.toUtf8().constData(), value.toUtf8().constData());
    std::fflush(stdout);
}

void NobodyTest::reportLines() {
    for (const QString& l : LignesRecentes()) report(QStringLiteral("line"), l);
}

// Runs the current test again in a child process as "nobody" and returns the pairs it reported, in
// order and with repeated keys kept, as reportLines uses "line" many times. Call it from the
// parent side only, when child() is false, or the child would start a child in turn.
QList<QPair<QString, QString>> NobodyTest::runAsNobody() {
    // Found before TMPDIR points into the test's folder, where a copy of the
    // binary would be taken for something the child left.
    const QString self = ReachableByNobody(QCoreApplication::applicationFilePath());
    // The test's folder is closed to others at first; without this the child could not enter its
    // home.
    SetMode(home(), 0755);
    // The child's own temporary and runtime folders stay inside this
    // test's folder, owned by the child so that nothing falls back to /tmp.
    const QString own = path(QStringLiteral("nobody"));
    QDir().mkpath(own);
    SetMode(own, 0700);
    // 65534 is the usual number of nobody and nogroup. The folder has mode 0700, so unless the
    // child owns it, it could not use it.
    EXPECT_EQ(::chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
    // The child inherits this process's environment, so the variables are changed here, for the
    // length of the run, and their old values kept to be put back.
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(own));
    qputenv("TMPDIR", QFile::encodeName(own));
    qputenv("DZ_NOBODY_HOME", QFile::encodeName(home()));
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter =
        QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name());
    QByteArray out;
    const int rc = RunAsNobody(self, {filter}, &out);
    // Unset as soon as the child has ended, otherwise child() would be true in the parent for the
    // rest of the process.
    qunsetenv("DZ_NOBODY_HOME");
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    // qgetenv gives a null array for a variable that was not set, as opposed to an empty one; an
    // unset TMPDIR must become unset again.
    if (savedTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);
    EXPECT_EQ(rc, 0) << out.constData();
    QList<QPair<QString, QString>> reported;
    for (const QByteArray& line : out.split('\n')) {
        if (!line.startsWith("@@")) continue;
        const QString l = QString::fromUtf8(line.mid(2));
        // The cut is at the first "=", so a value may contain others: "@@line=a=b" gives "line"
        // and "a=b".
        reported.append({l.section(QLatin1Char('='), 0, 0), l.section(QLatin1Char('='), 1)});
    }
    // An exit code of 0 does not prove that the child's side of the test did anything; at least
    // one reported line does.
    EXPECT_FALSE(reported.isEmpty()) << out.constData();
    return reported;
}

// Reduces each recorded mail to short texts that a test can compare in one line: addresses joined
// by semicolons, the subject, and the message without the rest of the body.
QList<MailVu> MailsVus() {
    QList<MailVu> vus;
    for (const net::MailEnregistre& e : net::MailsEnregistres()) {
        MailVu v;
        QStringList a, copie;
        for (const net::AdresseMail& x : e.message.a) a << net::BoiteDe(x.boite);
        for (const net::AdresseMail& x : e.message.copie) copie << net::BoiteDe(x.boite);
        v.a = a.join(QLatin1Char(';'));
        v.copie = copie.join(QLatin1Char(';'));
        // The marker is 13 characters long with its two line breaks, hence k + 13. The last one is
        // taken, so the same words earlier in the body do no harm; with no marker the message is
        // empty. A body ending in "Message: one\r\ntwo\r\n" loses its final break and becomes
        // "one|two".
        const qsizetype k = e.message.corps.lastIndexOf(QStringLiteral("\r\n\r\nMessage: "));
        QString message = k < 0 ? QString() : e.message.corps.mid(k + 13);
        if (message.endsWith(QStringLiteral("\r\n"))) message.chop(2);
        v.message = message.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
        v.sujet = e.message.sujet;
        vus << v;
    }
    return vus;
}

}  // namespace dz::test
