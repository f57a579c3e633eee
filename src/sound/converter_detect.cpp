#include "sound/converter_detect.h"

#include <QFileInfo>
#include <optional>
#include <utility>

#include "core/errors.h"
#include "core/log.h"
#include "core/options_state.h"
#include "core/state.h"
#include "core/system_stop.h"
#include "core/text.h"
#include "dialogs/msgbox.h"
#include "platform/winapi/app_folder.h"
#include "platform/winapi/installation.h"
#include "platform/winapi/paths.h"
#include "platform/winapi/registry.h"
#include "platform/winapi/systray.h"
#include "sound/convert.h"
#include "system/file_operation.h"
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

// Where the program was looked for, named for the line of a look that did
// not answer.
QString ReglageRegistre() {
    return QStringLiteral("registry HKEY_LOCAL_MACHINE\\") + kCleAppPaths + QStringLiteral("CoreConverter.exe, value Path");
}
QString ReglageInstallation() {
    return QStringLiteral("[Installation] CheminConvertisseur of ") + platform::InstallationFilePath();
}

// Whether the program is in that folder (Windows form, or a Linux folder of
// the installation). The folder may lie on a share that hangs: it is looked
// at on a worker, under the run's bound within a run. None when the look was
// given up.
std::optional<bool> Present(const QString& dossier, const QString& reglage, QString& chemin) {
    const QString d = dossier.trimmed();
    if (d.isEmpty()) return false;
    if (IsWindowsForm(d)) {
        chemin = CheckRep(d) + kNomConvertisseur;
        return ValeurRegardProgramme<bool>({CheckRep(d)}, reglage, [c = chemin] { return FichierPresent(c, false); });
    }
    chemin = d + QLatin1Char('/') + kNomConvertisseur;
    return ValeurRegardProgramme<bool>({d}, reglage, [c = chemin] { return QFileInfo(c).isFile(); });
}

}  // namespace

bool ConvertSonDetermineVersion(bool& Version13, QString& Chemin, bool AfficherMessage) {
    if (ModeDebug) TraceLogDebug(kTag);
    bool trouve = false;
    // A look given up: where.
    bool abandon = false;
    std::pair<QString, QString> abandonne;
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
        const std::pair<QString, QString> lieux[] = {
            {dossier, ReglageRegistre()},
            {platform::Installation().converterPath, ReglageInstallation()},
            {platform::ExecutableFolder(), QStringLiteral("beside the program")}};
        for (const auto& [d, reglage] : lieux) {
            const std::optional<bool> present = Present(d, reglage, Chemin);
            if (!present) {
                abandon = true;
                abandonne = {d, reglage};
                return;
            }
            if (*present) {
                Version13 = true;
                trouve = true;
                return;
            }
        }
        // The older generation has no Linux form: it is never found.
        Chemin.clear();
    });
    if (abandon) {
        Chemin.clear();
        // A folder that did not answer is no converter missing: a run's
        // bound says it in the run's line, a stop says nothing, and a look
        // of a window names the folder.
        if (!ArretSystemeRecu.load() && !BorneDesRequetes())
            Guarded(kTag, 8, [&] {
                TraceLog(QStringLiteral("Err: Converter: ") +
                         TexteRegardAbandonne({abandonne.first}, abandonne.second) +
                         QStringLiteral(": not looked at further"));
            });
        return false;
    }
    if (trouve || !AfficherMessage) return trouve;
    // What to change first: what is missing and the places looked in, as
    // Linux sees them; the box's words about another system come after.
    Guarded(kTag, 7, [&] {
        auto lieu = [](const QString& d) {
            const QString t = d.trimmed();
            if (t.isEmpty()) return QStringLiteral("(not set)");
            return IsWindowsForm(t) ? t + QStringLiteral(" = ") + platform::MapPathAsWritten(CheckRep(t)) : t;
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
