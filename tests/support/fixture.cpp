#include "support/fixture.h"

#include <QDir>
#include <QFile>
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
#include "database/btrieve_call.h"
#include "dialogs/frm_msg.h"
#include "dialogs/msgbox.h"
#include "messaging/frm_mainbis.h"
#include "options/frm_setup.h"
#include "platform/btrieve/btrieve.h"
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
#include "tasks/pending_lookups.h"
#include "tasks/tableur.h"
#include "tasks/task_create_delete.h"
#include "tasks/task_menus.h"
#include "tasks/task_save.h"
#include "tasks/task_select.h"
#include "tasks/launch_queues.h"
#include "dialogs/popup.h"
#include "download/download_state.h"
#include "download/launch_download.h"
#include "upload/launch_upload.h"
#include "views/frm_menu.h"
#include "views/frm_systray.h"

namespace dz::test {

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
    ResetPendingLookupsState();
    ResetFtpSlotsState();
    ResetFtpErrorsState();
    ResetFtpPanelsState();
    ResetTaskSelectState();
    ResetTaskMenusState();
    ResetTaskSaveState();
    ResetTaskCreateDeleteState();
    platform::ResetPathState();
    platform::FailReplacementsForTests(0);
    ResetShellState();
    ResetErrorState();
    ResetLogState();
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
    ini::ClearCache();
    platform::ReloadInstallation();
    power::InstallRecordingFenceForTests();
    ResetDossiersState();
    ResetSoundLibraryState();
    ResetConvertState();
    ResetAudioPipeState();
    ResetDownloadState();
    DetruirePopups();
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
    ASSERT_TRUE(dir_->isValid());
    qputenv("DOZEROR_HOME", QFile::encodeName(dir_->path()));
    QDir().mkpath(dir_->path() + QStringLiteral("/xdg"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_->path() + QStringLiteral("/xdg")));
    ResetProgramState();
}

void DozerorTest::TearDown() {
    ResetProgramState();
    // Files a test made read-only must not stop the clean-up.
    QProcess::execute(QStringLiteral("chmod"),
                      {QStringLiteral("-R"), QStringLiteral("u+rwX"), dir_->path()});
    dir_.reset();
    qunsetenv("DOZEROR_HOME");
}

QString DozerorTest::home() const {
    return dir_->path();
}

QString DozerorTest::path(const QString& relative) const {
    return dir_->path() + QLatin1Char('/') + relative;
}

void DozerorTest::writeFile(const QString& relative, const QByteArray& bytes) const {
    const QString p = path(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << p.toStdString();
    f.write(bytes);
}

QByteArray DozerorTest::readFile(const QString& relative) const {
    QFile f(path(relative));
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

void DozerorTest::writeInstallation(const QByteArray& iniText) const {
    writeFile(QStringLiteral("Settings/SX3_Installation.ini"), iniText);
    ini::ClearCache();
    platform::ReloadInstallation();
}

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

}  // namespace dz::test
