// The real program on a desktop: an X display with a window manager, every
// window and menu opened through real input (keys and clicks sent to the X
// server), and what the screen then shows read back from the server. A
// window mapped but never painted shows one flat colour there; a window
// opened behind the main window or past the screen's edge is seen too. The
// pictures are kept in <build>/screenshots/desktop/<size>/. Every wait
// follows what the X server shows (a menu open, a window by its caption, the
// active window), so the test holds on a busy machine; the key windows run
// under a second window manager (icewm) too.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTime>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>
#include <optional>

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

// Whom a window belongs to (WM_TRANSIENT_FOR): the main window, nobody
// checked (a menu), or the view's window of that index.
constexpr int kPrincipale = -1;
constexpr int kSansProprietaire = -2;
// How far a box's middle may stand from its owner's: the program asks for
// the middle within half a pixel and puts a box back once it stands more
// than 2 px off where it asked.
constexpr int kEcartCentre = 3;

struct Attendue {
    QString titre;  // part of the window's caption; empty: any (a menu, a box)
    Bord bord = Bord::Libre;
    int proprietaire = kPrincipale;
    // With no place stored it opens over the middle of its owner.
    bool centree = false;
    // A popup (a menu), not a window the manager frames: a window awaited
    // with no caption is never the menu its keys went through, still shown.
    bool popup = false;
    // Each page of its tab strips shown by a click on its tab, and judged.
    bool pages = false;
};

// A tab strip of a window as the program's last report names it.
struct Barre {
    QString id;
    int profondeur = 0;  // a strip in another's page lies deeper
    int courant = -1;
    QList<std::pair<QString, QRect>> onglets;  // a blank caption: not to click
};

bool Convient(const Attendue& a, const FenetreX& f) {
    if (a.titre.isEmpty()) return f.geree != a.popup;
    return f.geree && f.nom.contains(a.titre);
}

struct Vue {
    QString nom;
    // The keys and clicks that open it, from the main window at rest.
    std::function<void(const FenetreX& principale)> ouvrir;
    // The windows it opens, each once; closed topmost first, a menu by
    // Escape, a window by Alt+F4 once clicked.
    QList<Attendue> fenetres;
};

// Says, once a run passes its time, where it is and what the processes it
// drives are doing: a run ended by ctest's limit says nothing of its own.
class Veilleur {
  public:
    explicit Veilleur(std::chrono::seconds apres) : fil_([this, apres] { veiller(apres); }) {}
    ~Veilleur() {
        {
            std::lock_guard<std::mutex> l(m_);
            fini_ = true;
        }
        c_.notify_all();
        fil_.join();
    }
    void etape(const QString& ou, const QList<qint64>& pids) {
        std::lock_guard<std::mutex> l(m_);
        ou_ = ou;
        pids_ = pids;
    }

