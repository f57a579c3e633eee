// The installation's identity and switches: set once at start-up, read-only after.
#pragma once

#include <QString>
#include <array>

namespace dz {

inline qint16 IdRadio = 0;
inline std::array<QString, 20> NomsRadio{};
inline qint16 IndexNomRadio = 0;

inline bool ForcerErrReseauReouverture = false;
inline bool SansDecalageGMT = false;
// Download tasks without a file-name date rule also select by part letter.
inline bool PartLettersWithoutNorm = false;
// A downloaded file stays in its slot's folder after its import.
inline bool KeepDownloadedTempFile = false;

// The name printed by the log header and the report mails: entry
// IndexNomRadio, or entry 0 when that index lies outside the table.
QString NomRadioAffiche();

// Reads the identity from the installation settings file (section
// [Installation]: IdRadio, NomsRadio0..NomsRadio19, IndexNomRadio,
// ForcerErrReseauReouverture, SansDecalageGMT,
// PartLettersWithoutNorm, KeepDownloadedTempFile). A missing file or key keeps
// the defaults; a value that is not a number is logged and ignored.
void ChargerIdentiteInstallation();

void ResetIdentityState();

// Booleans of the installation file: "1", "True", "Vrai", "Yes", "On".
bool InstallationBool(const QString& text);

}  // namespace dz
