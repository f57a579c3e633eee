// The real program on a desktop: an X display with a window manager, every
// window and menu opened through real input (keys and clicks sent to the X
// server), and what the screen then shows read back from the server. A
// window mapped but never painted shows one flat colour there; a window
// opened behind the main window or past the screen's edge is seen too. The
// pictures are kept in <build>/screenshots/desktop/<size>/.
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QThread>
#include <functional>

#include "program_test.h"
#include "x_desktop.h"

namespace dz::test {
namespace {

// The borders a window's kind gives it, as the window manager offers them.
enum class Bord {
    Libre,       // whatever the toolkit gives (message boxes, file dialogs)
    SansMinMax,  // no minimise or maximise; may be resized
    Fixe,        // no minimise, maximise or resizing
    Outil,       // fixed, and a tool window's small title bar
};

struct Vue {
    QString nom;
    // The keys and clicks that open it, from the main window at rest.
    std::function<void(const FenetreX& principale)> ouvrir;
    QStringList fermer;  // xdotool arguments
    QString titre;       // part of the window's caption; empty for a menu
    Bord bord = Bord::Libre;
};

class DesktopTest : public ProgramTest {
  protected:
    void TearDown() override {
        if (programme_.state() != QProcess::NotRunning) {
            programme_.terminate();
            if (!programme_.waitForFinished(20000)) {
                programme_.kill();
                programme_.waitForFinished(5000);
            }
        }
        ProgramTest::TearDown();
    }

    // Waits until the screen's area stops changing: the window has painted
    // what it paints.
    static QImage Stable(const Bureau& b, const QRect& zone) {
        QImage avant = b.ecran().copy(zone);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 4000) {
            QThread::msleep(250);
            QImage maintenant = b.ecran().copy(zone);
            if (maintenant == avant) return maintenant;
            avant = maintenant;
        }
        return avant;
    }

    // The share of the area in its most common colour.
    static double PartDominante(const QImage& zone) {
        QHash<QRgb, int> comptes;
        int plus = 0;
        for (int y = 0; y < zone.height(); ++y)
            for (int x = 0; x < zone.width(); ++x)
                plus = std::max(plus, ++comptes[zone.pixel(x, y)]);
        const qint64 total = qint64(zone.width()) * zone.height();
        return total ? double(plus) / double(total) : 1.0;
    }

    static QList<FenetreX> Attendre(const Bureau& b,
                                    const std::function<bool(const QList<FenetreX>&)>& condition,
                                    int ms = 8000) {
        QElapsedTimer t;
        t.start();
        QList<FenetreX> f = b.fenetres();
        while (!condition(f) && t.elapsed() < ms) {
            QThread::msleep(100);
            f = b.fenetres();
        }
        return f;
    }

    // What is wrong with a shown window, as the screen shows it.
    static QStringList Problemes(const Bureau& b, const QString& vue, const FenetreX& f,
                                 const FenetreX& principale, const QImage& zone) {
        QStringList p;
        const QRect ecran(QPoint(0, 0), b.taille());
        if (!ecran.contains(f.cadre))
            p << QStringLiteral("%1: its frame (%2,%3 %4x%5) passes the screen's edge")
                     .arg(vue)
                     .arg(f.cadre.x())
                     .arg(f.cadre.y())
                     .arg(f.cadre.width())
                     .arg(f.cadre.height());
        const double part = PartDominante(zone);
        if (part > 0.995)
            p << QStringLiteral("%1: the screen shows it as one flat colour (%2 %)")
                     .arg(vue)
                     .arg(part * 100, 0, 'f', 1);
        if (f.id != principale.id && f.rang <= principale.rang)
            p << vue + QStringLiteral(": it opened behind the main window");
        return p;
    }

    static QStringList Bords(const QString& vue, const FenetreX& f, Bord bord) {
        QStringList p;
        // The buttons as the window asks any manager for them (openbox
        // keeps a dialog's minimise button whatever it asks); maximising and
        // resizing as the manager allows them: a fixed size allows neither.
        const QStringList boutons = f.boutons;
        if (bord != Bord::Libre && !boutons.isEmpty())
            p << QStringLiteral("%1: asks for the buttons %2")
                     .arg(vue, boutons.join(QLatin1Char(' ')));
        const bool fixe = !f.actions.contains(QLatin1String("RESIZE")) &&
                          !f.actions.contains(QLatin1String("MAXIMIZE_HORZ"));
        if ((bord == Bord::Fixe || bord == Bord::Outil) && !fixe)
            p << QStringLiteral("%1: can be resized or maximised (%2)")
                     .arg(vue, f.actions.join(QLatin1Char(' ')));
        if (bord == Bord::Outil && !f.types.contains(QLatin1String("UTILITY")))
            p << QStringLiteral("%1: is not a tool window (%2)")
                     .arg(vue, f.types.join(QLatin1Char(' ')));
        return p;
    }

