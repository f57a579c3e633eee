/*
 * Drives a modeless window that tries FTP settings by hand, browses the server's folders and
 * copies the settings back to a preset or a task editor. A test enters through TesterCnx, which
 * fills the boxes, connects through cmdConnect_Click and walks down the path by selecting rows as
 * a user would; a successful change of folder ends in ListDir, which rebuilds the list. The
 * connect button's caption is the connection state, and handlers compare its text. Network work
 * holds an Occupation, so a close asked meanwhile is noted and carried out once the outermost one
 * ends.
 */
#include "options/frm_setup_ftp_test.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "core/log.h"
#include "core/look.h"
#include "core/state.h"
#include "core/text.h"
#include "core/window_helpers.h"
#include "dialogs/msgbox.h"
#include "editor/property_editor.h"
#include "ftp/ftp_text.h"
#include "options/frm_setup.h"
#include "platform/ftp/ftp_listing.h"
#include "system/clock.h"

namespace dz {

namespace {

// The three captions double as state: cmdConnect_Click, TesterCnx and CommandFermer_Click compare
// the button's text with them. A caption set from another string would send a click down the wrong
// branch.
const QString kConnecter = QStringLiteral("Connecter");
const QString kAnnuler = QStringLiteral("Annuler");
const QString kDeconnecter = QStringLiteral("Déconnecter");

// Empty unless a test sets it. Once set, TesterCnx hands its settings to it and touches no box,
// and Show opens nothing. The static lives inside the function, so it is built on first use
// whatever the order of initialisation.
std::function<void(const ParametresTestFtp&)>& Seam() {
    static std::function<void(const ParametresTestFtp&)> test;
    return test;
}

// A QPointer goes null by itself when the window is destroyed, for instance together with the
// parent given in Show, so the next request builds a new window instead of following a dead
// pointer.
QPointer<FrmSetupFTPTest>& Fenetre() {
    static QPointer<FrmSetupFTPTest> f;
    return f;
}

QString Tag(const char* procedure) {
    return QStringLiteral("FrmSetupFTPTest:") + QLatin1String(procedure);
}

void Message(const QString& texte) {
    MsgBox(texte, vbOKOnly | vbExclamation, CaptionPrincipale);
}

// Rounds to the nearest whole number, halves away from zero (2.5 gives 3), then clamps to the
// 32-bit range before the cast, because casting a double outside that range is undefined.
qint32 Nombre(const QString& texte) {
    const double n = std::round(NombreEnTete(texte));
    return qint32(std::clamp(n, -2147483648.0, 2147483647.0));
}

// The client's date moved by the computer's offset; in the listing's own
// form when there is nothing to move, and nothing for an entry without date.
// The date is a plain calendar value: no time zone is consulted per entry.
QString DateAffichee(const QDateTime& date, qint32 decalageHeures) {
    if (decalageHeures == 0 || !date.isValid()) return ftp::TexteDateListe(date);
    // The offset is in hours: with 2, 7200 seconds are added and 23:30:00 shows as 01:30:00 on the
    // following day.
    return date.addSecs(qint64(decalageHeures) * 3600)
        .toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

}  // namespace

// Counts nested work for as long as it is in scope. TesterCnx calls cmdConnect_Click, which calls
// ListDir, so the count goes 1, 2, 3 and back down; Fin runs when it reaches 0, once no outer step
// still needs the window. It must be a named local: a temporary would end at once.
struct FrmSetupFTPTest::Occupation {
    explicit Occupation(FrmSetupFTPTest* f) : f(f) { ++f->occupe_; }
    ~Occupation() {
        if (--f->occupe_ == 0) f->Fin();
    }
    FrmSetupFTPTest* f;
};

void SetTesterCnxForTests(std::function<void(const ParametresTestFtp&)> Test) {
    Seam() = std::move(Test);
}

// Returns the reason for a refusal, or an empty text when the port will do. Blanks around the
// number are ignored, so " 21 " passes, while "0", "65536" and "21a" are refused; a number too
// long for 64 bits fails the conversion and is refused too. The message quotes the text as typed,
// untrimmed.
QString RefusPortFTP(const QString& Texte) {
    const QString t = Texte.trimmed();
    if (t.isEmpty()) return QString();
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    if (ok && n >= 1 && n <= 65535) return QString();
    return QStringLiteral("« %1 » n'est pas accepté : « Port » prend un nombre entier de 1 à 65535.").arg(Texte);
}

// The window starts without a parent; Show gives it one. After Decharger has emptied the pointer,
// this builds a new window even though the old one may still be waiting for its deletion.
FrmSetupFTPTest& SetupFTPTestWindow() {
    if (!Fenetre()) Fenetre() = new FrmSetupFTPTest;
    return *Fenetre();
}

FrmSetupFTPTest* SetupFTPTestWindowOuverte() {
    return Fenetre().data();
}

// Builds the controls, lays them out, wires the signals to the click methods, and then fits and
// places the window. Nothing is connected here; the boxes hold the defaults 21 and 60 until
// TesterCnx or the user changes them.
FrmSetupFTPTest::FrmSetupFTPTest() {
    setObjectName(QStringLiteral("FrmSetupFTPTest"));
    setWindowTitle(QStringLiteral("Test FTP"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(false);
    auto nommer = [](QWidget* w, const char* nom) {
        w->setObjectName(QLatin1String(nom));
        return w;
    };

    frameConnect = new QGroupBox(QStringLiteral("Paramètres"));
    nommer(frameConnect, "frameConnect");
    labelServer = new QLabel(QStringLiteral("Serveur"));
    nommer(labelServer, "labelServer");
    editServerName = new QLineEdit;
    nommer(editServerName, "editServerName");
    labelPort = new QLabel(QStringLiteral("Port"));
    nommer(labelPort, "labelPort");
    editPort = new QLineEdit(QStringLiteral("21"));
    nommer(editPort, "editPort");
    editPort->setAlignment(Qt::AlignRight);
    // Wide enough for the largest value it takes, whatever the font.
    auto largeurPour = [](QLineEdit* e, const QString& plusLarge, int largeur) {
        const int cadre = 2 * e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e) + 8;
        const int besoin = e->fontMetrics().horizontalAdvance(plusLarge) + cadre;
        // The maximum is never below the minimum: when the font makes the text need more than the
        // planned width, both become the needed width and the box is fixed at that size.
        e->setMinimumWidth(besoin);
        e->setMaximumWidth(std::max(largeur, besoin));
    };
    largeurPour(editPort, QStringLiteral("65535"), 675 / kTwipsParPixel + 20);
    labelTimeout = new QLabel(QStringLiteral("Timeout"));
    nommer(labelTimeout, "labelTimeout");
    editTimeout = new QLineEdit(QStringLiteral("60"));
    nommer(editTimeout, "editTimeout");
    largeurPour(editTimeout, QStringLiteral("99999"), 435 / kTwipsParPixel + 20);
    chkSecure[0] = new QCheckBox(QStringLiteral("Securité SSL"));
    nommer(chkSecure[0], "chkSecure0");
    chkSecure[1] = new QCheckBox(QStringLiteral("Securité SSH"));
    nommer(chkSecure[1], "chkSecure1");
    labelUserName = new QLabel(QStringLiteral("Utilisateur"));
    nommer(labelUserName, "labelUserName");
    editUserName = new QLineEdit;
    nommer(editUserName, "editUserName");
    labelPassword = new QLabel(QStringLiteral("Mot de passe"));
    nommer(labelPassword, "labelPassword");
    editPassword = new QLineEdit;
    nommer(editPassword, "editPassword");
    editPassword->setEchoMode(QLineEdit::Password);

    auto* grille = new QGridLayout(frameConnect);
    grille->addWidget(labelServer, 0, 0);
    grille->addWidget(editServerName, 0, 1, 1, 2);
    grille->addWidget(labelPort, 0, 3);
    grille->addWidget(editPort, 0, 4);
    grille->addWidget(labelTimeout, 0, 5);
    grille->addWidget(editTimeout, 0, 6);
    grille->addWidget(chkSecure[0], 1, 1);
    grille->addWidget(chkSecure[1], 1, 2);
    grille->addWidget(labelUserName, 2, 0);
    grille->addWidget(editUserName, 2, 1, 1, 2);
    grille->addWidget(labelPassword, 3, 0);
    grille->addWidget(editPassword, 3, 1, 1, 2);
    grille->setColumnStretch(2, 1);

    cmdConnect = new QPushButton(kConnecter);
    nommer(cmdConnect, "cmdConnect");
    // Enter in a box presses this button. The other buttons give up autoDefault so that they do
    // not take over that role when they get the focus.
    cmdConnect->setDefault(true);
    cmdConnect->setAutoDefault(true);

    labelRemoteFolder = new QLabel(QStringLiteral("Dossier"));
    nommer(labelRemoteFolder, "labelRemoteFolder");
    editRemoteFolder = new QLineEdit;
    nommer(editRemoteFolder, "editRemoteFolder");
    cmdUp = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogToParent), QStringLiteral("Dossier parent"));
    nommer(cmdUp, "cmdUp");
    cmdUp->setAutoDefault(false);
    cmdUp->setEnabled(false);

