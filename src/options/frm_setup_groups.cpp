// The option groups in the options window: each load has the store read the
// settings files and shows the group's model; each save takes the controls
// into the model and has the store write it. A control that cannot hold a
// loaded value refuses it under the group's report name and keeps its state.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include "core/errors.h"
#include "core/log.h"
#include "core/options_state.h"
#include "core/text.h"
#include "options/control_binding.h"
#include "options/frm_setup.h"

#include <cmath>

#include "ftp/internet_check.h"
#include "messaging/udp_listen.h"
#include "platform/net/http_get.h"
#include "platform/winapi/installation.h"
#include "messaging/udp_send.h"
#include "options/options_store.h"
#include "sound/converter_detect.h"

namespace dz {

// Goes from file to model to controls, then back from controls to model. The order matters: the
// list of days must be filled before its index is set, and the change flag is cleared after
// everything that could raise it.
void FrmSetup::InitSettings() {
    const QString tag = QStringLiteral("FrmSetup:InitSettings");
    ChargerOptionsGeneral();
    // A copy: the controls the lower layers read write the model as they
    // change, so the model would move under the show.
    const ModeleGeneral g = StockOptions.General;

    Guarded(tag, 2, [&] { FixerCase(CheckSoundCard, g.SoundCard); });
    Guarded(tag, 2, [&] { FixerCase(CheckLaunch, g.Launch); });
    for (size_t i = 0; i < CheckQuestions.size(); ++i)
        Guarded(tag, 3, [&] { FixerCase(CheckQuestions[i], g.Questions[i]); });
    Guarded(tag, 4, [&] { ChoisirBouton(OptionErrReseau, g.ErrReseau); });
    for (size_t i = 0; i < CheckMAJVersion.size(); ++i)
        Guarded(tag, 6, [&] { FixerCase(CheckMAJVersion[i], g.MAJVersion[i]); });
    Guarded(tag, 7, [&] { FixerIndexListe(ComboFormatVersion, g.FormatVersion); });
    Guarded(tag, 8, [&] { TexteEmailsAdresses->setText(g.EmailsAdresses); });
    Guarded(tag, 8, [&] { FixerCase(CheckSMTPS, g.SMTPS); });
    // Entry k stands for k weeks and sits at index k - 1, so a stored index of 1 means 14 days.
    // The list is cleared first, which lets a second load refill it without doubling the entries.
    Guarded(tag, 10, [&] {
        ComboNbJourPoste->clear();
        const qint32 nb = NbEntreesJoursPoste();
        for (qint32 k = 1; k <= nb; ++k)
            ComboNbJourPoste->addItem(N2S(k * 7, 3, QStringLiteral("0")) + QStringLiteral(" J"));
        // The list chooses its first entry when filled; the stored index decides.
        ComboNbJourPoste->setCurrentIndex(-1);
    });
    Guarded(tag, 11, [&] { FixerIndexListe(ComboNbJourPoste, g.NbJoursReboot); });
    for (size_t i = 0; i < CheckEmail.size(); ++i)
        Guarded(tag, 12, [&] { FixerCase(CheckEmail[i], g.Email[i]); });
    // Reading the controls back makes the model agree with what the window shows, even where a
    // control refused the loaded value; the values are then published from that model.
    Guarded(tag, 14, [&] { LireGeneral(); });
    Guarded(tag, 14, [] { PublierOptionsGenerales(); });
    // Last, so that changes flagged while the controls were being filled do not count as the
    // user's.
    Guarded(tag, 14, [] { ModifOptionsGeneral = false; });
}

// Takes the controls into the model without writing a file. The lists are stored by position, and
// an empty choice is stored as -1, the index Qt gives when nothing is selected.
void FrmSetup::LireGeneral() {
    ModeleGeneral& g = StockOptions.General;
    g.SoundCard = ValeurCase(CheckSoundCard);
    g.Launch = ValeurCase(CheckLaunch);
    for (size_t i = 0; i < CheckQuestions.size(); ++i)
        g.Questions[i] = ValeurCase(CheckQuestions[i]);
    g.ErrReseau = BoutonChoisi(OptionErrReseau);
    for (size_t i = 0; i < CheckMAJVersion.size(); ++i)
        g.MAJVersion[i] = ValeurCase(CheckMAJVersion[i]);
    g.FormatVersion = ComboFormatVersion->currentIndex();
    g.EmailsAdresses = TexteEmailsAdresses->text();
    g.SMTPS = ValeurCase(CheckSMTPS);
    for (size_t i = 0; i < CheckEmail.size(); ++i) g.Email[i] = ValeurCase(CheckEmail[i]);
    g.NbJoursReboot = ComboNbJourPoste->currentIndex();
    g.NatureSortie = ComboNatureTrancheOut.at(0)->currentIndex();
    // The modules folder is the main window's box, which edits the model itself.
}

// Publishes the options without saving them. It takes just the mail, restart and network error
// settings from the window; the model's other general values go out as they were last read,
// whatever their boxes show now.
void FrmSetup::PublierControles() {
    ModeleGeneral& g = StockOptions.General;
    g.EmailsAdresses = TexteEmailsAdresses->text();
    for (size_t i = 0; i < CheckEmail.size(); ++i) g.Email[i] = ValeurCase(CheckEmail[i]);
    g.NbJoursReboot = ComboNbJourPoste->currentIndex();
    g.ErrReseau = BoutonChoisi(OptionErrReseau);
    PublierOptionsGenerales();
}

// The controls are read first, since the store writes the model and would otherwise save the
// values of the previous read.
void FrmSetup::SaveSettings() {
    Guarded(QStringLiteral("FrmSetup:SaveSettings"), 1, [&] { LireGeneral(); });
    SauverOptionsGeneral();
}

// Shows the FTP presets, row i of each control array being preset i of the store. A row not in use
// gets just its server and connection kind.
void FrmSetup::InitSettingsInternet() {
    const QString tag = QStringLiteral("FrmSetup:InitSettingsInternet");
    ChargerServeursFTP();
    for (size_t i = 0; i < TexteFTPServeur.size(); ++i) {
        const ModeleServeurFTP& s = StockOptions.ServeursFTP.at(i);
        Guarded(tag, 2, [&] { TexteFTPServeur[i]->setText(s.Serveur); });
        if (!s.EnUsage()) {
            // The row's other keys were not read: its other boxes keep what they hold.
            Guarded(tag, 3, [&] { FixerIndexListe(ComboFTPCnx[i], s.Cnx); });
            continue;
        }
        Guarded(tag, 4, [&] { TexteFTPNoPort[i]->setText(s.NoPort); });
        Guarded(tag, 4, [&] { TexteFTPUser[i]->setText(s.User); });
        Guarded(tag, 4, [&] { TexteFTPPW[i]->setText(s.PW); });
        Guarded(tag, 4, [&] { FixerIndexListe(ComboFTPCnx[i], s.Cnx); });
        Guarded(tag, 4, [&] { TexteFTPDossier[i]->setText(s.Dossier); });
        Guarded(tag, 4, [&] { FixerCase(CheckFTPRetry[i], s.Retry); });
        Guarded(tag, 4, [&] { FixerCase(CheckFTPSSL[i], s.SSL); });
        Guarded(tag, 4, [&] { FixerCase(CheckFTPSSH[i], s.SSH); });
    }
    // Brings the model in line with the window. For a row not in use this also puts into the model
    // what its other boxes still hold, since they were not changed above.
    Guarded(tag, 5, [&] { LireServeursFTP(); });
    // Filling the boxes may have marked the group changed; a fresh load is not a change.
    Guarded(tag, 5, [] { ModifOptionsFTP = false; });
}

// Copies each row whole, whether or not it is in use, and checks nothing: the port goes in as
// typed.
void FrmSetup::LireServeursFTP() {
    for (size_t i = 0; i < TexteFTPServeur.size(); ++i) {
        ModeleServeurFTP& s = StockOptions.ServeursFTP.at(i);
        s.Serveur = TexteFTPServeur[i]->text();
        s.NoPort = TexteFTPNoPort[i]->text();
        s.User = TexteFTPUser[i]->text();
        s.PW = TexteFTPPW[i]->text();
        s.Cnx = ComboFTPCnx[i]->currentIndex();
        s.Dossier = TexteFTPDossier[i]->text();
        s.Retry = ValeurCase(CheckFTPRetry[i]);
        s.SSL = ValeurCase(CheckFTPSSL[i]);
        s.SSH = ValeurCase(CheckFTPSSH[i]);
    }
}

// The file receives what the window shows at this moment, including settings placed in its boxes
// by the FTP test window.
void FrmSetup::SaveSettingsInternet() {
    Guarded(QStringLiteral("FrmSetup:SaveSettingsInternet"), 1, [&] { LireServeursFTP(); });
    SauverServeursFTP();
}

// A page that does not answer within this stops being waited for.
constexpr int kDelaiPageAdresseMs = 10000;

// Fills in the computer's name and local address, completes the listening addresses and asks for
// the public address. u is a reference, so it shows what the calls below write into the model; a
// copy taken here would miss the completed addresses.
void FrmSetup::InitUDP() {
    const QString tag = QStringLiteral("FrmSetup:InitUDP");
    const ModeleUDP& u = StockOptions.UDP;
    ChargerPoste();
    Guarded(tag, 1, [&] { TexteComputerNameAdresse[0]->setText(u.NomPoste); });
    Guarded(tag, 2, [&] { TexteComputerNameAdresse[1]->setText(u.AdresseLocale); });
    // The listening rows as the window holds them, completed by the store.
    Guarded(tag, 3, [&] { LireCanauxUDP(); });
    CompleterAdressesEcoute();
    for (size_t i = 0; i < TexteUDPIPSource.size(); ++i)
        Guarded(tag, 3, [&] {
            // A box that already holds the right text is left alone, since setText would move its
            // cursor and drop its undo history.
            if (TexteUDPIPSource[i]->text() != u.Ecoute.at(i).IP)
                TexteUDPIPSource[i]->setText(u.Ecoute.at(i).IP);
        });
    // Emptied before the page is asked, so that an address from an earlier call does not stay on
    // show if no answer comes.
    Guarded(tag, 4, [&] { TexteComputerNameAdresse[2]->clear(); });
    bool connecte = true;
    Guarded(tag, 4, [&] { connecte = CheckConnexionInternet(); });
    if (!connecte) {
        Guarded(tag, 4, [&] {
            TexteComputerNameAdresse[2]->hide();
            LabelComputerNameAdresse[2]->hide();
        });
        return;
    }
    // The public address comes from a page the installation names; none
    // named, no outside call. The page answers later, into the box: neither
    // the start nor the window waits for it.
    Guarded(tag, 5, [&] {
        const QString page =
            platform::InstallationValue(QStringLiteral("PageAdressePublique")).trimmed();
        if (page.isEmpty()) return;
        // A request still running from an earlier call is dropped, so that its late answer cannot
        // overwrite the newer one. Deleting a null pointer does nothing, which covers the first
        // call.
        delete pageAdresse_.data();
        pageAdresse_ = net::HttpGetAsync(
            page, kDelaiPageAdresseMs, this,
            [this, page](qint32 code, const QByteArray& corps, const QString& erreur) {
                // Runs after InitUDP has returned, outside its guards, and so needs a guard and a
                // step number of its own.
                Guarded(QStringLiteral("FrmSetup:InitUDP"), 6, [&] {
                    if (code != 0) {
                        TraceLog(QStringLiteral("Warning: UDP: Public IP address page: ") + erreur +
                                 QStringLiteral(": ") + page);
                        return;
                    }
                    // Takes the text between the mark and the next "</p>". With "<p>Your IP
                    // address: X</p>" the mark starts at 3 and is 16 long and the tag starts at
                    // 21, so two characters are taken from 19 and trimmed to "X". If either mark
                    // is missing, the box stays empty. Latin-1 turns each byte into one character,
                    // so decoding cannot fail.
                    const QString r = QString::fromLatin1(corps);
                    const QString marque = QStringLiteral("Your IP address:");
                    const qsizetype debut = r.indexOf(marque, 0, Qt::CaseInsensitive);
                    if (debut < 0) return;
                    const qsizetype fin =
                        r.indexOf(QStringLiteral("</p>"), debut + 1, Qt::CaseInsensitive);
                    if (fin < 0 || fin <= debut) return;
                    TexteComputerNameAdresse[2]->setText(
                        r.mid(debut + marque.size(), fin - debut - marque.size()).trimmed());
                });
            });
    });
}

// Opens or closes the listening of row Index to match its box, and locks the row's address and
// port while it is bound.
void FrmSetup::CheckUDPInActif_Click(int Index) {
    const QString tag = QStringLiteral("FrmSetup:CheckUDPInActif_Click");
    Guarded(tag, 1, [&] {
        const size_t i = size_t(Index);
        QLineEdit* adresse = TexteUDPIPSource.at(i);
        QLineEdit* port = TexteUDPPortSource.at(i);
        if (ValeurCase(CheckUDPInActif.at(i)) != 1) {
            // Listening stops before the boxes are unlocked, so they cannot be edited while the
            // row is still bound to their old values.
            FermerEcouteUDP(Index);
            adresse->setEnabled(true);
            port->setEnabled(true);
            return;
        }
        if (adresse->text().trimmed().isEmpty()) {
            // The returns in this step leave the lambda and not the method, so the change is still
            // flagged below even when nothing could be bound.
            TraceLog(
                QStringLiteral("Err: Unable to Check CheckUDPInActif due to IP source is empty"));
            return;
        }
        // Bound, the row's address and port cannot change under it; not
        // bound, the box stays ticked (and stored so) and the line says why.
        const qint32 p = NombrePort(port->text());
        const bool lie = LierEcouteUDP(Index, adresse->text(), p, TexteComputerNameAdresse[1]->text());
        adresse->setEnabled(!lie);
        port->setEnabled(!lie);
    });
    Guarded(tag, 2, [] {
        // Loading ticks the boxes too, and that must not pass for a change made by the user.
        if (!ChargementOptions) ModifOptionsUDP = true;
    });
}

// Shows the listening rows and then the sending rows, and reads them back so that the model holds
// what the controls accepted.
void FrmSetup::InitSettingsPeripheriques() {
    const QString tag = QStringLiteral("FrmSetup:InitSettingsPeripheriques");
    ChargerCanauxUDP();
    const ModeleUDP& u = StockOptions.UDP;
    for (size_t i = 0; i < TexteUDPIPSource.size(); ++i) {
        const LigneUDPEcoute& ligne = u.Ecoute.at(i);
        // Address and port first: a ticked box binds on the values just shown.
        Guarded(tag, 2, [&] { TexteUDPIPSource[i]->setText(ligne.IP); });
        Guarded(tag, 2, [&] { TexteUDPPortSource[i]->setText(ligne.Port); });
        Guarded(tag, 2, [&] { FixerCase(CheckUDPInActif[i], ligne.Actif); });
    }
    for (size_t i = 0; i < TexteUDPIPCible.size(); ++i) {
        const LigneUDPEnvoi& ligne = u.Envoi.at(i);
        Guarded(tag, 3, [&] { TexteUDPIPCible[i]->setText(ligne.IP); });
        Guarded(tag, 3, [&] { TexteUDPPortCible[i]->setText(ligne.Port); });
        Guarded(tag, 3, [&] { TexteUDPPortBCible[i]->setText(ligne.PortB); });
        Guarded(tag, 3, [&] { TexteUDPPortCCible[i]->setText(ligne.PortC); });
        Guarded(tag, 3, [&] { TexteUDPPortDCible[i]->setText(ligne.PortD); });
        Guarded(tag, 3, [&] { FixerCase(CheckUDPOutActif[i], ligne.Actif); });
    }
    Guarded(tag, 4, [&] { LireCanauxUDP(); });
    // Comes after the last control has been set, so that the group starts out unchanged.
    Guarded(tag, 4, [] { ModifOptionsUDP = false; });
}

// Sends the row's text at once, without saving. A blank address, a port that rounds to 0 or a text
// made of blanks ends the method without a message.
void FrmSetup::BtnUDPSend_Click(int Index) {
    Guarded(QStringLiteral("FrmSetup:BtnUDPSend_Click"), 1, [&] {
        const size_t i = size_t(Index);
        if (TexteUDPIPCible.at(i)->text().trimmed().isEmpty()) return;
        if (std::nearbyint(NombreEnTete(TexteUDPPortCible.at(i)->text())) == 0) return;
        const QString texte = TexteUDPDonneeEnvoyees.at(i)->text().trimmed();
        if (texte.isEmpty()) return;
        // The row as it stands in the window, whatever was saved.
        LireCanauxUDP();
        SendMessageUDP(qint16(Index), texte);
    });
}

// Copies both tables into the model as typed, unchecked. InitUDP and BtnUDPSend_Click call it as
// well as the save, so the model can hold values that the file does not have yet.
void FrmSetup::LireCanauxUDP() {
    ModeleUDP& u = StockOptions.UDP;
    for (size_t i = 0; i < TexteUDPIPSource.size(); ++i) {
        LigneUDPEcoute& ligne = u.Ecoute.at(i);
        ligne.IP = TexteUDPIPSource[i]->text();
        ligne.Port = TexteUDPPortSource[i]->text();
        ligne.Actif = ValeurCase(CheckUDPInActif[i]);
    }
    for (size_t i = 0; i < TexteUDPIPCible.size(); ++i) {
        LigneUDPEnvoi& ligne = u.Envoi.at(i);
        ligne.IP = TexteUDPIPCible[i]->text();
        ligne.Port = TexteUDPPortCible[i]->text();
        ligne.PortB = TexteUDPPortBCible[i]->text();
        ligne.PortC = TexteUDPPortCCible[i]->text();
        ligne.PortD = TexteUDPPortDCible[i]->text();
        ligne.Actif = ValeurCase(CheckUDPOutActif[i]);
    }
}

// Reads the rows before writing, so the file matches the window and not the last load.
void FrmSetup::SaveSettingsPeripheriques() {
    Guarded(QStringLiteral("FrmSetup:SaveSettingsPeripheriques"), 1, [&] { LireCanauxUDP(); });
    SauverCanauxUDP();
}

void FrmSetup::InitSettingsConvert() {
    const QString tag = QStringLiteral("FrmSetup:InitSettingsConvert");
    // Not a copy: the slider levels are written through it before the load, and the loaded values
    // are read through it after. Seeding the levels after ChargerEffets would overwrite what the
    // file gave.
    ModeleEffets& e = StockOptions.Effets;
    // A level missing from the file keeps the one the slider shows.
    for (size_t k = 0; k < SliderEffetNormalisation.size(); ++k)
        e.Niveaux.at(k) = SliderEffetNormalisation[k]->value();
    ChargerEffets();

    Guarded(tag, 1, [&] { FixerCase(CheckEffectActif[0], e.CutActif); });
    Guarded(tag, 1, [&] { FixerCase(CheckEffetCutDebut, e.CutDebut); });
    Guarded(tag, 1, [&] { FixerCase(CheckEffetCutFin, e.CutFin); });
    Guarded(tag, 2, [&] { TexteEffetCutSeuil[0]->setText(e.CutSeuil[0]); });
    Guarded(tag, 2, [&] { TexteEffetCutSeuil[1]->setText(e.CutSeuil[1]); });
    Guarded(tag, 3, [&] { ChoisirBouton(OptionEffetTrim, e.Silence); });
    Guarded(tag, 4, [&] { FixerCase(CheckEffectActif[1], e.NormalisationActif); });
    Guarded(tag, 5, [&] { ChoisirBouton(OptionEffetNormalise, e.Nature); });
    for (size_t k = 0; k < SliderEffetNormalisation.size(); ++k)
        Guarded(tag, 6, [&] { FixerCurseur(SliderEffetNormalisation[k], e.Niveaux.at(k)); });
    Guarded(tag, 7, [&] { TexteEffetNormalisationMax->setText(e.ValeurMax); });
    // A slider or button that did not take a loaded value still shows its own, and this puts that
    // one into the model.
    Guarded(tag, 7, [&] { LireEffets(); });
}

// Goes after InitSettingsConvert, which sets the same activation boxes from the model and would
// tick again what is cleared here.
void FrmSetup::InitRegisterConvert() {
    const QString tag = QStringLiteral("FrmSetup:InitRegisterConvert");
    bool trouve = false;
    bool version13 = false;
    Guarded(tag, 1, [&] {
        QString chemin;
        trouve = ConvertSonDetermineVersion(version13, chemin, false);
    });
    // Only the command-line converter applies the effects: with the older
    // one alone they are switched off here, in the controls only; the file
    // keeps them until the group is saved.
    if (!trouve || version13) return;
    Guarded(tag, 4, [&] { FrameEffetCut->setEnabled(false); });
    Guarded(tag, 4, [&] { FrameEffetNormalisation->setEnabled(false); });
    for (QCheckBox* actif : CheckEffectActif) Guarded(tag, 4, [&] { actif->setEnabled(false); });
    // The boxes are cleared as well as disabled, but the model is not read back here, so it keeps
    // the loaded values. A later SaveSettingsConvert reads the cleared boxes and stores both
    // effects as off.
    for (QCheckBox* actif : CheckEffectActif) Guarded(tag, 4, [&] { FixerCase(actif, 0); });
}

// Box 0 switches the cut and box 1 the normalisation, the same pairing as in InitSettingsConvert;
// the two must change together. Thresholds and the maximum are kept as text, slider levels as
// numbers.
void FrmSetup::LireEffets() {
    ModeleEffets& e = StockOptions.Effets;
    e.CutActif = ValeurCase(CheckEffectActif[0]);
    e.CutDebut = ValeurCase(CheckEffetCutDebut);
    e.CutFin = ValeurCase(CheckEffetCutFin);
    for (size_t k = 0; k < TexteEffetCutSeuil.size(); ++k)
        e.CutSeuil.at(k) = TexteEffetCutSeuil[k]->text();
    e.Silence = BoutonChoisi(OptionEffetTrim);
    e.NormalisationActif = ValeurCase(CheckEffectActif[1]);
    e.Nature = BoutonChoisi(OptionEffetNormalise);
    for (size_t k = 0; k < SliderEffetNormalisation.size(); ++k)
        e.Niveaux.at(k) = SliderEffetNormalisation[k]->value();
    e.ValeurMax = TexteEffetNormalisationMax->text();
}

// Disabled controls are read like the others, so what InitRegisterConvert switched off is saved as
// off.
void FrmSetup::SaveSettingsConvert() {
    Guarded(QStringLiteral("FrmSetup:SaveSettingsConvert"), 1, [&] { LireEffets(); });
    SauverEffets();
}

}  // namespace dz
