// The options window, which shows and edits the options store. Loaded
// hidden at start-up; the values the lower layers read (OptionsGenerales)
// follow its controls through the store, so an edit counts for every reader
// at once, saved or not.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <array>
#include <functional>
#include <array>

#include "core/log.h"
#include "core/options_state.h"
#include "core/text_list.h"
#include "options/options_store.h"

namespace dz {

class FrmSetup : public QDialog {
    Q_OBJECT
  public:
    FrmSetup();

    // The start-up load, window hidden: folders, then every option group.
    // Ends with OptionsChargees set and ChargementOptions cleared, whatever
    // failed on the way.
    void Form_Load();

    // Each group: its load, which loads the store and shows the group's
    // model, and its save, which takes the controls into the model and
    // saves it: the whole group, whose change flag is cleared once every key
    // is written.
    void InitSettings();
    void SaveSettings();
    void InitSettingsInternet();
    void SaveSettingsInternet();
    void InitUDP();
    void InitSettingsPeripheriques();
    void SaveSettingsPeripheriques();
    void InitSettingsConvert();
    void InitRegisterConvert();
    void SaveSettingsConvert();

    // "Enregistrer": the changed groups, in the order general, UDP, effects, FTP.
    void SauverOptions();

    // A listening row's "Activer" box changed.
    void CheckUDPInActif_Click(int Index);
    // "Envoyer" of a sending row: its typed text to its ports.
    void BtnUDPSend_Click(int Index);

    // Lines waiting for the daily log file, oldest first.
    ListeTexte& ListeLog = ::dz::ListeLog;
    // The "Log" page's view of ListeLog, refreshed each time the page shows.
    QListWidget* ListeLogVue = nullptr;
    void MontrerListeLog();

    // General group.
    QCheckBox* CheckSoundCard = nullptr;
    QCheckBox* CheckLaunch = nullptr;
    std::array<QCheckBox*, 4> CheckQuestions{};
    // 0 restart the program, 1 reboot, 2 close and reopen the base, 3 nothing.
    std::array<QRadioButton*, 4> OptionErrReseau{};
    // Title kinds whose version text an import updates.
    std::array<QCheckBox*, 8> CheckMAJVersion{};
    QComboBox* ComboFormatVersion = nullptr;
    QLabel* LabelTitreVersion = nullptr;
    // Recipients of the report mails, separated by ";".
    QLineEdit* TexteEmailsAdresses = nullptr;
    // "Tester": a test mail to the addresses, its outcome in a box.
    QPushButton* CommandEmailTest = nullptr;
    void CommandEmailTest_Click(qint16 Index);
    QCheckBox* CheckSMTPS = nullptr;
    // Which events are mailed: 0 "Problème lors de l'Upload", 1 "Problème lors
    // du Download", 4 "Reboot souhaité (Nb jours)", 5 "Reboot forcé (Nb jours atteint)".
    std::array<QCheckBox*, 6> CheckEmail{};
    // Uptime after which a reboot is advised: entry k is (k + 1) x 7 days.
    QComboBox* ComboNbJourPoste = nullptr;
    // Sound output, pipe 0 only.
    std::array<QComboBox*, 1> ComboNatureTrancheOut{};
    std::array<QComboBox*, 1> ComboPeripheriqueOut{};
    std::array<QSlider*, 1> SliderAnalogLevelOut{};
    std::array<QSlider*, 1> SliderDigitalLevelOut{};
    // Output buffer length in ms ("500").
    QLineEdit* TexteTailleBuffer = nullptr;
    // Shows the output controls' model the sound pipe fills.
    void MontrerControlesSortie();

    // FTP presets, rows 0 to 19 (shown "01" to "20").
    std::array<QLineEdit*, kNbServeursFTP> TexteFTPServeur{};
    std::array<QLineEdit*, kNbServeursFTP> TexteFTPNoPort{};
    std::array<QLineEdit*, kNbServeursFTP> TexteFTPUser{};
    std::array<QLineEdit*, kNbServeursFTP> TexteFTPPW{};
    std::array<QCheckBox*, kNbServeursFTP> CheckFTPSSL{};
    std::array<QCheckBox*, kNbServeursFTP> CheckFTPSSH{};
    // 0 active, 1 passive.
    std::array<QComboBox*, kNbServeursFTP> ComboFTPCnx{};
    std::array<QLineEdit*, kNbServeursFTP> TexteFTPDossier{};
    std::array<QCheckBox*, kNbServeursFTP> CheckFTPRetry{};
    // "...": the row's settings handed to the FTP test window.
    std::array<QPushButton*, kNbServeursFTP> CommandFTPTester{};
    void CommandFTPTester_Click(qint16 Index);