    void Parcourir(int largeur, int hauteur) {
        Bureau b(largeur, hauteur);
        ASSERT_TRUE(b.erreur().isEmpty()) << b.erreur().toStdString();
        seed();
        QProcessEnvironment env = ServiceEnvironment();
        env.insert(QStringLiteral("DISPLAY"), b.display());
        programme_.setProcessEnvironment(env);
        programme_.setProcessChannelMode(QProcess::MergedChannels);
        programme_.start(QStringLiteral(DOZEROR_EXE), {});
        ASSERT_TRUE(programme_.waitForStarted(10000));

        auto cherche = [](const QList<FenetreX>& liste, const QString& titre) -> const FenetreX* {
            for (qsizetype i = liste.size() - 1; i >= 0; --i)
                if (liste[i].geree && liste[i].nom.contains(titre)) return &liste[i];
            return nullptr;
        };
        const QString nomPrincipal = QStringLiteral("Vididav: Dozeror");
        QList<FenetreX> liste = Attendre(
            b, [&](const QList<FenetreX>& l) { return cherche(l, nomPrincipal) != nullptr; },
            60000);
        ASSERT_NE(cherche(liste, nomPrincipal), nullptr) << programme_.readAll().toStdString();
        const FenetreX principale = *cherche(liste, nomPrincipal);

        const QString dossier =
            QStringLiteral(DOZEROR_SCREENSHOTS_DIR "/desktop/%1x%2").arg(largeur).arg(hauteur);
        QDir(dossier).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dossier));
        int numero = 0;
        auto photo = [&](const QString& vue) {
            b.ecran().save(QStringLiteral("%1/%2-%3.png")
                               .arg(dossier)
                               .arg(++numero, 2, 10, QLatin1Char('0'))
                               .arg(vue));
        };

        QStringList problemes;
        const QImage zonePrincipale = Stable(b, principale.client);
        problemes << Problemes(b, QStringLiteral("Principale"), principale, principale,
                               zonePrincipale);
        photo(QStringLiteral("Principale"));

