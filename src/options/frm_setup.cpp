/*
 * Builds the options window in code, page by page, and ties its controls to the options store. The
 * constructor makes the pages first and calls Connexions after, as the connections need the
 * controls to exist. Form_Load then fills the controls with ChargementOptions up, so that its
 * changes mark nothing. A later edit raises the flag of its group, and SauverOptions saves only
 * the groups marked. There is one window, made by the first call of OptionsWindow, hidden when the
 * user closes it, and deleted by DetruireOptionsWindow.
 */
#include "options/frm_setup.h"

#include "messaging/udp_dispatch.h"
#include "messaging/udp_listen.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QShowEvent>
#include <QMenuBar>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/errors.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/look.h"
#include "core/options_state.h"
#include "core/state.h"
#include "core/window_helpers.h"
#include "core/text.h"
#include "core/twips.h"
#include "dialogs/frm_msg.h"
#include "dialogs/msgbox.h"
#include "options/control_binding.h"
#include "options/frm_setup_ftp_test.h"
#include "options/options_store.h"
#include "sound/audio_pipe.h"
#include "sound/converter_detect.h"
#include "system/clock.h"
#include "system/version.h"

namespace dz {

namespace {

// Owned by this file: OptionsWindow makes it, DetruireOptionsWindow deletes it and puts the
// pointer back to null.
FrmSetup* g_setup = nullptr;

// Values the load puts into the controls are not edits.
void Marquer(bool& Drapeau) {
    // ChargementOptions is up from step 2 of Form_Load to its last step. Outside that span a
    // change made by code counts as an edit, just like one made by the user.
    if (!ChargementOptions) Drapeau = true;
}

// The box has no parent yet; the layout it is added to gives it one, which then owns it. Contenu
// and the controls laid out in it belong to the box from setLayout on.
QGroupBox* Cadre(const QString& Titre, QLayout* Contenu) {
    auto* cadre = new QGroupBox(Titre);
    cadre->setLayout(Contenu);
    return cadre;
}

// Read-only stops typing, not setText, so code can still fill the box. The argument is returned so
// that the call can wrap a new control.
QLineEdit* Verrouille(QLineEdit* Boite) {
    Boite->setReadOnly(true);
    return Boite;
}

// A list made at design: nothing chosen until the load chooses.
QComboBox* Liste(const QStringList& Entrees) {
    // A combo box picks its first entry by itself when entries are added to an empty one, so the
    // index has to be put back to -1 after addItems.
    auto* liste = new QComboBox;
    liste->addItems(Entrees);
    liste->setCurrentIndex(-1);
    return liste;
}

// The range must contain 0, the starting value, as those of all the callers do; otherwise the
// slider would start at its nearest end instead.
QSlider* Curseur(int Minimum, int Maximum) {
    auto* curseur = new QSlider(Qt::Horizontal);
    curseur->setRange(Minimum, Maximum);
    curseur->setValue(0);
    return curseur;
}

}  // namespace

namespace {
// The window's height, whatever the user drags it to.
constexpr qint32 kHauteurFenetreTwips = 9540;
}  // namespace

// The order matters: pages, then buttons and menus, then Connexions, which uses the controls of
// all the pages. No stored value is read into the controls here; that is left to Form_Load.
FrmSetup::FrmSetup() {
    setObjectName(QStringLiteral("FrmSetup"));
    setWindowTitle(QStringLiteral("Options"));
    BordureDialogue(this);
    SftTabsOptions = new QTabWidget;
    SftTabsOptions->setObjectName(QStringLiteral("SftTabsOptions"));
    SftTabsOptions->addTab(PageGeneral(), QStringLiteral("Général"));
    SftTabsOptions->addTab(PageSon(), QStringLiteral("Périphériques son"));
    SftTabsOptions->addTab(PageReseau(), QStringLiteral("Périphériques divers"));
    SftTabsOptions->addTab(PageFTP(), QStringLiteral("FTP"));
    SftTabsOptions->addTab(PageLog(), QStringLiteral("Log"));
    // Connected after the pages are added: the first addTab already emits currentChanged, at a
    // time when PageLog has not yet made ListeLogVue. The log page is known by the parent of its
    // list, not by a number, so the tabs can change places.
    connect(SftTabsOptions, &QTabWidget::currentChanged, this, [this](int page) {
        if (SftTabsOptions->widget(page) == ListeLogVue->parentWidget()) MontrerListeLog();
    });
    CommandSave = new QPushButton(QStringLiteral("Enregistrer"));
    CommandSave->setObjectName(QStringLiteral("CommandSave"));
    CommandFermer = new QPushButton(QStringLiteral("Fermer"));
    CommandFermer->setObjectName(QStringLiteral("CommandFermer"));
    // Enter therefore hides the window and saves nothing; the edits stay in the controls and their
    // flags stay up.
    CommandFermer->setDefault(true);
    auto* boutons = new QHBoxLayout;
    boutons->addStretch();
    boutons->addWidget(CommandSave);
    boutons->addWidget(CommandFermer);
    auto* barre = new QMenuBar(this);
    QMenu* menu = barre->addMenu(QStringLiteral("Menu"));
    MnuMainSave = menu->addAction(QStringLiteral("Enregistrer"));
    MnuMainSave->setObjectName(QStringLiteral("MnuMainSave"));
    menu->addSeparator();
    MnuMainFermer = menu->addAction(QStringLiteral("Fermer"));
    MnuMainFermer->setObjectName(QStringLiteral("MnuMainFermer"));
    QMenu* outils = barre->addMenu(QStringLiteral("Outils"));
    MnuTool[0] = outils->addAction(QStringLiteral("Importer le paramétrage Import FTP du Planning Cartoucheur..."));
    MnuTool[1] = outils->addAction(QStringLiteral("Importer le paramétrage Conversion du Planning Cartoucheur..."));
    for (int i = 0; i < 2; ++i) {
        MnuTool[size_t(i)]->setObjectName(QStringLiteral("MnuTool%1").arg(i));
        // The index is what tells the entries apart: MnuTool_Click receives 0 for the FTP import
        // and 1 for the conversion one. It is captured by value, as the loop variable is gone when
        // the signal comes.
        connect(MnuTool[size_t(i)], &QAction::triggered, this, [this, i] { MnuTool_Click(qint16(i)); });
    }
    connect(MnuMainSave, &QAction::triggered, this, [this] { SauverOptions(); });
    // Hides, like the button and the close box; the window and its unsaved edits stay until the
    // program ends.
    connect(MnuMainFermer, &QAction::triggered, this, [this] {
        Guarded(QStringLiteral("FrmSetup:MnuFermer_Click"), 1, [this] { hide(); });
    });
    connect(CommandFermer, &QPushButton::clicked, this, [this] { CommandFermer_Click(); });
    auto* fenetre = new QVBoxLayout(this);
    fenetre->setMenuBar(barre);
    fenetre->addWidget(SftTabsOptions);
    fenetre->addLayout(boutons);
    // Has to follow the creation of the pages, as it connects their controls and publishes their
    // first values.
    Connexions();
    // What the listeners receive shows in their rows.
    SetDonneesRecuesHook([this](int i) {
        // The sign is tested before the cast, and rows beyond the array are ignored. The hook
        // holds this window, which is why DetruireOptionsWindow takes it away before the delete.
        if (i >= 0 && size_t(i) < TexteUDPDonneeRecues.size())
            TexteUDPDonneeRecues[size_t(i)]->setText(StockOptions.UDP.Ecoute[size_t(i)].DonneesRecues);
    });
}

QWidget* FrmSetup::PageGeneral() {
    CheckLaunch = new QCheckBox(QStringLiteral("Relancer le programme toutes les nuits"));
    auto* windows = new QVBoxLayout;
    windows->addWidget(CheckLaunch);

    // The names stand in the order of CheckMAJVersion, and there must be at least as many as there
    // are boxes, since both are read with the same index.
    const QStringList versions{QStringLiteral("Rubrique"), QStringLiteral("Information"),
                               QStringLiteral("Musique"),  QStringLiteral("Emission"),
                               QStringLiteral("Annonce"),  QStringLiteral("Chronique"),
                               QStringLiteral("Speak"),    QStringLiteral("TTS")};
    auto* version = new QGridLayout;
    for (size_t i = 0; i < CheckMAJVersion.size(); ++i) {
        CheckMAJVersion[i] = new QCheckBox(versions[qsizetype(i)]);
        // Ticked before Connexions attaches the marking, so this default is not an edit.
        CheckMAJVersion[i]->setChecked(true);
        // Four boxes to a row: index 5 goes to row 1, column 1. The eight names fill rows 0 and 1,
        // which is why the format line below stands on row 2.
        version->addWidget(CheckMAJVersion[i], int(i / 4), int(i % 4));
    }
    // Apart from COFRAC, the entries are handed as they stand to Qt's date formatting by
    // ComboFormatVersion_Click. A new entry must be a valid format, or be excepted there as COFRAC
    // is.
    ComboFormatVersion =
        Liste({QStringLiteral("dd/MM/yyyy hh:mm:ss"), QStringLiteral("dd/MM hh:mm:ss"),
               QStringLiteral("hh:mm:ss"), QStringLiteral("hh:mm"), QStringLiteral("ddd hh:mm"),
               QStringLiteral("COFRAC")});
    LabelTitreVersion = new QLabel;
    version->addWidget(new QLabel(QStringLiteral("Format")), 2, 0);
    version->addWidget(ComboFormatVersion, 2, 1);
    version->addWidget(LabelTitreVersion, 2, 2, 1, 2);

    TexteEmailsAdresses = new QLineEdit;
    CheckSMTPS = new QCheckBox(QStringLiteral("SMTPS"));
    CheckEmail[0] = new QCheckBox(QStringLiteral("Problème lors de l'Upload"));
    CheckEmail[1] = new QCheckBox(QStringLiteral("Problème lors du Download"));
    // Two settings of the section that nothing mails on; they are kept, as
    // the suite's other programs read the same file.
    CheckEmail[2] = new QCheckBox(QStringLiteral("Non utilisé (Err_2)"));
    CheckEmail[3] = new QCheckBox(QStringLiteral("Non utilisé (Err_3)"));
    for (size_t i : {size_t(2), size_t(3)})
        CheckEmail[i]->setToolTip(QStringLiteral("Clé Err_%1 de [Emails], gardée telle quelle : aucun envoi n'en dépend")
                                      .arg(i));
    CheckEmail[4] = new QCheckBox(QStringLiteral("Reboot souhaité (Nb jours)"));
    CheckEmail[5] = new QCheckBox(QStringLiteral("Reboot forcé (Nb jours atteint)"));
    ComboNbJourPoste = Liste({});
    ComboNbJourPoste->setToolTip(QStringLiteral("Nombre de jours depuis le démarrage du poste"));
    auto* email = new QGridLayout;
    email->addWidget(new QLabel(QStringLiteral("Emails")), 0, 0);
    email->addWidget(TexteEmailsAdresses, 0, 1, 1, 2);
    email->addWidget(CheckSMTPS, 0, 3);
    // Two boxes to a row, in columns 0 and 2: index 5 lands on row 3, column 2, just before the
    // list of days put at column 3 of that row.
    for (size_t i = 0; i < CheckEmail.size(); ++i)
        email->addWidget(CheckEmail[i], 1 + int(i / 2), int(i % 2) * 2);
    email->addWidget(ComboNbJourPoste, 3, 3);
    CommandEmailTest = new QPushButton(QStringLiteral("Tester"));
    CommandEmailTest->setObjectName(QStringLiteral("CommandEmailTest1"));
    email->addWidget(CommandEmailTest, 0, 4);
    connect(CommandEmailTest, &QPushButton::clicked, this, [this] { CommandEmailTest_Click(1); });

    // A text's place in this list is the index of its button in OptionErrReseau, so moving one
    // changes the choice that an index stands for.
    const QStringList reseau{
        QStringLiteral("Relancer le programme"), QStringLiteral("Rebooter le poste"),
        QStringLiteral("Fermer et ouvrir la base"), QStringLiteral("Ne rien faire")};
    auto* erreur = new QVBoxLayout;
    for (size_t i = 0; i < OptionErrReseau.size(); ++i) {
        OptionErrReseau[i] = new QRadioButton(reseau[qsizetype(i)]);
        erreur->addWidget(OptionErrReseau[i]);
    }
    // One choice is made from the start, as PublierControles reads the fresh controls at the end
    // of Connexions, before any load.
    OptionErrReseau[0]->setChecked(true);

    const QStringList questions{
        QStringLiteral("Tracer dans un Log les downloads et les uploads"),
        QStringLiteral("Ne traiter que les ordres UDP sur ce poste (pas de Download ni "
                       "d'Upload paramétrés)"),
        QStringLiteral("Download: Ne pas vérifier la taille et la date des fichiers"),
        QStringLiteral("Download: Ne pas mettre à jour le conducteur du Diffuseur (VUVEx35)")};
    auto* comportement = new QVBoxLayout;
    for (size_t i = 0; i < CheckQuestions.size(); ++i) {
        CheckQuestions[i] = new QCheckBox(questions[qsizetype(i)]);
        comportement->addWidget(CheckQuestions[i]);
    }

    auto* page = new QWidget;
    auto* grille = new QGridLayout(page);
    grille->addWidget(Cadre(QStringLiteral("Windows"), windows), 0, 0);
    grille->addWidget(Cadre(QStringLiteral("MAJ Version du titre après import"), version), 1, 0);
    grille->addWidget(Cadre(QStringLiteral("Email"), email), 2, 0);
    grille->addWidget(Cadre(QStringLiteral("Erreur réseau"), erreur), 0, 1);
    grille->addWidget(Cadre(QStringLiteral("Comportement"), comportement), 1, 1, 2, 1);
    return page;
}

QWidget* FrmSetup::PageSon() {
    CheckSoundCard = new QCheckBox(QStringLiteral("Carte son active"));
    // The handlers know DirectX by its position, 1. An entry put before it would make them take
    // another nature for it.
    ComboNatureTrancheOut[0] =
        Liste({QStringLiteral("________"), QStringLiteral("DirectX"), QStringLiteral("PCXTools")});
    // Left empty: MontrerControlesSortie fills it from the device list held in ControlesSortieOut.
    ComboPeripheriqueOut[0] = Liste({});
    auto* selection = new QFormLayout;
    selection->addRow(QStringLiteral("Nature"), ComboNatureTrancheOut[0]);
    selection->addRow(QStringLiteral("Périphérique"), ComboPeripheriqueOut[0]);
    SliderAnalogLevelOut[0] = Curseur(0, 100);
    SliderDigitalLevelOut[0] = Curseur(0, 100);
    auto* niveaux = new QFormLayout;
    niveaux->addRow(QStringLiteral("Analogique"), SliderAnalogLevelOut[0]);
    niveaux->addRow(QStringLiteral("Numérique"), SliderDigitalLevelOut[0]);
    // Starts from the text held in ControlesSortieOut. Typing writes it back there through
    // textEdited, and MontrerControlesSortie shows a value changed by code.
    TexteTailleBuffer = new QLineEdit(ControlesSortieOut.TailleBuffer);
    TexteTailleBuffer->setObjectName(QStringLiteral("TexteTailleBuffer"));
    niveaux->addRow(QStringLiteral("Taille du buffer (de 100 à 5000)"), TexteTailleBuffer);
    auto* sortie = new QWidget;
    auto* sortieLayout = new QVBoxLayout(sortie);
    sortieLayout->addWidget(CheckSoundCard);
    sortieLayout->addWidget(Cadre(QStringLiteral("Sélection"), selection));
    sortieLayout->addWidget(Cadre(QStringLiteral("Niveaux"), niveaux));
    sortieLayout->addStretch();

    CheckEffectActif[0] = new QCheckBox(QStringLiteral("Actif"));
    CheckEffetCutDebut = new QCheckBox(QStringLiteral("Couper le silence au début du fichier"));
    CheckEffetCutFin = new QCheckBox(QStringLiteral("Couper le silence à la fin du fichier"));
    OptionEffetTrim[0] = new QRadioButton(QStringLiteral("Silence digital"));
    OptionEffetTrim[1] = new QRadioButton(QStringLiteral("Toute valeur en dessous de"));
    OptionEffetTrim[0]->setChecked(true);
    TexteEffetCutSeuil[0] = new QLineEdit;
    TexteEffetCutSeuil[1] = new QLineEdit;
    auto* cut = new QGridLayout;
    cut->addWidget(CheckEffectActif[0], 0, 0);
    cut->addWidget(CheckEffetCutDebut, 1, 0, 1, 3);
    cut->addWidget(CheckEffetCutFin, 2, 0, 1, 3);
    cut->addWidget(new QLabel(QStringLiteral("Un silence correspond à:")), 3, 0);
    cut->addWidget(OptionEffetTrim[0], 4, 0);
    cut->addWidget(OptionEffetTrim[1], 5, 0);
    cut->addWidget(TexteEffetCutSeuil[0], 5, 1);
    cut->addWidget(new QLabel(QStringLiteral("dB")), 5, 2);
    cut->addWidget(new QLabel(QStringLiteral("Seuil de déclenchement")), 6, 0);
    cut->addWidget(TexteEffetCutSeuil[1], 6, 1);
    cut->addWidget(new QLabel(QStringLiteral("ms")), 6, 2);
    // The frame also keeps the radio buttons apart: Qt makes those of one parent exclude each
    // other, so choosing a silence method here does not clear the normalisation method chosen in
    // the other frame.
    FrameEffetCut = Cadre(QStringLiteral("Cut"), cut);

    CheckEffectActif[1] = new QCheckBox(QStringLiteral("Actif"));
    const QStringList methodes{
        QStringLiteral("Recherche de la valeur maximum et cette valeur est remontée à la valeur "
                       "désirée (en dB)"),
        QStringLiteral("Calcule le volume moyen et ce calcul est remonté à la valeur désirée "
                       "(en dB)"),
        QStringLiteral("Analyse et correction différenciée sur tout le fichier (remonte les "
                       "parties calmes comme un loudness)"),
        QStringLiteral("Amplification fixe de -12 dB à + 12 dB")};
    auto* normalisation = new QGridLayout;
    normalisation->addWidget(CheckEffectActif[1], 0, 0);
    for (size_t i = 0; i < OptionEffetNormalise.size(); ++i) {
        OptionEffetNormalise[i] = new QRadioButton(methodes[qsizetype(i)]);
        // The four methods take rows 1 to 4, index 3 being on row 4; the controls that follow
        // start at row 5. A fifth method would need those rows moved.
        normalisation->addWidget(OptionEffetNormalise[i], 1 + int(i), 0, 1, 3);
    }
    // Two scales, so two sliders: the first covers the wanted level, from -40 to 20, the second
    // the fixed amplification of the last method, from -12 to 12.
    SliderEffetNormalisation[0] = Curseur(-40, 20);
    SliderEffetNormalisation[1] = Curseur(-12, 12);
    TexteEffetNormalisationMax = new QLineEdit;
    normalisation->addWidget(new QLabel(QStringLiteral("Valeur désirée (en dB)")), 5, 0);
    normalisation->addWidget(SliderEffetNormalisation[0], 5, 1, 1, 2);
    normalisation->addWidget(SliderEffetNormalisation[1], 6, 1, 1, 2);
    normalisation->addWidget(new QLabel(QStringLiteral("Amplification maximale")), 7, 0);
    normalisation->addWidget(TexteEffetNormalisationMax, 7, 1);
    normalisation->addWidget(new QLabel(QStringLiteral("dB")), 7, 2);
    FrameEffetNormalisation = Cadre(QStringLiteral("Normalisation"), normalisation);

    auto* convert = new QWidget;
    auto* convertLayout = new QHBoxLayout(convert);
    convertLayout->addWidget(FrameEffetCut);
    convertLayout->addWidget(FrameEffetNormalisation);

    auto* onglets = new QTabWidget;
    onglets->setObjectName(QStringLiteral("SftTabsSon"));
    onglets->addTab(sortie, QStringLiteral("Sortie"));
    onglets->addTab(convert, QStringLiteral("Convert"));
    return onglets;
}

QWidget* FrmSetup::PageReseau() {
    const QStringList poste{QStringLiteral("Nom du poste"),
                            QStringLiteral("Adresse IP locale du poste"),
                            QStringLiteral("Adresse IP Internet du poste")};
    auto* reseau = new QWidget;
    auto* reseauLayout = new QFormLayout(reseau);
    for (size_t i = 0; i < TexteComputerNameAdresse.size(); ++i) {
        LabelComputerNameAdresse[i] = new QLabel(poste[qsizetype(i)]);
        // Shown for information: the user can select and copy these values but not change them.
        TexteComputerNameAdresse[i] = Verrouille(new QLineEdit);
        reseauLayout->addRow(LabelComputerNameAdresse[i], TexteComputerNameAdresse[i]);
    }

    auto* reception = new QWidget;
    auto* entrees = new QGridLayout(reception);
    const QStringList titresReception{QStringLiteral("Activer"), QStringLiteral("IP source"),
                                      QStringLiteral("Port"), QStringLiteral("Données reçues")};
    for (int c = 0; c < titresReception.size(); ++c)
        entrees->addWidget(new QLabel(titresReception[c]), 0, c);
    for (size_t i = 0; i < kNbCanauxUDP; ++i) {
        // Row 0 of the grid holds the titles, so channel i stands on row i + 1.
        const int ligne = int(i) + 1;
        CheckUDPInActif[i] = new QCheckBox;
        TexteUDPIPSource[i] = new QLineEdit;
        // Each listening row starts with a port of its own: row 0 shows 96, row 8 shows 104. Two
        // listeners left on their defaults thus do not ask for the same port.
        TexteUDPPortSource[i] = new QLineEdit(QString::number(96 + i));
        // Filled by the hook set in the constructor; read-only, as it shows what came in and is
        // not an option.
        TexteUDPDonneeRecues[i] = Verrouille(new QLineEdit);
        entrees->addWidget(CheckUDPInActif[i], ligne, 0);
        entrees->addWidget(TexteUDPIPSource[i], ligne, 1);
        entrees->addWidget(TexteUDPPortSource[i], ligne, 2);
        entrees->addWidget(TexteUDPDonneeRecues[i], ligne, 3);
    }

    auto* emission = new QWidget;
    auto* sorties = new QGridLayout(emission);
    const QStringList titresEmission{QStringLiteral("Activer"),         QStringLiteral("IP cible"),
                                     QStringLiteral("Port 1"),          QStringLiteral("Port 2"),
                                     QStringLiteral("Port 3"),          QStringLiteral("Port 4"),
                                     QStringLiteral("Données envoyées")};
    for (int c = 0; c < titresEmission.size(); ++c)
        sorties->addWidget(new QLabel(titresEmission[c]), 0, c);
    for (size_t i = 0; i < kNbCanauxUDP; ++i) {
        const int ligne = int(i) + 1;
        CheckUDPOutActif[i] = new QCheckBox;
        TexteUDPIPCible[i] = new QLineEdit;
        // Unlike the listening rows, all the sending rows start with the same port: several
        // targets can be reached on one port number. The other three ports start empty.
        TexteUDPPortCible[i] = new QLineEdit(QStringLiteral("96"));
        TexteUDPPortBCible[i] = new QLineEdit;
        TexteUDPPortCCible[i] = new QLineEdit;
        TexteUDPPortDCible[i] = new QLineEdit;
        TexteUDPDonneeEnvoyees[i] = new QLineEdit;
        BtnUDPSend[i] = new QPushButton(QStringLiteral("Envoyer"));
        sorties->addWidget(CheckUDPOutActif[i], ligne, 0);
        sorties->addWidget(TexteUDPIPCible[i], ligne, 1);
        sorties->addWidget(TexteUDPPortCible[i], ligne, 2);
        sorties->addWidget(TexteUDPPortBCible[i], ligne, 3);
        sorties->addWidget(TexteUDPPortCCible[i], ligne, 4);
        sorties->addWidget(TexteUDPPortDCible[i], ligne, 5);
        sorties->addWidget(TexteUDPDonneeEnvoyees[i], ligne, 6);
        sorties->addWidget(BtnUDPSend[i], ligne, 7);
        // The row is captured by value, so that each button keeps its own number after the loop
        // has ended.
        connect(BtnUDPSend[i], &QPushButton::clicked, this, [this, i] { BtnUDPSend_Click(int(i)); });
    }

    auto* udp = new QTabWidget;
    udp->setObjectName(QStringLiteral("SftTabsPeripheriquesReseau"));
    udp->addTab(reception, QStringLiteral("Réception"));
    udp->addTab(emission, QStringLiteral("Emission"));
    reseauLayout->addRow(udp);

    auto* onglets = new QTabWidget;
    onglets->setObjectName(QStringLiteral("SftTabsPeripheriques"));
    onglets->addTab(reseau, QStringLiteral("Réseau"));
    return onglets;
}

QWidget* FrmSetup::PageFTP() {
    auto* grille = new QGridLayout;
    const QStringList titres{
        QStringLiteral("Serveur"),      QStringLiteral("Port"),    QStringLiteral("Utilisateur"),
        QStringLiteral("Mot de passe"), QStringLiteral("SSL"),     QStringLiteral("SSH"),
        QStringLiteral("Connexion"),    QStringLiteral("Dossier"), QStringLiteral("Retry"),
        QString()};
    // Shifted by one, as column 0 holds the row number. The last title is empty: it stands in
    // column 10, over the test button.
    for (int c = 0; c < titres.size(); ++c) grille->addWidget(new QLabel(titres[c]), 0, c + 1);
    for (size_t i = 0; i < kNbServeursFTP; ++i) {
        const int ligne = int(i) + 1;
        TexteFTPServeur[i] = new QLineEdit;
        TexteFTPNoPort[i] = new QLineEdit;
        TexteFTPUser[i] = new QLineEdit;
        TexteFTPPW[i] = new QLineEdit;
        TexteFTPPW[i]->setEchoMode(QLineEdit::Password);
        CheckFTPSSL[i] = new QCheckBox;
        CheckFTPSSH[i] = new QCheckBox;
        ComboFTPCnx[i] = Liste({QStringLiteral("Active"), QStringLiteral("Passive")});
        TexteFTPDossier[i] = new QLineEdit;
        // The port it showed before the user's typing, to go back to.
        connect(TexteFTPNoPort[i], &QLineEdit::textChanged, this, [this, i] {
            // setText lowers the modified flag and typing raises it, so portAccepte follows the
            // ports put in by code, not each key pressed. A half-typed port is therefore not taken
            // as the one to go back to.
            if (!TexteFTPNoPort[i]->isModified()) TexteFTPNoPort[i]->setProperty("portAccepte", TexteFTPNoPort[i]->text());
        });
        // A port that is not one is refused with its box: the row keeps the
        // port it showed.
        connect(TexteFTPNoPort[i], &QLineEdit::editingFinished, this, [this, i] {
            Guarded(QStringLiteral("FrmSetup:TexteFTPNoPort_Validate"), 1, [&] {
                QLineEdit* e = TexteFTPNoPort[i];
                // editingFinished also comes when the focus merely leaves the box. A port that was
                // not typed is not tested, so passing through a row cannot bring up the refusal.
                if (!e->isModified()) return;
                const QString refus = RefusPortFTP(e->text());
                if (refus.isEmpty()) {
                    // The accepted port becomes the one to go back to, and with the flag lowered
                    // the next loss of focus does not test it again.
                    e->setModified(false);
                    e->setProperty("portAccepte", e->text());
                    return;
                }
                // Put back before the box opens: the box may take the focus and bring
                // editingFinished a second time. setText has lowered the modified flag by then, so
                // that second call leaves at once and only one box shows.
                e->setText(e->property("portAccepte").toString());
                MsgBox(refus, vbOKOnly | vbCritical, CaptionPrincipale);
            });
        });
        CheckFTPRetry[i] = new QCheckBox;
        CheckFTPRetry[i]->setToolTip(QStringLiteral("Retenter en cas d'échec de la connexion"));
        // Numbered from 1 on two digits: index 0 shows 01, index 9 would show 10.
        grille->addWidget(new QLabel(QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'))),
                          ligne, 0);
        grille->addWidget(TexteFTPServeur[i], ligne, 1);
        grille->addWidget(TexteFTPNoPort[i], ligne, 2);
        grille->addWidget(TexteFTPUser[i], ligne, 3);
        grille->addWidget(TexteFTPPW[i], ligne, 4);
        grille->addWidget(CheckFTPSSL[i], ligne, 5);
        grille->addWidget(CheckFTPSSH[i], ligne, 6);
        grille->addWidget(ComboFTPCnx[i], ligne, 7);
        grille->addWidget(TexteFTPDossier[i], ligne, 8);
        grille->addWidget(CheckFTPRetry[i], ligne, 9);
        CommandFTPTester[i] = new QPushButton(QStringLiteral("..."));
        CommandFTPTester[i]->setObjectName(QStringLiteral("CommandFTPTester%1").arg(i));
        CommandFTPTester[i]->setToolTip(QStringLiteral("Créer / Vérifier la connexion"));
        grille->addWidget(CommandFTPTester[i], ligne, 10);
        connect(CommandFTPTester[i], &QPushButton::clicked, this, [this, i] { CommandFTPTester_Click(qint16(i)); });
    }
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Cadre(QStringLiteral("Serveurs FTP"), grille));
    return page;
}

QWidget* FrmSetup::PageLog() {
    ListeLogVue = new QListWidget;
    ListeLogVue->setObjectName(QStringLiteral("ListeLog"));
    CheckLogDebug = new QCheckBox(QStringLiteral("Mode Debug"));
    CheckDebugEcran = new QCheckBox(QStringLiteral("Mode Debug Ecran"));
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(ListeLogVue, 1);
    auto* cases = new QHBoxLayout;
    cases->addWidget(CheckLogDebug);
    cases->addWidget(CheckDebugEcran);
    cases->addStretch();
    layout->addLayout(cases);
    return page;
}

void FrmSetup::MontrerListeLog() {
    // A picture of the lines still waiting for the day's file, taken when the
    // page is looked at: the list moves with every line logged.
    ListeLogVue->clear();
    ListeLogVue->addItems(ListeLog.Items());
    // The view opens on the end of the list rather than on its first lines.
    ListeLogVue->scrollToBottom();
}

// Called once, at the end of the constructor. It ties the controls to the flag of their group,
// some also to a live value that other code reads, and then publishes the state of the fresh
// controls. A new option needs its marking here, or a change of it alone is not saved.
void FrmSetup::Connexions() {
    // The lambdas keep a reference to the flag itself, not a copy. Only variables that outlive the
    // connections may be passed, as the four namespace-level flags do; a local one would dangle.
    auto caseMarque = [this](QCheckBox* c, bool& drapeau) {
        connect(c, &QCheckBox::stateChanged, this, [&drapeau] { Marquer(drapeau); });
    };
    auto texteMarque = [this](QLineEdit* t, bool& drapeau) {
        connect(t, &QLineEdit::textChanged, this, [&drapeau] { Marquer(drapeau); });
    };
    auto listeMarque = [this](QComboBox* l, bool& drapeau) {
        connect(l, &QComboBox::currentIndexChanged, this, [&drapeau] { Marquer(drapeau); });
    };
    auto boutonMarque = [this](QRadioButton* b, bool& drapeau) {
        connect(b, &QRadioButton::toggled, this, [&drapeau](bool choisi) {
            // One click toggles two buttons, the one chosen and the one cleared. Marking on the
            // chosen one is enough.
            if (choisi) Marquer(drapeau);
        });
    };
    auto curseurMarque = [this](QSlider* s, bool& drapeau) {
        connect(s, &QSlider::valueChanged, this, [&drapeau] { Marquer(drapeau); });
    };

    bool& general = ModifOptionsGeneral;
    for (QCheckBox* c : CheckEmail) caseMarque(c, general);
    caseMarque(CheckLaunch, general);
    for (QCheckBox* c : CheckMAJVersion) caseMarque(c, general);
    for (QCheckBox* c : CheckQuestions) caseMarque(c, general);
    caseMarque(CheckSMTPS, general);
    caseMarque(CheckSoundCard, general);
    // This list and the two output lists below mark their group inside their own handlers, since a
    // new choice has to do more than raise the flag.
    connect(ComboFormatVersion, &QComboBox::currentIndexChanged, this,
            [this] { ComboFormatVersion_Click(); });
    connect(ComboNatureTrancheOut[0], &QComboBox::currentIndexChanged, this,
            [this] { ComboNatureTrancheOut_Click(0); });
    listeMarque(ComboNbJourPoste, general);
    connect(ComboPeripheriqueOut[0], &QComboBox::currentIndexChanged, this,
            [this] { ComboPeripheriqueOut_Click(0); });
    // textEdited comes from typing only, not from setText, so a text shown by
    // MontrerControlesSortie is not written back to where it came from.
    connect(TexteTailleBuffer, &QLineEdit::textEdited, this, [](const QString& t) { ControlesSortieOut.TailleBuffer = t; });
    connect(SliderAnalogLevelOut[0], &QSlider::valueChanged, this, [](int v) {
        ControlesSortieOut.NiveauAnalogique = v;
        // The new level reaches an open DirectX output, nature 1, while the slider moves; for
        // another nature it is only kept in ControlesSortieOut.
        if (NaturePipeOut[0] == 1) DirectXPipeSetLevelOut(0);
    });
    connect(SliderDigitalLevelOut[0], &QSlider::valueChanged, this,
            [](int v) { ControlesSortieOut.NiveauNumerique = v; });
    // Lets code that changes ControlesSortieOut have the controls redrawn from it, without knowing
    // this window.
    SetControlesSortieHook([this] { MontrerControlesSortie(); });
    for (QRadioButton* b : OptionErrReseau) boutonMarque(b, general);
    curseurMarque(SliderAnalogLevelOut[0], general);
    curseurMarque(SliderDigitalLevelOut[0], general);
    texteMarque(TexteEmailsAdresses, general);

    bool& udp = ModifOptionsUDP;
    for (size_t i = 0; i < kNbCanauxUDP; ++i) {
        connect(CheckUDPInActif[i], &QCheckBox::stateChanged, this,
                [this, i] { CheckUDPInActif_Click(int(i)); });
        texteMarque(TexteUDPIPSource[i], udp);
        texteMarque(TexteUDPPortSource[i], udp);
        caseMarque(CheckUDPOutActif[i], udp);
        // The boxes of received and sent data are left out: a datagram arriving in a row must not
        // look like an edit of the options.
        for (QLineEdit* t : {TexteUDPIPCible[i], TexteUDPPortCible[i], TexteUDPPortBCible[i],
                             TexteUDPPortCCible[i], TexteUDPPortDCible[i]})
            texteMarque(t, udp);
    }

    bool& effets = ModifOptionsEffets;
    for (QCheckBox* c : CheckEffectActif) caseMarque(c, effets);
    // The start cut marks its group like every other effect: left unmarked,
    // a change of it alone would never be saved.
    caseMarque(CheckEffetCutDebut, effets);
    caseMarque(CheckEffetCutFin, effets);
    for (QRadioButton* b : OptionEffetNormalise) boutonMarque(b, effets);
    for (QRadioButton* b : OptionEffetTrim) boutonMarque(b, effets);
    for (QSlider* s : SliderEffetNormalisation) curseurMarque(s, effets);
    for (QLineEdit* t : TexteEffetCutSeuil) texteMarque(t, effets);
    texteMarque(TexteEffetNormalisationMax, effets);

    bool& ftp = ModifOptionsFTP;
    for (size_t i = 0; i < kNbServeursFTP; ++i) {
        for (QLineEdit* t : {TexteFTPServeur[i], TexteFTPNoPort[i], TexteFTPUser[i], TexteFTPPW[i],
                             TexteFTPDossier[i]})
            texteMarque(t, ftp);
        listeMarque(ComboFTPCnx[i], ftp);
        for (QCheckBox* c : {CheckFTPRetry[i], CheckFTPSSL[i], CheckFTPSSH[i]}) caseMarque(c, ftp);
    }

    // The values the layers below read follow the controls, through the
    // store; until the load they are what the fresh controls say.
    PublierControles();
    // From here on each change is published at once, saved or not. These connections are made
    // after the first publication, which covers the starting state.
    connect(TexteEmailsAdresses, &QLineEdit::textChanged, this, [this] { PublierControles(); });
    for (QCheckBox* c : CheckEmail)
        connect(c, &QCheckBox::stateChanged, this, [this] { PublierControles(); });
    connect(ComboNbJourPoste, &QComboBox::currentIndexChanged, this,
            [this] { PublierControles(); });
    for (QRadioButton* b : OptionErrReseau)
        connect(b, &QRadioButton::toggled, this, [this] { PublierControles(); });
    // The two debug boxes act at once and raise no group flag: ticking them alone gives
    // SauverOptions nothing to save.
    connect(CheckDebugEcran, &QCheckBox::toggled, this, [](bool on) { ModeDebugEcran = on; });
    connect(CheckLogDebug, &QCheckBox::toggled, this, [](bool on) { ModeDebug = on; });
    connect(CommandSave, &QPushButton::clicked, this, [this] { CommandSave_Click(); });
}

// Shows the current time in the chosen format as a preview, then marks the general group. Both
// steps also run when code changes the list, though during the load the marking has no effect.
void FrmSetup::ComboFormatVersion_Click() {
    const QString tag = QStringLiteral("FrmSetup:ComboFormatVersion_Click");
    Guarded(tag, 1, [&] {
        const QString format = ComboFormatVersion->currentText();
        // COFRAC is not a date format and -1 means no choice: the preview is emptied, or it would
        // go on showing the format chosen before.
        if (format == QStringLiteral("COFRAC") || ComboFormatVersion->currentIndex() < 0)
            LabelTitreVersion->clear();
        else
            LabelTitreVersion->setText(QLocale().toString(Maintenant(), format));
    });
    Guarded(tag, 2, [] { Marquer(ModifOptionsGeneral); });
}

void FrmSetup::ComboNatureTrancheOut_Click(int Index) {
    const QString tag = QStringLiteral("FrmSetup:ComboNatureTrancheOut_Click");
    // Carries the answer out of step 1. A return inside a lambda leaves that step only, so without
    // this variable step 2 could not tell that there is nothing to start.
    bool directX = false;
    Guarded(tag, 1, [&] {
        // Without a sound card the nature means nothing and is not saved.
        if (ValeurCase(CheckSoundCard) != 1) return;
        Marquer(ModifOptionsGeneral);
        // Read after the card test, so that an unticked sound card starts no output whatever the
        // list shows.
        directX = Index == 0 && ComboNatureTrancheOut.at(0)->currentIndex() == 1;
    });
    if (!directX) return;
    Guarded(tag, 2, [] {
        TraceLogEncadre(-1, -1, -1, QStringLiteral("Pipe Nature: Set to DirectX"), QStringLiteral("="), false);
        // Unlike the marking, this does not look at ChargementOptions: a nature set by code starts
        // the output too, provided the sound card box is already ticked at that moment. The order
        // in which those two controls are filled therefore counts.
        InitDirectXOut(0, QStringLiteral("DirectX_Player_"));
    });
}

// Copies ControlesSortieOut into the controls, the opposite way to the handlers set in Connexions.
// Signals are held back during the copy, so that the controls do not write half-made states back
// into the values being shown.
void FrmSetup::MontrerControlesSortie() {
    const ControlesSortie& c = ControlesSortieOut;
    QComboBox* box = ComboPeripheriqueOut.at(0);
    {
        // Without this, clear() and the first addItem would each run ComboPeripheriqueOut_Click,
        // and the selected device would pass through -1 and 0 before reaching the real one.
        const QSignalBlocker bloque(box);
        box->clear();
        // value(i) gives an empty entry when there are fewer data than names, where an index would
        // run past the end.
        for (int i = 0; i < c.Peripheriques.size(); ++i) box->addItem(c.Peripheriques[i], c.Donnees.value(i));
        box->setCurrentIndex(c.Selection);
        box->setProperty("Tag", c.Tag);
    }
    // One call stands in for the signals held back, once the list is complete. It also marks the
    // general group, unless a load is running. With nothing selected, the device in use is left
    // alone.
    if (c.Selection >= 0) ComboPeripheriqueOut_Click(0);
    for (auto [slider, valeur] : {std::pair{SliderAnalogLevelOut.at(0), c.NiveauAnalogique},
                                  std::pair{SliderDigitalLevelOut.at(0), c.NiveauNumerique}}) {
        // Held back so that showing a level neither marks the group nor sends the level to the
        // output again. The slider clamps a value outside 0 to 100, while ControlesSortieOut keeps
        // its own.
        const QSignalBlocker bloque(slider);
        slider->setValue(valeur);
    }
    // Compared first, as setText moves the cursor to the end even when the text is the same, which
    // would disturb someone typing in the box.
    if (TexteTailleBuffer->text() != c.TailleBuffer) TexteTailleBuffer->setText(c.TailleBuffer);
}

void FrmSetup::ComboPeripheriqueOut_Click(int Index) {
    const QString tag = QStringLiteral("FrmSetup:ComboPeripheriqueOut_Click");
    Guarded(tag, 1, [&] {
        // The place in the list is the device number, -1 when nothing is chosen. It is passed on
        // for the DirectX nature only; another nature leaves the pipe's device as it was.
        if (Index == 0 && ComboNatureTrancheOut.at(0)->currentIndex() == 1)
            PipesOut.at(0).SelectedDevice = qint16(ComboPeripheriqueOut.at(0)->currentIndex());
    });
    // The marking does not depend on the nature: any change of device counts as an edit outside
    // the load.
    Guarded(tag, 2, [] { Marquer(ModifOptionsGeneral); });
}

// Reports a stage of the load on the waiting window, and in the log when LigneLog asks for it.
// With no splash active it does nothing, so the log line is absent too.
void FrmSetup::EtapeSplash(const QString& Etape, bool LigneLog) {
    if (!SplashActif) return;
    WaitWindow().SetStatus(QStringLiteral("Dozeror ") + Etape);
    // Lets the new text be painted while the load holds the thread. Other waiting events run as
    // well, so code served here can find the options half loaded.
    QCoreApplication::processEvents();
    if (LigneLog)
        TraceLog(QStringLiteral("----- ") + WaitWindow().Status() + QStringLiteral(" -----"));
}

// Fills the controls from the settings, one group after another, each group announced on the
// splash before it is read. The numbers go with the tag to name a step, and several calls may
// share one. The window has to be built before this is called.
void FrmSetup::Form_Load() {
    const QString tag = QStringLiteral("FrmSetup:Form_Load");
    Guarded(tag, 1, [&] {
        setWindowTitle(QStringLiteral("Options: ") + kCaptionProduit + QStringLiteral(" - ") +
                       VersionApplication());
    });
    // Raised before any Init step touches a control, and lowered last. An Init step placed outside
    // this span would mark its group as edited, and the user would be asked to save options nobody
    // changed.
    Guarded(tag, 2, [] { ChargementOptions = true; });
    Guarded(tag, 3, [&] { LookFenetre(this); });
    Guarded(tag, 3, [&] { PositionFeuille(this, QString()); });
    Guarded(tag, 4, [&] { EtapeSplash(QStringLiteral("Setup: Init: General"), false); });
    Guarded(tag, 4, [] { InitGeneral(); });
    Guarded(tag, 5, [&] { EtapeSplash(QStringLiteral("Setup: Init: Settings"), false); });
    Guarded(tag, 5, [&] { InitSettings(); });
    Guarded(tag, 6, [&] { EtapeSplash(QStringLiteral("Setup: Init: Settings SX3"), false); });
    Guarded(tag, 7, [&] { EtapeSplash(QStringLiteral("Setup: Init: SettingsInternet"), false); });
    Guarded(tag, 7, [&] { InitSettingsInternet(); });
    Guarded(tag, 8, [&] { EtapeSplash(QStringLiteral("Options: Init: UDP"), true); });
    Guarded(tag, 8, [&] { InitUDP(); });
    Guarded(tag, 9,
            [&] { EtapeSplash(QStringLiteral("Setup: Init: SettingsPeripherique"), false); });
    Guarded(tag, 9, [&] { InitSettingsPeripheriques(); });
    Guarded(tag, 10, [&] { EtapeSplash(QStringLiteral("Setup: Init: SettingsConvert"), false); });
    Guarded(tag, 10, [&] { InitSettingsConvert(); });
    Guarded(tag, 11, [&] { EtapeSplash(QStringLiteral("Setup: Init: RegisterConvert"), false); });
    Guarded(tag, 11, [&] { InitRegisterConvert(); });
    Guarded(tag, 12, [&] { EtapeSplash(QStringLiteral("Setup: End"), true); });
    // Raised before ChargementOptions is lowered, so there is no moment when the options seem
    // neither loading nor loaded.
    Guarded(tag, 13, [] { OptionsChargees = true; });
    Guarded(tag, 13, [] { ChargementOptions = false; });
}

// Saves each marked group, for the button, the menu entry and the question of Form_Unload alike.
// The flags are read here and not lowered: a group whose flag is still up afterwards is saved
// again by the next call.
void FrmSetup::SauverOptions() {
    const QString tag = QStringLiteral("FrmSetup:SauverOptions");
    // The pointer shows before the work; timers and datagrams may run once
    // here and already read the new values.
    Guarded(tag, 1, [] { SablierOn(FenetrePrincipale()); });
    Guarded(tag, 2, [&] {
        if (ModifOptionsGeneral) SaveSettings();
    });
    Guarded(tag, 3, [&] {
        // The UDP flag goes with the peripherals' save, the one that answers to
        // InitSettingsPeripheriques.
        if (ModifOptionsUDP) SaveSettingsPeripheriques();
    });
    Guarded(tag, 4, [&] {
        if (ModifOptionsEffets) SaveSettingsConvert();
    });
    Guarded(tag, 5, [&] {
        if (ModifOptionsFTP) SaveSettingsInternet();
    });
    Guarded(tag, 6, [] { SablierOff(FenetrePrincipale()); });
}

void FrmSetup::CommandSave_Click() {
    SauverOptions();
}

void FrmSetup::CommandFermer_Click() {
    Guarded(QStringLiteral("FrmSetup:CommandFermer_Click"), 1, [this] { hide(); });
}


void FrmSetup::closeEvent(QCloseEvent* e) {
    // Whoever ends the program must raise FermetureEnCours before closing this window; until then
    // a close is refused and turned into a hide.
    if (!FermetureEnCours) {
        // The user's close box: hidden, every change kept. Only the
        // program's end closes the window for good.
        e->ignore();
        hide();
        return;
    }
    QDialog::closeEvent(e);
}

void FrmSetup::FixerTaille() {
    // The size its pages ask for, whatever size a resize came with first
    // (a window manager or a late event may bring Qt's default width before
    // the layout ran). The border is fixed: the user resizes nothing.
    if (layout()) layout()->activate();
    // The set height is a floor, not a fixed value: 9540 twips are 636 pixels at 96 per inch, and
    // pages that need more get more, so that no control is cut off.
    const QSize voulue(std::max(sizeHint().width(), minimumSizeHint().width()),
                       std::max(PixelsDeTwips(kHauteurFenetreTwips), minimumSizeHint().height()));
    // setFixedSize can bring a resize event, which leads back here through resizeEvent. Setting
    // only what differs makes that second pass find nothing to do.
    if (minimumSize() != voulue || maximumSize() != voulue) setFixedSize(voulue);
    // Covers limits that are already right while the window itself has another size. A minimised
    // or maximised window is left alone, since a resize would fight its state.
    if (size() != voulue && !isMinimized() && !isMaximized()) resize(voulue);
}

// The size is settled before the base class handles the event, so that the window comes up with
// its final size.
void FrmSetup::showEvent(QShowEvent* e) {
    Guarded(QStringLiteral("FrmSetup:Form_Resize"), 1, [this] { FixerTaille(); });
    QDialog::showEvent(e);
}

void FrmSetup::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    Guarded(QStringLiteral("FrmSetup:Form_Resize"), 1, [this] {
        if (isMinimized() || isMaximized()) return;
        // True while the size is not yet fixed or the window is off its fixed size. Once both
        // limits and the size agree, the events caused by FixerTaille stop here.
        if (minimumSize() != maximumSize() || size() != minimumSize()) FixerTaille();
    });
}

