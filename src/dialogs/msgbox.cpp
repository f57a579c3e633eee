/*
 * Puts up message boxes and input boxes and settles who answers them: a test function if one is
 * set, else the operator, or nobody after a delay. DelaiReponseSansOperateur steers the last case:
 * 0 answers at once without a box, a positive value is a time limit in milliseconds, and a
 * negative one adds no limit. The prompt is traced before any of these choices, so every call
 * leaves a line. AnswersOf and DefaultAnswerOf work out the default answer, which serves both the
 * button set as default and the reply given for nobody.
 */
#include "dialogs/msgbox.h"

#include <QAbstractButton>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "core/log.h"
#include "core/window_helpers.h"
#include "core/unattended.h"

namespace dz {

namespace {
// An empty function here means the real box is shown, so setting an empty one ends the
// replacement.
std::function<qint32(const QString&, qint32, const QString&)>& Seam() {
    static std::function<qint32(const QString&, qint32, const QString&)> seam;
    return seam;
}
}  // namespace

namespace {
QString AnswerTextAnnuler() {
    return QStringLiteral("Annuler");
}
std::function<QString(const QString&, const QString&)>& SeamSaisie() {
    static std::function<QString(const QString&, const QString&)> seam;
    return seam;
}
}  // namespace

void SetInputBoxForTests(std::function<QString(const QString&, const QString&)> answer) {
    SeamSaisie() = std::move(answer);
}

QString InputBox(const QString& Prompt, const QString& Title, const QString& Default) {
    TraceLog(QStringLiteral("InputBox: ") + Prompt);
    // The test function is not given Default; it must return the whole text itself.
    if (SeamSaisie()) return SeamSaisie()(Prompt, Title);
    const qint32 sansOperateur = DelaiReponseSansOperateur();
    if (sansOperateur == 0) {
        SignalerBoiteSansOperateur(Prompt, AnswerTextAnnuler());
        return QString();
    }
    EcrireTamponsLog();
    QInputDialog boite;
    BordureDialogue(&boite);
    boite.setWindowTitle(Title);
    boite.setLabelText(Prompt);
    boite.setTextValue(Default);
    QTimer sansReponse;
    if (sansOperateur > 0) {
        sansReponse.setSingleShot(true);
        // Rejecting makes exec return as it does for Cancel, so text already typed is dropped.
        // With the dialog as context object, the connection ends when the dialog is destroyed.
        QObject::connect(&sansReponse, &QTimer::timeout, &boite, [&boite] {
            TraceLog(QStringLiteral("InputBox: cancelled by itself"));
            boite.reject();
        });
        sansReponse.start(sansOperateur);
    }
    // The caller cannot tell Cancel from an empty text that was accepted.
    return boite.exec() == QDialog::Accepted ? boite.textValue() : QString();
}

void SetMsgBoxForTests(std::function<qint32(const QString&, qint32, const QString&)> answer) {
    Seam() = std::move(answer);
}

QAbstractButton* DefaultButtonOf(QMessageBox* box) {
    // A default set on the box wins. Without one, the first button with a yes or accept role is
    // taken, so a box with only reject buttons falls through to its first, and a box with no
    // buttons gives null.
    if (QAbstractButton* d = box->defaultButton()) return d;
    const QList<QAbstractButton*> buttons = box->buttons();
    for (QAbstractButton* b : buttons) {
        const QMessageBox::ButtonRole r = box->buttonRole(b);
        if (r == QMessageBox::YesRole || r == QMessageBox::AcceptRole) return b;
    }
    return buttons.isEmpty() ? nullptr : buttons.first();
}

namespace {

// The answers of the buttons, in the order the box shows them.
QList<qint32> AnswersOf(qint32 Buttons) {
    // The low four bits hold the button set. For vbYesNo + vbExclamation + vbDefaultButton2, which
    // is 308, they give 4, so the answers are vbYes and vbNo. A set not listed here counts as OK
    // alone, as it does in MsgBox.
    switch (Buttons & 0x0F) {
        case vbOKCancel:
            return {vbOK, vbCancel};
        case vbYesNoCancel:
            return {vbYes, vbNo, vbCancel};
        case vbYesNo:
            return {vbYes, vbNo};
        default:
            return {vbOK};
    }
}

// Gives the words for the report of a box that was not shown.
QString AnswerText(qint32 answer) {
    switch (answer) {
        case vbYes:
            return QStringLiteral("Oui");
        case vbNo:
            return QStringLiteral("Non");
        case vbCancel:
            return QStringLiteral("Annuler");
        default:
            return QStringLiteral("OK");
    }
}

QMessageBox::StandardButton StandardOf(qint32 answer) {
    switch (answer) {
        case vbYes:
            return QMessageBox::Yes;
        case vbNo:
            return QMessageBox::No;
        case vbCancel:
            return QMessageBox::Cancel;
        default:
            return QMessageBox::Ok;
    }
}

}  // namespace

qint32 DefaultAnswerOf(qint32 Buttons) {
    const QList<qint32> answers = AnswersOf(Buttons);
    qsizetype index = 0;
    // The third button is tested first, so it wins if both flags are set.
    if (Buttons & vbDefaultButton3)
        index = 2;
    else if (Buttons & vbDefaultButton2)
        index = 1;
    // The index is held to the last button: vbYesNo with vbDefaultButton3 asks for index 2 of two
    // answers, gets index 1 and so gives vbNo.
    return answers.value(std::min(index, answers.size() - 1));
}

qint32 MsgBox(const QString& Prompt, qint32 Buttons, const QString& Title, qint32 AutoAnswerMs) {
    QString line = Prompt;
    // Keeps the trace on one line. Each character is replaced by itself, so "\r\n" becomes two
    // spaces; Prompt keeps its breaks for the box.
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    TraceLog(QStringLiteral("MsgBox: ") + line);
    if (Seam()) return Seam()(Prompt, Buttons, Title);

    const qint32 defaut = DefaultAnswerOf(Buttons);
    const qint32 sansOperateur = DelaiReponseSansOperateur();
    if (sansOperateur == 0) {
        SignalerBoiteSansOperateur(Prompt, AnswerText(defaut));
        return defaut;
    }
    // What is on screen waits, but a box that may wait for nobody must not
    // keep the lines before it from the disk.
    EcrireTamponsLog();
    // The shorter limit wins, and 0 or less counts as no limit. With 30000 for nobody, a caller's
    // 10000 stays and a caller's 0 becomes 30000.
    if (sansOperateur > 0 && (AutoAnswerMs <= 0 || sansOperateur < AutoAnswerMs))
        AutoAnswerMs = sansOperateur;

    QMessageBox box;
    box.setWindowTitle(Title);
    box.setText(Prompt);
    // The icon is compared as a whole field, not bit by bit: vbExclamation is 48, which holds the
    // bits of both vbCritical and vbQuestion.
    switch (Buttons & 0x70) {
        case vbCritical:
            box.setIcon(QMessageBox::Critical);
            break;
        case vbQuestion:
            box.setIcon(QMessageBox::Question);
            break;
        case vbExclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case vbInformation:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    // These sets must match AnswersOf, or the default worked out there could name a button the box
    // does not have.
    switch (Buttons & 0x0F) {
        case vbOKCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case vbYesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case vbYesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
    }
    box.setDefaultButton(StandardOf(defaut));
    QTimer autoAnswer;
    if (AutoAnswerMs > 0) {
        autoAnswer.setSingleShot(true);
        // AutoAnswerMs is captured after the limits were merged, so the trace gives the time
        // really waited, in whole seconds: 2500 is logged as 2.
        QObject::connect(&autoAnswer, &QTimer::timeout, &box, [&box, AutoAnswerMs] {
            QAbstractButton* b = DefaultButtonOf(&box);
            if (!b) return;
            TraceLog(QStringLiteral("MsgBox: answered \"%1\" by itself after %2 s")
                         .arg(b->text())
                         .arg(AutoAnswerMs / 1000));
            // A click ends exec just as the operator's would, so the answer goes through the same
            // switch below.
            b->click();
        });
        autoAnswer.start(AutoAnswerMs);
    }
    // exec returns Qt's button value, which is turned back into the code callers test; OK comes
    // through the default branch.
    switch (box.exec()) {
        case QMessageBox::Yes:
            return vbYes;
        case QMessageBox::No:
            return vbNo;
        case QMessageBox::Cancel:
            return vbCancel;
        default:
            return vbOK;
    }
}

}  // namespace dz
