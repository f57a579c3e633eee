/*
 * Lets the operator choose an existing file, and translates between the callers' Windows paths and
 * the dialog's Linux paths. CMDialogOuvrir maps the start folder and the proposed file, calls
 * ChoisirFichier and converts the choice back, answering with a code. ChoisirFichier asks the test
 * function first, then gives up if no operator is there, and only then builds the Qt dialog.
 */
#include "dialogs/cm_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QStringList>
#include <QStyleOptionComboBox>
#include <QTreeView>

#include "core/unattended.h"
#include "platform/winapi/paths.h"
#include "system/folders.h"

namespace dz {

namespace {

std::function<QString(const QString&, const QString&)>& Seam() {
    static std::function<QString(const QString&, const QString&)> choix;
    return choix;
}

// "Tous|*.*|Sons|*.wav;*.mp3" as Qt writes it; "*.*" means every file here.
QString FiltreQt(const QString& filtre) {
    const QStringList parties = filtre.split(QLatin1Char('|'));
    QStringList sortie;
    // Parts go two by two, description then pattern; a last description without a pattern is
    // dropped. The example above becomes "Tous (*);;Sons (*.wav *.mp3)".
    for (qsizetype i = 0; i + 1 < parties.size(); i += 2) {
        QString motifs = parties[i + 1];
        motifs.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (motifs.trimmed() == QLatin1String("*.*")) motifs = QStringLiteral("*");
        sortie << parties[i] + QStringLiteral(" (") + motifs + QLatin1Char(')');
    }
    return sortie.join(QStringLiteral(";;"));
}

// The dialog wide enough to show its folder's path whole in its "look in"
// list (within the screen), and its columns their titles.
void Elargir(QFileDialog& dialogue) {
    // The two names searched for here are those Qt gives to widgets inside its own file dialog;
    // one that is not found is passed over. Column 0 keeps its width and the others can only grow.
    if (auto* vue = dialogue.findChild<QTreeView*>(QStringLiteral("treeView")))
        for (int s = 1; s < vue->header()->count(); ++s)
            vue->header()->resizeSection(s, std::max(vue->header()->sectionSize(s), vue->header()->sectionSizeHint(s)));
    auto* dossier = dialogue.findChild<QComboBox*>(QStringLiteral("lookInCombo"));
    if (!dossier || !dialogue.layout()) return;
    // Lays the widgets out now, as the dialog is not shown yet and the field measured below needs
    // its real width.
    dialogue.layout()->activate();
    // The list shortens a path its field cannot hold beside its icon.
    QStyleOptionComboBox opt;
    opt.initFrom(dossier);
    opt.frame = dossier->hasFrame();
    opt.editable = dossier->isEditable();
    const int champ =
        dossier->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, dossier).width();
    // What the field lacks for the text, the icon and 8 pixels more: a path of 400 with an icon of
    // 16 in a field of 300 lacks 400 + 16 + 8 - 300 = 124, and the dialog grows by that much. With
    // 1920 pixels available it stops at 1904.
    const int manque = dossier->fontMetrics().horizontalAdvance(dossier->currentText()) +
                       dossier->iconSize().width() + 8 - champ;
    const QScreen* ecran = dialogue.screen() ? dialogue.screen() : QGuiApplication::primaryScreen();
    if (manque <= 0 || !ecran) return;
    // Room left for the manager's frame.
    const int largeur = std::min(dialogue.width() + manque, ecran->availableGeometry().width() - 16);
    if (largeur > dialogue.width()) dialogue.resize(largeur, dialogue.height());
}

}  // namespace

void SetCMDialogForTests(std::function<QString(const QString&, const QString&)> Choix) {
    Seam() = std::move(Choix);
}

QString ChoisirFichier(QWidget* Proprietaire, const QString& Dossier, const QString& Propose,
                       const QString& Filtre, const QString& Raison) {
    // Comes ahead of the operator test, so tests get their answer offscreen too, without an
    // incident.
    if (Seam()) return Seam()(Dossier, Propose);
    if (DelaiReponseSansOperateur() == 0) {
        SignalerBoiteSansOperateur(Raison, QStringLiteral("Annuler"));
        return QString();
    }
    // The program's own dialog, whose name filters ignore the letter case
    // as Windows does ("sx3_cartoucheur_planning_studio.INI" is one of
    // "SX3_Cartoucheur_Planning*.Ini"): a desktop's native dialog would not.
    QFileDialog dialogue(Proprietaire, QString(), Propose.isEmpty() ? Dossier : Propose);
    dialogue.setObjectName(QStringLiteral("CMDialog"));
    // Must be set before Elargir, which looks for child widgets that only Qt's own dialog has.
    dialogue.setOption(QFileDialog::DontUseNativeDialog);
    dialogue.setFileMode(QFileDialog::ExistingFile);
    dialogue.setAcceptMode(QFileDialog::AcceptOpen);
    dialogue.setFilter(dialogue.filter() & ~QDir::CaseSensitive);
    if (!Filtre.isEmpty()) dialogue.setNameFilter(FiltreQt(Filtre));
    if (!Propose.isEmpty()) dialogue.selectFile(Propose);
    Elargir(dialogue);
    if (dialogue.exec() != QDialog::Accepted || dialogue.selectedFiles().isEmpty()) return QString();
    return dialogue.selectedFiles().constFirst();
}

qint32 CMDialogOuvrir(QWidget* Proprietaire, const QString& DossierInitial, const QString& NomFichier,
                      const QString& Filtre, QString& Choisi) {
    // Emptied first, so a cancelled dialog does not leave an earlier path with the caller.
    Choisi.clear();
    // A blank path is passed on as empty and not mapped, so that ChoisirFichier can tell that
    // nothing was proposed.
    const QString dossier = DossierInitial.trimmed().isEmpty() ? QString() : platform::MapPath(DossierInitial);
    const QString propose = NomFichier.trimmed().isEmpty() ? QString() : platform::MapPath(NomFichier);
    const QString linux =
        ChoisirFichier(Proprietaire, dossier, propose, Filtre,
                       QStringLiteral("no file can be chosen without a screen (") + NomFichier + QLatin1Char(')'));
    if (linux.isEmpty()) return kCMDialogAnnule;
    const QString windows = WindowsFormOf(linux);
    if (windows.isEmpty()) {
        Choisi = linux;
        return kCMDialogNomInvalide;
    }
    Choisi = windows;
    return 0;
}

}  // namespace dz