        auto touches = [&](const QStringList& t) {
            b.xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                  QStringLiteral("80")} +
                      t);
        };
        // A click on the first title of the menu bar, then the arrows (the
        // next menu opens with its first entry current).
        auto menu = [&](const FenetreX& p, const QStringList& suite) {
            b.xdotool({QStringLiteral("mousemove"), QString::number(p.client.x() + 20),
                       QString::number(p.client.y() + 9), QStringLiteral("click"),
                       QStringLiteral("1")});
            QThread::msleep(300);
            if (!suite.isEmpty()) touches(suite);
        };
        auto fois = [](int n, const QString& touche) { return QStringList(n, touche); };
        const QString bas = QStringLiteral("Down"), droite = QStringLiteral("Right"),
                      entree = QStringLiteral("Return");
        const QStringList echap{QStringLiteral("key"), QStringLiteral("Escape")};
        const QStringList echap2{QStringLiteral("key"), QStringLiteral("--delay"),
                                 QStringLiteral("150"), QStringLiteral("Escape"),
                                 QStringLiteral("Escape")};
        const QStringList altF4{QStringLiteral("key"), QStringLiteral("alt+F4")};

        const QList<Vue> vues = {
            {QStringLiteral("MenuFichier"),
             [&](const FenetreX& p) { menu(p, {}); },
             echap2,
             {},
             Bord::Libre},
            {QStringLiteral("MenuAffichage"),
             [&](const FenetreX& p) { menu(p, {droite}); },
             echap2,
             {},
             Bord::Libre},
            {QStringLiteral("MenuAide"),
             [&](const FenetreX& p) { menu(p, fois(2, droite)); },
             echap2,
             {},
             Bord::Libre},
            {QStringLiteral("MenuTache"),
             [&](const FenetreX& p) {
                 // The first task's label in the download table.
                 b.xdotool({QStringLiteral("mousemove"), QString::number(p.client.x() + 150),
                            QString::number(p.client.y() + 76), QStringLiteral("click"),
                            QStringLiteral("3")});
             },
             echap,
             {},
             Bord::Libre},
            {QStringLiteral("Options"),
             [&](const FenetreX&) { touches({QStringLiteral("ctrl+o")}); }, echap,
             QStringLiteral("Options"), Bord::Fixe},
            {QStringLiteral("Recherche"),
             [&](const FenetreX&) { touches({QStringLiteral("ctrl+f")}); }, echap,
             QStringLiteral("Recherche"), Bord::SansMinMax},
            {QStringLiteral("LogTechnique"),
             [&](const FenetreX&) { touches({QStringLiteral("ctrl+F2")}); },
             echap,
             {},
             Bord::Libre},
            {QStringLiteral("Horloge"),
             [&](const FenetreX& p) {
                 menu(p, {droite, entree});
             },
             altF4, QStringLiteral("Vididav Dozeror"), Bord::Outil},
            {QStringLiteral("ProchainDownload"),
             [&](const FenetreX& p) {
                 menu(p, {droite, bas, entree});
             },
             echap,
             {},
             Bord::Fixe},
            {QStringLiteral("ProchainUpload"),
             [&](const FenetreX& p) {
                 menu(p, QStringList{droite} + fois(2, bas) + QStringList{entree});
             },
             echap,
             {},
             Bord::Fixe},
            {QStringLiteral("Semainier"),
             [&](const FenetreX& p) {
                 menu(p, QStringList{droite} + fois(4, bas) + QStringList{entree});
             },
             altF4, QStringLiteral("Calendrier des Downloads"), Bord::SansMinMax},
            {QStringLiteral("Composants"),
             [&](const FenetreX& p) {
                 menu(p, fois(2, droite) + fois(2, bas) + QStringList{entree});
             },
             echap,
             {},
             Bord::Fixe},
            {QStringLiteral("APropos"),
             [&](const FenetreX& p) {
                 menu(p, fois(2, droite) + fois(3, bas) + QStringList{entree});
             },
             altF4, QStringLiteral("propos"), Bord::Fixe},
            {QStringLiteral("Quitter"),
             [&](const FenetreX&) { touches({QStringLiteral("ctrl+q")}); },
             echap,
             {},
             Bord::Fixe},
        };

        for (const Vue& vue : vues) {
            const QList<FenetreX> avant = b.fenetres();
            QList<unsigned long> ids;
            for (const FenetreX& f : avant) ids << f.id;
            vue.ouvrir(principale);
            auto nouvelle = [&](const QList<FenetreX>& l) -> const FenetreX* {
                for (qsizetype i = l.size() - 1; i >= 0; --i)
                    if (!ids.contains(l[i].id)) return &l[i];
                return nullptr;
            };
            const QList<FenetreX> apres =
                Attendre(b, [&](const QList<FenetreX>& l) { return nouvelle(l) != nullptr; });
            const FenetreX* f = nouvelle(apres);
            if (!f) {
                problemes << vue.nom + QStringLiteral(": nothing opened");
                photo(vue.nom);
                continue;
            }
            const FenetreX fenetre = *f;
            const QImage zone = Stable(b, fenetre.client);
            photo(vue.nom);
            if (!vue.titre.isEmpty() && !fenetre.nom.contains(vue.titre))
                problemes
                    << QStringLiteral("%1: the window opened is \"%2\"").arg(vue.nom, fenetre.nom);
            problemes << Problemes(b, vue.nom, fenetre, principale, zone);
            problemes << Bords(vue.nom, fenetre, vue.bord);

            // The window is clicked first, as a user does before Alt+F4.
            if (fenetre.geree)
                b.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                           QString::number(fenetre.id)});
            b.xdotool(vue.fermer);
            const QList<FenetreX> ferme = Attendre(b, [&](const QList<FenetreX>& l) {
                for (const FenetreX& x : l)
                    if (!ids.contains(x.id)) return false;
                return true;
            });
            for (const FenetreX& x : ferme)
                if (!ids.contains(x.id)) {
                    problemes << QStringLiteral("%1: \"%2\" did not close").arg(vue.nom, x.nom);
                    break;
                }
            QThread::msleep(200);
        }
        // The question was answered "Non": the program goes on.
        EXPECT_EQ(programme_.state(), QProcess::Running);
        EXPECT_TRUE(problemes.isEmpty()) << problemes.join(QLatin1Char('\n')).toStdString();
    }

    QProcess programme_;
};

TEST_F(DesktopTest, EveryWindowAndMenuPaintsInFrontAndOnScreenAt1280x800) {
    Parcourir(1280, 800);
}

TEST_F(DesktopTest, EveryWindowAndMenuPaintsInFrontAndOnScreenAt1920x1080) {
    Parcourir(1920, 1080);
}

}  // namespace
}  // namespace dz::test
