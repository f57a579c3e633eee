#include "system/ini.h"

#include <cerrno>

#include "core/errors.h"
#include "core/log.h"
#include "core/settings_files.h"
#include "core/text.h"
#include "platform/winapi/ini_engine.h"
#include "platform/winapi/paths.h"
#include "platform/winapi/registry.h"
#include "platform/winapi/replace_file.h"
#include "system/files.h"
#include "system/folders.h"

namespace dz {

namespace {
constexpr qint32 kCleVide = 1010;

// Only the program's own settings are its to unlock; a file of the suite made
// read-only (the site file, a base's system file) was made so on purpose.
bool FichierDuProgramme(const QString& Fichier) {
    return !DossierSettings.isEmpty() && Fichier.startsWith(DossierSettings, Qt::CaseInsensitive);
}
}  // namespace

QString LectureIni(const QString& Fichier, const QString& Section, const QString& Cle,
                   const QString& Defaut) {
    QString result = Defaut;
    Guarded(QStringLiteral("Lib_Systeme:LectureIni"), 1, [&] {
        if (!NomFichierCorrect(Fichier)) return;
        result = ini::GetString(platform::MapPath(Fichier), Section, Cle, Defaut, 255);
    });
    return result;
}

bool EcritureIni(const QString& Fichier, const QString& Section, const QString& Cle,
                 const QString& Valeur) {
    const QString tag = QStringLiteral("Lib_Systeme:EcritureIni");
    if (Section.trimmed().isEmpty() || Cle.trimmed().isEmpty()) return false;
    bool correct = true;
    Guarded(tag, 2, [&] { correct = NomFichierCorrect(Fichier); });
    if (!correct) return false;

    // The path is mapped again at every try: a folder made in between may
    // change which existing name a level matches.
    int erreur = 0;
    auto attempt = [&] {
        erreur = ini::WriteString(platform::MapPath(Fichier), Section, Cle, &Valeur);
        return erreur == 0;
    };
    bool written = false;
    Guarded(tag, 3, [&] { written = attempt(); });
    if (written) return true;

    // A text that would write lines of its own, or that the file's encoding
    // cannot hold, is never written; neither folder nor rights change that.
    if (erreur != EINVAL && erreur != EILSEQ) {
        Guarded(tag, 4, [&] {
            const qsizetype slash = Fichier.lastIndexOf(QLatin1Char('\\'));
            if (slash >= 0) VerificationEtCreationRepertoire(Fichier.left(slash + 1), true);
        });
        Guarded(tag, 4, [&] { written = attempt(); });
        if (written) return true;

        if (FichierDuProgramme(Fichier)) {
            Guarded(tag, 5, [&] { File_RemoveFlag(Fichier, 1); });
            Guarded(tag, 5, [&] { written = attempt(); });
            if (written) return true;
        }
    }
    // A setting that is not kept must show in the log. The value may be a
    // password: only where it should have gone is named.
    Guarded(tag, 6, [&] {
        TraceLog(QStringLiteral("Err: Setting not written (%1): [%2] %3 in %4")
                     .arg(platform::WriteErrorText(erreur), Section, Cle, Fichier));
    });
    return false;
}

qint32 Reg_GetValue(quint32 Racine, const QString& Cle, const QString& NomValeur, QString& Valeur) {
    const QString tag = QStringLiteral("Lib_Systeme:Reg_GetValue");
    Valeur.clear();
    if (Cle.isEmpty()) return kCleVide;
    qint32 result = 0;
    Guarded(tag, 2, [&] { result = reg::CreateKey(Racine, Cle); });
    if (result != 0) return result;
    Guarded(tag, 3, [&] {
        qint32 kind = 0;
        QString data;
        // A missing value reads like an empty text: nothing, and success.
        if (reg::QueryValue(Racine, Cle, NomValeur, kind, data) != reg::ERROR_SUCCESS) return;
        if (kind == reg::REG_SZ || kind == reg::REG_EXPAND_SZ) {
            const qsizetype nul = data.indexOf(QChar(0));
            Valeur = nul >= 0 ? data.left(nul) : data;
        } else if (kind == reg::REG_DWORD) {
            Valeur = data;
        }
    });
    return result;
}

qint32 Reg_SetValue(quint32 Racine, const QString& Cle, const QString& NomValeur,
                    const QString& Valeur, qint32 Type) {
    const QString tag = QStringLiteral("Lib_Systeme:Reg_SetValue");
    if (Cle.isEmpty() || NomValeur.isEmpty()) return kCleVide;
    qint32 result = 0;
    Guarded(tag, 2, [&] { result = reg::CreateKey(Racine, Cle); });
    if (result != 0) return result;
    Guarded(tag, 3, [&] {
        result = reg::SetValue(Racine, Cle, NomValeur,
                               Type == reg::REG_DWORD ? reg::REG_DWORD : reg::REG_SZ, Valeur);
    });
    return result;
}

}  // namespace dz