  private:
    void veiller(std::chrono::seconds apres) {
        std::unique_lock<std::mutex> l(m_);
        if (c_.wait_for(l, apres, [this] { return fini_; })) return;
        std::cerr << "still running after " << apres.count() << " s, at: " << ou_.toStdString() << std::endl;
        for (const qint64 pid : pids_) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid)), wchan(QStringLiteral("/proc/%1/wchan").arg(pid));
            // "pid (name) state": R running, S waiting, T stopped.
            QByteArray etat = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray("gone");
            etat = etat.left(etat.lastIndexOf(')') + 3);
            const QByteArray attente = wchan.open(QIODevice::ReadOnly) ? wchan.readAll() : QByteArray();
            std::cerr << "  " << etat.trimmed().constData() << " waiting in " << attente.constData() << std::endl;
        }
    }

    std::mutex m_;
    std::condition_variable c_;
    bool fini_ = false;
    QString ou_;
    QList<qint64> pids_;
    std::thread fil_;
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

    // Waits until the window has painted: its area shows more than one flat
    // colour (a window mapped but not yet painted shows only its
    // background, and two pictures of it are equal), then stops changing.
    // Both waits are bounded: a window that never paints is judged flat
    // after 30 s.
    static QImage Stable(const Bureau& b, const QRect& zone) {
        QImage avant;
        Dire(b.attendre(
            [&] {
                avant = b.ecran().copy(zone);
                return PartDominante(avant) <= kPlat;
            },
            30000, QStringLiteral("a window painted")));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 4000 && b.panne().isEmpty()) {
            QThread::msleep(250);
            QImage maintenant = b.ecran().copy(zone);
            if (maintenant == avant) return maintenant;
            avant = maintenant;
        }
        return avant;
    }

    // The share of one colour above which an area is flat: nothing painted.
    static constexpr double kPlat = 0.995;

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

    // A busy machine may take seconds to open a window: the waits end on
    // what the screen shows, their limits only bound a failure.
    // Every wait asks whether the X server and the manager still live: a
    // desktop that failed under the test is said at once, naming which.
    static QList<FenetreX> Attendre(const Bureau& b,
                                    const std::function<bool(const QList<FenetreX>&)>& condition,
                                    int ms = 30000, const QString& quoi = QStringLiteral("the windows awaited")) {
        QList<FenetreX> f;
        Dire(b.attendre(
            [&] {
                f = b.fenetres();
                return condition(f);
            },
            ms, quoi));
        return f;
    }

    // A desktop's failure met by a wait, as a failure of the test; a wait
    // that only ran out is judged by its caller.
    static void Dire(const QString& pourquoi) {
        if (pourquoi.startsWith(QLatin1String("the desktop failed"))) ADD_FAILURE() << pourquoi.toStdString();
    }

    // Whether the manager has made that window the active one.
    static bool AttendreActive(const Bureau& b, unsigned long id, int ms = 10000) {
        const QString pourquoi = b.attendre([&] { return b.active() == id; }, ms,
                                            QStringLiteral("window %1 made the active one").arg(id));
        Dire(pourquoi);
        return pourquoi.isEmpty();
    }

    // The topmost managed window whose caption holds that text.
    static std::optional<FenetreX> Geree(const QList<FenetreX>& l, const QString& titre) {
        for (qsizetype i = l.size() - 1; i >= 0; --i)
            if (l[i].geree && l[i].nom.contains(titre)) return l[i];
        return std::nullopt;
    }

    static std::optional<FenetreX> ParId(const QList<FenetreX>& l, unsigned long id) {
        for (const FenetreX& f : l)
            if (f.id == id) return f;
        return std::nullopt;
    }

    // The awaited windows matched to the new ones by caption (a blank
    // caption takes any window left); empty when one is missing.
    static QList<FenetreX> Correspondance(const QList<FenetreX>& nouvelles, const QList<Attendue>& attendues) {
        QList<FenetreX> restantes = nouvelles, trouvees;
        for (const bool vide : {false, true})
            for (const Attendue& a : attendues) {
                if (a.titre.isEmpty() != vide) continue;
                qsizetype k = -1;
                for (qsizetype i = restantes.size() - 1; i >= 0 && k < 0; --i)
                    if (Convient(a, restantes[i])) k = i;
                if (k < 0) return {};
                trouvees << restantes.takeAt(k);
            }
        return trouvees;
    }

    // What is wrong with a shown window, as the screen shows it. A managed
    // window's frame lies in the work area (the screen less the manager's
    // panels), a popup on the screen.
    static QStringList Problemes(const Bureau& b, const QString& vue, const FenetreX& f,
                                 const FenetreX& principale, const QImage& zone) {
        QStringList p;
        const QRect ecran = f.geree ? b.zoneDeTravail() : QRect(QPoint(0, 0), b.taille());
        if (!ecran.contains(f.cadre))
            p << QStringLiteral("%1: its frame (%2,%3 %4x%5) passes the screen's edge")
                     .arg(vue)
                     .arg(f.cadre.x())
                     .arg(f.cadre.y())
                     .arg(f.cadre.width())
                     .arg(f.cadre.height());
        const double part = PartDominante(zone);
        if (part > kPlat)
            p << QStringLiteral("%1: the screen shows it as one flat colour (%2 %)")
                     .arg(vue)
                     .arg(part * 100, 0, 'f', 1);
        if (f.id != principale.id && f.rang <= principale.rang)
            p << vue + QStringLiteral(": it opened behind the main window");
        return p;
    }

    // The texts the window's controls cut (a label, button, check box,
    // line edit, list, number or date field narrower than its text, a
    // frame's or a tab's title, a table's column header), as the program
    // writes them each time the window shows or changes: its last report
    // once the reports have stopped coming.
    QStringList Coupes(const FenetreX& f, const QString& vue) const {
        const QByteArray debut = QByteArray::number(qulonglong(f.id)) + '\t';
        QElapsedTimer t, calme;
        t.start();
        calme.start();
        qint64 taille = -1;
        QString derniere;
        for (;;) {
            QFile rapport(home() + QStringLiteral("/windows-report.txt"));
            if (rapport.open(QIODevice::ReadOnly)) {
                const QByteArray tout = rapport.readAll();
                if (tout.size() != taille) {
                    taille = tout.size();
                    calme.restart();
                }
                for (const QByteArray& ligne : tout.split('\n'))
                    if (ligne.startsWith(debut)) derniere = QString::fromUtf8(ligne);
            }
            if ((!derniere.isEmpty() && calme.elapsed() >= 400) || t.elapsed() > 15000) break;
            QThread::msleep(100);
        }
        if (derniere.isEmpty()) return {vue + QStringLiteral(": the program reported nothing of its texts")};
        const QStringList champs = derniere.split(QLatin1Char('\t'));
        if (champs.value(2) == QLatin1String("0")) return {};
        return {QStringLiteral("%1: %2 texts cut: %3").arg(vue, champs.value(2), champs.value(3))};
    }

    // The program's last report of the window, as it stands now.
    QList<QByteArray> DernierRapport(unsigned long id) const {
        QFile rapport(home() + QStringLiteral("/windows-report.txt"));
        if (!rapport.open(QIODevice::ReadOnly)) return {};
        const QByteArray debut = QByteArray::number(qulonglong(id)) + '\t';
        QByteArray derniere;
        for (const QByteArray& ligne : rapport.readAll().split('\n'))
            if (ligne.startsWith(debut)) derniere = ligne;
        return derniere.isEmpty() ? QList<QByteArray>() : derniere.split('\t');
    }

    QList<Barre> Barres(unsigned long id) const {
        QList<Barre> l;
        const QString champ = QString::fromUtf8(DernierRapport(id).value(4));
        for (const QString& texte : champ.split(QStringLiteral(" ## "), Qt::SkipEmptyParts)) {
            const QStringList parts = texte.split(QLatin1Char('|'));
            if (parts.size() < 3) continue;
            Barre b;
            b.id = parts[0];
            b.profondeur = parts[1].toInt();
            b.courant = parts[2].toInt();
            for (qsizetype i = 3; i < parts.size(); ++i) {
                const QStringList o = parts[i].split(QLatin1Char('~'));
                b.onglets << std::pair{o.value(0), QRect(o.value(1).toInt(), o.value(2).toInt(), o.value(3).toInt(),
                                                         o.value(4).toInt())};
            }
            l << b;
        }
        return l;
    }

    // The strip's tab clicked until the program reports its page shown.
    bool Cliquer(const Bureau& b, unsigned long fenetre, const QString& barre, int onglet) const {
        for (int essai = 0; essai < 3; ++essai) {
            QRect r;
            for (const Barre& x : Barres(fenetre))
                if (x.id == barre) r = x.onglets.value(onglet).second;
            if (r.isEmpty()) return false;
            b.xdotool({QStringLiteral("mousemove"), QString::number(r.center().x()), QString::number(r.center().y()),
                       QStringLiteral("click"), QStringLiteral("1")});
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 10000) {
                for (const Barre& x : Barres(fenetre))
                    if (x.id == barre && x.courant == onglet) return true;
                QThread::msleep(100);
            }
        }
        return false;
    }

    // Each page of the window's tab strips, nested strips' pages included,
    // shown by a click on its tab as a user shows it, and its texts judged;
    // then the pages shown at first again.
    QStringList ChaquePage(const Bureau& b, const FenetreX& f, const QString& vue,
                           const std::function<void(const QString&)>& photo) const {
        QStringList p;
        QSet<QString> vues;
        auto noter = [&](const QList<Barre>& l) {
            for (const Barre& x : l) vues.insert(x.id + QLatin1Char(':') + QString::number(x.courant));
        };
        const QList<Barre> depart = Barres(f.id);
        if (depart.isEmpty()) return {vue + QStringLiteral(": the program reported no tab strip")};
        noter(depart);
        for (int pas = 0; pas < 80; ++pas) {
            // A strip in a page first: its page goes once an outer tab is
            // clicked.
            const QList<Barre> l = Barres(f.id);
            const Barre* choisie = nullptr;
            int onglet = -1;
            for (const Barre& x : l)
                for (int i = 0; i < x.onglets.size(); ++i)
                    if (!x.onglets[i].first.isEmpty() && !vues.contains(x.id + QLatin1Char(':') + QString::number(i)) &&
                        (!choisie || x.profondeur > choisie->profondeur)) {
                        choisie = &x;
                        onglet = i;
                        break;
                    }
            if (!choisie) break;
            const QString nom = vue + QStringLiteral(" / ") + choisie->onglets[onglet].first;
            const QString id = choisie->id;
            vues.insert(id + QLatin1Char(':') + QString::number(onglet));
            if (!Cliquer(b, f.id, id, onglet)) {
                p << nom + QStringLiteral(": a click on its tab did not show its page");
                continue;
            }
            p << Coupes(f, nom);
            noter(Barres(f.id));
            photo(nom);
        }
        std::vector<Barre> retour(depart.begin(), depart.end());
        std::stable_sort(retour.begin(), retour.end(),
                         [](const Barre& x, const Barre& y) { return x.profondeur < y.profondeur; });
        for (const Barre& x : retour)
            for (const Barre& y : Barres(f.id))
                if (y.id == x.id && y.courant != x.courant && !Cliquer(b, f.id, x.id, x.courant))
                    p << vue + QStringLiteral(": the page shown at first could not be shown again");
        return p;
    }

    // The window it belongs to and, for a box with no place of its own,
    // where it opened: over the middle of that window (within the few
    // pixels the program itself lets a box stand off it), unless the work
    // area's edge held it back.
    // A box off the middle says, from the program's journal since the view
    // began (`depuis`), where the program placed it and from what sizes.
    QStringList Proprietaire(const Bureau& b, const QString& vue, const FenetreX& f, const Attendue& a,
                             const std::optional<FenetreX>& proprietaire, qint64 depuis) const {
        QStringList p;
        if (!f.geree || a.proprietaire == kSansProprietaire) return p;
        if (!proprietaire) return {vue + QStringLiteral(": the window it should belong to did not open")};
        if (f.transitoire != proprietaire->id)
            p << QStringLiteral("%1: belongs to window %2, not to \"%3\" (%4)")
                     .arg(vue)
                     .arg(f.transitoire)
                     .arg(proprietaire->nom)
                     .arg(proprietaire->id);
        const QRect zone = b.zoneDeTravail();
        const bool aLeBord = f.cadre.left() <= zone.left() || f.cadre.top() <= zone.top() ||
                             f.cadre.right() >= zone.right() || f.cadre.bottom() >= zone.bottom();
        const QPoint ecart = f.cadre.center() - proprietaire->cadre.center();
        if (a.centree && !aLeBord && (std::abs(ecart.x()) > kEcartCentre || std::abs(ecart.y()) > kEcartCentre))
            p << QStringLiteral("%1: opened at %2,%3 %4x%5, not over the middle of \"%6\" (%7,%8 %9x%10)")
                     .arg(vue)
                     .arg(f.cadre.x())
                     .arg(f.cadre.y())
                     .arg(f.cadre.width())
                     .arg(f.cadre.height())
                     .arg(proprietaire->nom)
                     .arg(proprietaire->cadre.x())
                     .arg(proprietaire->cadre.y())
                     .arg(proprietaire->cadre.width())
                     .arg(proprietaire->cadre.height()) +
                     QStringLiteral("\n  the program's journal of that window since the view began:\n") +
                     Journal(depuis, f.id);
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

    // A click on the first title of the window's menu bar; the keys go once
    // its menu shows (a popup the manager leaves alone, not one of the
    // manager's own shown before), the click tried again if a busy machine
    // lost it. An arrow across the menu bar shows the next menu in place of
    // the one shown: the key after it goes once that menu shows, so that
    // the view waits for the menu its keys open, not the one before.
    static bool MenuPuisTouches(const Bureau& b, const FenetreX& p, const QStringList& suite) {
        QList<unsigned long> avant;
        for (const FenetreX& f : b.fenetres())
            if (!f.geree) avant << f.id;
        auto menus = [&avant](const QList<FenetreX>& l) {
            QList<unsigned long> m;
            for (const FenetreX& f : l)
                if (!f.geree && !avant.contains(f.id)) m << f.id;
            return m;
        };
        for (int essai = 0; essai < 3; ++essai) {
            b.xdotool({QStringLiteral("mousemove"), QString::number(p.client.x() + 20),
                       QString::number(p.client.y() + 9), QStringLiteral("click"), QStringLiteral("1")});
            QList<unsigned long> montres =
                menus(Attendre(b, [&](const QList<FenetreX>& l) { return !menus(l).isEmpty(); }, 10000));
            if (montres.isEmpty()) continue;
            for (const QString& touche : suite) {
                b.xdotool({QStringLiteral("key"), touche});
                if (touche != QLatin1String("Right") && touche != QLatin1String("Left")) continue;
                const QList<unsigned long> precedents = montres;
                auto suivant = [&](const QList<FenetreX>& l) {
                    const QList<unsigned long> m = menus(l);
                    if (m.isEmpty()) return false;
                    for (const unsigned long id : precedents)
                        if (m.contains(id)) return false;
                    return true;
                };
                montres = menus(Attendre(b, suivant));
                if (!suivant(b.fenetres())) {
                    std::cerr << "the key " << touche.toStdString() << " did not show the next menu" << std::endl;
                    return false;
                }
            }
            return true;
        }
        return false;
    }

    // Every view, or those named in `seules`, on a desktop of that size
    // under that window manager; every page of the main window and of each
    // window with pages clicked and judged.
    void Parcourir(int largeur, int hauteur, const QString& gestionnaire = QStringLiteral("openbox"),
                   const QStringList& seules = {}) {
        Bureau b(largeur, hauteur, gestionnaire);
        ASSERT_TRUE(b.erreur().isEmpty()) << b.erreur().toStdString();
        Veilleur veilleur(std::chrono::seconds(200));
        veilleur.etape(QStringLiteral("the program's start"), b.processus());
        const std::optional<FenetreX> demarre = Demarrer(b);
        ASSERT_TRUE(demarre) << Sortie().toStdString();
        const FenetreX principale = *demarre;
        auto cherche = [](const QList<FenetreX>& liste, const QString& titre) -> const FenetreX* {
            for (qsizetype i = liste.size() - 1; i >= 0; --i)
                if (liste[i].geree && liste[i].nom.contains(titre)) return &liste[i];
            return nullptr;
        };

        const QString dossier = QStringLiteral(DOZEROR_SCREENSHOTS_DIR "/desktop/%1x%2%3")
                                    .arg(largeur)
                                    .arg(hauteur)
                                    .arg(gestionnaire == QLatin1String("openbox") ? QString()
                                                                                   : QLatin1Char('-') + gestionnaire);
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
        // A maximised main window's borders lie past the screen's edge under
        // icewm, as a maximised window's do.
        if (gestionnaire == QLatin1String("openbox"))
            problemes << Problemes(b, QStringLiteral("Principale"), principale, principale, zonePrincipale);
        problemes << Coupes(principale, QStringLiteral("Principale"));
        photo(QStringLiteral("Principale"));
        // Every page of the main window.
        problemes << ChaquePage(b, principale, QStringLiteral("Principale"),
                                [&](const QString& page) { photo(QString(page).replace(QStringLiteral(" / "), QStringLiteral("-")).replace(QLatin1Char('/'), QLatin1Char('-'))); });

        auto touches = [&](const QStringList& t) {
            b.xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                  QStringLiteral("80")} +
                      t);
        };
        // A click on the first title of the menu bar; once its menu shows,
        // the arrows (the next menu opens with its first entry current).
        auto menu = [&](const FenetreX& p, const QStringList& suite) {
            MenuPuisTouches(b, p, suite);
        };
        auto fois = [](int n, const QString& touche) { return QStringList(n, touche); };
        const QString bas = QStringLiteral("Down"), droite = QStringLiteral("Right"),
                      entree = QStringLiteral("Return"), tab = QStringLiteral("Tab");
        auto raccourci = [&](const QString& touche) {
            return [&, touche](const FenetreX&) { touches({touche}); };
        };
        const Attendue menu1{QString(), Bord::Libre, kSansProprietaire, false, true};
        const Attendue boite{QString(), Bord::Fixe, kPrincipale, true};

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
             {{QStringLiteral("Options"), Bord::Fixe, kPrincipale, false, false, true}}},
            // Its FTP page, the first server's "..." button: the test window,
            // and its box (no server listens there).
            {QStringLiteral("TestFTP"),
             [&](const FenetreX&) {
                 touches({QStringLiteral("ctrl+o")});
                 // The keys go to the options once the manager made them
                 // the active window.
                 const QList<FenetreX> l = Attendre(b, [&](const QList<FenetreX>& l) {
                     const FenetreX* o = cherche(l, QStringLiteral("Options"));
                     return o && b.active() == o->id;
                 });
                 if (!cherche(l, QStringLiteral("Options"))) return;
                 touches(fois(3, QStringLiteral("ctrl+Tab")) + fois(10, tab) +
                         QStringList{QStringLiteral("space")});
             },
             {{QStringLiteral("Options"), Bord::Fixe},
              {QStringLiteral("Test FTP"), Bord::Fixe, 0, true},
              {QString(), Bord::Fixe, 1, true}}},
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
            // The clock opened, clicked, then the main window's shortcut:
            // the options belong to the main window, not to the clock.
            {QStringLiteral("HorlogePuisOptions"),
             [&](const FenetreX& p) {
                 menu(p, {droite, entree});
                 const auto h = Geree(Attendre(b,
                                               [&](const QList<FenetreX>& l) {
                                                   return Geree(l, QStringLiteral("Vididav Dozeror")).has_value();
                                               }),
                                      QStringLiteral("Vididav Dozeror"));
                 if (!h) return;
                 b.xdotool({QStringLiteral("mousemove"), QString::number(h->client.center().x()),
                            QString::number(h->client.center().y()), QStringLiteral("click"),
                            QStringLiteral("1")});
                 AttendreActive(b, h->id);
                 touches({QStringLiteral("ctrl+o")});
             },
             {{QStringLiteral("Options"), Bord::Fixe}, {QStringLiteral("Vididav Dozeror"), Bord::Outil}}},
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

        QElapsedTimer marche;
        marche.start();
        for (const Vue& vue : vues) {
            if (!seules.isEmpty() && !seules.contains(vue.nom)) continue;
            const qsizetype dejaDits = problemes.size();
            QList<unsigned long> ids;
            for (const FenetreX& f : b.fenetres()) ids << f.id;
            // The program's windows only: a manager's own (fluxbox's popups,
            // icewm's task bar) come and go by themselves.
            const qint64 pid = programme_.processId();
            // Nor the run's notice: it is no window of the view, and it
            // goes by itself.
            auto nouvelles = [&](const QList<FenetreX>& l) {
                QList<FenetreX> n;
                for (const FenetreX& f : l)
                    if (!ids.contains(f.id) && f.pid == pid && !Avis(f.id)) n << f;
                return n;
            };
            const qint64 tailleJournal = QFileInfo(home() + QStringLiteral("/windows-report.txt")).size();
            veilleur.etape(vue.nom, QList<qint64>{QCoreApplication::applicationPid(), programme_.processId()} +
                                        b.processus());
            vue.ouvrir(principale);
            // Each awaited window by its caption, not any new window.
            QList<FenetreX> ouvertes = nouvelles(Attendre(b, [&](const QList<FenetreX>& l) {
                return !Correspondance(nouvelles(l), vue.fenetres).isEmpty();
            }));
            QHash<unsigned long, QImage> zones;
            // icewm adds windows of its own (its task bar's): only the
            // awaited ones count there.
            if (gestionnaire != QLatin1String("openbox")) ouvertes = Correspondance(ouvertes, vue.fenetres);
            for (const FenetreX& f : ouvertes) zones.insert(f.id, Stable(b, f.client));
            // Where they stand once painted (a manager may frame a window
            // after it showed, and the program then puts it back inside).
            for (const FenetreX& x : b.fenetres())
                for (FenetreX& f : ouvertes)
                    if (f.id == x.id) f = x;
            photo(vue.nom);
            if (ouvertes.size() != vue.fenetres.size())
                problemes << QStringLiteral("%1: %2 windows opened, %3 awaited")
                                 .arg(vue.nom)
                                 .arg(ouvertes.size())
                                 .arg(vue.fenetres.size());
            // Each awaited window, matched by its caption.
            QList<FenetreX> restantes = ouvertes;
            QList<std::optional<FenetreX>> trouvees;
            for (const Attendue& a : vue.fenetres) {
                qsizetype k = -1;
                for (qsizetype i = restantes.size() - 1; i >= 0 && k < 0; --i)
                    if (Convient(a, restantes[i])) k = i;
                if (k < 0) {
                    problemes
                        << QStringLiteral("%1: no window \"%2\" opened").arg(vue.nom, a.titre);
                    trouvees << std::nullopt;
                    continue;
                }
                const FenetreX f = restantes.takeAt(k);
                trouvees << f;
                const QString nom =
                    a.titre.isEmpty() ? vue.nom : vue.nom + QStringLiteral(" / ") + a.titre;
                problemes << Problemes(b, nom, f, principale, zones.value(f.id));
                if (f.geree) problemes << Coupes(f, nom);
                if (f.geree && a.pages)
                    problemes << ChaquePage(b, f, nom, [&](const QString& page) {
                        photo(QString(page).replace(QStringLiteral(" / "), QStringLiteral("-")).replace(QLatin1Char('/'), QLatin1Char('-')));
                    });
                problemes << Proprietaire(b, nom, f, a,
                                          a.proprietaire == kPrincipale ? std::optional<FenetreX>(principale)
                                                                        : trouvees.value(a.proprietaire),
                                          tailleJournal);
                // A box under the window it belongs to is hidden by the
                // window it blocks.
                if (a.proprietaire >= 0 && f.geree)
                    if (const std::optional<FenetreX> p = trouvees.value(a.proprietaire); p && f.rang <= p->rang)
                        problemes << QStringLiteral("%1: stands behind \"%2\", the window it belongs to").arg(nom, p->nom);
                // The buttons and sizes as openbox offers them.
                if (gestionnaire == QLatin1String("openbox")) problemes << Bords(nom, f, a.bord);
            }
            // Closed as a user closes them, from what the screen shows at
            // each step: a window that another one still open belongs to (a
            // box over its window, which it blocks) waits for that one; of
            // the others the topmost goes first. The stacking read as the
            // windows opened may predate the manager's placing of the last
            // one. Each is closed once it is the active window (a menu holds
            // the keyboard while shown), tried again if a busy machine lost
            // the keys.
            QHash<unsigned long, QStringList> essais;
            QStringList ouvertesAuDebut;
            QList<unsigned long> aFermer;
            for (const FenetreX& f : ouvertes) {
                ouvertesAuDebut << QStringLiteral("%1 \"%2\"").arg(f.id).arg(f.nom);
                aFermer << f.id;
            }
            for (;;) {
                QList<FenetreX> encore;
                for (const FenetreX& x : b.fenetres())
                    if (aFermer.contains(x.id)) encore << x;
                std::optional<FenetreX> suivante;
                for (qsizetype i = encore.size() - 1; i >= 0 && !suivante; --i) {
                    bool possede = false;
                    for (const FenetreX& y : encore) possede = possede || (y.geree && y.transitoire == encore[i].id);
                    if (!possede) suivante = encore[i];
                }
                if (!suivante && !encore.isEmpty()) suivante = encore.last();
                if (!suivante) break;
                const FenetreX f = *suivante;
                const qsizetype essai = essais.value(f.id).size();
                // Three tries each; one that stays is said below.
                if (essai >= 3) {
                    aFermer.removeAll(f.id);
                    continue;
                }
                auto partie = [&](const QList<FenetreX>& l) { return !ParId(l, f.id).has_value(); };
                if (f.geree) {
                    b.xdotool({QStringLiteral("windowactivate"), QString::number(f.id)});
                    if (!AttendreActive(b, f.id)) {
                        essais[f.id] << QStringLiteral("try %1 at %2 ms: not made active (active: %3; focus: %4)")
                                            .arg(essai + 1)
                                            .arg(marche.elapsed())
                                            .arg(b.etat(b.active()), b.etat(b.focus()));
                        continue;
                    }
                    b.xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
                    essais[f.id] << QStringLiteral("try %1 at %2 ms: Alt+F4 sent once active").arg(essai + 1).arg(marche.elapsed());
                } else {
                    b.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
                    essais[f.id] << QStringLiteral("try %1 at %2 ms: Escape sent (focus: %3)")
                                        .arg(essai + 1)
                                        .arg(marche.elapsed())
                                        .arg(b.etat(b.focus()));
                }
                Attendre(b, partie, 10000);
            }
            const QList<FenetreX> restees = nouvelles(b.fenetres());
            for (const FenetreX& x : restees)
                problemes << QStringLiteral("%1: \"%2\" did not close").arg(vue.nom, x.nom);
            // What the X server and the program say of them: whether the
            // window was ever tried (it was not among the windows found
            // open), mapped, active, asked to close.
            if (!restees.isEmpty()) {
                QStringList d;
                for (const FenetreX& x : restees) {
                    d << QStringLiteral("  left open: ") + b.etat(x.id);
                    const QStringList e = essais.value(x.id);
                    d << (e.isEmpty() ? QStringLiteral("    never tried: it was not among the windows found open (%1)")
                                            .arg(ouvertesAuDebut.join(QStringLiteral(", ")))
                                      : QStringLiteral("    ") + e.join(QStringLiteral("\n    ")));
                }
                d << QStringLiteral("  active: ") + b.etat(b.active()) << QStringLiteral("  focus: ") + b.etat(b.focus());
                for (const FenetreX& x : b.fenetres())
                    d << QStringLiteral("  shown, rank %1: %2").arg(x.rang).arg(b.etat(x.id));
                d << QStringLiteral("  the program's journal since the view began:") << Journal(tailleJournal);
                problemes << d.join(QLatin1Char('\n'));
            }
            // The next view starts from the main window at rest.
            bool auRepos = nouvelles(b.fenetres()).isEmpty();
            if (!AttendreActive(b, principale.id, 3000)) {
                b.xdotool({QStringLiteral("windowactivate"), QString::number(principale.id)});
                if (!AttendreActive(b, principale.id)) {
                    problemes << vue.nom + QStringLiteral(": the main window cannot be activated again");
                    auRepos = false;
                }
            }
            programme_.waitForFinished(0);
            if (programme_.state() != QProcess::Running) {
                problemes << vue.nom + QStringLiteral(": the program ended");
                auRepos = false;
            }
            if (const QString panne = b.panne(); !panne.isEmpty()) {
                problemes << vue.nom + QStringLiteral(": ") + panne;
                auRepos = false;
            }
            // Said as found, with the time: a run that outlasts its limit
            // still shows where it was.
            for (qsizetype i = dejaDits; i < problemes.size(); ++i)
                std::cerr << marche.elapsed() << " ms: " << problemes[i].toStdString() << std::endl;
            // Every later view would wait out its limits on a desktop not
            // at rest, and say nothing more.
            if (!auRepos) {
                problemes << QStringLiteral("the views after %1 were not tried").arg(vue.nom);
                break;
            }
        }
        if (!problemes.isEmpty()) problemes << Sortie();
        // The question was answered "Non": the program goes on.
        EXPECT_EQ(programme_.state(), QProcess::Running);
        EXPECT_TRUE(problemes.isEmpty()) << problemes.join(QLatin1Char('\n')).toStdString();
    }

    // The program started on the desktop; its main window once shown.
    std::optional<FenetreX> Demarrer(const Bureau& b) {
        if (!Lancer(b)) return std::nullopt;
        const QString nom = QStringLiteral("Vididav: Dozeror");
        return Geree(Attendre(b, [&](const QList<FenetreX>& l) { return Geree(l, nom).has_value(); }, 60000,
                              QStringLiteral("the main window")),
                     nom);
    }

    // The program started on the desktop, on the demo station that
    // `preparer` may change first. The demo's runs fall due half an hour or
    // more away: a walk lasts minutes on a busy machine, and a run's notice
    // or box would come up in the middle of a view.
    bool Lancer(const Bureau& b, const std::function<void()>& preparer = {}) {
        const QTime maintenant = QTime::currentTime();
        seed({QStringLiteral("--minute=%1").arg((maintenant.minute() + 30) % 60)});
        // The morning's weather download runs daily at 06:55.
        changerTache(QStringLiteral("DL"), QStringLiteral("000002"),
                     [&](TaskRecord& t) { t.Heure = qint16((maintenant.hour() + 12) % 24); });
        if (HasFatalFailure()) return false;
        if (preparer) preparer();
        QProcessEnvironment env = ServiceEnvironment();
        env.insert(QStringLiteral("DISPLAY"), b.display());
        env.insert(QStringLiteral("DOZEROR_WINDOW_REPORT"), home() + QStringLiteral("/windows-report.txt"));
        programme_.setProcessEnvironment(env);
        // Into a file, not a pipe: the test reads the screen, not the
        // program, and a pipe nobody empties would stop the program once
        // full.
        programme_.setProcessChannelMode(QProcess::MergedChannels);
        programme_.setStandardOutputFile(home() + QStringLiteral("/program-output.txt"));
        programme_.start(QStringLiteral(DOZEROR_EXE), {});
        return programme_.waitForStarted(10000);
    }

    // The program started, its main window once the manager made it the
    // active one; a failure said otherwise.
    std::optional<FenetreX> DemarrerActive(const Bureau& b) {
        const std::optional<FenetreX> principale = Demarrer(b);
        if (!principale) {
            ADD_FAILURE() << Sortie().toStdString();
            return std::nullopt;
        }
        if (!AttendreActive(b, principale->id, 10000))
            b.xdotool({QStringLiteral("windowactivate"), QString::number(principale->id)});
        if (!AttendreActive(b, principale->id, 30000)) {
            ADD_FAILURE() << "the main window did not become the active one";
            return std::nullopt;
        }
        return principale;
    }

    // The options opened by Ctrl+O stay in front of the main window after a
    // click on it, and after the planning import's file dialog is
    // cancelled; Ctrl+O then hides them at once; their frame, caption
    // included, lies in the work area. Opened while the clock is the active
    // window, they belong to the main window all the same, and stay in front
    // once the clock is closed.
    void OptionsDevant(const QString& gestionnaire, bool depuisHorloge = false) {
        Bureau b(1280, 800, gestionnaire);
        ASSERT_TRUE(b.erreur().isEmpty()) << b.erreur().toStdString();
        const std::optional<FenetreX> principale = DemarrerActive(b);
        ASSERT_TRUE(principale);
        const QString options = QStringLiteral("Options");
        auto ouvrir = [&] {
            b.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+o")});
            const std::optional<FenetreX> o = Geree(Attendre(b,
                                                             [&](const QList<FenetreX>& l) {
                                                                 const auto o = Geree(l, options);
                                                                 return o && b.active() == o->id;
                                                             }),
                                                    options);
            return o;
        };
        // In front: above the main window in the stacking order, their
        // frame in the work area (once the manager framed them and the
        // program put them back inside).
        auto devant = [&](const QString& quand) {
            const QList<FenetreX> l = Attendre(
                b,
                [&](const QList<FenetreX>& l) {
                    const auto o = Geree(l, options);
                    const auto p = ParId(l, principale->id);
                    return o && p && o->rang > p->rang && b.zoneDeTravail().contains(o->cadre);
                },
                5000);
            const auto o = Geree(l, options);
            // The options' caption names the program too: the main window
            // by its id.
            const auto p = ParId(l, principale->id);
            QStringList vues;
            for (const FenetreX& f : l) vues << QStringLiteral("%1 \"%2\" rang %3").arg(f.id).arg(f.nom).arg(f.rang);
            EXPECT_TRUE(o && p && o->rang > p->rang)
                << quand.toStdString() << ": the options went behind (" << vues.join(QStringLiteral(", ")).toStdString()
                << ")";
            if (o) {
                EXPECT_TRUE(b.zoneDeTravail().contains(o->cadre))
                    << quand.toStdString() << ": frame " << o->cadre.x() << "," << o->cadre.y() << " "
                    << o->cadre.width() << "x" << o->cadre.height();
            }
        };
        // A click on the main window away from the options.
        auto clic = [&](const FenetreX& o) {
            const QRect c = principale->client;
            // Where the options stand now (the program may have put them
            // back inside since), with room for a manager's border.
            const auto maintenant = ParId(b.fenetres(), o.id);
            const QRect evite = (maintenant ? maintenant->cadre : o.cadre).adjusted(-8, -8, 8, 8);
            for (const QPoint& point : {QPoint(c.right() - 30, c.bottom() - 12), QPoint(c.left() + 30, c.bottom() - 12),
                                        // Its status bar's ends, beside options as tall as the desktop.
                                        QPoint(c.right() - 5, c.bottom() - 12), QPoint(c.left() + 5, c.bottom() - 12),
                                        QPoint(c.right() - 30, c.top() + 9),
                                        // Its caption, away from its buttons.
                                        QPoint(c.center().x() + 100, (principale->cadre.top() + c.top()) / 2)}) {
                if (evite.contains(point)) continue;
                b.xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                           QStringLiteral("click"), QStringLiteral("1")});
                if (AttendreActive(b, principale->id)) return true;
                std::cerr << "click at " << point.x() << "," << point.y() << " left window " << b.active()
                          << " active; the options' frame " << evite.x() + 8 << "," << evite.y() + 8 << " "
                          << evite.width() - 16 << "x" << evite.height() - 16 << std::endl;
                return false;
            }
            std::cerr << "no point of the main window (" << c.x() << "," << c.y() << " " << c.width() << "x"
                      << c.height() << ") lies outside the options (" << evite.x() + 8 << "," << evite.y() + 8
                      << " " << evite.width() - 16 << "x" << evite.height() - 16 << ")" << std::endl;
            return false;
        };

        std::optional<FenetreX> horloge;
        if (depuisHorloge) {
            const QString titre = QStringLiteral("Vididav Dozeror");
            ASSERT_TRUE(MenuPuisTouches(b, *principale, {QStringLiteral("Right"), QStringLiteral("Return")}));
            horloge = Geree(Attendre(b, [&](const QList<FenetreX>& l) { return Geree(l, titre).has_value(); }), titre);
            ASSERT_TRUE(horloge) << "the clock did not open";
            b.xdotool({QStringLiteral("mousemove"), QString::number(horloge->client.center().x()),
                       QString::number(horloge->client.center().y()), QStringLiteral("click"), QStringLiteral("1")});
            ASSERT_TRUE(AttendreActive(b, horloge->id)) << "a click did not make the clock the active window";
        }
        std::optional<FenetreX> o = ouvrir();
        ASSERT_TRUE(o) << "no active window \"Options\"";
        // They belong to the main window, which any manager keeps them above.
        EXPECT_EQ(o->transitoire, principale->id);
        devant(QStringLiteral("opened"));
        if (horloge) {
            const unsigned long id = horloge->id;
            auto fermee = [&](const QList<FenetreX>& l) { return !ParId(l, id).has_value(); };
            for (int essai = 0; essai < 3 && !fermee(b.fenetres()); ++essai) {
                b.xdotool({QStringLiteral("windowactivate"), QString::number(id)});
                if (!AttendreActive(b, id)) continue;
                b.xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
                Attendre(b, fermee, 10000);
            }
            ASSERT_TRUE(fermee(b.fenetres())) << "the clock did not close";
            const auto encore = Geree(b.fenetres(), options);
            ASSERT_TRUE(encore) << "the options closed with the clock";
            o = encore;
            EXPECT_EQ(o->transitoire, principale->id) << "the options belong to another window once the clock closed";
        }
        ASSERT_TRUE(clic(*o)) << "the click did not reach the main window";
        devant(QStringLiteral("after a click on the main window"));

        // Ctrl+O once hides them, once more shows them.
        b.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+o")});
        EXPECT_FALSE(Geree(Attendre(b, [&](const QList<FenetreX>& l) { return !Geree(l, options); }), options))
            << "one Ctrl+O did not hide the options";
        o = ouvrir();
        ASSERT_TRUE(o) << "Ctrl+O did not show the options again";

        // The planning import's file dialog, cancelled.
        QList<unsigned long> avant;
        for (const FenetreX& f : b.fenetres()) avant << f.id;
        auto dialogue = [&](const QList<FenetreX>& l) -> std::optional<FenetreX> {
            for (const FenetreX& f : l)
                if (f.geree && !avant.contains(f.id) && !Avis(f.id)) return f;
            return std::nullopt;
        };
        ASSERT_TRUE(MenuPuisTouches(b, *o, {QStringLiteral("Right"), QStringLiteral("Return")}));
        const std::optional<FenetreX> d =
            dialogue(Attendre(b, [&](const QList<FenetreX>& l) { return dialogue(l).has_value(); }));
        ASSERT_TRUE(d) << "the planning import's file dialog did not open";
        EXPECT_TRUE(b.zoneDeTravail().contains(d->cadre)) << "the file dialog passes the work area";
        EXPECT_EQ(d->transitoire, o->id) << "the file dialog does not belong to the options";
        ASSERT_TRUE(AttendreActive(b, d->id));
        b.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        EXPECT_FALSE(dialogue(Attendre(b, [&](const QList<FenetreX>& l) { return !dialogue(l); })));
        EXPECT_TRUE(AttendreActive(b, o->id)) << "the options are not active after the dialog";
        devant(QStringLiteral("after the file dialog was cancelled"));
        ASSERT_TRUE(clic(*o));
        devant(QStringLiteral("after the file dialog and a click on the main window"));
    }

    // Whether the window is the run's notice, the one window of the program
    // that comes up and goes by itself (a due run's toast in the screen's
    // corner): the program's journal says which class each window it showed
    // is, before the X server maps it.
    bool Avis(unsigned long id) const {
        if (avis_.contains(id)) return true;
        QFile f(home() + QStringLiteral("/windows-report.txt"));
        if (!f.open(QIODevice::ReadOnly) || !f.seek(avisLu_)) return false;
        const QByteArray neuf = f.readAll();
        // Whole lines only: the last may still be written.
        const qsizetype fin = neuf.lastIndexOf('\n');
        if (fin < 0) return false;
        avisLu_ += fin + 1;
        for (const QByteArray& l : neuf.left(fin).split('\n')) {
            const QList<QByteArray> champs = l.split('\t');
            if (champs.value(0) == "=" && champs.value(2) == "shown" && champs.value(4).startsWith("dz::PopupControl "))
                avis_.insert(champs.value(3).toULong());
        }
        return avis_.contains(id);
    }

    // What the program noted of keys, clicks, activations, close requests
    // and the places it gave its windows from that offset of its report on;
    // of one window only when `fenetre` is given.
    QString Journal(qint64 depuis, unsigned long fenetre = 0) const {
        QFile f(home() + QStringLiteral("/windows-report.txt"));
        if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("    (no report)");
        f.seek(depuis);
        QStringList lignes;
        for (const QByteArray& l : f.readAll().split('\n'))
            if (l.startsWith("=\t") && (!fenetre || l.split('\t').value(3).toULong() == fenetre))
                lignes << QStringLiteral("    ") + QString::fromUtf8(l.mid(2));
        return lignes.isEmpty() ? QStringLiteral("    (nothing)") : lignes.join(QLatin1Char('\n'));
    }

    // What the program wrote, for a failure's message.
    QString Sortie() const {
        QFile f(home() + QStringLiteral("/program-output.txt"));
        if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("(the program wrote nothing)");
        const qint64 taille = f.size();
        f.seek(std::max<qint64>(0, taille - 8000));
        return QStringLiteral("the program wrote %1 bytes, ending:\n").arg(taille) + QString::fromUtf8(f.readAll());
    }

    QProcess programme_;
    mutable QSet<unsigned long> avis_;
    mutable qint64 avisLu_ = 0;
};

