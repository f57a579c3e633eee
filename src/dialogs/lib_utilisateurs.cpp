/*
 * Reads the current user from registry values into the shared UtilisateurCourant and opens or
 * shuts the options through the main window's hooks. SelectUser hides that window, runs the
 * external user program, waits for it, then calls GestionDroitsUser to read what the program left.
 * The hooks, the cached switch and the test replacements sit in one static Etat. The work is cut
 * into separate Guarded steps, each with a number that goes with the procedure's tag.
 */
#include "dialogs/lib_utilisateurs.h"

#include <QCoreApplication>

#include "core/errors.h"
#include "core/log.h"
#include "core/site.h"
#include "core/state.h"
#include "core/system_stop.h"
#include "dialogs/msgbox.h"
#include "platform/winapi/registry.h"
#include "system/files.h"
#include "system/ini.h"
#include "system/processes.h"

namespace dz {

namespace {

const QString kModule = QStringLiteral("Lib_Utilisateurs:");

// lu says that obligatoire already holds the setting. An empty obligatoireTests or outilTests
// means the real setting or the real program is used.
struct Etat {
    bool lu = false;
    bool obligatoire = false;
    bool programmeAbsent = false;
    CrochetsUtilisateurs crochets;
    std::function<bool()> obligatoireTests;
    std::function<void()> outilTests;
};

// Built on the first call, so the hooks can be set without depending on the order in which statics
// are initialised.
Etat& E() {
    static Etat e;
    return e;
}

// The result of Reg_GetValue is not kept: v starts empty and stays so unless the call writes to
// it.
QString Valeur(const QString& nom) {
    QString v;
    Reg_GetValue(reg::HKEY_LOCAL_MACHINE, kCleUtilisateur, nom, v);
    return v;
}

void Options(bool actif) {
    if (E().crochets.Options) E().crochets.Options(actif);
}

}  // namespace

void SetCrochetsUtilisateurs(CrochetsUtilisateurs Crochets) {
    E().crochets = std::move(Crochets);
}

void SetUsersForTests(std::function<bool()> Obligatoire, std::function<void()> OutilUtilisateur) {
    E().obligatoireTests = std::move(Obligatoire);
    E().outilTests = std::move(OutilUtilisateur);
}

void ResetUtilisateursState() {
    // The hooks are moved out and back because the fresh Etat would wipe them. The cached switch
    // and the test functions do go, so the next UserObligatoire reads the setting again.
    CrochetsUtilisateurs crochets = std::move(E().crochets);
    E() = Etat{};
    E().crochets = std::move(crochets);
    UtilisateurCourant = TypeUtilisateur{};
}

bool ProgrammeUtilisateursAbsent() {
    return E().programmeAbsent;
}

bool UserObligatoire() {
    // Tested before the cache, so a test can change its answer from one call to the next.
    if (E().obligatoireTests) return E().obligatoireTests();
    if (E().lu) return E().obligatoire;
    // Marked first: a read that fails leaves users optional for the run.
    E().lu = true;
    Guarded(kModule + QStringLiteral("UserObligatoire"), 1, [] {
        const QString actif = LectureIni(DossierConfigSite[0] + QStringLiteral("SX3_Systeme.ini"),
                                         QStringLiteral("DroitsUsers"), QStringLiteral("Actif"), QStringLiteral("0"));
        // Only the exact text "0" leaves users optional; "1" or "oui" both make them required.
        E().obligatoire = actif != QLatin1String("0");
    });
    return E().obligatoire;
}

void GestionDroitsUser(bool& Refus, bool RefusApresFermer) {
    const QString tag = kModule + QStringLiteral("GestionDroitsUser");
    TypeUtilisateur& u = UtilisateurCourant;
    Refus = false;
    Guarded(tag, 1, [&] {
        // Cleared before the reads, so that a read that fails cannot pass off the previous user as
        // the current one. Droits is not touched here: step 6 overwrites it, or the branch for
        // nobody zeroes it.
        u.Login.clear();
        u.Nom.clear();
        u.TexteDroits.clear();
    });
    Guarded(tag, 2, [&] { u.Bouton = Valeur(QStringLiteral("SX_User_Button")); });
    Guarded(tag, 2, [&] { u.Login = Valeur(QStringLiteral("SX_User")); });
    // Having nobody leaves Refus false here, even when a user is required; SelectUser makes that
    // case a refusal itself.
    if (u.Login.trimmed().isEmpty()) {
        Guarded(tag, 3, [] {
            if (E().crochets.UtilisateurEnCours) E().crochets.UtilisateurEnCours(false, QString());
        });
        // While a user is required, a previous user's rights must not stay
        // in force behind nobody: the tasks run, the options stay shut.
        Guarded(tag, 3, [&] {
            if (!UserObligatoire()) return;
            u.Droits.fill(0);
            Options(false);
            TraceLog(QStringLiteral("Users: No current user: Options disabled"));
        });
        return;
    }
    Guarded(tag, 4, [&] { u.Nom = Valeur(QStringLiteral("SX_User_Name")); });
    Guarded(tag, 4, [&] { u.TexteDroits = Valeur(QStringLiteral("SX_User_Droits")); });
    Guarded(tag, 5, [&] {
        if (E().crochets.UtilisateurEnCours)
            E().crochets.UtilisateurEnCours(true, QStringLiteral("Utilisateur en cours: ") + u.Nom);
    });
    Guarded(tag, 6, [&] {
        for (int n = 1; n <= 68; ++n) {
            // Rights count from 1 and characters from 0. The text "0010" sets Droits[3] to 1 and
            // all the others to 0: past the end of the text the null QChar fails the digit test.
            // Droits[0] is not used.
            const QChar c = n <= u.TexteDroits.size() ? u.TexteDroits.at(n - 1) : QChar();
            u.Droits[size_t(n)] = c >= QLatin1Char('0') && c <= QLatin1Char('9') ? qint16(c.unicode() - '0') : 0;
        }
    });
    // Any digit from 1 to 9 at character index 26 is enough.
    if (u.Droit(kDroitOptions) != 0) {
        Guarded(tag, 7, [] { Options(true); });
        return;
    }
    Guarded(tag, 8, [&] {
        // The message is skipped only when the button was "Fermer" and RefusApresFermer is false.
        // Refus becomes true either way.
        if (u.Bouton != QLatin1String("Fermer") || RefusApresFermer)
            MsgBox(QStringLiteral("Utilisateur (") + u.Nom + QStringLiteral(") non autorisé"), vbOKOnly | vbCritical,
                   CaptionPrincipale);
    });
    Guarded(tag, 8, [] { Options(false); });
    Refus = true;
}

void SelectUser(bool& Refus) {
    const QString tag = kModule + QStringLiteral("SelectUser");
    Refus = false;
    // Cleared on each call, so that ProgrammeUtilisateursAbsent speaks of the latest attempt only.
    E().programmeAbsent = false;
    const QString programme = DossierApplication + kProgrammeUtilisateurs;
    bool present = false;
    // Looked at on a worker: the application's folder may lie on a share
    // that hangs.
    Guarded(tag, 2, [&] {
        if (E().outilTests) {
            present = true;
            return;
        }
        // programme is captured by value: a look that was given up may still be running after this
        // function has returned.
        const std::optional<bool> vu = ValeurRegardProgramme<bool>(
            {DossierApplication}, QString(), [programme] { return FichierPresent(programme, false); });
        // No value means the look was abandoned, false means it finished without finding the file.
        // Both end as not present; only the first is logged, and not during a system stop.
        if (!vu && !ArretSystemeRecu.load())
            TraceLog(QStringLiteral("Err: Users: ") + TexteRegardAbandonne({DossierApplication}, QString()) +
                     QStringLiteral(": ") + programme);
        present = vu.value_or(false);
    });
    if (!present) {
        E().programmeAbsent = true;
        Guarded(tag, 3, [&] {
            MsgBox(QStringLiteral("Programme non trouvé:\r\n\r\n") + programme, vbOKOnly | vbExclamation,
                   CaptionPrincipale);
        });
        Refus = true;
        return;
    }
    auto fenetre = [](bool visible) {
        if (E().crochets.FenetrePrincipale) E().crochets.FenetrePrincipale(visible);
    };
    Guarded(tag, 21, [&] { fenetre(false); });
    Guarded(tag, 22, [&] {
        if (E().outilTests) {
            E().outilTests();
            return;
        }
        // By argument list: the path is never read by a shell.
        const qint64 id = LancerProgrammeExterne(programme, {QStringLiteral("/Close")});
        // This return leaves only the lambda: the window is still shown again and the user still
        // read, from whatever the registry holds.
        if (id == 0) {
            TraceLog(QStringLiteral("Users: ") + programme + QStringLiteral(" could not start"));
            return;
        }
        AttenteFinProcessusExterne(id, 0);
    });
    // A step of its own, apart from the launch, so the window hidden in step 21 comes back
    // whichever way step 22 returned.
    Guarded(tag, 23, [&] { fenetre(true); });
    GestionDroitsUser(Refus, false);
    Guarded(tag, 25, [&] {
        if (UserObligatoire() && UtilisateurCourant.Login.isEmpty()) Refus = true;
    });
}

}  // namespace dz
