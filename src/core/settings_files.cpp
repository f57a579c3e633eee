/*
 * Works out where the program's settings files lie, names them, and turns stored option text into
 * whole numbers. NomFichierSettings calls NomDossierSettings itself while DossierSettings is
 * blank, so callers need no set-up call. NoInstance must hold its final value before the first
 * name is asked for, because NomDeBase reads it for the main file and for the suffixed ones alike.
 */
#include "core/settings_files.h"

#include <cmath>

#include "core/errors.h"
#include "core/state.h"
#include "core/text.h"
#include "core/window_helpers.h"
#include "system/file_operation.h"
#include "system/files.h"
#include "system/folders.h"
#include "system/sysinfo.h"

namespace dz {

namespace {

// Instance 3 gives "SX3_Dozeror_3", so instances that share the folder keep separate files.
QString NomDeBase() {
    QString n = QStringLiteral("SX3_Dozeror");
    if (NoInstance != 0) n += QLatin1Char('_') + QString::number(NoInstance);
    return n;
}

}  // namespace

void NomDossierSettings() {
    const QString tag = QStringLiteral("Lib_Public:NomDossierSettings");
    Guarded(tag, 1, [] {
        if (InfoVersionOS.PlatformId == 0) RemplirInfoVersionOS();
    });
    Guarded(tag, 2, [] {
        const QString racine = ModeDeveloppement ? QStringLiteral("C:\\Veltrane\\Vididav\\")
                                                 : CheckRep(DossierApplication);
        DossierSettings = racine + QStringLiteral("Settings\\SX3_Dozeror\\");
    });
    Guarded(tag, 3, [] { VerificationEtCreationRepertoire(DossierSettings, true); });
    Guarded(tag, 4, [] {
        VerificationEtCreationRepertoire(DossierSettings + QStringLiteral("Histo\\"), true);
    });
    QString nouveau;
    Guarded(tag, 5, [&] { nouveau = DossierSettings + NomDeBase() + QStringLiteral(".Ini"); });
    // Each flag starts at the value that ends the move, so a check that does not complete leaves
    // the old file in place. The old file is deleted only after the copy has been seen at its new
    // path.
    bool present = true;
    Guarded(tag, 6, [&] { present = File_Exist(nouveau, tag, false); });
    if (present) return;
    QString ancien;
    Guarded(tag, 7, [&] { ancien = CheckRep(GetWinDir()) + NomDeBase() + QStringLiteral(".Ini"); });
    bool ancienPresent = false;
    Guarded(tag, 8, [&] { ancienPresent = !ancien.isEmpty() && File_Exist(ancien, tag, false); });
    if (!ancienPresent) return;
    bool copie = false;
    Guarded(tag, 9, [&] { copie = File_Copy(ancien, nouveau, 0, FenetrePrincipale()); });
    if (!copie) return;
    bool copiePresente = false;
    Guarded(tag, 10, [&] { copiePresente = File_Exist(nouveau, tag, false); });
    if (!copiePresente) return;
    Guarded(tag, 11, [&] { File_Delete(ancien, tag, 0, FenetrePrincipale()); });
}

QString NomFichierSettings(const QString& Suffixe, const QString& Extension) {
    QString out;
    Guarded(QStringLiteral("Lib_Public:NomFichierSettings"), 1, [&] {
        if (DossierSettings.trimmed().isEmpty()) NomDossierSettings();
        out = DossierSettings + NomDeBase() + Suffixe + Extension;
    });
    return out;
}

qint32 ValeurOption(const QString& Texte) {
    // The leading decimal number, as the stored options were always read.
    const double r = std::nearbyint(NombreEnTete(Texte));
    // The limits are tested while the value is still a double, since converting one outside the
    // 32-bit range is undefined: 3000000000 gives 2147483647.
    if (r > 2147483647.0) return 2147483647;
    if (r < -2147483648.0) return qint32(-2147483647 - 1);
    return qint32(r);
}

void ResetSettingsFilesState() {
    DossierSettings.clear();
    NoInstance = 0;
}

}  // namespace dz
