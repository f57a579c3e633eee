#include "dialogs/msgbox.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "core/log.h"

namespace dz {

namespace {
std::function<qint32(const QString&, qint32, const QString&)>& Seam() {
    static std::function<qint32(const QString&, qint32, const QString&)> seam;
    return seam;
}
}  // namespace

void SetMsgBoxForTests(std::function<qint32(const QString&, qint32, const QString&)> answer) {
    Seam() = std::move(answer);
}

QAbstractButton* DefaultButtonOf(QMessageBox* box) {
    if (QAbstractButton* d = box->defaultButton()) return d;
    const QList<QAbstractButton*> buttons = box->buttons();
    for (QAbstractButton* b : buttons) {
        const QMessageBox::ButtonRole r = box->buttonRole(b);
        if (r == QMessageBox::YesRole || r == QMessageBox::AcceptRole) return b;
    }
    return buttons.isEmpty() ? nullptr : buttons.first();
}

qint32 MsgBox(const QString& Prompt, qint32 Buttons, const QString& Title, qint32 AutoAnswerMs) {
    QString line = Prompt;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    TraceLog(QStringLiteral("MsgBox: ") + line);
    if (Seam()) return Seam()(Prompt, Buttons, Title);

    QMessageBox box;
    box.setWindowTitle(Title);
    box.setText(Prompt);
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
    QTimer autoAnswer;
    if (AutoAnswerMs > 0) {
        autoAnswer.setSingleShot(true);
        QObject::connect(&autoAnswer, &QTimer::timeout, &box, [&box, AutoAnswerMs] {
            QAbstractButton* b = DefaultButtonOf(&box);
            if (!b) return;
            TraceLog(QStringLiteral("MsgBox: answered \"%1\" by itself after %2 s")
                         .arg(b->text())
                         .arg(AutoAnswerMs / 1000));
            b->click();
        });
        autoAnswer.start(AutoAnswerMs);
    }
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