void FrmSetup::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    // Qt sends this event when the window loses activation as well; only gaining it counts.
    if (e->type() != QEvent::ActivationChange || !isActiveWindow()) return;
    Guarded(QStringLiteral("FrmSetup:Form_Activate"), 1, [this] {
        // If the current page has been hidden, the first visible one takes its place. With no
        // visible page the selection stays as it is.
        if (SftTabsOptions->isTabVisible(SftTabsOptions->currentIndex())) return;
        for (int i = 0; i < SftTabsOptions->count(); ++i)
            if (SftTabsOptions->isTabVisible(i)) {
                SftTabsOptions->setCurrentIndex(i);
                return;
            }
    });
}

// Closes the options down: position, question about unsaved edits, flags, debug mode, then the
// waiting log lines. It neither closes nor deletes the window. The caller hands in Demander, which
// shows the question and returns the answer.
void FrmSetup::Form_Unload(const std::function<qint32(const QString&, qint32, const QString&)>& Demander) {
    const QString tag = QStringLiteral("FrmSetup:Form_Unload");
    // Unloaded at the program's end only: its lines are part of the shut-down.
    Guarded(tag, 1, [] { TraceLogFermeture(QStringLiteral("---------- FrmSetup: Form_Unload: Start")); });
    Guarded(tag, 2, [this] { PositionFeuilleSauvegarde(this, QString()); });
    Guarded(tag, 3, [&] {
        // This return leaves the step only; the clearing of the flags and the steps after it still
        // run.
        if (!(ModifOptionsGeneral || ModifOptionsUDP || ModifOptionsEffets || ModifOptionsFTP)) return;
        // Without a function to ask with, the answer is no and the edits are dropped.
        const qint32 reponse = Demander ? Demander(QStringLiteral("Voulez-vous enregistrer les options ?"),
                                                   vbYesNo | vbQuestion, windowTitle())
                                        : vbNo;
        if (reponse == vbYes) SauverOptions();
    });
    // Lowered whatever the answer, so a second unload does not ask again about edits the user
    // chose to drop.
    ModifOptionsGeneral = false;
    ModifOptionsUDP = false;
    ModifOptionsEffets = false;
    ModifOptionsFTP = false;
    Guarded(tag, 4, [this] {
        // Unticking lowers ModeDebugEcran through the box's signal. The assignment after it covers
        // a mode switched on by code while the box was unticked, when no signal comes.
        if (ModeDebugEcran) CheckDebugEcran->setChecked(false);
        ModeDebugEcran = false;
    });
    Guarded(tag, 5, [] { TraceLogFermeture(QStringLiteral("---------- FrmSetup: Form_Unload: End")); });
    Guarded(tag, 6, [this] { TraceLogForce(ListeLog); });
    // Lowered at the very end, so the save above still finds the options loaded.
    OptionsChargees = false;
}

