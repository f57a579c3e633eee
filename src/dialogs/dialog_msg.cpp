/*
 * Shows a message in one shared task dialog, or answers it at once when no operator is there.
 * Dialog_Msg logs the text, resets the shared instance, sets it up and shows it; a click then
 * reaches TaskDialog_ButtonClicked, which stores the answer in ReponseTaskDialog, and the ticks
 * reach TaskDialog_Timer, which presses the default button once the delay has passed. The answer
 * is shared too, so a caller must read it before another dialog replaces it.
 */
#include "dialogs/dialog_msg.h"

#include <QCoreApplication>
#include <algorithm>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/unattended.h"
#include "core/window_helpers.h"
#include "dialogs/task_dialog.h"

namespace dz {

namespace {
const QString kTag = QStringLiteral("Lib_General:Dialog_Msg");

// The dialog is created without a parent, so this pointer is its owner and
// DetruireTaskDialogPartage has to free it.
TaskDialog*& Partage() {
    static TaskDialog* dialog = nullptr;
    return dialog;
}
}  // namespace

TaskDialog& TaskDialogPartage() {
    if (!Partage()) {
        auto* dlg = new TaskDialog();
        // The handlers serve every dialog shown through this one instance.
        QObject::connect(dlg, &TaskDialog::ButtonClicked, dlg,
                         [](int id, bool& close) { TaskDialog_ButtonClicked(id, close); });
        QObject::connect(dlg, &TaskDialog::Timer, dlg,
                         [](qint64 elapsed) { TaskDialog_Timer(elapsed); });
        Partage() = dlg;
    }
    return *Partage();
}

// Setting null makes a second call harmless and lets TaskDialogPartage build a new dialog later;
// references taken earlier are no longer valid.
void DetruireTaskDialogPartage() {
    delete Partage();
    Partage() = nullptr;
}

void Dialog_Msg(const QString& MainInstruction, const QString& Content, const QString& Footer,
                qint32 Icone, qint32 Largeur) {
    Guarded(kTag, 1, [&] {
        QString line = QStringLiteral("TaskDialog: ") + MainInstruction;
        if (!Content.isEmpty()) line += QStringLiteral(" ContentText: ") + Content;
        TraceLog(line);
    });
    if (DelaiReponseSansOperateur() == 0) {
        // Nobody could click it: the dialog's text is the incident, and its
        // own default is the answer, at once.
        Guarded(kTag, 2, [&] {
            ReponseTaskDialog = TaskDialog::kBoutonOK;
            // The error reporters log their text as an incident just before
            // their dialog (then a frame line, then ours): once is enough.
            const QStringList& recentes = LignesRecentes();
            bool dejaDit = false;
            // Of 10 lines, those at 7 to 9 are compared; with fewer than three the start stays at
            // 0. The whole line must match, not a part of it.
            for (qsizetype i = std::max<qsizetype>(0, recentes.size() - 3); i < recentes.size(); ++i)
                dejaDit = dejaDit || recentes[i] == QStringLiteral("Err: ") + MainInstruction;
            SignalerBoiteSansOperateur(
                Content.isEmpty() ? MainInstruction : MainInstruction + QStringLiteral(": ") + Content,
                QStringLiteral("OK"), dejaDit);
        });
        return;
    }
    Guarded(kTag, 2, [] { EcrireTamponsLog(); });
    TaskDialog* dlg = nullptr;
    Guarded(kTag, 2, [&] {
        dlg = &TaskDialogPartage();
        // Must come before the setters. Content and footer are set only when they have text, so
        // otherwise they stay as Reset leaves them.
        dlg->Reset();
    });
    if (!dlg) return;
    Guarded(kTag, 3, [&] { dlg->SetWidth(Largeur); });
    Guarded(kTag, 4, [&] { dlg->SetWindowTitle(CaptionPrincipale); });
    Guarded(kTag, 5, [&] { dlg->SetMainInstructionText(MainInstruction); });
    if (!Content.isEmpty()) Guarded(kTag, 6, [&] { dlg->SetContentText(Content); });
    if (!Footer.isEmpty()) Guarded(kTag, 7, [&] { dlg->SetFooterText(Footer); });
    Guarded(kTag, 8, [&] { dlg->SetCommonButtons(1); });
    Guarded(kTag, 9, [&] { dlg->EnableTimer(true); });
    Guarded(kTag, 10, [&] { dlg->SetDefaultButton(TaskDialog::kBoutonOK); });
    Guarded(kTag, 11, [&] { dlg->SetMainIcon(Icone); });
    Guarded(kTag, 12, [&] { dlg->SetOwner(FenetrePrincipale()); });
    Guarded(kTag, 13, [&] { dlg->ShowDialog(); });
}

void TaskDialog_ButtonClicked(qint32 id, bool& close) {
    Guarded(QStringLiteral("Frm_MainBis:TaskDialog_ButtonClicked"), 1, [&] {
        ReponseTaskDialog = id;
        // Goes back to the dialog by reference: whichever button was clicked, the dialog is told
        // to close.
        close = true;
    });
}

void TaskDialog_Timer(qint64 elapsedMs) {
    Guarded(QStringLiteral("Frm_MainBis:TaskDialog_Timer"), 1, [&] {
        TaskDialog& dlg = TaskDialogPartage();
        // Tested before the delay, so once the program is closing the dialog is only disabled and
        // its default button is no longer pressed.
        if (FermetureEnCours) {
            dlg.SetEnabled(false);
            return;
        }
        if (elapsedMs > kDialogMsgDelaiMs) {
            TraceLog(QStringLiteral("Dialog_Msg: Out Off Timer"));
            dlg.ClickButton(dlg.DefaultButton());
            return;
        }
        QCoreApplication::processEvents();
    });
}

}  // namespace dz
