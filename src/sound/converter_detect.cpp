#include "sound/converter_detect.h"

#include <QFileInfo>

#include "core/errors.h"
#include "core/log.h"
#include "core/options_state.h"
#include "core/state.h"
#include "core/text.h"
#include "dialogs/msgbox.h"
#include "platform/winapi/app_folder.h"
#include "platform/winapi/installation.h"
#include "platform/winapi/paths.h"
#include "platform/winapi/registry.h"
#include "platform/winapi/systray.h"
#include "sound/convert.h"
#include "system/files.h"
#include "system/ini.h"
#include "system/processes.h"

namespace dz {

namespace {

const QString kTag = QStringLiteral("Lib_Convert:ConvertSonDetermineVersion");
const QString kCleAppPaths = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\");

std::function<bool(bool&, QString&, bool)>& DetectionDeTest() {
    static std::function<bool(bool&, QString&, bool)> f;
    return f;
}

// The program in that folder (Windows form, or a Linux folder of the
// installation), when it is there.
bool Present(const QString& dossier, QString& chemin) {
    if (dossier.trimmed().isEmpty()) return false;
    if (IsWindowsForm(dossier)) {
        chemin = CheckRep(dossier.trimmed()) + kNomConvertisseur;
        return File_Exist(chemin, kTag, false);
    }
    chemin = dossier.trimmed() + QLatin1Char('/') + kNomConvertisseur;
    return QFileInfo(chemin).isFile();
}

}  // namespace

bool ConvertSonDetermineVersion(bool& Version13, QString& Chemin, bool AfficherMessage) {
    if (ModeDebug) TraceLogDebug(kTag);
    bool trouve = false;
    QString dossier;
    Guarded(kTag, 1, [&] {
        if (DetectionDeTest()) {
            trouve = DetectionDeTest()(Version13, Chemin, AfficherMessage);
            return;
        }
        // Where an installer put it, where the installation says, else beside
        // the program.
        Reg_GetValue(reg::HKEY_LOCAL_MACHINE, kCleAppPaths + QStringLiteral("CoreConverter.exe"), QStringLiteral("Path"),
                     dossier);
        for (const QString& d : {dossier, platform::Installation().converterPath, platform::ExecutableFolder()})
            if (Present(d, Chemin)) {
                Version13 = true;
                trouve = true;
                return;
            }
        // The older generation has no Linux form: it is never found.
        Chemin.clear();
    });
    if (trouve || !AfficherMessage) return trouve;
    // What to change first: what is missing and the places looked in, as
    // Linux sees them; the box's words about another system come after.
    Guarded(kTag, 7, [&] {
        auto lieu = [](const QString& d) {
            const QString t = d.trimmed();
            if (t.isEmpty()) return QStringLiteral("(not set)");
            return IsWindowsForm(t) ? t + QStringLiteral(" = ") + platform::MapPath(CheckRep(t)) : t;
        };
        TraceLog(QStringLiteral("Err: Converter: %1 not found; looked in: registry HKEY_LOCAL_MACHINE\\%2"
                                "CoreConverter.exe, value Path: %3; [Installation] CheminConvertisseur "
                                "of %4: %5; beside the program: %6")
                     .arg(kNomConvertisseur, kCleAppPaths, lieu(dossier), platform::InstallationFilePath(),
                          lieu(platform::Installation().converterPath), platform::ExecutableFolder()));
    });
    const QString message =
        QStringLiteral("dBPowerAmp n'est pas installé sur ce poste. Le Converter ne peut fonctionner");
    Guarded(kTag, 6, [&] {
        if (TrayActif)
            TraceLogEncadre(-1, -1, -1, QStringLiteral("Err: ") + message, QStringLiteral("="), true);
        else
            MsgBox(message, vbOKOnly + vbCritical, CaptionPrincipale);
    });
    return false;
}

void SetConverterDetectionForTests(std::function<bool(bool&, QString&, bool)> detection) {
    DetectionDeTest() = std::move(detection);
}

}  // namespace dz
