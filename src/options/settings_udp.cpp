// The UDP channels: nine listening and nine sending rows of the main
// settings file, and this computer's name and addresses.
#include "core/errors.h"
#include "core/options_state.h"
#include "core/settings_files.h"
#include "options/control_values.h"
#include "options/options_store.h"
#include "system/ini.h"
#include "system/sysinfo.h"

namespace dz {

namespace {

// Default port of row 0 in both tables; the row number is added to it, so row 3 falls back on port
// 99.
constexpr int kPremierPortUDP = 96;

// Joins a prefix and the zero-based row, so Cle("PortB_", 2) gives "PortB_2". Loading and saving
// both build their keys here; a changed form would no longer find the values already stored.
QString Cle(const char* Prefixe, size_t Ligne) {
    return QString::fromLatin1(Prefixe) + QString::number(Ligne);
}

}  // namespace

// Run this before ChargerCanauxUDP and CompleterAdressesEcoute: both take AdresseLocale as the
// fallback for listening rows.
void ChargerPoste() {
    const QString tag = QStringLiteral("FrmSetup:InitUDP");
    ModeleUDP& u = StockOptions.UDP;
    Guarded(tag, 1, [&] { u.NomPoste = ComputerName(); });
    Guarded(tag, 2, [&] { u.AdresseLocale = GetHostName(); });
}

// Changes the rows in memory only: nothing is written to the file and ModifOptionsUDP is not
// raised here.
void CompleterAdressesEcoute() {
    const QString tag = QStringLiteral("FrmSetup:InitUDP");
    ModeleUDP& u = StockOptions.UDP;
    for (LigneUDPEcoute& ligne : u.Ecoute)
        Guarded(tag, 3, [&] {
            // The trimmed copy serves the test alone; an address that is kept stays exactly as it
            // was entered.
            const QString adresse = ligne.IP.trimmed();
            if (adresse.isEmpty() || adresse == QStringLiteral("0.0.0.0"))
                ligne.IP = u.AdresseLocale;
        });
}

void ChargerCanauxUDP() {
    const QString tag = QStringLiteral("FrmSetup:InitSettingsPeripheriques");
    ModeleUDP& u = StockOptions.UDP;
    QString fichier;
    Guarded(tag, 1, [&] { fichier = NomFichierSettings(QString(), QStringLiteral(".Ini")); });
    const QString in = QStringLiteral("UDP_IN");
    const QString out = QStringLiteral("UDP_OUT");
    // A missing key reads as "0", so a row the file does not mention is inactive.
    auto lireNombre = [&](const QString& section, const QString& cle) {
        return ValeurOption(LectureIni(fichier, section, cle, QStringLiteral("0")));
    };
    for (size_t i = 0; i < u.Ecoute.size(); ++i) {
        LigneUDPEcoute& ligne = u.Ecoute[i];
        const QString portDefaut = QString::number(kPremierPortUDP + int(i));
        // A listening row without a stored address takes this computer's own, as AdresseLocale
        // stands at that moment.
        Guarded(tag, 2,
                [&] { ligne.IP = LectureIni(fichier, in, Cle("IP_", i), u.AdresseLocale); });
        Guarded(tag, 2, [&] { ligne.Port = LectureIni(fichier, in, Cle("Port_", i), portDefaut); });
        Guarded(tag, 2, [&] { ligne.Actif = lireNombre(in, Cle("Actif_", i)); });
    }
    for (size_t i = 0; i < u.Envoi.size(); ++i) {
        LigneUDPEnvoi& ligne = u.Envoi[i];
        const QString portDefaut = QString::number(kPremierPortUDP + int(i));
        // Unlike a listening row, a sending row has no fallback address: it stays empty until one
        // is given.
        Guarded(tag, 3, [&] { ligne.IP = LectureIni(fichier, out, Cle("IP_", i), QString()); });
        Guarded(tag, 3,
                [&] { ligne.Port = LectureIni(fichier, out, Cle("Port_", i), portDefaut); });
        // Only the first port has a numbered default; the B, C and D ports stay empty when the
        // file lacks them.
        Guarded(tag, 3,
                [&] { ligne.PortB = LectureIni(fichier, out, Cle("PortB_", i), QString()); });
        Guarded(tag, 3,
                [&] { ligne.PortC = LectureIni(fichier, out, Cle("PortC_", i), QString()); });
        Guarded(tag, 3,
                [&] { ligne.PortD = LectureIni(fichier, out, Cle("PortD_", i), QString()); });
        Guarded(tag, 3, [&] { ligne.Actif = lireNombre(out, Cle("Actif_", i)); });
    }
    // Lowered after the reads, since values just loaded are not a change to save.
    Guarded(tag, 4, [] { ModifOptionsUDP = false; });
}

// Writes the keys of every row, changed or not, under the same sections and names that
// ChargerCanauxUDP reads.
void SauverCanauxUDP() {
    const QString tag = QStringLiteral("FrmSetup:SaveSettingsPeripheriques");
    const ModeleUDP& u = StockOptions.UDP;
    QString fichier;
    Guarded(tag, 1, [&] { fichier = NomFichierSettings(QString(), QStringLiteral(".Ini")); });
    bool complet = true;
    // Here ligne is the step number passed to Guarded with the tag, not a table row; the row is
    // already part of cle. A failed write only lowers complet, and the remaining keys are still
    // tried.
    auto ecrire = [&](qint32 ligne, const QString& section, const QString& cle,
                      const QString& valeur) {
        if (!Guarded(tag, ligne, [&] { EcrireOption(fichier, section, cle, valeur); }))
            complet = false;
    };
    const QString in = QStringLiteral("UDP_IN");
    const QString out = QStringLiteral("UDP_OUT");
    for (size_t i = 0; i < u.Ecoute.size(); ++i) {
        const LigneUDPEcoute& ligne = u.Ecoute[i];
        ecrire(2, in, Cle("IP_", i), ligne.IP);
        ecrire(2, in, Cle("Port_", i), ligne.Port);
        ecrire(2, in, Cle("Actif_", i), QString::number(ligne.Actif));
    }
    for (size_t i = 0; i < u.Envoi.size(); ++i) {
        const LigneUDPEnvoi& ligne = u.Envoi[i];
        ecrire(3, out, Cle("IP_", i), ligne.IP);
        ecrire(3, out, Cle("Port_", i), ligne.Port);
        ecrire(3, out, Cle("PortB_", i), ligne.PortB);
        ecrire(3, out, Cle("PortC_", i), ligne.PortC);
        ecrire(3, out, Cle("PortD_", i), ligne.PortD);
        ecrire(3, out, Cle("Actif_", i), QString::number(ligne.Actif));
    }
    // A key left unwritten keeps the group marked, so the next save or the
    // question at the end of the program tries again.
    Guarded(tag, 4, [&] {
        if (complet) ModifOptionsUDP = false;
    });
}

}  // namespace dz