    listFiles = new QTreeWidget;
    nommer(listFiles, "listFiles");
    listFiles->setRootIsDecorated(false);
    listFiles->setUniformRowHeights(true);
    listFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    // Automatic sorting stays off, so entries appear in the order the server sent them until a
    // header is clicked; Trier then sorts on request.
    listFiles->setSortingEnabled(false);
    const QStringList entetes{QStringLiteral("Name"),  QStringLiteral("Size"),  QStringLiteral("Permissions"),
                              QStringLiteral("Date"),  QStringLiteral("Owner"), QStringLiteral("Group")};
    listFiles->setHeaderLabels(entetes);
    listFiles->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    listFiles->header()->setSectionsClickable(true);
    // A nine-digit size, a permission text and a date show whole.
    const QFontMetrics fm = listFiles->fontMetrics();
    const int marge = 2 * listFiles->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 12;
    // One width for each entry of entetes, in the same order: the loop below runs over the headers
    // and indexes this array, so a new column needs a width here as well.
    const int largeurs[] = {2000 / kTwipsParPixel,
                            fm.horizontalAdvance(QStringLiteral("999999999")) + marge,
                            fm.horizontalAdvance(QStringLiteral("drwxrwxrwx")) + marge,
                            fm.horizontalAdvance(QStringLiteral("00/00/0000 00:00:00")) + marge,
                            1000 / kTwipsParPixel,
                            1000 / kTwipsParPixel};
    // A column is never narrower than its own header text asks for.
    for (int c = 0; c < entetes.size(); ++c)
        listFiles->setColumnWidth(c, std::max(largeurs[c], listFiles->header()->sectionSizeHint(c)));

