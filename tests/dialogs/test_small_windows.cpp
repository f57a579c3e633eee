// The About, clock and file-name help windows: what they show, how they
// close, where they come back, and the system-information program the About
// window starts only when the registry names one in full.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <functional>

#include "core/settings_files.h"
#include "core/state.h"
#include "dialogs/frm_about.h"
#include "dialogs/frm_chrono.h"
#include "dialogs/frm_filtre.h"
#include "dialogs/msgbox.h"
#include "editor/property_editor.h"
#include "platform/winapi/ini_engine.h"
#include "platform/winapi/registry.h"
#include "platform/winapi/systray.h"
#include "shell/shell_fixture.h"
#include "system/clock.h"
#include "system/ini.h"
#include "system/version.h"
#include "tasks/edit_records.h"
#include "tasks/task_select.h"
#include "views/frm_systray.h"

namespace dz::test {
namespace {

const QString kNonDisponible =
    QStringLiteral("Les informations système ne sont pas disponibles actuellement");
// Its PATH value names the program file itself and is preferred to the folder below.
const QString kCleMsinfo = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
// Its MSINFO value names only a folder, in which MSINFO32.EXE is then looked for.
const QString kCleDossier = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");

// Texts are compared as std::string so that a failure prints them readably. A list becomes one
// line per entry, so an unexpected second message box changes the result.
std::string S(const QStringList& l) {
    return l.join(QLatin1Char('\n')).toStdString();
}
std::string S(const QString& t) {
    return t.toStdString();
}

// Lets the deletions that closing asked for happen.
void Purger() {
    // Deferred deletions are asked for by type, because processEvents alone does not deliver those
    // posted outside a running event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// The press is handled before this returns and goes straight to the widget, whichever one has the
// focus. No release follows.
void Touche(QWidget* w, int touche) {
    QKeyEvent appui(QEvent::KeyPress, touche, Qt::NoModifier);
    QApplication::sendEvent(w, &appui);
}

// Runs the small windows inside the whole shell, with message boxes recorded instead of shown.
// Places and the clock's open state are checked in the settings files the windows write, and a
// restart is played by resetting the program state over the same folder. Tests may leave a window
// open: the end of each test deletes the About and clock windows.
class SmallWindowsTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        SetMsgBoxForTests([this](const QString& texte, qint32 boutons, const QString& titre) {
            // Gives "buttons|title|text", such as "0|Vididav: Dozeror|..." for a plain box. The
            // text is appended after both arg calls, so a percent sign in it is never taken for a
            // placeholder.
            boites_ << QStringLiteral("%1|%2|").arg(boutons).arg(titre) + texte;
            return qint32(vbOK);
        });
    }
    void TearDown() override {
        // Both windows go before the shell they may belong to is torn down; when none is open,
        // deleting null does nothing.
        delete FrmAboutOuverte();
        delete FrmChronoOuverte();
        ShellTest::TearDown();
    }
    // The default "absent" separates a key that was never written from one written as "0" or
    // empty.
    QString affiche() const {
        return LectureIni(NomFichierSettings(QString(), QStringLiteral(".Ini")),
                          QStringLiteral("Timing"), QStringLiteral("Affiche"),
                          QStringLiteral("absent"));
    }
    // Places are in their own settings file, under keys made of the window's name and _Left or
    // _Top, in units of 15 per pixel.
    QString position(const QString& cle) const {
        return LectureIni(NomFichierSettings(QStringLiteral("_Positions"), QStringLiteral(".Ini")),
                          QStringLiteral("FrmPos"), cle, QStringLiteral("absent"));
    }
    // A program that appends its argument count beside itself at each start.
    void programme(const QString& relatif, bool executable = true) {
        // A start without arguments appends the line "0", and the file's existence alone proves
        // that the program ran.
        writeFile(relatif, "#!/bin/sh\necho \"$#\" >> \"$0.args\"\n");
        // Without the execute bit the file is there but cannot be started, which is the case of a
        // file that is no program.
        QFile::setPermissions(path(relatif),
                              executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                         : QFile::ReadOwner | QFile::WriteOwner);
    }
    // What the program recorded, waited for within a bound far above any start.
    QByteArray recu(const QString& relatif) {
        const QString fichier = relatif + QStringLiteral(".args");
        QDeadlineTimer limite(30000);
        // The program runs on its own after the click, so its file is polled. If it never appears,
        // the result is empty after 30 seconds and the caller's comparison fails.
        while (readFile(fichier).isEmpty() && !limite.hasExpired()) {
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        return readFile(fichier);
    }
    // A start as a new process of the program would make it, on the same
    // station folder.
    void redemarrer() {
        // The reset comes first, since the settings made after it are those the new start has to
        // find. Files on disk are left alone: they are what carries the clock's state and place
        // from one run to the next.
        ResetProgramState();
        SetDossierExecutableForTests(path(QStringLiteral("bin")));
        ScanRetenu = true;
        // The installation file is written again with its own content, so the next start runs as
        // the same installation.
        writeInstallation(readFile(QStringLiteral("Settings/SX3_Installation.ini")));
        ChargerIdentiteInstallation();
        MainWindow().Form_Initialize();
        MainWindow().Form_Load();
        // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
        ASSERT_TRUE(DemarrageTermine);
        QApplication::processEvents();
    }
    QStringList boites_;
};

// ---- About ----

TEST_F(SmallWindowsTest, AboutShowsItsCaptionAndVersionFromTheMenuAndTheTrayMenuAsOneWindow) {
    Frm_Main& f = MainWindow();
    f.Mnu99APropos->trigger();
    // A QPointer turns null when the window is deleted, so it can be checked later without
    // touching a dead object.
    QPointer<FrmAbout> a = FrmAboutOuverte();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(a->isModal());
    EXPECT_EQ(a->parentWidget(), &f);
    EXPECT_EQ(S(a->windowTitle()), "À propos de Vididav Dozeror");
    EXPECT_EQ(S(a->lblVersion->text()), "Version " + S(VersionApplication()));
    EXPECT_EQ(S(a->lblTitle->text()), "Vididav Dozeror");
    // The tray's entry shows the same window again, even with the main window hidden.
    f.hide();
    // Reaches the window by the second way in. The same address must come back, which shows that
    // no second window was made.
    SysTrayWindow().MnuAbout->trigger();
    EXPECT_EQ(FrmAboutOuverte(), a.data());
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(boites_.isEmpty()) << S(boites_);
}

TEST_F(SmallWindowsTest, AboutClosesOnEscapeOnEnterAndOnOk) {
    const struct {
        const char* comment;
        // Each way to close acts on the window as a user would, so all three are held to the same
        // result.
        std::function<void(FrmAbout*)> fermer;
    } cas[] = {
        {"Escape", [](FrmAbout* a) { Touche(a, Qt::Key_Escape); }},
        // No button has the focus: Enter is OK.
        {"Enter", [](FrmAbout* a) { Touche(a, Qt::Key_Return); }},
        {"OK", [](FrmAbout* a) { a->cmdOK->click(); }},
    };
    for (const auto& c : cas) {
        AfficherFrmAbout();
        QPointer<FrmAbout> a = FrmAboutOuverte();
        ASSERT_TRUE(a) << c.comment;
        c.fermer(a);
        // The window is forgotten as soon as it closes, while the object itself lives until its
        // deferred deletion runs in Purger. The two steps are therefore checked separately.
        EXPECT_FALSE(FrmAboutOuverte()) << c.comment;
        Purger();
        EXPECT_FALSE(a) << c.comment;
    }
    EXPECT_TRUE(boites_.isEmpty()) << S(boites_);
}

TEST_F(SmallWindowsTest, GetKeyValueReadsTextsAndNumbersAndEmptiesWhatItCannotRead) {
    const QString cle = QStringLiteral("Software\\Essai");
    reg::SetValue(reg::HKEY_LOCAL_MACHINE, cle, QStringLiteral("Texte"), reg::REG_SZ,
                  QStringLiteral("C:\\x.exe"));
    // Numbers come back as hexadecimal text: 255 gives &hFF, and -1 gives its 32-bit pattern,
    // &hFFFFFFFF.
    reg::SetValue(reg::HKEY_LOCAL_MACHINE, cle, QStringLiteral("Nombre"), reg::REG_DWORD,
                  QStringLiteral("255"));
    reg::SetValue(reg::HKEY_LOCAL_MACHINE, cle, QStringLiteral("Moins"), reg::REG_DWORD,
                  QStringLiteral("-1"));
    reg::SetValue(reg::HKEY_LOCAL_MACHINE, cle, QStringLiteral("Etendu"), reg::REG_EXPAND_SZ,
                  QStringLiteral("%x%"));
    // The two lengths sit on either side of the limit: 1023 characters and a final zero take 1024
    // places, while 1024 characters would need 1025.
    reg::SetValue(reg::HKEY_LOCAL_MACHINE, cle, QStringLiteral("Juste"), reg::REG_SZ,
                  QString(1023, QLatin1Char('a')));
    reg::SetValue(reg::HKEY_LOCAL_MACHINE, cle, QStringLiteral("Long"), reg::REG_SZ,
                  QString(1024, QLatin1Char('a')));
    const struct {
        quint32 racine;
        QString cle;
        QString nom;
        bool lu;
        QString valeur;  // from "avant"
    } cas[] = {
        {reg::HKEY_LOCAL_MACHINE, cle, QStringLiteral("Texte"), true, QStringLiteral("C:\\x.exe")},
        {reg::HKEY_LOCAL_MACHINE, cle, QStringLiteral("Nombre"), true, QStringLiteral("&hFF")},
        {reg::HKEY_LOCAL_MACHINE, cle, QStringLiteral("Moins"), true, QStringLiteral("&hFFFFFFFF")},
        // Another kind is read, and leaves the caller's text as it was.
        {reg::HKEY_LOCAL_MACHINE, cle, QStringLiteral("Etendu"), true, QStringLiteral("avant")},
        // The value fills the buffer with its final zero, or does not fit.
        {reg::HKEY_LOCAL_MACHINE, cle, QStringLiteral("Juste"), true,
         QString(1023, QLatin1Char('a'))},
        {reg::HKEY_LOCAL_MACHINE, cle, QStringLiteral("Long"), false, QString()},
        {reg::HKEY_LOCAL_MACHINE, cle, QStringLiteral("Absente"), false, QString()},
        {reg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Autre"), QStringLiteral("Texte"), false,
         QString()},
        {reg::HKEY_CURRENT_USER, cle, QStringLiteral("Texte"), false, QString()},
        {0x12345678u, cle, QStringLiteral("Texte"), false, QString()},
    };
    for (const auto& c : cas) {
        // The starting text tells two outcomes apart: a value of another kind leaves "avant" in
        // place and returns true, while a failed read empties it and returns false.
        QString valeur = QStringLiteral("avant");
        EXPECT_EQ(FrmAbout::GetKeyValue(c.racine, c.cle, c.nom, valeur), c.lu)
            << c.nom.toStdString();
        EXPECT_EQ(S(valeur), S(c.valeur)) << c.nom.toStdString();
    }
}

TEST_F(SmallWindowsTest, SysInfoStartsOnlyAProgramTheRegistryNamesInFullOrSaysItOnce) {
    const struct {
        const char* comment;
        // "@" stands for the test's home folder, known only at run time, and is replaced before
        // the value is written.
        QString chemin;       // value PATH, "" none
        QString dossier;      // value MSINFO, "" none
        // Null when the row makes no file, so that the registry names something that does not
        // exist.
        const char* fichier;  // made below the application folder
        bool executable;
        bool demarre;
    } cas[] = {
        {"PATH names the program", QStringLiteral("A:\\outils\\sysinfo"), QString(),
         "outils/sysinfo", true, true},
        {"PATH wins over the folder", QStringLiteral("A:\\outils\\sysinfo"),
         QStringLiteral("A:\\msinfo"), "outils/sysinfo", true, true},
        {"PATH names a Linux path", QStringLiteral("@/outils/sysinfo"), QString(), "outils/sysinfo",
         true, true},
        {"PATH names a missing file", QStringLiteral("A:\\outils\\absent"), QString(), nullptr,
         false, false},
        {"PATH names a file that is no program", QStringLiteral("A:\\outils\\notes.txt"), QString(),
         "outils/notes.txt", false, false},
        // A bare name would be looked for along PATH: never started.
        {"PATH names a program by name only", QStringLiteral("sh"), QString(), nullptr, false,
         false},
        {"the folder holds MSINFO32.EXE", QString(), QStringLiteral("A:\\msinfo"),
         "msinfo/MSINFO32.EXE", true, true},
        {"the folder lacks MSINFO32.EXE", QString(), QStringLiteral("A:\\msinfo"), nullptr, false,
         false},
        {"neither value", QString(), QString(), nullptr, false, false},
    };
    for (const auto& c : cas) {
        // Each row starts from nothing. The folders go so that no program or .args file of an
        // earlier row is found, and the cache is cleared after the registry file is removed so
        // that its old values are not read back.
        QDir(path(QStringLiteral("outils"))).removeRecursively();
        QDir(path(QStringLiteral("msinfo"))).removeRecursively();
        QFile::remove(reg::RegistryFilePath());
        ini::ClearCache();
        QString chemin = c.chemin;
        chemin.replace(QStringLiteral("@"), home());
        if (!chemin.isEmpty())
            reg::SetValue(reg::HKEY_LOCAL_MACHINE, kCleMsinfo, QStringLiteral("PATH"), reg::REG_SZ,
                          chemin);
        if (!c.dossier.isEmpty())
            reg::SetValue(reg::HKEY_LOCAL_MACHINE, kCleDossier, QStringLiteral("MSINFO"),
                          reg::REG_SZ, c.dossier);
        if (c.fichier) programme(QString::fromLatin1(c.fichier), c.executable);
        boites_.clear();
        // The window is made directly, without a parent and without being shown, and is deleted
        // straight after the click. A started program must therefore be able to outlive it.
        auto* a = new FrmAbout(nullptr);
        a->cmdSysInfo->click();
        delete a;
        if (c.demarre) {
            // "0" on a single line means that the program was started with no arguments.
            EXPECT_EQ(recu(QString::fromLatin1(c.fichier)), "0\n") << c.comment;
            EXPECT_TRUE(boites_.isEmpty()) << c.comment << ": " << S(boites_);
        } else {
            // The whole list is compared, so a second box would fail the row as surely as a
            // missing one.
            EXPECT_EQ(S(boites_), "0|Vididav: Dozeror|" + S(kNonDisponible)) << c.comment;
        }
    }
}

// ---- Clock ----

TEST_F(SmallWindowsTest, TheClockShowsTheTimeAtOnceAndAtEachTick) {
    // The clock function holds its own share of the moment. Changing the pointed value moves the
    // time without installing a new function, and the value stays alive for as long as that
    // function does.
    auto moment = std::make_shared<QDateTime>(QDate(2026, 12, 13), QTime(7, 5, 9));
    SetClockForTests([moment] { return *moment; });
    AfficherFrmChrono();
    FrmChrono* c = FrmChronoOuverte();
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->isVisible());
    EXPECT_EQ(S(c->windowTitle()), "Vididav Dozeror");
    // Single digits are padded: 7 h 5 min 9 s shows as 07:05:09.
    EXPECT_EQ(S(c->LabelHorloge->text()), "07:05:09");
    EXPECT_TRUE(c->TimerChrono.isActive());
    // Four ticks a second keep the display at most about a quarter of a second late.
    EXPECT_EQ(c->TimerChrono.interval(), 250);
    // The next tick shows the new time.
    *moment = QDateTime(QDate(2026, 12, 13), QTime(23, 59, 58));
    QDeadlineTimer limite(30000);
    // Waits for the label to change instead of sleeping for a fixed time. The 30 second bound only
    // matters when no tick comes, and the check below then fails.
    while (c->LabelHorloge->text() == QLatin1String("07:05:09") && !limite.hasExpired()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(S(c->LabelHorloge->text()), "23:59:58");
    // Opening it again shows the same window.
    AfficherFrmChrono();
    EXPECT_EQ(FrmChronoOuverte(), c);
}

TEST_F(SmallWindowsTest, TheClockClosedByItsUserStaysClosedClosedByTheProgramComesBack) {
    const struct {
        // This flag is the only thing that separates the two cases, as the window is closed by the
        // same call in both.
        bool fermetureProgramme;
        const char* affiche;
    } cas[] = {{false, "0"}, {true, "1"}};
    for (const auto& c : cas) {
        AfficherFrmChrono();
        FrmChrono* h = FrmChronoOuverte();
        ASSERT_TRUE(h);
        // The left side is 120 in the first row and 121 in the second, so a place left by the
        // first cannot pass for the second: 120 * 15 = 1800, then 121 * 15 = 1815. The top is 45 *
        // 15 = 675 in both.
        h->move(120 + c.fermetureProgramme, 45);
        FermetureEnCours = c.fermetureProgramme;
        h->close();
        // The flag is global, so it is put back at once; left true, it would make later closes
        // count as the program's own.
        FermetureEnCours = false;
        EXPECT_EQ(S(affiche()), c.affiche);
        EXPECT_EQ(S(position(QStringLiteral("FrmChrono_Left"))),
                  std::to_string((120 + c.fermetureProgramme) * 15));
        EXPECT_EQ(S(position(QStringLiteral("FrmChrono_Top"))), "675");
        EXPECT_FALSE(FrmChronoOuverte());
        Purger();
    }
}

// The whole way: a start, the program's end, the next start.
TEST_F(SmallWindowsTest, TheClockLeftOpenAtTheEndComesBackAtItsPlaceAtTheNextStart) {
    // Three runs of the program follow one another on the same files, and each depends on the
    // state the one before saved.
    seed();
    MainWindow().Form_Initialize();
    MainWindow().Form_Load();
    ASSERT_TRUE(DemarrageTermine);
    // No key yet: no clock.
    EXPECT_FALSE(FrmChronoOuverte());
    MainWindow().Mnu02Horloge->trigger();
    ASSERT_TRUE(FrmChronoOuverte());
    FrmChronoOuverte()->move(210, 140);
    // Ending the program closes the clock that is still open, and this close is recorded as "1",
    // to be shown again.
    MainWindow().Quitter(true);
    EXPECT_EQ(S(affiche()), "1");

    redemarrer();
    FrmChrono* h = FrmChronoOuverte();
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->isVisible());
    // The window was moved but not closed by hand, so its place was saved on the way out of the
    // program.
    EXPECT_EQ(h->pos(), QPoint(210, 140));
    EXPECT_EQ(h->parentWidget(), &MainWindow());

