// The system's standard message box, with the answer codes its callers test.
#pragma once

#include <QString>
#include <functional>

class QAbstractButton;
class QMessageBox;

namespace dz {

// Buttons and icons, combined as the callers pass them.
enum : qint32 {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
    // The button that answers Enter, and answers for nobody: the first unless
    // one of these names the second or the third.
    vbDefaultButton2 = 256,
    vbDefaultButton3 = 512,
};
// Answers.
enum : qint32 { vbOK = 1, vbCancel = 2, vbYes = 6, vbNo = 7 };

// Shows the box modally and returns the answer. The text is also logged, so
// a start that nobody watches leaves a trace of what it asked. With
// AutoAnswerMs above 0 the box answers itself with its default button after
// that time, for the boxes that a station with nobody at the screen must not
// wait on forever. Offscreen the box is not shown and its default answers at
// once; raised by automatic work it answers itself after 30 s (see
// core/unattended.h). Questions that guard a destructive step name No or
// Cancel as their default.
qint32 MsgBox(const QString& Prompt, qint32 Buttons, const QString& Title, qint32 AutoAnswerMs = 0);

// The button that answers a box for nobody: its default, else its yes or
// accept button, else its first.
QAbstractButton* DefaultButtonOf(QMessageBox* box);

// The answer the default button of these buttons gives (vbOK, vbYes, ...).
qint32 DefaultAnswerOf(qint32 Buttons);

// The one-line input box: the text typed, or the empty text for Cancel.
// Nobody at the screen answers Cancel, as a box answers its default.
QString InputBox(const QString& Prompt, const QString& Title, const QString& Default = QString());
void SetInputBoxForTests(std::function<QString(const QString& prompt, const QString& title)> answer);

// Tests answer in place of the operator.
void SetMsgBoxForTests(
    std::function<qint32(const QString& prompt, qint32 buttons, const QString& title)> answer);

}  // namespace dz