    CommandTransferer = new QPushButton(QStringLiteral("Récupérer"));
    nommer(CommandTransferer, "CommandTransferer");
    CommandTransferer->setToolTip(QStringLiteral("Récupération des paramètres dans le FTP"));
    CommandTransferer->setAutoDefault(false);
    CommandFermer = new QPushButton(QStringLiteral("Fermer"));
    nommer(CommandFermer, "CommandFermer");
    CommandFermer->setAutoDefault(false);

    auto* haut = new QHBoxLayout;
    haut->addWidget(frameConnect, 1);
    auto* boutonHaut = new QVBoxLayout;
    boutonHaut->addWidget(cmdConnect);
    boutonHaut->addStretch();
    haut->addLayout(boutonHaut);
    auto* dossier = new QHBoxLayout;
    dossier->addWidget(labelRemoteFolder);
    dossier->addWidget(editRemoteFolder, 1);
    dossier->addWidget(cmdUp);
    auto* bas = new QHBoxLayout;
    bas->addStretch();
    bas->addWidget(CommandTransferer);
    bas->addWidget(CommandFermer);
    auto* tout = new QVBoxLayout(this);
    tout->addLayout(haut);
    tout->addLayout(dossier);
    tout->addWidget(listFiles, 1);
    tout->addLayout(bas);

    // The client is a child of the window and is destroyed with it. The window therefore has to
    // outlive a call running in the client, which is what the Occupation count and deleteLater
    // provide for.
    FileTransfer1 = new FtpClient(this);
    FileTransfer1->setObjectName(QStringLiteral("FileTransfer1"));

    connect(cmdConnect, &QPushButton::clicked, this, [this] { cmdConnect_Click(); });
    connect(cmdUp, &QPushButton::clicked, this, [this] { cmdUp_Click(); });
    connect(CommandTransferer, &QPushButton::clicked, this, [this] { CommandTransferer_Click(); });
    connect(CommandFermer, &QPushButton::clicked, this, [this] { CommandFermer_Click(); });
    connect(listFiles, &QTreeWidget::itemDoubleClicked, this, [this] { listFiles_DblClick(); });
    // The header counts columns from 0 and listFiles_ColumnClick from 1, hence the added one.
    connect(listFiles->header(), &QHeaderView::sectionClicked, this,
            [this](int c) { listFiles_ColumnClick(c + 1); });
    // The filter sees these boxes' events before they do: Enter in the folder box, and the arrival
    // of the focus in the two login boxes.
    for (QLineEdit* e : {editRemoteFolder, editUserName, editPassword}) e->installEventFilter(this);

