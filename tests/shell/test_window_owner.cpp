// Which window a new one belongs to, on a real desktop (Xvfb with openbox):
// a window manager stacks a window above the one it belongs to, so a box
// given to the wrong window can open under the window that asked for it,
// and block it unseen. The test program runs itself again on the desktop,
// where the windows below are real X windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QWindow>

#include "core/window_helpers.h"
#include "x_desktop.h"
#include <QScopeGuard>

namespace dz::test {
namespace {

// The caption of the window this one belongs to.
QString Proprietaire(const QWidget& w) {
    const QWindow* p = w.windowHandle() ? w.windowHandle()->transientParent() : nullptr;
    return p ? p->title() : QString();
}

// Once the manager made it the active window (a window that belongs to the
// active one already says it is active).
// Asked again each second, as a user clicks again on a busy desktop.
bool Active(QWidget& w) {
    for (int essai = 0; essai < 20; ++essai) {
        if (QTest::qWaitFor([&] { return QApplication::activeWindow() == &w; }, 1000)) return true;
        w.activateWindow();
    }
    return false;
}

// The checks themselves, in a test program whose platform is the desktop.
void SurLeBureau() {
    QWidget principale;
    principale.setWindowTitle(QStringLiteral("Principale"));
    SetFenetrePrincipaleHook([&] { return &principale; });
    const auto remiseFenetrePrincipaleHook = qScopeGuard([] { SetFenetrePrincipaleHook(nullptr); });
    principale.resize(600, 400);
    principale.show();
    ASSERT_TRUE(Active(principale));

    QDialog options;
    options.setWindowTitle(QStringLiteral("Options"));
    options.show();
    ASSERT_TRUE(Active(options));

    // A window and, before the manager made it active, its box: the box
    // belongs to that window, not to the one still active.
    QDialog essai;
    essai.setWindowTitle(QStringLiteral("Test"));
    essai.show();
    QMessageBox boite;
    boite.setText(QStringLiteral("Echec de la connexion."));
    boite.show();
    EXPECT_EQ(Proprietaire(essai).toStdString(), "Options");
    EXPECT_EQ(Proprietaire(boite).toStdString(), "Test");
    boite.hide();
    essai.hide();

    // The user back in the options: what opens then belongs to them, not
    // to the window shown last.
    // Another window shown since, the main window's (a manager may hand the
    // focus on to a window that belongs to the one asked).
    QDialog autre;
    autre.setWindowTitle(QStringLiteral("Autre"));
    autre.winId();
    autre.windowHandle()->setTransientParent(principale.windowHandle());
    autre.show();
    autre.activateWindow();
    ASSERT_TRUE(Active(autre));
    options.activateWindow();
    ASSERT_TRUE(Active(options));
    QDialog suivante;
    suivante.setWindowTitle(QStringLiteral("Suivante"));
    suivante.show();
    EXPECT_EQ(Proprietaire(suivante).toStdString(), "Options");
    SetFenetrePrincipaleHook({});
}

TEST(WindowOwnerTest, ABoxShownWithItsWindowBelongsToThatWindow) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        SurLeBureau();
        return;
    }
    EXPECT_TRUE(PasseSurUnBureau(QStringLiteral("WindowOwnerTest.ABoxShownWithItsWindowBelongsToThatWindow")));
}

}  // namespace
}  // namespace dz::test