    // Closed by its user, it stays closed.
    h->close();
    EXPECT_EQ(S(affiche()), "0");
    // With no clock open, the end has nothing to record and must leave the user's "0" as it is.
    MainWindow().Quitter(true);
    EXPECT_EQ(S(affiche()), "0");
    redemarrer();
    EXPECT_FALSE(FrmChronoOuverte());

    // Opened again, then hidden by the sleep mode: the end still closes it,
    // and it comes back.
    MainWindow().Mnu02Horloge->trigger();
    ASSERT_TRUE(FrmChronoOuverte());
    systray::SetHotePresentForTests(true);
    MainWindow().MiseEnVeilleForcee();
    // The window still exists but is hidden, so the end of the program cannot go by visibility to
    // decide whether the clock was open.
    ASSERT_FALSE(FrmChronoOuverte()->isVisible());
    MainWindow().Quitter(true);
    EXPECT_EQ(S(affiche()), "1");
    redemarrer();
    ASSERT_TRUE(FrmChronoOuverte());
    // The clock was not moved in this run. Its place comes from the first one, kept in the
    // positions file through a run in which it was never opened.
    EXPECT_EQ(FrmChronoOuverte()->pos(), QPoint(210, 140));
}

// ---- File-name help ----

struct Aide {
    // Both the object name of the window and the start of its position keys, such as
    // FrmFiltreDL_Left.
    const char* nom;
    // Does not return until the window is closed, so whatever is to happen inside it has to be
    // queued beforehand.
    void (*ouvrir)(QWidget*);
    QList<QPair<int, QString>> lignes;  // element, text, top to bottom
};

// This text and the four below appear in both windows. The line about < and > is written out in
// each table instead, because the two differ by a space before the last sign.
const QString kTitre =
    QStringLiteral("Caractères spéciaux dans le nom de fichier ou des extensions:");
const QString kCodes = QStringLiteral(
    "YYYY: Année     MM: Mois (de 01 à 12)     DD: Jour (de 01 à 31)    HH: Heure (de 00 à 23)");
const QString kSemaine =
    QStringLiteral("WW: N° de semaine (de 01 à 53)     JJ: N° de jour dans la semaine (de 1 à 7)");
const QString kAnglais = QStringLiteral(
    "Il faut utiliser une codification standard à l'anglaise: YYYY pour l'année par exemple");
const QString kExemple =
    QStringLiteral("Exemple: <YYYY_MM_DD>.mp3 donnera le nom 2013_10_25.mp3 pour le 25/10/2013");

// The first number is the index in the window's Label array, and the order of the rows is the
// order on the screen. The two differ: in FrmFiltreDL, element 10 comes right after element 5.
const Aide kAides[] = {
    {"FrmFiltreDL",
     AfficherFrmFiltreDL,
     {{0, kTitre},
      {1, QStringLiteral("*: Aucun ou plusieurs caractères")},
      {2, QStringLiteral("?: Tout caractère unique")},
      {4, QStringLiteral("[Liste]: Tout caractère unique compris dans la chaine Liste")},
      {5, QStringLiteral("[!Liste]: Tout caractère unique non compris dans la chaine Liste")},
      {10,
       QStringLiteral(
           "Si vous souhaitez millésimer le nom du fichier il faut mettre le nom entre < et >")},
      {9, kAnglais},
      {7, QStringLiteral("Liste des codes utilisables:")},
      {6, kCodes},
      {12, QStringLiteral("HHx: Heure suivante x (de 1 à 12)")},
      {3, QStringLiteral("DDDD: Jour (de lundi à dimanche)    DDD: Jour (de lun à dim)")},
      {11, kSemaine},
      {8, kExemple}}},
    {"FrmFiltreUL",
     AfficherFrmFiltreUL,
     {{0, kTitre},
      {1, QStringLiteral(
              "Si vous souhaitez millésimer le nom du fichier il faut mettre le nom entre < et>")},
      {2, kAnglais},
      {4, QStringLiteral("Liste des codes utilisables:")},
      {5, kCodes},
      {6, kSemaine},
      {3, kExemple}}},
};

// Runs `pendant` on the modal window once it shows, then closes it with
// `fermer` (its close box by default); the opener returns once it is closed.
void PendantLaFenetre(
    const std::function<void()>& ouvrir, const std::function<void(FrmFiltre*)>& pendant,
    std::function<void(FrmFiltre*)> fermer = [](FrmFiltre* f) { f->close(); }) {
    // Queued before the opener is called, because that call blocks. The modal window's own event
    // loop then fires the timer, and the local functions captured by reference are still alive
    // since ouvrir has not returned.
    QTimer::singleShot(0, [&] {
        QWidget* m = QApplication::activeModalWidget();
        auto* f = dynamic_cast<FrmFiltre*>(m);
        // An EXPECT and not an ASSERT, so that the closing step at the end still runs after a
        // failure; a window left open would block the test for good.
        EXPECT_TRUE(f) << (m ? m->objectName().toStdString() : "no modal window");
        if (f) {
            pendant(f);
            fermer(f);
        }
        // Whatever went wrong, nothing is left waiting.
        if (QWidget* reste = QApplication::activeModalWidget()) reste->close();
    });
    ouvrir();
}

TEST_F(SmallWindowsTest, BothHelpWindowsAreModalOverTheirOwnerWithEveryLineAsWritten) {
    QWidget proprietaire;
    proprietaire.show();
    for (const Aide& a : kAides) {
        // Shows that the checks inside the window really ran; if the callback was never reached,
        // they would be skipped without failing.
        bool vu = false;
        PendantLaFenetre(
            [&] { a.ouvrir(&proprietaire); },
            [&](FrmFiltre* f) {
                vu = true;
                EXPECT_EQ(S(f->objectName()), a.nom);
                EXPECT_EQ(f->windowModality(), Qt::ApplicationModal) << a.nom;
                EXPECT_EQ(f->parentWidget(), &proprietaire) << a.nom;
                EXPECT_EQ(S(f->windowTitle()), "Explication sur les filtres de nom de fichier");
                EXPECT_EQ(S(f->CommandFermer->text()), "Fermer");
                // Element, text, and order on the screen.
                QList<QPair<int, QString>> lignes;
                // Entries of the array may be null. They are skipped, and each label keeps its own
                // index, so a missing or misplaced element shows up in the comparison.
                for (size_t i = 0; i < f->Label.size(); ++i)
                    if (f->Label[i]) lignes.append({int(i), f->Label[i]->text()});
                // Heights are taken in the window's own coordinates, so labels inside different
                // containers can still be ordered from top to bottom.
                std::sort(lignes.begin(), lignes.end(), [&](const auto& x, const auto& y) {
                    return f->Label[size_t(x.first)]->mapTo(f, QPoint()).y() <
                           f->Label[size_t(y.first)]->mapTo(f, QPoint()).y();
                });
                // Makes one line per label, such as "4|Liste des codes utilisables:", so that a
                // single comparison covers index, text and order.
                auto texte = [](const QList<QPair<int, QString>>& l) {
                    QStringList t;
                    for (const auto& [element, ligne] : l)
                        t << QString::number(element) + QLatin1Char('|') + ligne;
                    return S(t);
                };
                EXPECT_EQ(texte(lignes), texte(a.lignes)) << a.nom;
                // Element 0 is the heading, the only label whose font is checked.
                EXPECT_TRUE(f->Label[0]->font().bold() && f->Label[0]->font().underline());
            },
            [](FrmFiltre* f) { f->CommandFermer->click(); });
        EXPECT_TRUE(vu) << a.nom;
        EXPECT_FALSE(QApplication::activeModalWidget()) << a.nom;
    }
    EXPECT_TRUE(boites_.isEmpty()) << S(boites_);
}

TEST_F(SmallWindowsTest, AHelpWindowMovedComesBackThereWhicheverWayItWasClosed) {
    for (const Aide& a : kAides) {
        const QString nom = QLatin1String(a.nom);
        // Moved, then closed by the default way, its close box. The saved values are 150 * 15 =
        // 2250 and 90 * 15 = 1350.
        PendantLaFenetre([&] { a.ouvrir(nullptr); }, [](FrmFiltre* f) { f->move(150, 90); });
        EXPECT_EQ(S(position(nom + QStringLiteral("_Left"))), "2250") << a.nom;
        EXPECT_EQ(S(position(nom + QStringLiteral("_Top"))), "1350") << a.nom;
        QPoint ici;
        PendantLaFenetre([&] { a.ouvrir(nullptr); },
                         [&](FrmFiltre* f) {
                             // The place is read before the new move, as it has to be the one
                             // restored from the previous opening.
                             ici = f->pos();
                             f->move(300, 60);
                         },
                         [](FrmFiltre* f) { Touche(f, Qt::Key_Escape); });
        EXPECT_EQ(ici, QPoint(150, 90)) << a.nom;
        // A third opening is needed to show that closing with Escape saved the place too.
        PendantLaFenetre([&] { a.ouvrir(nullptr); }, [&](FrmFiltre* f) { ici = f->pos(); });
        EXPECT_EQ(ici, QPoint(300, 60)) << a.nom;
    }
}

TEST_F(SmallWindowsTest, TheEditorsFileNameHelpRowsOpenTheirHelpWindow) {
    // A fixed time keeps what the editor prepares from depending on the day the test runs.
    SetClockForTests([] { return QDateTime(QDate(2026, 3, 2), QTime(9, 0)); });
    // Both records start blank and both structures are initialised before the grids are built, so
    // the rows do not depend on what another test left.
    CurrentDownloadRecord = DownloadEditRecord{};
    CurrentUploadRecord = UploadEditRecord{};
    InitStructureData(0, false);
    InitStructureData(1, false);
    InitGeneralPropertyGridDL();
    InitGeneralPropertyGridUL();
    const struct {
        bool dl;
        qint32 ligne;
        const char* fenetre;
    } cas[] = {{true, 126, "FrmFiltreDL"}, {true, 160, "FrmFiltreDL"}, {false, 163, "FrmFiltreUL"}};
    for (const auto& c : cas) {
        PropertyGrid& g = c.dl ? PropertyGridDL() : PropertyGridUL();
        // The row is looked up by its number, and a missing one stops the test here, before the
        // null item could be used.
        PropertyGridItem* i = g.findItem(c.ligne);
        ASSERT_NE(i, nullptr) << c.ligne;
        QString ouverte;
        // Pressing the button opens a modal window and does not return before it is closed, so it
        // goes through the helper. If no help window opens, the name stays empty and the
        // comparison fails.
        PendantLaFenetre([&] { g.pressButtonForTests(i, 1); },
                         [&](FrmFiltre* f) { ouverte = f->objectName(); });
        EXPECT_EQ(S(ouverte), c.fenetre) << c.ligne;
    }
}

}  // namespace
}  // namespace dz::test