// The first call makes the window, from whatever code asks for it, and loads nothing: Form_Load is
// a separate call. The pointer is set only when the constructor has ended, so code run by the
// constructor must not call this, or it would start a second window.
FrmSetup& OptionsWindow() {
    if (!g_setup) g_setup = new FrmSetup();
    return *g_setup;
}

// Asks without making the window, which a call of OptionsWindow would do.
bool OptionsWindowExiste() {
    return g_setup != nullptr;
}

// The hook goes first, as it holds the window and a datagram arriving later would write into
// deleted controls. References obtained from OptionsWindow are dead after this. Calling it with no
// window is harmless, and the next OptionsWindow makes a new one.
void DetruireOptionsWindow() {
    SetDonneesRecuesHook(nullptr);
    delete g_setup;
    g_setup = nullptr;
    // Deleting a ticked box sends no toggled signal, so the two modes are put back by hand; they
    // would otherwise stay on with no box to show them.
    ModeDebugEcran = false;
    ModeDebug = false;
    ResetOptionsValeurs();
}

// Puts back the flags, the pipes, the store and the converter detection, but not the window: an
// existing one keeps what its controls show until DetruireOptionsWindow.
void ResetOptionsState() {
    ModifOptionsGeneral = false;
    ModifOptionsUDP = false;
    ModifOptionsEffets = false;
    ModifOptionsFTP = false;
    ResetPipesState();
    ResetOptionsStore();
    SetConverterDetectionForTests(nullptr);
}

