/*
 * Shows a single non-modal About window and, on request, starts the system-information program
 * whose path is read from the registry. AfficherFrmAbout() makes the window or reuses the open
 * one, which a shared guarded pointer remembers until closeEvent() clears it. The constructor
 * builds the widgets first, then fills in version and build date, and fixes the size last, since
 * the size depends on those texts. StartSysInfo() gets a path through GetKeyValue(), checks its
 * form, has the disk looked at on a worker, then launches it; a failure on the way ends in a log
 * line and a message box.
 */
#include "dialogs/frm_about.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "core/errors.h"
#include "core/log.h"
#include "core/look.h"
#include "core/state.h"
#include "core/text.h"
#include "core/twips.h"
#include "core/window_helpers.h"
#include "dialogs/msgbox.h"
#include "platform/winapi/paths.h"
#include "platform/winapi/registry.h"
#include "system/processes.h"
#include "system/version.h"

namespace dz {

namespace {

const QString kModule = QStringLiteral("FrmAbout:");
const QString kCleInfoSysteme = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString kCleDossierInfoSysteme = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");
const QString kNonDisponible =
    QStringLiteral("Les informations système ne sont pas disponibles actuellement");
// The value buffer, terminating zero included.
constexpr qsizetype kTailleTampon = 1024;

// A QPointer turns null by itself when the window is destroyed, so deletion along with the owner
// leaves no dangling pointer here.
QPointer<FrmAbout>& Fenetre() {
    static QPointer<FrmAbout> f;
    return f;
}

QFont Arial(qreal points, bool gras) {
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(points);
    f.setBold(gras);
    return f;
}

// The Linux file an absolute program path names: "X:\..." and
// "\\server\share\..." through the drive and share maps, "/..." as written.
// Empty for anything else: a relative name would be looked up in whatever
// folder the program runs in, or along PATH.
QString FichierAbsolu(const QString& chemin) {
    // The size test comes first because it protects the three index accesses. "C:\a.exe" passes;
    // "C:a.exe", relative to a drive's current folder, does not.
    const bool lecteur = chemin.size() >= 3 && chemin[0].isLetter() &&
                         chemin[1] == QLatin1Char(':') && chemin[2] == QLatin1Char('\\');
    if (lecteur || chemin.startsWith(QStringLiteral("\\\\"))) return platform::MapPath(chemin);
    if (chemin.startsWith(QLatin1Char('/'))) return chemin;
    return QString();
}

}  // namespace

FrmAbout::FrmAbout(QWidget* Proprietaire) : QDialog(Proprietaire) {
    setObjectName(QStringLiteral("FrmAbout"));
    setWindowTitle(QStringLiteral("À propos de Vididav Dozeror"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Closing destroys the window, so code that keeps a plain pointer to it must not use it after
    // close().
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    // Returns the pointer with its own type, so a widget can be created, named and stored in one
    // expression.
    auto nommer = [](auto* w, const char* nom) {
        w->setObjectName(QLatin1String(nom));
        return w;
    };

    picIcon = nommer(new QLabel, "picIcon");
    // At 15 twips a pixel, 720 twips make a 48-pixel square.
    const int cote = 720 / kTwipsParPixel;
    QIcon icone = QApplication::windowIcon();
    if (icone.isNull()) icone = style()->standardIcon(QStyle::SP_ComputerIcon);
    picIcon->setPixmap(icone.pixmap(cote, cote));
    // The icon may supply a smaller pixmap than asked for; the fixed size keeps its place in the
    // layout all the same.
    picIcon->setFixedSize(cote, cote);
    lblTitle = nommer(new QLabel(QStringLiteral("Vididav Dozeror")), "lblTitle");
    lblTitle->setFont(Arial(15.75, true));
    lblVersion = nommer(new QLabel(QStringLiteral("Version")), "lblVersion");
    lblVersion->setFont(Arial(9.75, false));
    // Left blank here; load step 3 writes the build date into it.
    lblNotice[0] = nommer(new QLabel, "lblNotice0");
    lblNotice[1] = nommer(new QLabel(QStringLiteral("Logiciel de la suite Vididav")), "lblNotice1");
    for (QLabel* l : lblNotice) l->setFont(Arial(9.75, false));
    lineSeparateur = nommer(new QFrame, "lineSeparateur");
    lineSeparateur->setFrameShape(QFrame::HLine);
    lineSeparateur->setFrameShadow(QFrame::Sunken);
    lblDisclaimer = nommer(
        new QLabel(QStringLiteral(
            "Avertissement : ce logiciel est protégé par la législation sur le droit d'auteur et "
            "les traités internationaux. Toute reproduction ou diffusion non autorisée de ce "
            "logiciel, ou d'une partie de celui-ci, est interdite et passible de poursuites.")),
        "lblDisclaimer");
    lblDisclaimer->setWordWrap(true);
    lblDisclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    cmdOK = nommer(new QPushButton(QStringLiteral("OK")), "cmdOK");
    cmdOK->setDefault(true);
    cmdSysInfo = nommer(new QPushButton(QStringLiteral("&Infos système...")), "cmdSysInfo");
    // 1380 by 345 twips is 92 by 23 pixels; this is a floor that the widening further down can
    // raise.
    for (QPushButton* b : {cmdOK, cmdSysInfo})
        b->setMinimumSize(1380 / kTwipsParPixel, 345 / kTwipsParPixel);

    auto* textes = new QVBoxLayout;
    textes->addWidget(lblTitle);
    textes->addWidget(lblVersion);
    textes->addWidget(lblNotice[0]);
    textes->addWidget(lblNotice[1]);
    textes->addStretch();
    auto* haut = new QHBoxLayout;
    haut->addWidget(picIcon, 0, Qt::AlignTop);
    haut->addSpacing(12);
    haut->addLayout(textes, 1);
    auto* boutons = new QVBoxLayout;
    boutons->addStretch();
    boutons->addWidget(cmdOK);
    boutons->addWidget(cmdSysInfo);
    auto* bas = new QHBoxLayout;
    bas->addWidget(lblDisclaimer, 1, Qt::AlignTop);
    bas->addSpacing(12);
    bas->addLayout(boutons);
    // The widgets were made without a parent. Adding their layouts to this one, which is installed
    // on the dialog, makes them its children, so they are destroyed with it.
    auto* tout = new QVBoxLayout(this);
    tout->addLayout(haut);
    tout->addWidget(lineSeparateur);
    tout->addLayout(bas, 1);

    // With the dialog as context object, the connection ends when the dialog is destroyed, so the
    // captured pointer is not used afterwards.
    connect(cmdOK, &QPushButton::clicked, this,
            [this] { Guarded(kModule + QStringLiteral("cmdOK_Click"), 1, [this] { close(); }); });
    connect(cmdSysInfo, &QPushButton::clicked, this, [this] { StartSysInfo(); });

    const QString load = kModule + QStringLiteral("Form_Load");
    Guarded(load, 1, [this] { LookFenetre(this); });
    // The texts of steps 2 and 3 have to be in place before sizeHint() is read at the end, or a
    // long version text would not count in the window's size.
    Guarded(load, 2,
            [this] { lblVersion->setText(QStringLiteral("Version ") + VersionApplication()); });
    Guarded(load, 3, [this] {
        lblNotice[0]->setText(QStringLiteral("Compilé le ") +
                              DateApplication().toString(QStringLiteral("dd/MM/yyyy à HH:mm")));
    });
    // The notice wraps in its own width, at whatever height its lines take
    // in the font in use.
    const int largeur = 3930 / kTwipsParPixel;
    lblDisclaimer->setFixedWidth(largeur);
    // The height can be asked for a given width because word wrap is already on; without it the
    // label has no height that depends on width.
    lblDisclaimer->setMinimumHeight(lblDisclaimer->heightForWidth(largeur));
    // A caption wider in the font in use than in the design widens its button.
    for (QPushButton* b : {cmdOK, cmdSysInfo})
        b->setMinimumWidth(std::max(b->minimumWidth(), LargeurTextePixels(b)));
    // The larger value wins in each direction: the design size is 382 by 237 pixels, so a hint of
    // 400 by 200 would give 400 by 237.
    setFixedSize(QSize(5730 / kTwipsParPixel, 3555 / kTwipsParPixel).expandedTo(sizeHint()));
}

void FrmAbout::reject() {
    // Escape is the OK button.
    close();
}

// QDialog::closeEvent() is deliberately not called: it calls reject(), which here calls close()
// again.
void FrmAbout::closeEvent(QCloseEvent* event) {
    // Gone once its deletion runs: a later opening makes a new one.
    if (Fenetre() == this) Fenetre() = nullptr;
    // Once the event is accepted, close() hides the window and schedules its deletion for later,
    // so the object is still valid while this handler returns.
    event->accept();
}

// The result says whether the value was read, not whether it was converted: a kind that is neither
// REG_SZ nor REG_DWORD can return true with KeyVal as the caller passed it. A caller should
// therefore start with an empty KeyVal.
bool FrmAbout::GetKeyValue(quint32 KeyRoot, const QString& KeyName, const QString& SubKeyRef,
                           QString& KeyVal) {
    bool lu = false;
    Guarded(kModule + QStringLiteral("GetKeyValue"), 1, [&] {
        if (!reg::KeyExists(KeyRoot, KeyName)) {
            KeyVal.clear();
            return;
        }
        qint32 sorte = 0;
        QString donnee;
        // The limit applies to texts alone and counts the terminating zero: 1023 characters need
        // 1024 places and pass, 1024 characters need 1025 and are refused.
        if (reg::QueryValue(KeyRoot, KeyName, SubKeyRef, sorte, donnee) != reg::ERROR_SUCCESS ||
            ((sorte == reg::REG_SZ || sorte == reg::REG_EXPAND_SZ) &&
             donnee.size() + 1 > kTailleTampon)) {
            KeyVal.clear();
            return;
        }
        if (donnee.endsWith(QChar(0))) donnee.chop(1);
        if (sorte == reg::REG_SZ)
            KeyVal = donnee;
        else if (sorte == reg::REG_DWORD)
            KeyVal = QStringLiteral("&h") + QString::number(quint32(donnee.toInt()), 16).toUpper();
        // Set last, so leaving the step early by any path reports false.
        lu = true;
    });
    return lu;
}

void FrmAbout::StartSysInfo() {
    const QString tag = kModule + QStringLiteral("StartSysInfo");
    // The reason and the process number live outside the guarded steps because step 1 writes them
    // and the later steps read them.
    QString pourquoi;
    qint64 processus = 0;
    Guarded(tag, 1, [&] {
        QString programme;
        // The first key holds the program's full path. The second, tried when the first cannot be
        // read, holds just a folder, to which the program's name is added.
        if (!GetKeyValue(reg::HKEY_LOCAL_MACHINE, kCleInfoSysteme, QStringLiteral("PATH"),
                         programme)) {
            QString dossier;
            if (!GetKeyValue(reg::HKEY_LOCAL_MACHINE, kCleDossierInfoSysteme,
                             QStringLiteral("MSINFO"), dossier)) {
                pourquoi = QStringLiteral("no value PATH of HKEY_LOCAL_MACHINE\\") +
                           kCleInfoSysteme + QStringLiteral(" nor MSINFO of HKEY_LOCAL_MACHINE\\") +
                           kCleDossierInfoSysteme;
                return;
            }
            // A folder in Linux form gets one slash before the name: "/opt/info" and "/opt/info/"
            // both give "/opt/info/MSINFO32.EXE". Other forms go through CheckRep().
            programme =
                dossier.startsWith(QLatin1Char('/'))
                    ? dossier +
                          (dossier.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
                          QStringLiteral("MSINFO32.EXE")
                    : CheckRep(dossier) + QStringLiteral("MSINFO32.EXE");
        }
        // Only a program named in full is started, and only when it is one:
        // a value that names nothing, or names something else, starts
        // nothing.
        // Told by the text alone: the mapping looks at the disk.
        const bool absolu = (programme.size() >= 3 && programme[0].isLetter() && programme[1] == QLatin1Char(':') &&
                             programme[2] == QLatin1Char('\\')) ||
                            programme.startsWith(QStringLiteral("\\\\")) || programme.startsWith(QLatin1Char('/'));
        // The accepted forms are those of FichierAbsolu(), and the two tests must stay in step: a
        // form accepted here alone would reach the worker and map to an empty name. An empty value
        // is refused here too.
        if (!absolu) {
            pourquoi =
                QStringLiteral("\"") + programme + QStringLiteral("\" is not an absolute path");
            return;
        }
        // Mapped and looked at on a worker: its folder may lie on a share
        // that hangs.
        const QString dossierProgramme =
            programme.startsWith(QLatin1Char('/')) ? QFileInfo(programme).path()
                                                   : programme.left(programme.lastIndexOf(QLatin1Char('\\')) + 1);
        // The folder passed along is "C:\Tools\" for "C:\Tools\a.exe", final backslash kept, and
        // "/opt/x" for "/opt/x/a". The lambda holds its own copy of the path, so it does not
        // depend on this call's locals if the wait is given up.
        const std::optional<QPair<QString, bool>> vu = ValeurRegardProgramme<QPair<QString, bool>>(
            {dossierProgramme}, QString(), [programme] {
                const QString f = FichierAbsolu(programme);
                const QFileInfo info(f);
                // A folder can carry the execute permission as well, so isFile() is needed beside
                // isExecutable().
                return qMakePair(f, info.isFile() && info.isExecutable());
            });
        // No value means the look was given up; a value holding false means the look finished and
        // found no program. The log tells the two apart.
        if (!vu) {
            pourquoi = TexteRegardAbandonne({dossierProgramme}, QString());
            return;
        }
        const QString fichier = vu->first;
        // The reason quotes both the registry's path and the mapped one, so a wrong drive or share
        // mapping shows up in the log.
        if (!vu->second) {
            pourquoi = programme + QStringLiteral(" (") + fichier +
                       QStringLiteral("): no executable file");
            return;
        }
        processus = LancerProgrammeExterne(fichier, {});
        if (processus == 0) pourquoi = programme + QStringLiteral(": could not start");
    });
    // A started program needs no message; what follows is the failure path alone.
    if (processus != 0) return;
    // An empty reason means step 1 ended before it could set one, and is logged as plain
    // "failure".
    Guarded(tag, 2, [&] {
        TraceLog(QStringLiteral("Warning: System information not started: ") +
                 (pourquoi.isEmpty() ? QStringLiteral("failure") : pourquoi) +
                 QStringLiteral(" (registry: ") + reg::RegistryFilePath() + QLatin1Char(')'));
    });
    // The user gets a general sentence; the precise reason stays in the log, written first because
    // the box waits for an answer.
    Guarded(tag, 3, [] { MsgBox(kNonDisponible, vbOKOnly, CaptionPrincipale); });
}

// An open window is brought forward instead of doubled: raise() and activateWindow() matter when
// it is already visible behind others.
void AfficherFrmAbout() {
    FrmAbout* f = Fenetre();
    if (!f) {
        f = new FrmAbout(FenetrePrincipale());
        Fenetre() = f;
    }
    f->show();
    f->raise();
    f->activateWindow();
}

FrmAbout* FrmAboutOuverte() {
    return Fenetre().data();
}

}  // namespace dz
