// The current user and its rights. Users, rights and the log-in belong to
// the suite's user program, which leaves the user it logged in in the
// registry; this module reads it, shows it in the File menu, opens the
// options by its rights and runs the user program to change user.
#pragma once

#include <QString>
#include <array>
#include <functional>

namespace dz {

struct TypeUtilisateur {
    QString Login;
    QString Nom;
    QString TexteDroits;
    // The button the user program was last closed with: "Fermer" means
    // closed without a log-in.
    QString Bouton;
    // Right n (1 to 68) is the digit at character n; anything else is 0.
    std::array<qint16, 69> Droits{};
    qint16 Droit(int n) const { return n >= 1 && n <= 68 ? Droits[size_t(n)] : qint16(0); }
};
inline TypeUtilisateur UtilisateurCourant;

// Right 27 opens the options; right 30 lets the start go on.
inline constexpr int kDroitOptions = 27;
inline constexpr int kDroitDemarrage = 30;

// The registry key the user program writes.
inline const QString kCleUtilisateur = QStringLiteral("Software\\Veltrane\\Vididav\\User");
// The user program, in the application folder.
inline const QString kProgrammeUtilisateurs = QStringLiteral("SX3_Tesmond");

// Whether a logged-in user is required: "Actif" of [DroitsUsers] in the
// base's SX3_Systeme.ini, read once per run.
bool UserObligatoire();
// Reads the current user; Refus comes back true for a user without right 27.
// RefusApresFermer: the refusal is said even when the user program was
// closed without a log-in.
void GestionDroitsUser(bool& Refus, bool RefusApresFermer);
// Runs the user program, waits for it and reads the user it leaves.
void SelectUser(bool& Refus);
// Whether the last SelectUser found no user program to run: asking again
// cannot bring a user.
bool ProgrammeUtilisateursAbsent();

// What the main window lends: the current-user item, the options item and
// the window itself.
struct CrochetsUtilisateurs {
    std::function<void(bool Visible, const QString& Legende)> UtilisateurEnCours;
    std::function<void(bool Actif)> Options;
    std::function<void(bool Visible)> FenetrePrincipale;
};
void SetCrochetsUtilisateurs(CrochetsUtilisateurs Crochets);

// Tests: the switch, and the user program replaced by a call (which may
// write the registry as the real one does).
void SetUsersForTests(std::function<bool()> Obligatoire, std::function<void()> OutilUtilisateur);

void ResetUtilisateursState();

}  // namespace dz
