#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cstring>
#include <thread>

#include <xcb/xcb.h>

#include "platform/winapi/display.h"
#include "support/fixture.h"

namespace dz::test {
namespace {

int g_fins = 0;
void Fin() {
    ++g_fins;
}

// An X server played by the test over a socket pair: it accepts the
// connection, and its end of the pair going away breaks it as a stopped X
// server does.
class FauxServeurX {
  public:
    FauxServeurX() {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, paire_) != 0) return;
        // The server answers the connection's setup once asked: it accepts.
        std::thread serveur([fd = paire_[1]] {
            char demande[64];
            if (::read(fd, demande, sizeof demande) <= 0) return;
            xcb_setup_t accord;
            std::memset(&accord, 0, sizeof accord);
            accord.status = 1;
            accord.protocol_major_version = 11;
            accord.length = quint16((sizeof accord - 8) / 4);
            (void)!::write(fd, &accord, sizeof accord);
        });
        connexion_ = xcb_connect_to_fd(paire_[0], nullptr);
        serveur.join();
    }
    ~FauxServeurX() {
        if (connexion_) xcb_disconnect(connexion_);  // closes its end
        if (paire_[1] >= 0) ::close(paire_[1]);
    }
    xcb_connection_t* connexion() const { return connexion_; }
    // Nothing more comes from the server: the connection finds it out at its
    // next read, as Qt's reader would.
    void Arreter() {
        ::shutdown(paire_[1], SHUT_WR);
        while (xcb_generic_event_t* e = xcb_poll_for_event(connexion_)) std::free(e);
    }

  private:
    int paire_[2] = {-1, -1};
    xcb_connection_t* connexion_ = nullptr;
};

class DisplayLossTest : public DozerorTest {
  protected:
    void TearDown() override {
        platform::SetDisplayConnectionForTests(nullptr);
        platform::SiAffichagePerdu(nullptr);
        DozerorTest::TearDown();
    }
};

// Whatever Qt says when it finds its X connection broken (its words of
// today, other words, a message of another subject), the loss is known from
// the connection itself; while it holds, no message ends anything.
TEST_F(DisplayLossTest, ABrokenConnectionEndsTheProgramWhateverQtSays) {
    platform::FilterPlatformNoise();
    for (const char* texte : {"The X11 connection broke (error 1). Did the X11 server die?",
                              "Lost connection to the display server", "QWidget::repaint: Recursive repaint detected"}) {
        SCOPED_TRACE(texte);
        FauxServeurX x;
        ASSERT_NE(x.connexion(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(x.connexion()), 0);
        g_fins = 0;
        platform::SetDisplayConnectionForTests(x.connexion());
        platform::SiAffichagePerdu(&Fin);
        qWarning("%s", texte);
        EXPECT_EQ(g_fins, 0) << "the connection still holds";
        x.Arreter();
        ASSERT_NE(xcb_connection_has_error(x.connexion()), 0);
        qWarning("%s", texte);
        EXPECT_EQ(g_fins, 1);
        qWarning("%s", texte);
        EXPECT_EQ(g_fins, 1) << "the end runs once";
        platform::SetDisplayConnectionForTests(nullptr);
    }
}

}  // namespace
}  // namespace dz::test