// Sends a test mail to the addresses as they stand in the box, saved or not, so they can be tried
// before saving. A box that is empty or holds only spaces gets a message and no mail.
void FrmSetup::CommandEmailTest_Click(qint16) {
    const QString tag = QStringLiteral("FrmSetup:CommandEmailTest_Click");
    Guarded(tag, 1, [&] {
        if (TexteEmailsAdresses->text().trimmed().isEmpty()) {
            MsgBox(QStringLiteral("Veuillez renseigner un ou plusieurs emails (séparés pas des ;)."),
                   vbOKOnly | vbExclamation, CaptionPrincipale);
            return;
        }
        EnvoiMail(true, TexteEmailsAdresses->text(), QStringLiteral("Test d'envoi de mail."), QString(), true);
    });
}

// Opens the connection test for one server row. Nothing is read from the settings file here: the
// test gets what the row shows at the moment of the click.
void FrmSetup::CommandFTPTester_Click(qint16 Index) {
    Guarded(QStringLiteral("FrmSetup:CommandFTPTester_Click"), 1, [&] {
        // A negative index becomes a huge one in this cast, so the single test below refuses both
        // ends.
        const size_t i = size_t(Index);
        if (i >= kNbServeursFTP) return;
        ParametresTestFtp p;
        p.Serveur = TexteFTPServeur[i]->text();
        // Takes the number the text begins with, rounded: 2121 gives 2121. The port's own check
        // lies in editingFinished, which runs when the focus leaves the box or on Enter.
        p.NoPort = qint32(std::llround(NombreEnTete(TexteFTPNoPort[i]->text())));
        p.User = TexteFTPUser[i]->text();
        p.PW = TexteFTPPW[i]->text();
        p.Dossier = TexteFTPDossier[i]->text();
        p.Index = Index;
        p.SecuriteSSL = CheckFTPSSL[i]->isChecked();
        p.SecuriteSSH = CheckFTPSSH[i]->isChecked();
        // The test window is shown before the test starts, so that it is already there while the
        // connection is tried.
        SetupFTPTestWindow().Show(this);
        SetupFTPTestWindow().TesterCnx(p);
    });
}

}  // namespace dz
