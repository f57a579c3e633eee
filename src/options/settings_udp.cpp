// The UDP channels: nine listening and nine sending rows of the main
// settings file, and this computer's name and addresses.
#include "core/errors.h"
#include "core/log.h"
#include "core/options_state.h"
#include "core/settings_files.h"
#include "options/control_values.h"
#include "options/frm_setup.h"
#include "system/ini.h"
#include "system/sysinfo.h"

namespace dz {

namespace {

constexpr int kPremierPortUDP = 96;

QString Cle(const char* Prefixe, size_t Ligne) {
    return QString::fromLatin1(Prefixe) + QString::number(Ligne);
}

}  // namespace

void FrmSetup::InitUDP() {
    const QString tag = QStringLiteral("FrmSetup:InitUDP");
    Guarded(tag, 1, [&] { TexteComputerNameAdresse[0]->setText(ComputerName()); });
    Guarded(tag, 2, [&] { TexteComputerNameAdresse[1]->setText(GetHostName()); });
    for (QLineEdit* source : TexteUDPIPSource)
        Guarded(tag, 3, [&] {
            const QString adresse = source->text().trimmed();
            if (adresse.isEmpty() || adresse == QStringLiteral("0.0.0.0"))
                source->setText(TexteComputerNameAdresse[1]->text());
        });
    Guarded(tag, 4, [&] {
        // The public address needs the internet check, which comes with the
        // messaging services; until then the box stays out of sight.
        TexteComputerNameAdresse[2]->hide();
        LabelComputerNameAdresse[2]->hide();
        TraceLog(QStringLiteral("UDP: Public IP address not available yet"));
    });
}

void FrmSetup::CheckUDPInActif_Click(int Index) {
    const QString tag = QStringLiteral("FrmSetup:CheckUDPInActif_Click");
    Guarded(tag, 1, [&] {
        const size_t i = size_t(Index);
        QLineEdit* adresse = TexteUDPIPSource.at(i);
        QLineEdit* port = TexteUDPPortSource.at(i);
        if (ValeurCase(CheckUDPInActif.at(i)) != 1) {
            adresse->setEnabled(true);
            port->setEnabled(true);
            return;
        }
        if (adresse->text().trimmed().isEmpty()) {
            TraceLog(
                QStringLiteral("Err: Unable to Check CheckUDPInActif due to IP source is empty"));
            return;
        }
        // The listeners come with the messaging services: the row is held as
        // if bound, so its address and port cannot change under it.
        TraceLog(QStringLiteral("UDP: Listening not available yet: %1 (%2:%3)")
                     .arg(Index)
                     .arg(adresse->text(), port->text()));
        adresse->setEnabled(false);
        port->setEnabled(false);
    });
    Guarded(tag, 2, [] {
        if (!ChargementOptions) ModifOptionsUDP = true;
    });
}

void FrmSetup::InitSettingsPeripheriques() {
    const QString tag = QStringLiteral("FrmSetup:InitSettingsPeripheriques");
    QString fichier;
    Guarded(tag, 1, [&] { fichier = NomFichierSettings(QString(), QStringLiteral(".Ini")); });
    const QString in = QStringLiteral("UDP_IN");
    const QString out = QStringLiteral("UDP_OUT");
    for (size_t i = 0; i < TexteUDPIPSource.size(); ++i) {
        const QString portDefaut = QString::number(kPremierPortUDP + int(i));
        // Address and port first: a ticked box binds on the values just read.
        Guarded(tag, 2, [&] {
            TexteUDPIPSource[i]->setText(
                LectureIni(fichier, in, Cle("IP_", i), TexteComputerNameAdresse[1]->text()));
        });
        Guarded(tag, 2, [&] {
            TexteUDPPortSource[i]->setText(LectureIni(fichier, in, Cle("Port_", i), portDefaut));
        });
        Guarded(tag, 2, [&] {
            FixerCase(CheckUDPInActif[i],
                      ValeurOption(LectureIni(fichier, in, Cle("Actif_", i), QStringLiteral("0"))));
        });
    }
    for (size_t i = 0; i < TexteUDPIPCible.size(); ++i) {
        const QString portDefaut = QString::number(kPremierPortUDP + int(i));
        Guarded(tag, 3, [&] {
            TexteUDPIPCible[i]->setText(LectureIni(fichier, out, Cle("IP_", i), QString()));
        });
        Guarded(tag, 3, [&] {
            TexteUDPPortCible[i]->setText(LectureIni(fichier, out, Cle("Port_", i), portDefaut));
        });
        Guarded(tag, 3, [&] {
            TexteUDPPortBCible[i]->setText(LectureIni(fichier, out, Cle("PortB_", i), QString()));
        });
        Guarded(tag, 3, [&] {
            TexteUDPPortCCible[i]->setText(LectureIni(fichier, out, Cle("PortC_", i), QString()));
        });
        Guarded(tag, 3, [&] {
            TexteUDPPortDCible[i]->setText(LectureIni(fichier, out, Cle("PortD_", i), QString()));
        });
        Guarded(tag, 3, [&] {
            FixerCase(CheckUDPOutActif[i], ValeurOption(LectureIni(fichier, out, Cle("Actif_", i),
                                                                   QStringLiteral("0"))));
        });
    }
    Guarded(tag, 4, [] { ModifOptionsUDP = false; });
}

void FrmSetup::SaveSettingsPeripheriques() {
    const QString tag = QStringLiteral("FrmSetup:SaveSettingsPeripheriques");
    QString fichier;
    Guarded(tag, 1, [&] { fichier = NomFichierSettings(QString(), QStringLiteral(".Ini")); });
    bool complet = true;
    auto ecrire = [&](qint32 ligne, const QString& section, const QString& cle, auto valeur) {
        if (!Guarded(tag, ligne, [&] { EcrireOption(fichier, section, cle, valeur()); }))
            complet = false;
    };
    auto valeurCase = [](QCheckBox* c) { return QString::number(ValeurCase(c)); };
    const QString in = QStringLiteral("UDP_IN");
    const QString out = QStringLiteral("UDP_OUT");
    for (size_t i = 0; i < TexteUDPIPSource.size(); ++i) {
        ecrire(2, in, Cle("IP_", i), [&] { return TexteUDPIPSource[i]->text(); });
        ecrire(2, in, Cle("Port_", i), [&] { return TexteUDPPortSource[i]->text(); });
        ecrire(2, in, Cle("Actif_", i), [&] { return valeurCase(CheckUDPInActif[i]); });
    }
    for (size_t i = 0; i < TexteUDPIPCible.size(); ++i) {
        ecrire(3, out, Cle("IP_", i), [&] { return TexteUDPIPCible[i]->text(); });
        ecrire(3, out, Cle("Port_", i), [&] { return TexteUDPPortCible[i]->text(); });
        ecrire(3, out, Cle("PortB_", i), [&] { return TexteUDPPortBCible[i]->text(); });
        ecrire(3, out, Cle("PortC_", i), [&] { return TexteUDPPortCCible[i]->text(); });
        ecrire(3, out, Cle("PortD_", i), [&] { return TexteUDPPortDCible[i]->text(); });
        ecrire(3, out, Cle("Actif_", i), [&] { return valeurCase(CheckUDPOutActif[i]); });
    }
    // A key left unwritten keeps the group marked, so the next save or the
    // question at the end of the program tries again.
    Guarded(tag, 4, [&] {
        if (complet) ModifOptionsUDP = false;
    });
}

}  // namespace dz
