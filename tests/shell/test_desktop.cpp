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

struct Attendue {
    QString titre;  // part of the window's caption; empty: any (a menu, a box)
    Bord bord = Bord::Libre;
};

struct Vue {
    QString nom;
    // The keys and clicks that open it, from the main window at rest.
    std::function<void(const FenetreX& principale)> ouvrir;
    // The windows it opens, each once; closed topmost first, a menu by
    // Escape, a window by Alt+F4 once clicked.
    QList<Attendue> fenetres;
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
                      entree = QStringLiteral("Return"), tab = QStringLiteral("Tab");
        auto raccourci = [&](const QString& touche) {
            return [&, touche](const FenetreX&) { touches({touche}); };
        };
        const Attendue menu1{QString(), Bord::Libre};
        const Attendue boite{QString(), Bord::Fixe};

        const QList<Vue> vues = {
            {QStringLiteral("MenuFichier"), [&](const FenetreX& p) { menu(p, {}); }, {menu1}},
            {QStringLiteral("MenuAffichage"),
             [&](const FenetreX& p) { menu(p, {droite}); },
             {menu1}},
            {QStringLiteral("MenuAide"),
             [&](const FenetreX& p) { menu(p, fois(2, droite)); },
             {menu1}},
            {QStringLiteral("MenuTache"),
             [&](const FenetreX& p) {
                 // The first task's label in the download table.
                 b.xdotool({QStringLiteral("mousemove"), QString::number(p.client.x() + 150),
                            QString::number(p.client.y() + 76), QStringLiteral("click"),
                            QStringLiteral("3")});
             },
             {menu1}},
            {QStringLiteral("Options"),
             raccourci(QStringLiteral("ctrl+o")),
             {{QStringLiteral("Options"), Bord::Fixe}}},
            // Its FTP page, the first server's "..." button: the test window,
            // and its box (no server listens there).
            {QStringLiteral("TestFTP"),
             [&](const FenetreX&) {
                 touches({QStringLiteral("ctrl+o")});
                 QThread::msleep(800);
                 touches(fois(3, QStringLiteral("ctrl+Tab")) + fois(10, tab) +
                         QStringList{QStringLiteral("space")});
             },
             {{QStringLiteral("Options"), Bord::Fixe},
              {QStringLiteral("Test FTP"), Bord::Fixe},
              boite}},
            {QStringLiteral("Recherche"),
             raccourci(QStringLiteral("ctrl+f")),
             {{QStringLiteral("Recherche"), Bord::SansMinMax}}},
            {QStringLiteral("LogTechnique"),
             raccourci(QStringLiteral("ctrl+F2")),
             {{QString(), Bord::Libre}}},
            {QStringLiteral("Horloge"),
             [&](const FenetreX& p) {
                 menu(p, {droite, entree});
             },
             {{QStringLiteral("Vididav Dozeror"), Bord::Outil}}},
            {QStringLiteral("ProchainDownload"),
             [&](const FenetreX& p) {
                 menu(p, {droite, bas, entree});
             },
             {boite}},
            {QStringLiteral("ProchainUpload"),
             [&](const FenetreX& p) {
                 menu(p, QStringList{droite} + fois(2, bas) + QStringList{entree});
             },
             {boite}},
            {QStringLiteral("Semainier"),
             [&](const FenetreX& p) {
                 menu(p, QStringList{droite} + fois(4, bas) + QStringList{entree});
             },
             {{QStringLiteral("Calendrier des Downloads"), Bord::SansMinMax}}},
            {QStringLiteral("Composants"),
             [&](const FenetreX& p) {
                 menu(p, fois(2, droite) + fois(2, bas) + QStringList{entree});
             },
             {boite}},
            {QStringLiteral("APropos"),
             [&](const FenetreX& p) {
                 menu(p, fois(2, droite) + fois(3, bas) + QStringList{entree});
             },
             {{QStringLiteral("propos"), Bord::Fixe}}},
            // Answered "Non" by Alt+F4: the program goes on.
            {QStringLiteral("Quitter"), raccourci(QStringLiteral("ctrl+q")), {boite}},
        };

        for (const Vue& vue : vues) {
            QList<unsigned long> ids;
            for (const FenetreX& f : b.fenetres()) ids << f.id;
            auto nouvelles = [&](const QList<FenetreX>& l) {
                QList<FenetreX> n;
                for (const FenetreX& f : l)
                    if (!ids.contains(f.id)) n << f;
                return n;
            };
            vue.ouvrir(principale);
            const QList<FenetreX> ouvertes = nouvelles(Attendre(b, [&](const QList<FenetreX>& l) {
                return nouvelles(l).size() >= vue.fenetres.size();
            }));
            QHash<unsigned long, QImage> zones;
            for (const FenetreX& f : ouvertes) zones.insert(f.id, Stable(b, f.client));
            photo(vue.nom);
            if (ouvertes.size() != vue.fenetres.size())
                problemes << QStringLiteral("%1: %2 windows opened, %3 awaited")
                                 .arg(vue.nom)
                                 .arg(ouvertes.size())
                                 .arg(vue.fenetres.size());
            // Each awaited window, matched by its caption.
            QList<FenetreX> restantes = ouvertes;
            for (const Attendue& a : vue.fenetres) {
                qsizetype k = -1;
                for (qsizetype i = restantes.size() - 1; i >= 0 && k < 0; --i)
                    if (a.titre.isEmpty() || restantes[i].nom.contains(a.titre)) k = i;
                if (k < 0) {
                    problemes
                        << QStringLiteral("%1: no window \"%2\" opened").arg(vue.nom, a.titre);
                    continue;
                }
                const FenetreX f = restantes.takeAt(k);
                const QString nom =
                    a.titre.isEmpty() ? vue.nom : vue.nom + QStringLiteral(" / ") + a.titre;
                problemes << Problemes(b, nom, f, principale, zones.value(f.id));
                problemes << Bords(nom, f, a.bord);
            }
            for (qsizetype i = ouvertes.size() - 1; i >= 0; --i) {
                const FenetreX& f = ouvertes[i];
                if (f.geree) {
                    // No waiting for the activation: a window under a modal
                    // box is never activated.
                    b.xdotool({QStringLiteral("windowactivate"), QString::number(f.id)});
                    QThread::msleep(300);
                    b.xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
                } else {
                    b.xdotool({QStringLiteral("key"), QStringLiteral("--delay"),
                               QStringLiteral("150"), QStringLiteral("Escape"),
                               QStringLiteral("Escape")});
                }
                Attendre(b, [&](const QList<FenetreX>& l) {
                    for (const FenetreX& x : l)
                        if (x.id == f.id) return false;
                    return true;
                });
            }
            for (const FenetreX& x : nouvelles(b.fenetres()))
                problemes << QStringLiteral("%1: \"%2\" did not close").arg(vue.nom, x.nom);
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
