// The options window. Loaded hidden at start-up, its controls hold the options
// while the program runs; it grows with the option groups.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <array>

#include "core/text_list.h"

namespace dz {

// Every log line goes to the daily file at once (not saved).
inline bool ModeDebugEcran = false;
// The conversion routines write their debug lines.
inline bool ModeDebug = false;

class FrmSetup : public QDialog {
    Q_OBJECT
  public:
    FrmSetup();

    // Lines waiting for the daily log file, oldest first.
    ListeTexte ListeLog;

    // Which events are mailed: 0 "Problème lors de l'Upload", 1 "Problème lors
    // du Download", 4 "Reboot souhaité (Nb jours)", 5 "Reboot forcé (Nb jours atteint)".
    std::array<QCheckBox*, 6> CheckEmail{};
    // Uptime after which a reboot is advised: entry k is k x 7 days.
    QComboBox* ComboNbJourPoste = nullptr;
    // Recipients of the report mails, separated by ";".
    QLineEdit* TexteEmailsAdresses = nullptr;
    QCheckBox* CheckDebugEcran = nullptr;
    QCheckBox* CheckLogDebug = nullptr;
};

// The window, created on first use (hidden).
FrmSetup& OptionsWindow();
bool OptionsWindowExiste();
void DetruireOptionsWindow();

}  // namespace dz