    // This computer: 0 name, 1 local address, 2 public address.
    std::array<QLineEdit*, 3> TexteComputerNameAdresse{};
    std::array<QLabel*, 3> LabelComputerNameAdresse{};
    // Listening rows.
    std::array<QCheckBox*, kNbCanauxUDP> CheckUDPInActif{};
    std::array<QLineEdit*, kNbCanauxUDP> TexteUDPIPSource{};
    std::array<QLineEdit*, kNbCanauxUDP> TexteUDPPortSource{};
    std::array<QLineEdit*, kNbCanauxUDP> TexteUDPDonneeRecues{};
    // Sending rows: one address, up to four ports.
    std::array<QCheckBox*, kNbCanauxUDP> CheckUDPOutActif{};
    std::array<QLineEdit*, kNbCanauxUDP> TexteUDPIPCible{};
    std::array<QLineEdit*, kNbCanauxUDP> TexteUDPPortCible{};
    std::array<QLineEdit*, kNbCanauxUDP> TexteUDPPortBCible{};
    std::array<QLineEdit*, kNbCanauxUDP> TexteUDPPortCCible{};
    std::array<QLineEdit*, kNbCanauxUDP> TexteUDPPortDCible{};
    std::array<QLineEdit*, kNbCanauxUDP> TexteUDPDonneeEnvoyees{};
    std::array<QPushButton*, kNbCanauxUDP> BtnUDPSend{};

    // Conversion effects, read by the converter at each conversion.
    QGroupBox* FrameEffetCut = nullptr;
    QGroupBox* FrameEffetNormalisation = nullptr;
    // 0 silence cut, 1 normalisation.
    std::array<QCheckBox*, 2> CheckEffectActif{};
    QCheckBox* CheckEffetCutDebut = nullptr;
    QCheckBox* CheckEffetCutFin = nullptr;
    // 0 level in dB under which sound is silence, 1 duration in ms.
    std::array<QLineEdit*, 2> TexteEffetCutSeuil{};
    // 0 digital silence, 1 anything below the level.
    std::array<QRadioButton*, 2> OptionEffetTrim{};
    // 0 peak, 1 average, 2 adaptive, 3 fixed gain.
    std::array<QRadioButton*, 4> OptionEffetNormalise{};
    // 0 target level (-40 to 20 dB), 1 fixed gain (-12 to 12 dB).
    std::array<QSlider*, 2> SliderEffetNormalisation{};
    QLineEdit* TexteEffetNormalisationMax = nullptr;

    QCheckBox* CheckDebugEcran = nullptr;
    QCheckBox* CheckLogDebug = nullptr;

    QTabWidget* SftTabsOptions = nullptr;
    QPushButton* CommandSave = nullptr;

    // "Fermer" (the default button) and the menu's "Fermer" hide the window,
    // edits kept; the menu's "Enregistrer" saves as the button does.
    QPushButton* CommandFermer = nullptr;
    QAction* MnuMainSave = nullptr;
    QAction* MnuMainFermer = nullptr;
    std::array<QAction*, 2> MnuTool{};
    void CommandFermer_Click();
    void MnuTool_Click(qint16 Index);
    // At program end: the position kept, the question when a group changed
    // (Demander asks it; No writes nothing), the flags cleared, the log written.
    void Form_Unload(const std::function<qint32(const QString&, qint32, const QString&)>& Demander);

  protected:
    // The close box hides; the program's end closes it.
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

  private:
    // Fixed at the size its pages need.
    void FixerTaille();
    // The controls into the group's model. After a load the model holds what
    // the window shows, refused values included, as a save would write it.
    void LireGeneral();
    void LireServeursFTP();
    void LireCanauxUDP();
    void LireEffets();
    // The controls whose values the lower layers read, into the model and
    // on to OptionsGenerales.
    void PublierControles();

    QWidget* PageGeneral();
    QWidget* PageSon();
    QWidget* PageReseau();
    QWidget* PageFTP();
    QWidget* PageLog();
    void Connexions();
    void EtapeSplash(const QString& Etape, bool LigneLog);

    void ComboFormatVersion_Click();
    void ComboNatureTrancheOut_Click(int Index);
    void ComboPeripheriqueOut_Click(int Index);
    void CommandSave_Click();

    // The public-address page under way: a new opening ends it.
    QPointer<QObject> pageAdresse_;
};

// The window, created on first use (hidden, not loaded: the start-up runs
// Form_Load).
FrmSetup& OptionsWindow();
bool OptionsWindowExiste();
void DetruireOptionsWindow();

// The change flags and the state of the options' neighbours, for tests.
void ResetOptionsState();

}  // namespace dz
