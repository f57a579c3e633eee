// Where a box with no place of its own opens, on a real desktop (Xvfb with
// openbox): over the middle of the window it belongs to at the size it
// ends with. A window manager resizes a framed window itself, when it gets
// to it: the X server may still hold a box's former size as Qt gives it a
// new one. The test program runs itself again on the desktop, where the
// windows below are real X windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QWindow>
#include <csignal>
#include <sys/types.h>

#include "core/window_helpers.h"
#include "platform/winapi/window_frame.h"
#include "x_desktop.h"
#include <QScopeGuard>

namespace dz::test {
namespace {

QString Texte(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Whether the box stands on the screen over the middle of its owner, as the
// X server shows it (within the pixels a guess of the frame before the
// manager framed it may leave): at the size Qt gave it, where Qt thinks it
// is (Qt sends that place again with its next resize). `ou` says where it
// stands.
bool AuMilieu(QWidget& boite, QWidget& proprietaire, QString& ou) {
    platform::CadreFenetre b, p;
    if (!platform::LireCadre(boite.windowHandle(), b) || !platform::LireCadre(proprietaire.windowHandle(), p)) {
        ou = QStringLiteral("not on the X server");
        return false;
    }
    const QPoint ecart = b.cadre.center() - p.cadre.center();
    ou = QStringLiteral("frame %1 (client %2, Qt %3) over the owner's frame %4")
             .arg(Texte(b.cadre), Texte(b.client), Texte(boite.geometry()), Texte(p.cadre));
    return b.encadree && b.visible && b.client.size() == boite.size() &&
           b.client.topLeft() == boite.geometry().topLeft() && std::abs(ecart.x()) <= 3 && std::abs(ecart.y()) <= 3;
}

// The checks themselves, in a test program whose platform is the desktop;
// the manager's process id is in DZ_TEST_WM_PID.
void SurLeBureau() {
    const pid_t gestionnaire = pid_t(qEnvironmentVariableIntValue("DZ_TEST_WM_PID"));
    ASSERT_GT(gestionnaire, 0);
    QWidget principale;
    principale.setWindowTitle(QStringLiteral("Principale"));
    SetFenetrePrincipaleHook([&] { return &principale; });
    const auto remiseFenetrePrincipaleHook = qScopeGuard([] { SetFenetrePrincipaleHook(nullptr); });
    principale.setGeometry(100, 80, 700, 500);
    principale.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&principale, 30000));

    QDialog boite;
    boite.setWindowTitle(QStringLiteral("Boite"));
    boite.setFixedSize(300, 120);
    // No place stored for it: at the corner until shown, as the program's
    // windows are.
    PositionFeuille(&boite, QString());
    boite.show();
    QString ou;
    ASSERT_TRUE(QTest::qWaitFor([&] { return AuMilieu(boite, principale, ou); }, 20000))
        << "not centred once shown: " << ou.toStdString();
    // It grows (its texts laid out late) while the manager is too busy to
    // resize it: the X server still holds its former size as the box is
    // centred again.
    ::kill(gestionnaire, SIGSTOP);
    boite.setFixedSize(420, 170);
    ::kill(gestionnaire, SIGCONT);
    EXPECT_TRUE(QTest::qWaitFor([&] { return AuMilieu(boite, principale, ou); }, 10000)) << ou.toStdString();
    boite.hide();
    SetFenetrePrincipaleHook({});
}

TEST(WindowPlaceTest, ABoxEndsOverTheMiddleOfItsOwnerAtItsFinalSize) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        SurLeBureau();
        return;
    }
    EXPECT_TRUE(PasseSurUnBureau(QStringLiteral("WindowPlaceTest.ABoxEndsOverTheMiddleOfItsOwnerAtItsFinalSize")));
}

}  // namespace
}  // namespace dz::test