TEST_F(DesktopTest, EveryWindowAndMenuPaintsInFrontAndOnScreenAt1280x800) {
    Parcourir(1280, 800);
}

TEST_F(DesktopTest, EveryWindowAndMenuPaintsInFrontAndOnScreenAt1920x1080) {
    Parcourir(1920, 1080);
}

TEST_F(DesktopTest, TheOptionsStayInFrontOfTheMainWindowUnderOpenbox) {
    OptionsDevant(QStringLiteral("openbox"));
}

TEST_F(DesktopTest, TheOptionsStayInFrontOfTheMainWindowUnderIcewm) {
    OptionsDevant(QStringLiteral("icewm"));
}

TEST_F(DesktopTest, TheOptionsOpenedOverTheClockStayInFrontOnceItIsClosed) {
    OptionsDevant(QStringLiteral("openbox"), true);
}

// A window the user drags partly past the screen's edge, in the first
// seconds after it opened (while the program still watches where the
// manager puts it), stays where the user drops it: the options dragged
// 300 px right, the quit question dropped with its left edge at x=1216.
TEST_F(DesktopTest, AWindowTheUserDragsPastTheEdgeStaysWhereDropped) {
    Bureau b(1280, 800);
    ASSERT_TRUE(b.erreur().isEmpty()) << b.erreur().toStdString();
    const std::optional<FenetreX> principale = DemarrerActive(b);
    ASSERT_TRUE(principale);
    const struct {
        const char* vue;
        const char* touche;
        // Where the frame's left edge is dropped, from where it opened.
        std::function<int(const QRect& cadre)> gauche;
    } cas[] = {
        {"Options", "ctrl+o", [](const QRect& c) { return c.left() + 300; }},
        {"Quitter", "ctrl+q", [](const QRect&) { return 1216; }},
    };
    const qint64 pid = programme_.processId();
    for (const auto& c : cas) {
        SCOPED_TRACE(c.vue);
        QList<unsigned long> avant;
        for (const FenetreX& f : b.fenetres()) avant << f.id;
        auto nouvelle = [&](const QList<FenetreX>& l) -> std::optional<FenetreX> {
            for (const FenetreX& f : l)
                if (f.geree && f.pid == pid && !avant.contains(f.id) && !Avis(f.id)) return f;
            return std::nullopt;
        };
        b.xdotool({QStringLiteral("key"), QString::fromLatin1(c.touche)});
        std::optional<FenetreX> f = nouvelle(Attendre(b, [&](const QList<FenetreX>& l) {
            const auto n = nouvelle(l);
            return n && b.active() == n->id;
        }));
        ASSERT_TRUE(f) << "no window opened";
        // Framed and placed where the program wants it: the program's
        // first look at it done.
        Stable(b, f->client);
        f = ParId(b.fenetres(), f->id);
        ASSERT_TRUE(f);
        const QRect ouverte = f->cadre;
        const int cible = c.gauche(ouverte);
        // Its caption, right of the manager's button at its left.
        const QPoint prise(ouverte.left() + 60, (ouverte.top() + f->client.top()) / 2);
        const int dx = cible - ouverte.left();
        b.xdotool({QStringLiteral("mousemove"), QString::number(prise.x()), QString::number(prise.y())});
        b.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int pas = 1; pas <= 10; ++pas)
            b.xdotool({QStringLiteral("mousemove"), QString::number(prise.x() + dx * pas / 10),
                       QString::number(prise.y())});
        // Held until the manager has moved it there, as a user's hand.
        const auto tiree = ParId(Attendre(b,
                                          [&](const QList<FenetreX>& l) {
                                              const auto g = ParId(l, f->id);
                                              return g && std::abs(g->cadre.left() - cible) <= 2;
                                          },
                                          10000),
                                 f->id);
        b.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        ASSERT_TRUE(tiree && std::abs(tiree->cadre.left() - cible) <= 2)
            << "the manager did not follow the drag: frame at " << (tiree ? tiree->cadre.left() : -1) << ", "
            << cible << " sought";
        const qint64 apres = QFileInfo(home() + QStringLiteral("/windows-report.txt")).size();
        const QRect deposee = tiree->cadre;
        // The program's next look at the window, or the window moved.
        const QString vue = QStringLiteral("checked, left where the user put it");
        QString regard;
        const auto fin = Attendre(
            b,
            [&](const QList<FenetreX>& l) {
                QFile r(home() + QStringLiteral("/windows-report.txt"));
                if (r.open(QIODevice::ReadOnly) && r.seek(apres))
                    for (const QByteArray& ligne : r.readAll().split('\n')) {
                        const QList<QByteArray> champs = ligne.split('\t');
                        if (champs.value(0) == "=" && champs.value(3).toULong() == f->id &&
                            champs.value(2) == vue.toUtf8())
                            regard = QString::fromUtf8(ligne);
                    }
                const auto g = ParId(l, f->id);
                return !regard.isEmpty() || !g || g->cadre.topLeft() != deposee.topLeft();
            },
            45000);
        const auto g = ParId(fin, f->id);
        ASSERT_TRUE(g) << "the window closed";
        EXPECT_EQ(g->cadre.topLeft(), deposee.topLeft())
            << "dropped at " << deposee.x() << "," << deposee.y() << ", moved to " << g->cadre.x() << ","
            << g->cadre.y() << "\n  the program's journal of that window:\n"
            << Journal(0, f->id).toStdString();
        EXPECT_FALSE(regard.isEmpty()) << "the program did not look at the window again";
        // Closed: the question answered "Non".
        for (int essai = 0; essai < 3 && ParId(b.fenetres(), f->id); ++essai) {
            b.xdotool({QStringLiteral("windowactivate"), QString::number(f->id)});
            if (!AttendreActive(b, f->id)) continue;
            b.xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
            Attendre(b, [&](const QList<FenetreX>& l) { return !ParId(l, f->id); }, 10000);
        }
        ASSERT_FALSE(ParId(b.fenetres(), f->id)) << "did not close";
        ASSERT_TRUE(AttendreActive(b, principale->id, 10000) ||
                    (b.xdotool({QStringLiteral("windowactivate"), QString::number(principale->id)}),
                     AttendreActive(b, principale->id)));
    }
}

