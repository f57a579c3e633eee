// The main window's menu bar and its small handlers.
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QSignalBlocker>

#include "core/errors.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/log_file.h"
#include "database/base_open.h"
#include "dialogs/frm_about.h"
#include "dialogs/frm_chrono.h"
#include "dialogs/lib_utilisateurs.h"
#include "dialogs/msgbox.h"
#include "dialogs/dialog_msg.h"
#include "dialogs/task_dialog.h"
#include "options/frm_setup.h"
#include "shell/frm_main.h"
#include "shell/pending.h"
#include "shell/state.h"
#include "tasks/task_menus.h"
#include "views/frm_menu.h"
#include "views/frm_semainier.h"

namespace dz {

// Creates the three menus, keeps their entries in the window's members, and connects the handlers
// last. The shortcut loop and the connections use those members, so a new entry has to be created
// above them.
void Frm_Main::CreerMenus() {
    // Adds one entry to a menu, which becomes the action's owner. The object name is set apart
    // from the visible text, so the text can change without changing the name by which the action
    // is found. An empty shortcut leaves the entry without one.
    auto action = [this](QMenu* menu, const QString& nom, const QString& texte,
                         const QString& raccourci = QString()) {
        auto* a = menu->addAction(texte);
        a->setObjectName(nom);
        if (!raccourci.isEmpty()) a->setShortcut(QKeySequence(raccourci));
        return a;
    };
    QMenu* fichier = menuBar()->addMenu(QStringLiteral("&Fichier"));
    fichier->setObjectName(QStringLiteral("Mnu01"));
    Mnu01UserEnCours = action(fichier, QStringLiteral("Mnu01UserEnCours"),
                              QStringLiteral("Utilisateur en cours"));
    // Disabled because the entry only informs: it has no handler below.
    Mnu01UserEnCours->setEnabled(false);
    Mnu01User = action(fichier, QStringLiteral("Mnu01User"), QStringLiteral("Changer d'utilisateur..."));
    fichier->addSeparator();
    Mnu01Load[0] = action(fichier, QStringLiteral("Mnu01Load0"),
                          QStringLiteral("Charger la liste des downloads"));
    Mnu01Load[1] = action(fichier, QStringLiteral("Mnu01Load1"),
                          QStringLiteral("Charger la liste des uploads"));
    fichier->addSeparator();
    Mnu01Recherche = action(fichier, QStringLiteral("Mnu01Recherche"), QStringLiteral("Recherche..."),
                            QStringLiteral("Ctrl+F"));
    fichier->addSeparator();
    Mnu01Veille = action(fichier, QStringLiteral("Mnu01Veille"), QStringLiteral("Mettre en veille"));
    fichier->addSeparator();
    Mnu01Options = action(fichier, QStringLiteral("Mnu01Options"), QStringLiteral("Options..."),
                          QStringLiteral("Ctrl+O"));
    fichier->addSeparator();
    Mnu01Log = action(fichier, QStringLiteral("Mnu01Log"), QStringLiteral("Log technique..."),
                      QStringLiteral("Ctrl+F2"));
    fichier->addSeparator();
    MnuQuitter = action(fichier, QStringLiteral("MnuQuitter"), QStringLiteral("Quitter"),
                        QStringLiteral("Ctrl+Q"));

    QMenu* affichage = menuBar()->addMenu(QStringLiteral("&Affichage"));
    affichage->setObjectName(QStringLiteral("Mnu02"));
    Mnu02Horloge = action(affichage, QStringLiteral("Mnu02Horloge"), QStringLiteral("Horloge..."));
    affichage->addSeparator();
    Mnu02NextDL = action(affichage, QStringLiteral("Mnu02NextDL"), QStringLiteral("Prochain download..."));
    Mnu02NextUL = action(affichage, QStringLiteral("Mnu02NextUL"), QStringLiteral("Prochain upload..."));
    affichage->addSeparator();
    Mnu02SelectionMultiple = action(affichage, QStringLiteral("Mnu02SelectionMultiple"),
                                    QStringLiteral("Sélection multiple des lignes"));
    // Qt inverts the mark of a checkable action before it emits triggered, so the handler sees the
    // new state, not the old one.
    Mnu02SelectionMultiple->setCheckable(true);
    affichage->addSeparator();
    Mnu02Semainier = action(affichage, QStringLiteral("Mnu02Semainier"), QStringLiteral("Semainier..."));
    Mnu02Semainier->setCheckable(true);

    QMenu* aide = menuBar()->addMenu(QStringLiteral("&?"));
    aide->setObjectName(QStringLiteral("Mnu99"));
    MnuWhatNews = action(aide, QStringLiteral("MnuWhatNews"), QStringLiteral("Historique des révisions..."));
    MnuDerniereVersion = action(aide, QStringLiteral("MnuDerniereVersion"),
                                QStringLiteral("Vérifier la dernière version disponible..."));
    MnuComposants = action(aide, QStringLiteral("MnuComposants"),
                           QStringLiteral("Liste des composants Vididav installés..."));
    aide->addSeparator();
    Mnu99APropos = action(aide, QStringLiteral("Mnu99APropos"), QStringLiteral("A propos..."));

    // The menus open from the keyboard as a desktop program's do: Alt and
    // the title's underlined letter, or F10 for the first one.
    auto* f10 = new QAction(this);
    f10->setObjectName(QStringLiteral("MnuClavier"));
    f10->setShortcut(QKeySequence(Qt::Key_F10));
    f10->setShortcutContext(Qt::WindowShortcut);
    // This action sits in no menu, so without being added to the window its shortcut would have no
    // widget to work from.
    addAction(f10);
    // Making the entry active in the menu bar opens its menu, as a click on the title would. The
    // menu pointer is copied into the lambda because the local variable is gone by the time the
    // key is pressed.
    connect(f10, &QAction::triggered, this, [this, fichier] { menuBar()->setActiveAction(fichier->menuAction()); });

    // The shortcuts work while the window has the focus, whatever the page.
    for (QAction* a : {Mnu01Recherche, Mnu01Options, Mnu01Log, MnuQuitter}) {
        a->setShortcutContext(Qt::WindowShortcut);
        // The action now belongs to its menu and to the window, but it is still one object with
        // one connection, so a key press runs the handler once.
        addAction(a);
    }
    connect(Mnu01User, &QAction::triggered, this, [] { Mnu01User_Click(); });
    // The index tells the shared handler which list to load: 0 for the downloads, 1 for the
    // uploads. It is captured by value, as the loop variable does not outlive the loop.
    for (int i = 0; i < 2; ++i)
        connect(Mnu01Load[size_t(i)], &QAction::triggered, this, [i] { Mnu01Load_Click(i); });
    connect(Mnu01Recherche, &QAction::triggered, this, [this] { Mnu01Recherche_Click(); });
    connect(Mnu01Veille, &QAction::triggered, this, [this] { Mnu01Veille_Click(); });
    connect(Mnu01Options, &QAction::triggered, this, [this] { Mnu01Options_Click(); });
    connect(Mnu01Log, &QAction::triggered, this, [this] { Mnu01Log_Click(); });
    connect(MnuQuitter, &QAction::triggered, this, [this] { MnuQuitter_Click(); });
    connect(Mnu02Horloge, &QAction::triggered, this, [this] { Mnu02Horloge_Click(); });
    connect(Mnu02NextDL, &QAction::triggered, this, [] { Mnu02NextDL_Click(); });
    connect(Mnu02NextUL, &QAction::triggered, this, [] { Mnu02NextUL_Click(); });
    // The check mark shows the task lists' mode: the action's own toggle is
    // put back when the mode stays (edits kept at the question).
    connect(Mnu02SelectionMultiple, &QAction::triggered, this, [this] {
        Mnu02SelectionMultiple_Click();
        // setChecked emits toggled but not triggered, so putting the mark back does not start this
        // handler again.
        Mnu02SelectionMultiple->setChecked(SelectionMultiple);
    });
    connect(Mnu02Semainier, &QAction::triggered, this, [this] { Mnu02Semainier_Click(); });
    // The first three entries are one array of entries with one handler.
    connect(MnuWhatNews, &QAction::triggered, this, [this] { MnuWhatNews_Click(0); });
    connect(MnuDerniereVersion, &QAction::triggered, this, [this] { MnuWhatNews_Click(1); });
    connect(MnuComposants, &QAction::triggered, this, [this] { MnuWhatNews_Click(2); });
    connect(Mnu99APropos, &QAction::triggered, this, [this] { Mnu99APropos_Click(); });
}

// Passes the search on to the entry of the task menus that belongs to the current tab. The choice
// rests on the tab's text, not its position, so the two names must stay equal to the titles given
// in CreerOnglets. On the other tabs nothing happens.
void Frm_Main::Mnu01Recherche_Click() {
    Guarded(QStringLiteral("Frm_Main:Mnu01Recherche_Click"), 1, [&] {
        const QString onglet = SftTabsMain->tabText(SftTabsMain->currentIndex());
        if (onglet == QLatin1String("Download"))
            MenuWindow().Mnu05Recherche->trigger();
        else if (onglet == QLatin1String("Upload"))
            MenuWindow().Mnu06Recherche->trigger();
    });
}

void Frm_Main::Mnu01Veille_Click() {
    Guarded(QStringLiteral("Frm_Main:Mnu01Veille_Click"), 1, [&] {
        // A request that comes while the program is closing is dropped, so that standby does not
        // start in the middle of the shutdown.
        if (!FermetureEnCours) MiseEnVeilleForcee();
    });
}

// Works as a switch: the first call shows the options window and a call while it is visible hides
// it. Nothing opens once the program is closing.
void Frm_Main::Mnu01Options_Click() {
    Guarded(QStringLiteral("Frm_Main:Mnu01Options_Click"), 1, [&] {
        if (FermetureEnCours) return;
        FrmSetup& options = OptionsWindow();
        if (options.isVisible()) {
            options.hide();
            return;
        }
        // Modeless; the options window keeps its own owner, so deleting one
        // window never deletes the other.
        options.show();
        // Showing a window does not by itself put it above the others, so it is raised as well.
        options.raise();
    });
}

void Frm_Main::Mnu01Log_Click() {
    LectureLog(DossierLog, QString());
}

void Frm_Main::MnuQuitter_Click() {
    Quitter(false);
}

void Frm_Main::Mnu02Horloge_Click() {
    Guarded(QStringLiteral("Frm_Main:Mnu02Horloge_Click"), 1, [] { AfficherFrmChrono(); });
}

void Frm_Main::Mnu02Semainier_Click() {
    // The action's own toggle has inverted the mark already.
    Guarded(QStringLiteral("Frm_Main:Mnu02Semainier_Click"), 1,
            [&] { AfficherFrmSemainier(Mnu02Semainier->isChecked()); });
}

// Any exception stops here, because Qt does not support exceptions that leave a handler and pass
// through its event loop.
void Frm_Main::Mnu99APropos_Click() {
    try {
        AfficherFrmAbout();
    } catch (...) {
    }
}

// The button has already changed state when the click arrives. Step 1 may put it back, and step 3
// then reads it again and passes on the state that remains. The order matters: read before the
// question, the state would be the one the user may have just refused.
void Frm_Main::SftButtonSynchro_Click() {
    const QString tag = QStringLiteral("Frm_Main:SftButtonSynchro_Click");
    Guarded(tag, 1, [&] {
        // Still pressed means that synchronisation was just switched on, which needs no
        // confirmation.
        if (SftButtonSynchro->isChecked()) return;
        // The second button, No, is the default, so pressing Enter by habit keeps the bases
        // synchronised.
        if (MsgBox(QStringLiteral("Voulez-vous ne plus synchroniser les bases ?"), vbYesNo | vbQuestion | vbDefaultButton2,
                   CaptionPrincipale) == vbNo) {
            // Signals are held back until the end of this block, so restoring the pressed state
            // does not tell listeners of a change the user did not make.
            const QSignalBlocker bloque(SftButtonSynchro);
            SftButtonSynchro->setChecked(true);
        }
    });
    Guarded(tag, 3, [&] {
        // After a Yes this reads false; after a No it reads true again, and the unchanged state is
        // logged and set once more.
        const bool presse = SftButtonSynchro->isChecked();
        TraceLog(QStringLiteral("Synchro data set to : ") +
                 (presse ? QStringLiteral("True") : QStringLiteral("False")));
        SetSftButtonSynchroPressed(presse);
    });
}

// The log entry and the message are separate guarded steps, with the log first, so the failing
// caller's name is written before the user sees anything.
void Frm_Main::AfficherMsgErreurConnexionServeur(const QString& SubAppelant) {
    const QString tag = QStringLiteral("Frm_Main:AfficherMsgErreurConnexionServeur");
    Guarded(tag, 1, [&] {
        TraceLogEncadre(-1, -1, -1,
                        QStringLiteral("Err: Unable to connect to server. |Sub: ") + SubAppelant,
                        QStringLiteral("="), false);
    });
    Guarded(tag, 2, [&] {
        Dialog_Msg(QStringLiteral("Impossible de se connecter au serveur web."), QString(),
                   QStringLiteral("Veuillez vérifier votre connexion internet."),
                   TaskDialog::IconeErreur, 0);
    });
}

void Frm_Main::AnnulerDragDropRecherche() {
    // Removes the window's own cursor, so the one inherited from its surroundings shows again.
    Guarded(QStringLiteral("Frm_Main:AnnulerDragDropRecherche"), 1, [&] { unsetCursor(); });
}

// Lets the user change, then, where a user is mandatory, keeps asking until the result can be
// accepted or counts as a refusal. A refusal unloads the main window. For example, a user without
// the options right is asked again; if "Fermer" is then the button used, the second pass sets
// annule and the window is unloaded.
void Mnu01User_Click() {
    const QString tag = QStringLiteral("Frm_Main:Mnu01User_Click");
    bool annule = false;
    Guarded(tag, 1, [&] { SelectUser(annule); });
    // Without the user program nothing can change: user, rights and the
    // program stay as they were.
    if (ProgrammeUtilisateursAbsent()) return;
    // Stays false if the step does not finish, so a failed check leaves the program running.
    bool obligatoire = false;
    Guarded(tag, 2, [&] { obligatoire = UserObligatoire(); });
    if (!obligatoire) return;
    // The user tool has ended each time it is read here: no login then can
    // never come, so it counts as a refusal instead of a wait without end.
    annule = false;
    for (;;) {
        // Each pass is the last unless the branch for missing rights asks again. Because the value
        // is set before the guarded step, an error inside it ends the loop too.
        bool fini = true;
        Guarded(tag, 3, [&] {
            if (UtilisateurCourant.Login.isEmpty()) {
                annule = true;
            } else if (UtilisateurCourant.Bouton == QLatin1String("Fermer")) {
                annule = true;
            } else if (UtilisateurCourant.Droit(kDroitOptions) == 0) {
                // The refusal flag of this call is not needed: the next pass judges the outcome
                // from UtilisateurCourant. If the user program has disappeared meanwhile, the loop
                // ends with annule still false and the main window stays.
                bool ignore = false;
                SelectUser(ignore);
                fini = ProgrammeUtilisateursAbsent();
            }
        });
        if (fini || FermetureEnCours) break;
        // Lets waiting events run between two questions, so that a close request can set
        // FermetureEnCours and end the loop.
        QCoreApplication::processEvents();
    }
    // A shutdown already under way does its own unloading, so it must not be started a second time
    // from here.
    if (!annule || FermetureEnCours) return;
    Guarded(tag, 4, [] {
        // Set before the unloading so that Decharger already finds the exit confirmed. The window
        // is looked up only after the check that it exists.
        QuitterConfirme = true;
        if (MainWindowExiste()) MainWindow().Decharger();
    });
}

}  // namespace dz
