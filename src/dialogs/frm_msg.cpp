/*
 * Keeps one frameless wait window, centred at the top edge of the primary screen, with a title and
 * a status line. WaitWindow() creates it on demand without showing it, and FermerWaitWindow()
 * destroys it.
 */
#include "dialogs/frm_msg.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

#include "core/errors.h"

namespace dz {

namespace {
FrmMsg* g_msg = nullptr;
// 5400 x 1125 twips at 15 twips a pixel.
constexpr int kLargeur = 360;
constexpr int kHauteur = 75;
}  // namespace

// Without a parent, no other widget deletes this window; its life ends in FermerWaitWindow().
FrmMsg::FrmMsg() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
    setObjectName(QStringLiteral("FrmMsg"));
    setWindowTitle(QStringLiteral("Vididav"));
    setFixedSize(kLargeur, kHauteur);
    setStyleSheet(QStringLiteral("background-color: #203a5c;"));
    LabelPatientez = new QLabel(QStringLiteral("Patientez S.V.P."), this);
    QFont titre(QStringLiteral("Arial"));
    titre.setPointSizeF(27.75);
    titre.setBold(true);
    LabelPatientez->setFont(titre);
    // The window's background rule also reaches its child labels, so they are made transparent
    // explicitly.
    LabelPatientez->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    LabelPatientez->setAlignment(Qt::AlignCenter);
    LabelPatientez->setGeometry(0, 4, kLargeur, 44);
    LabelMsgInit = new QLabel(QStringLiteral("Vididav"), this);
    QFont ligne(QStringLiteral("Arial"));
    ligne.setPointSizeF(8.25);
    LabelMsgInit->setFont(ligne);
    LabelMsgInit->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    LabelMsgInit->setGeometry(0, 56, kLargeur, 16);
    LabelMsgInit->setAlignment(Qt::AlignCenter);
    Placement();
}

// The new text is painted when events are next processed, so a caller that keeps the thread busy
// has to let them run.
void FrmMsg::SetStatus(const QString& text) {
    LabelMsgInit->setText(text);
}

void FrmMsg::Placement() {
    const QString tag = QStringLiteral("FrmMsg:Form_Load");
    Guarded(tag, 1, [&] { raise(); });
    Guarded(tag, 2, [&] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return;
        const QRect g = screen->geometry();
        // On a screen 1920 pixels wide starting at 0, x is 960 - 180 = 780.
        move(g.x() + g.width() / 2 - kLargeur / 2, g.y());
    });
    Guarded(tag, 3, [&] {
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, kLargeur, kHauteur), 12, 12);
        // The mask cuts the corners to a 12-pixel radius; the removed parts are neither drawn nor
        // clickable.
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    });
}

FrmMsg& WaitWindow() {
    if (!g_msg) g_msg = new FrmMsg();
    return *g_msg;
}

// Asks without creating the window, unlike WaitWindow().
bool WaitWindowExiste() {
    return g_msg != nullptr;
}

// Harmless when no window exists. References obtained earlier from WaitWindow() are invalid
// afterwards.
void FermerWaitWindow() {
    delete g_msg;
    g_msg = nullptr;
}

}  // namespace dz