// icewm takes a window's asked position as its client's and keeps a task
// bar: the key windows open with their frame whole in its work area.
TEST_F(DesktopTest, KeyWindowsOpenWholeInFrontUnderIcewmAt1280x800) {
    Parcourir(1280, 800, QStringLiteral("icewm"),
              {QStringLiteral("MenuFichier"), QStringLiteral("Options"), QStringLiteral("TestFTP"),
               QStringLiteral("Recherche"), QStringLiteral("Semainier"), QStringLiteral("APropos"),
               QStringLiteral("Quitter")});
}

// fluxbox draws its frames' border as the X window's own, outside the
// frame's area: the key windows' frames, border included, lie in its work
// area.
TEST_F(DesktopTest, KeyWindowsOpenWholeInFrontUnderFluxboxAt1280x800) {
    Parcourir(1280, 800, QStringLiteral("fluxbox"),
              {QStringLiteral("MenuFichier"), QStringLiteral("Options"), QStringLiteral("TestFTP"),
               QStringLiteral("Recherche"), QStringLiteral("Horloge"), QStringLiteral("Semainier"),
               QStringLiteral("APropos"), QStringLiteral("Quitter")});
}

// At 1920x1080 too, under fluxbox: the quit question opens over the middle of
// the main window.
TEST_F(DesktopTest, TheQuitQuestionOpensOverTheMiddleUnderFluxboxAt1920x1080) {
    Parcourir(1920, 1080, QStringLiteral("fluxbox"), {QStringLiteral("Quitter")});
}