    // The look comes first, since the sizes below are measured on the controls as they then stand;
    // the position comes last, once the size is settled.
    Guarded(Tag("Form_Load"), 1, [&] { LookFenetre(this); });
    Guarded(Tag("Form_Load"), 2, [&] {
        // The picture beside the caption takes room the style's hint forgets.
        cmdUp->setMinimumWidth(cmdUp->sizeHint().width() + cmdUp->iconSize().width() / 2);
        const QSize place(8205 / kTwipsParPixel, 6105 / kTwipsParPixel);
        // The fixed size is the larger of the planned one and what the layout needs, taken
        // separately for width and height, so a large font does not cut off controls.
        setFixedSize(place.expandedTo(minimumSizeHint()));
    });
    Guarded(Tag("Form_Load"), 3, [&] { PositionFeuille(this, QString()); });
}

// Compared with this because a newer window may already have taken the pointer between Decharger
// and the deferred deletion; clearing it blindly would lose that window.
FrmSetupFTPTest::~FrmSetupFTPTest() {
    if (Fenetre() == this) Fenetre() = nullptr;
}

// May be called again on an open window: it is given to the new owner if that changed, then
// brought to the front with its contents untouched.
void FrmSetupFTPTest::Show(QWidget* Proprietaire) {
    if (Seam()) return;
    Guarded(Tag("Form_Load"), 4, [&] {
        if (parentWidget() != Proprietaire) {
            const QPoint place = pos();
            // Changing the parent hides the window and can move it, so the position is saved
            // before and put back after, and show() follows. The flags are passed again because
            // setParent without them would drop the dialog's window flags.
            setParent(Proprietaire, windowFlags());
            move(place);
        }
        show();
        raise();
        activateWindow();
    });
}

// A port box that is blank or reads as 0 falls back to 22 when the SSH box is ticked and to 21
// otherwise; another number is returned as it is.
qint32 FrmSetupFTPTest::PortChoisi() const {
    const qint32 port = Nombre(editPort->text());
    if (port != 0) return port;
    return chkSecure[1]->isChecked() ? 22 : 21;
}

// Holds its own Occupation over the whole sequence, so a close asked between the connection and
// the last folder does not unload the window while this method still uses it.
void FrmSetupFTPTest::TesterCnx(const ParametresTestFtp& P) {
    if (Seam()) {
        Seam()(P);
        return;
    }
    const QString tag = Tag("TesterCnx");
    Occupation occupation(this);
    Guarded(tag, 1, [&] {
        editServerName->setText(P.Serveur);
        // A blank port stays blank: the connection takes the kind's own
        // (21, or 22 with SSH), and "Récupérer" gives the blank back.
        editPort->setText(P.NoPort > 0 ? QString::number(P.NoPort) : QString());
        editUserName->setText(P.User);
        editPassword->setText(P.PW);
        editRemoteFolder->setText(P.Dossier);
        chkSecure[0]->setChecked(P.SecuriteSSL);
        chkSecure[1]->setChecked(P.SecuriteSSH);
    });
    // Remembered for CommandTransferer_Click, which uses it to decide where the settings go back
    // to.
    Guarded(tag, 2, [&] { PvIIndexOrigine = qint16(P.Index); });
    // Without a server there is nothing to try: the boxes are filled and an existing connection is
    // left alone.
    if (P.Serveur.trimmed().isEmpty()) return;
    // A connected window tries the settings it was just given.
    if (cmdConnect->text() == kDeconnecter) cmdConnect_Click();
    // The connection above pumps events, so a close may have been asked by now. Connecting again
    // would only delay it; returning lets the Occupation end and unload the window.
    if (fermerDemande_) return;
    cmdConnect_Click();
    Guarded(tag, 4, [] { QCoreApplication::processEvents(); });

    // Cuts one folder name off the front per turn. "/pub/music" gives "pub" and leaves "/music",
    // which gives "music" and leaves nothing. A path without a slash ends the walk at once.
    QString reste = P.Dossier;
    while (!reste.isEmpty() && !fermerDemande_ && FileTransfer1->Connecte()) {
        const qsizetype p = reste.indexOf(QLatin1Char('/'));
        if (p < 0) break;
        const qsizetype q = reste.indexOf(QLatin1Char('/'), p + 1);
        QString segment;
        if (q < 0) {
            segment = reste.mid(p + 1);
            reste.clear();
        } else {
            segment = reste.mid(p + 1, q - p - 1);
            reste = reste.mid(q);
        }
        // A doubled or final slash gives an empty name, which is skipped; reste has already been
        // shortened, so the loop still moves on.
        if (segment.isEmpty()) continue;
        Guarded(tag, 5, [&] {
            for (int i = 0; i < listFiles->topLevelItemCount(); ++i) {
                QTreeWidgetItem* e = listFiles->topLevelItem(i);
                // The name must match exactly, case included, and the permission text must start
                // with "d", so a file bearing the folder's name is passed over.
                if (e->text(0) != segment || !e->text(2).startsWith(QLatin1Char('d'))) continue;
                listFiles->clearSelection();
                e->setSelected(true);
                listFiles->setCurrentItem(e);
                // ChangeFolder works on the selected row, which is why the row is selected first.
                // A successful change makes ListDir clear the list and delete e, so neither e nor
                // the loop may be used afterwards; the break sees to that.
                listFiles_DblClick();
                QCoreApplication::processEvents();
                break;
            }
        });
    }
}

// One button, three actions, chosen by its caption. While Connect runs and pumps events, a click
// enters this method a second time, finds "Annuler" and cancels; the first call then sees Connect
// return and puts the button right.
void FrmSetupFTPTest::cmdConnect_Click() {
    const QString tag = Tag("cmdConnect_Click");
    Occupation occupation(this);
    qint32 port = 21;
    Guarded(tag, 1, [&] { port = PortChoisi(); });
    const QString legende = cmdConnect->text();
    if (legende == kAnnuler) {
        Guarded(tag, 10, [&] {
            FileTransfer1->Cancel();
            unsetCursor();
            // Disabled so that the cancel is asked once. The outer call enables the button again,
            // whether its Connect fails or succeeds after all.
            cmdConnect->setEnabled(false);
        });
        return;
    }
    if (legende != kConnecter) {
        Guarded(tag, 20, [&] {
            FileTransfer1->Disconnect();
            unsetCursor();
            cmdConnect->setText(kConnecter);
            listFiles->clear();
            cmdUp->setEnabled(false);
        });
        return;
    }

    Guarded(tag, 2, [&] {
        FtpClient& c = *FileTransfer1;
        // The session is reset before the fields are set, so that the new settings are the last
        // thing written before Connect.
        c.ResetSession();
        c.ServerHost = editServerName->text().trimmed();
        c.ServerPort = port;
        // None typed is 0: the client's own stall limit.
        c.TimeoutSeconds = Nombre(editTimeout->text());
        c.LoginUser = editUserName->text().trimmed();
        c.LoginPassword = editPassword->text().trimmed();
        if (chkSecure[0]->isChecked()) {
            c.SecureSession = true;
            c.SecurityFlags = FtpClient::kSecuriteSsl;
        } else if (chkSecure[1]->isChecked()) {
            c.SecureSession = true;
            c.SecurityFlags = FtpClient::kSecuriteSsh;
        } else {
            c.SecureSession = false;
            c.SecurityFlags = 1;
        }
        // The password never reaches the log.
        TraceLog(-1, -1, -1,
                 QStringLiteral("FTP: Cnx: %1:%2 |User: %3 |PW: **** |Secure: %4 |Options: %5")
                     .arg(c.ServerHost)
                     .arg(c.ServerPort)
                     .arg(c.LoginUser, c.SecureSession ? QStringLiteral("True") : QStringLiteral("False"))
                     .arg(c.SecurityFlags));
    });
    // The caption has to change before Connect starts, otherwise a click during the attempt would
    // start a second connection instead of cancelling the first.
    Guarded(tag, 3, [&] {
        setCursor(Qt::WaitCursor);
        cmdConnect->setText(kAnnuler);
    });
    // Counts as a failure until Connect has returned 0.
    qint32 resultat = -1;
    Guarded(tag, 4, [&] { resultat = FileTransfer1->Connect(); });
    if (resultat != 0) {
        Guarded(tag, 5, [&] {
            unsetCursor();
            cmdConnect->setText(kConnecter);
            cmdConnect->setEnabled(true);
        });
        // A window closed meanwhile has nobody left to tell.
        if (!fermerDemande_)
            Guarded(tag, 6, [&] {
                Message(QStringLiteral("Echec de la connexion. Erreur: \r\n") + FileTransfer1->FtpErrorText);
            });
        return;
    }
    Guarded(tag, 7, [&] {
        unsetCursor();
        cmdConnect->setText(kDeconnecter);
        // A late "Annuler" disabled it; connected, it must still disconnect.
        cmdConnect->setEnabled(true);
    });
    // The connection succeeded although a close was asked. The folder is not listed; the end of
    // the Occupation unloads the window, and Decharger disconnects.
    if (fermerDemande_) return;
    Guarded(tag, 8, [&] { editRemoteFolder->setFocus(); });
    ListDir();
    Guarded(tag, 9, [&] { cmdUp->setEnabled(true); });
}

// Reads the client's current folder into the list and the folder box. It is the last step of
// connecting and of both ways of changing folder, so those methods leave the refresh of the window
// to it.
void FrmSetupFTPTest::ListDir() {
    const QString tag = Tag("ListDir");
    Occupation occupation(this);
    FtpClient& c = *FileTransfer1;
    qint32 decalage = 0;
    // The offset is asked for once and applied to the whole listing, not per entry.
    Guarded(tag, 1, [&] { GetUDTDateTime(decalage); });
    QString dossier;
    Guarded(tag, 2, [&] {
        if (c.GetDirectory(dossier) != 0)
            Message(QStringLiteral("Erreur à la lecture du dossier. Erreur:\r\n%1").arg(c.FtpErrorCode) +
                    c.FtpErrorText);
    });
    bool ouvert = false;
    Guarded(tag, 3, [&] {
        ouvert = c.OpenDirectory(QString()) == 0;
        if (!ouvert) Message(QStringLiteral("Erreur à l'ouverture du dossier\r\n\r\n Erreur:") + c.FtpErrorText);
    });
    // Returning before the clear keeps the previous entries on screen when the folder cannot be
    // opened.
    if (!ouvert) return;
    Guarded(tag, 4, [&] { listFiles->clear(); });
    qint32 fin = 0;
    Guarded(tag, 5, [&] {
        // Entries are gathered first and added in one call, which spares the tree an update per
        // row. From then on the tree owns them.
        QList<QTreeWidgetItem*> entrees;
        for (;;) {
            QString nom, proprietaire, groupe;
            QDateTime date;
            qint64 taille = 0;
            qint32 permissions = 0;
            bool estDossier = false;
            fin = c.ReadDirectory(nom, taille, date, proprietaire, groupe, permissions, estDossier);
            if (fin != 0) break;
            // Columns sort as text, hence the size padded to nine characters: unpadded, "1200"
            // would come before "900". The third column's leading "d" is what ChangeFolder and
            // TesterCnx later read to recognise a folder.
            auto* e = new QTreeWidgetItem(QStringList{nom, LeftPad(taille, 9), LibFTPPerms(permissions, estDossier),
                                                      DateAffichee(date, decalage), proprietaire, groupe});
            e->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            entrees << e;
        }
        listFiles->addTopLevelItems(entrees);
    });
    // The reading loop ends on a non-zero code; these two mark the normal end of a listing and
    // give no message.
    if (fin != 12263 && fin != FtpClient::kFinListe)
        Guarded(tag, 6, [&] { Message(QStringLiteral("Erreur à la lecture du dossier. Erreur:\r\n") + c.FtpErrorText); });
    Guarded(tag, 7, [&] { c.CloseDirectory(); });
    Guarded(tag, 8, [&] {
        // The box shows the folder the client reported, not what was typed, and the same text is
        // kept so that RemettreDossier can put it back after a refusal.
        editRemoteFolder->setText(dossier);
        editRemoteFolder->deselect();
        editRemoteFolder->setCursorPosition(int(dossier.size()));
        PvSDernierDossier = editRemoteFolder->text();
        // A new listing arrives in the server's order, so the user's chosen sort is applied again;
        // without one, that order stays.
        if (tri_) Trier();
    });
}

void FrmSetupFTPTest::listFiles_DblClick() {
    Guarded(Tag("listFiles_DblClick"), 1, [&] {
        const QList<QTreeWidgetItem*> choix = listFiles->selectedItems();
        // text() returns a copy of the name, so it stays valid after ListDir has deleted the row
        // it came from.
        if (!choix.isEmpty()) ChangeFolder(choix.first()->text(0));
    });
}

// Takes the kind of entry from the selected row but sends Nom to the server, so a caller must
// select the row that bears that name first. Without a selection it does nothing.
void FrmSetupFTPTest::ChangeFolder(const QString& Nom) {
    const QString tag = Tag("ChangeFolder");
    Occupation occupation(this);
    QTreeWidgetItem* e = nullptr;
    Guarded(tag, 1, [&] { e = listFiles->selectedItems().value(0); });
    if (!e) return;
    if (!e->text(2).startsWith(QLatin1Char('d'))) {
        Guarded(tag, 2, [&] { Message(Nom + QStringLiteral(" n'est pas un dossier")); });
        return;
    }
    qint32 r = -1;
    Guarded(tag, 3, [&] {
        SablierOn(this);
        r = FileTransfer1->ChangeDirectory(Nom);
        SablierOff(this);
    });
    // On a refusal the list and the folder box are left as they were, still describing the folder
    // the client is in.
    if (r != 0) {
        Guarded(tag, 4, [&] {
            Message(QStringLiteral("Erreur de changement de dossier. Erreur:\r\n") + FileTransfer1->FtpErrorText);
        });
        return;
    }
    ListDir();
}

void FrmSetupFTPTest::RemettreDossier() {
    editRemoteFolder->setText(PvSDernierDossier);
    editRemoteFolder->deselect();
    editRemoteFolder->setCursorPosition(int(PvSDernierDossier.size()));
}

void FrmSetupFTPTest::cmdUp_Click() {
    QString chemin;
    Guarded(Tag("cmdUp_Click"), 1, [&] {
        chemin = editRemoteFolder->text().trimmed();
        // The separator follows the path shown: one with a slash uses the slash, otherwise the
        // backslash. "/pub/music" becomes "/pub/music/.." and "/pub/" becomes "/pub/..", without
        // doubling the separator.
        const QString sep = chemin.contains(QLatin1Char('/')) ? QStringLiteral("/") : QStringLiteral("\\");
        if (!chemin.endsWith(sep)) chemin += sep;
        chemin += QStringLiteral("..");
    });
    AllerDans(chemin, Tag("cmdUp_Click"));
}

void FrmSetupFTPTest::editRemoteFolder_Enter() {
    AllerDans(editRemoteFolder->text().trimmed(), Tag("editRemoteFolder_KeyPress"));
}

// Steps start at 2 because cmdUp_Click reports its own step 1 under the same tag. After a success,
// ListDir replaces the typed path, ".." included, with the folder the client reports.
void FrmSetupFTPTest::AllerDans(const QString& Chemin, const QString& tag) {
    Occupation occupation(this);
    qint32 r = -1;
    Guarded(tag, 2, [&] {
        SablierOn(this);
        r = FileTransfer1->ChangeDirectory(Chemin);
        SablierOff(this);
    });
    if (r != 0) {
        // The folder shown stays, and the box says it again.
        Guarded(tag, 3, [&] {
            Message(QStringLiteral("Impossible de changer de dossier. Erreur:\r\n") + FileTransfer1->FtpErrorText);
            RemettreDossier();
        });
        return;
    }
    ListDir();
}

// Colonne counts from 1. A first click on Size passes 2, selects column 1 and sorts it ascending;
// a second click on it finds the same column and turns the order to descending.
void FrmSetupFTPTest::listFiles_ColumnClick(int Colonne) {
    Guarded(Tag("listFiles_ColumnClick"), 1, [&] {
        if (Colonne - 1 == PvITriColonne) {
            PvITriOrdre = PvITriOrdre == 0 ? 1 : 0;
        } else {
            PvITriColonne = qint16(Colonne - 1);
            PvITriOrdre = 0;
        }
        // From here on ListDir sorts each new listing as well.
        tri_ = true;
        Trier();
    });
}

void FrmSetupFTPTest::Trier() {
    const Qt::SortOrder ordre = PvITriOrdre == 0 ? Qt::AscendingOrder : Qt::DescendingOrder;
    listFiles->header()->setSortIndicatorShown(true);
    listFiles->header()->setSortIndicator(PvITriColonne, ordre);
    listFiles->sortItems(PvITriColonne, ordre);
}

void FrmSetupFTPTest::CommandTransferer_Click() {
    Guarded(Tag("CommandTransferer_Click"), 1, [&] {
        if (FermetureEnCours) return;
        // An editor receives the texts as they stand in the boxes, a blank port included; the flag
        // tells the download editor from the upload one.
        if (PvIIndexOrigine == kOrigineEditeurDL || PvIIndexOrigine == kOrigineEditeurUL) {
            ParametresFtpRecuperes v;
            v.Serveur = editServerName->text();
            v.Port = editPort->text();
            v.User = editUserName->text();
            v.PW = editPassword->text();
            v.Dossier = editRemoteFolder->text();
            v.TimeOut = editTimeout->text();
            v.SecuriteSSL = chkSecure[0]->isChecked();
            v.SecuriteSSH = chkSecure[1]->isChecked();
            RecupererParametresFtp(PvIIndexOrigine == kOrigineEditeurDL, v);
            return;
        }
        // What remains must be a preset row. An index outside the table is ignored before it is
        // used on the control arrays and the store.
        if (PvIIndexOrigine < 0 || size_t(PvIIndexOrigine) >= kNbServeursFTP) return;
        const size_t n = size_t(PvIIndexOrigine);
        // The options window's boxes mark its FTP group changed; the store
        // follows at once, so a preset chosen in an editor is the new one.
        FrmSetup& o = OptionsWindow();
        // A port the preset cannot take is said; the preset keeps its own.
        const QString refusPort = RefusPortFTP(editPort->text());
        // The refusal does not stop the transfer: with "70000" typed, the server, user, password
        // and folder are still copied and the port alone is left out, both in the options window
        // and in the store.
        if (!refusPort.isEmpty()) MsgBox(refusPort, vbOKOnly | vbCritical, CaptionPrincipale);
        o.TexteFTPServeur[n]->setText(editServerName->text());
        if (refusPort.isEmpty()) o.TexteFTPNoPort[n]->setText(editPort->text());
        o.TexteFTPUser[n]->setText(editUserName->text());
        o.TexteFTPPW[n]->setText(editPassword->text());
        o.TexteFTPDossier[n]->setText(editRemoteFolder->text());
        ModeleServeurFTP& s = StockOptions.ServeursFTP[n];
        s.Serveur = editServerName->text();
        if (refusPort.isEmpty()) s.NoPort = editPort->text();
        s.User = editUserName->text();
        s.PW = editPassword->text();
        s.Dossier = editRemoteFolder->text();
    });
}

void FrmSetupFTPTest::CommandFermer_Click() {
    Guarded(Tag("CommandFermer_Click"), 1, [&] {
        // While work is running the window cannot go: the request is noted, the client is told to
        // stop, and the last Occupation to end calls Fin, which unloads.
        if (occupe_ > 0) {
            fermerDemande_ = true;
            FileTransfer1->Cancel();
            return;
        }
        // This disconnect goes through an Occupation of its own, whose end calls Fin;
        // fermerDemande_ is still false there, so the unload is left to the next line.
        if (cmdConnect->text() == kDeconnecter) cmdConnect_Click();
        Decharger();
    });
}

void FrmSetupFTPTest::closeEvent(QCloseEvent* e) {
    // Qt's own close is refused in every case, because Decharger hides and deletes the window
    // itself, now or once the running work has ended.
    e->ignore();
    Guarded(Tag("Form_Unload"), 1, [&] {
        if (occupe_ > 0) {
            fermerDemande_ = true;
            FileTransfer1->Cancel();
            return;
        }
        Decharger();
    });
}

void FrmSetupFTPTest::Fin() {
    if (fermerDemande_) Decharger();
}

// Can be reached from the close button, the title bar and Fin; the flag makes a second call do
// nothing, so the position is saved and the deletion asked once.
void FrmSetupFTPTest::Decharger() {
    if (dechargee_) return;
    dechargee_ = true;
    Guarded(Tag("Form_Unload"), 2, [&] { PositionFeuilleSauvegarde(this, QString()); });
    // Whichever way it closes, the server is told the session ends.
    Guarded(Tag("Form_Unload"), 3, [&] {
        if (FileTransfer1->Connecte()) FileTransfer1->Disconnect();
    });
    hide();
    // Emptied now rather than at deletion, so that a test started in between gets a new window and
    // not this one.
    if (Fenetre() == this) Fenetre() = nullptr;
    // Deferred because callers such as CommandFermer_Click or an Occupation's destructor are still
    // running on this object.
    deleteLater();
}

bool FrmSetupFTPTest::eventFilter(QObject* o, QEvent* e) {
    if (o == editRemoteFolder && e->type() == QEvent::KeyPress) {
        const int touche = static_cast<QKeyEvent*>(e)->key();
        if (touche == Qt::Key_Return || touche == Qt::Key_Enter) {
            // Taken here: the default button would otherwise disconnect.
            editRemoteFolder_Enter();
            return true;
        }
    }
    if ((o == editUserName || o == editPassword) && e->type() == QEvent::FocusIn) {
        auto* boite = static_cast<QLineEdit*>(o);
        // Selecting at once would be undone by the mouse click that brought the focus, since it
        // places the cursor afterwards. The zero timer waits until that event is handled, and with
        // the box as context it does not fire once the box is gone.
        QTimer::singleShot(0, boite, [boite] { boite->selectAll(); });
    }
    return QDialog::eventFilter(o, e);
}

}  // namespace dz