// A data folder that does not hold its base (an empty mount point before its
// mount) is said in the log alone, with a display too: no box opens while
// the program starts, and the start goes on to its main window.
TEST_F(DesktopTest, AnEmptyDataFolderIsSaidInTheLogAndNoBoxOpensAtTheStart) {
    Bureau b(1280, 800);
    ASSERT_TRUE(b.erreur().isEmpty()) << b.erreur().toStdString();
    ASSERT_TRUE(Lancer(b, [this] {
        ASSERT_TRUE(QDir(data()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(data()));
    }));
    const qint64 pid = programme_.processId();
    // Every window of the program the manager framed while it started.
    QHash<unsigned long, FenetreX> vues;
    auto sortie = [this] {
        QFile f(home() + QStringLiteral("/program-output.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QString nom = QStringLiteral("Vididav: Dozeror");
    Attendre(
        b,
        [&](const QList<FenetreX>& l) {
            for (const FenetreX& f : l)
                if (f.geree && f.pid == pid) vues.insert(f.id, f);
            return sortie().contains("SX3_Dozeror: Started\n") && Geree(l, nom).has_value();
        },
        90000);
    const QByteArray e = sortie();
    ASSERT_TRUE(e.contains("SX3_Dozeror: Started\n")) << Sortie().toStdString();
    EXPECT_EQ(e.count("SX3_Dozeror: Err: Database: the data folder of base 1 does not hold its base"), 1)
        << Sortie().toStdString();
    // A box is a dialog; the wait window the start shows is a tool window.
    QStringList boites;
    for (const FenetreX& f : vues)
        if (f.types.contains(QLatin1String("DIALOG")))
            boites << QStringLiteral("\"%1\" (belongs to %2)").arg(f.nom).arg(f.transitoire);
    EXPECT_TRUE(boites.isEmpty()) << "boxes opened at the start: " << boites.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(QDir(data()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList())
        << "made in the data folder";
}

// The desktop's own failures are said by the wait that meets them, at once
// and naming which process ended or stopped answering, not by its bound
// running out nor by blaming what it awaited. A process is acted on a while
// into the test as a crash or a hang of the machine would.
class Coup {
  public:
    Coup(std::chrono::seconds apres, std::function<void()> acte)
        : fil_([this, apres, acte = std::move(acte)] {
              std::unique_lock<std::mutex> l(m_);
              if (!c_.wait_for(l, apres, [this] { return fini_; })) acte();
          }) {}
    ~Coup() {
        {
            std::lock_guard<std::mutex> l(m_);
            fini_ = true;
        }
        c_.notify_all();
        fil_.join();
    }

  private:
    std::mutex m_;
    std::condition_variable c_;
    bool fini_ = false;
    std::thread fil_;
};

// The window manager killed 25 s into a wait of 120 s for the main window.
TEST_F(DesktopTest, AWindowManagerKilledDuringAWaitIsSaidByThatWait) {
    Bureau b(1280, 800);
    ASSERT_TRUE(b.erreur().isEmpty()) << b.erreur().toStdString();
    const qint64 gestionnaire = b.processus().value(1);
    QString dit;
    {
        Coup coup(std::chrono::seconds(25), [gestionnaire] { ::kill(pid_t(gestionnaire), SIGKILL); });
        dit = b.attendre([&] { return Geree(b.fenetres(), QStringLiteral("Vididav: Dozeror")).has_value(); }, 120000,
                         QStringLiteral("the main window"));
    }
    std::printf("said: %s\n", qPrintable(dit));
    EXPECT_TRUE(dit.startsWith(QStringLiteral("the desktop failed after "))) << dit.toStdString();
    EXPECT_TRUE(dit.contains(QStringLiteral("openbox ended (crashed, signal 9)"))) << dit.toStdString();
    EXPECT_FALSE(dit.contains(QStringLiteral("Xvfb"))) << dit.toStdString();
}

// The X server stopped (SIGSTOP) 4 s after it named its display: the
// desktop's start, or the first wait after it, says that the server did not
// answer, within the bound of one call.
TEST_F(DesktopTest, AnXServerStoppedAfterItNamedItsDisplayIsSaidWithinOneCallsBound) {
    std::optional<Coup> coup;
    Bureau b(1280, 800, QStringLiteral("openbox"), [&](qint64 serveur) {
        coup.emplace(std::chrono::seconds(4), [serveur] { ::kill(pid_t(serveur), SIGSTOP); });
    });
    ASSERT_TRUE(coup.has_value()) << "the server did not name its display: " << b.erreur().toStdString();
    QString dit = b.erreur();
    if (dit.isEmpty())
        dit = b.attendre([&] { return Geree(b.fenetres(), QStringLiteral("Vididav: Dozeror")).has_value(); }, 120000,
                         QStringLiteral("the main window"));
    // Its stop came: the server is killed (a stopped process takes no other
    // signal) as the desktop ends.
    coup.reset();
    std::printf("said: %s\n", qPrintable(dit));
    const QString borne = QStringLiteral("did not answer for %1 s").arg(kBorneAppelXMs / 1000);
    EXPECT_TRUE(dit.contains(borne)) << dit.toStdString();
    EXPECT_TRUE(b.panne().contains(borne)) << b.panne().toStdString();
}

}  // namespace
}  // namespace dz::test
