// The conversion driver: finding the converter, the command it gets, the wait
// and its limit, the error file, the ".s48" copy, and the older automation
// generation on a backend of the test's own.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include "core/folders.h"
#include "core/log.h"
#include "core/state.h"
#include "dialogs/msgbox.h"
#include "options/options_store.h"
#include "platform/winapi/registry.h"
#include "platform/winapi/systray.h"
#include "sound/convert.h"
#include "sound/converter_detect.h"
#include "support/fixture.h"
#include "support/frozen_disk.h"
#include "support/slow_disk.h"
#include "system/file_operation.h"

namespace dz::test {
namespace {

// Records its arguments one per line, then does what FAKE_MODE says: "ok"
// writes the target, "vide" an empty one, "err" the target and an error
// text, "echec" nothing and exit 1, "lent" a partial target, then sleeps;
// "part" writes "<target>.part" and removes it when asked to stop (as the
// real converter does), "sourd" writes it and ignores the request;
// "travail" reads a few bytes every 50 ms for 2.5 s, then writes the target.
const char kFaux[] = R"(#!/bin/sh
printf '%s\n' "$@" > "$DOZEROR_HOME/args.txt"
lin() { printf '%s' "$1" | sed -e "s|^A:|$DOZEROR_HOME|" -e 's|\\|/|g'; }
for a in "$@"; do
  case "$a" in
    -outfile=*) out=$(lin "${a#-outfile=}") ;;
    -errorfile=*) err=$(lin "${a#-errorfile=}") ;;
  esac
done
: > "$err"
case "$FAKE_MODE" in
  ok) echo son > "$out" ;;
  vide) : > "$out" ;;
  err) echo son > "$out"; echo "Effect left out: no number" > "$err" ;;
  echec) exit 1 ;;
  lent) echo part > "$out"; sleep 30 ;;
  part) trap 'rm -f "$out.part"; exit 143' TERM; echo part > "$out.part"; sleep 30 & wait ;;
  sourd) trap '' TERM; echo part > "$out.part"; sleep 30 & wait; sleep 30 ;;
  travail) i=0; while [ $i -lt 50 ]; do head -c 16 /dev/zero > /dev/null; sleep 0.05; i=$((i+1)); done
           echo son > "$out" ;;
esac
)";

class ConvertTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        QDir().mkpath(path(QStringLiteral("Conv")));
        QDir().mkpath(path(QStringLiteral("Log")));
        QDir().mkpath(path(QStringLiteral("Tmp")));
        DossierLog = QStringLiteral("A:\\Log\\");
        const QString faux = path(QStringLiteral("Conv/") + kNomConvertisseur);
        writeFile(QStringLiteral("Conv/") + kNomConvertisseur, kFaux);
        QFile::setPermissions(faux, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        reg::SetValue(reg::HKEY_LOCAL_MACHINE,
                      QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CoreConverter.exe"),
                      QStringLiteral("Path"), reg::REG_SZ, QStringLiteral("A:\\Conv"));
        writeFile(QStringLiteral("Tmp/son.mp3"), "mp3");
        qputenv("FAKE_MODE", "ok");
        SetMsgBoxForTests([this](const QString& t, qint32 b, const QString&) {
            boites_ << t;
            boutons_ << b;
            return qint32(vbOK);
        });
    }
    void TearDown() override {
        QLocale::setDefault(QLocale::c());
        qunsetenv("FAKE_MODE");
        DozerorTest::TearDown();
    }
    QStringList Arguments() const { return QString::fromUtf8(readFile(QStringLiteral("args.txt"))).split('\n', Qt::SkipEmptyParts); }
    // The texts of the framed "Convert: " entries written since `depuis`.
    static QStringList Cadres(qsizetype depuis) {
        QStringList c;
        for (const QString& l : LignesRecentes().mid(depuis))
            if (l.startsWith(QStringLiteral("Convert: ")) && !l.startsWith(QStringLiteral("Convert: Run")) &&
                !l.startsWith(QStringLiteral("Convert: Source")))
                c << l;
        return c;
    }
    bool Mp2(bool normaliser = false, float valeur = 0) {
        bool auto_ = false;
        return ConvertSon(48000, QStringLiteral("A:\\Tmp\\son.mp3"), QStringLiteral("A:\\Tmp\\son_Converted_1.mp2"), true,
                          normaliser, auto_, valeur);
    }
    QStringList boites_;
    QList<qint32> boutons_;
};

TEST_F(ConvertTest, TheEffectSettingsGiveTheFramedEntriesAndTheArguments) {
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    ModeleEffets& e = StockOptions.Effets;
    e.CutSeuil = {QStringLiteral("-50"), QStringLiteral("100")};
    e.ValeurMax = QStringLiteral("8");
    e.Niveaux = {-3, 4};
    e.Nature = 1;
    const QString trim = QStringLiteral("Trim Silence=%1 -dbsilence={qt}-50{qt} -threshold={qt}100{qt}");
    const QString norm = QStringLiteral(
        "Volume Normalize= -mode={qt}rg{qt} -maxamp={qt}%1{qt} -desiredb={qt}-3{qt} -adapt_wnd={qt}6000{qt} -fixed={qt}4{qt}");
    struct Cas {
        const char* nom;
        qint32 cut, debut, fin, silence, normalisation;
        bool tache;
        QStringList effets;  // the effect arguments, in order
    };
    const Cas cas[] = {
        {"none", 0, 0, 0, 1, 0, false, {}},
        {"both cut boxes, digital", 1, 1, 1, 0, 0, false, {"-dspeffect1=" + trim.arg(" -digsilence")}},
        {"no cut box", 1, 0, 0, 1, 0, false, {"-dspeffect1=" + trim.arg(" -nobegin -noend")}},
        {"normalisation only", 0, 0, 0, 1, 1, false, {"-dspeffect1=" + norm.arg("8")}},
        {"the task's wins", 1, 1, 0, 1, 1, true,
         {"-dspeffect1=" + trim.arg(" -noend"), "-dspeffect2=" + norm.arg("2,5")}},
        {"the task's alone", 0, 0, 0, 1, 0, true, {"-dspeffect1=" + norm.arg("2,5")}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        e.CutActif = c.cut;
        e.CutDebut = c.debut;
        e.CutFin = c.fin;
        e.Silence = c.silence;
        e.NormalisationActif = c.normalisation;
        const qsizetype avant = LignesRecentes().size();
        EXPECT_TRUE(Mp2(c.tache, 2.5f));
        QStringList attendus = {"-infile=A:\\Tmp\\son.mp3", "-outfile=A:\\Tmp\\son_Converted_1.mp2",
                                "-errorfile=A:\\Tmp\\.son_Converted_1_Err_Convert.Log"};
        attendus << c.effets << "-convert_to=mp2" << "-s=48000" << "-b=256" << "-c=2";
        EXPECT_EQ(Arguments(), attendus);
        QString cadre = QStringLiteral("Convert: ");
        for (const QString& ef : c.effets) {
            const qsizetype egal = ef.indexOf('=');
            cadre += ' ' + ef.left(egal + 1) + '"' + ef.mid(egal + 1) + '"';
        }
        cadre += QStringLiteral(" -convert_to=\"mp2\"");
        EXPECT_EQ(Cadres(avant), (QStringList{cadre, "Convert: -s=\"48000\" -b=\"256\" -c=\"2\""}));
    }

    // Uploads: the options' box alone decides; the encoding part starts with
    // a blank.
    e.CutActif = 0;
    e.NormalisationActif = 0;
    bool normaliser = true, auto_ = false;
    float valeur = 3;
    const qsizetype avant = LignesRecentes().size();
    EXPECT_TRUE(ConvertSonMP3(44100, 128, QStringLiteral("A:\\Tmp\\son.mp3"), QStringLiteral("A:\\Tmp\\son_Converted.mp3"),
                              true, normaliser, auto_, valeur));
    EXPECT_EQ(Cadres(avant), (QStringList{"Convert: V13V14: Start", "Convert:  -convert_to=\"mp3 (Lame)\"",
                                          "Convert:  -s=\"44100\" -b=\"128\" -c=\"2\"", "Convert: V13V14: End"}));
    EXPECT_EQ(Arguments().mid(3), (QStringList{"-convert_to=mp3 (Lame)", "-s=44100", "-b=128", "-c=2"}));
}

// The converter's error file is made beside the target, never in the log
// folder (only the log's own thread writes there); its lines reach the day's
// log and the file goes.
TEST_F(ConvertTest, OnlyAWholeTargetIsASuccessAndTheErrorFilesLinesReachTheLog) {
    const QString erreur = QStringLiteral("Tmp/.son_Converted_1_Err_Convert.Log");
    const QString ligne = QStringLiteral("Warning: Convert: Effect left out: no number (A:\\Tmp\\son_Converted_1.mp2)");
    struct Cas {
        const char* mode;
        bool resultat, ligneDite;
    };
    for (const Cas c : {Cas{"ok", true, false}, Cas{"err", true, true}, Cas{"vide", false, false}, Cas{"echec", false, false}}) {
        SCOPED_TRACE(c.mode);
        qputenv("FAKE_MODE", c.mode);
        const qsizetype avant = LignesRecentes().size();
        EXPECT_EQ(Mp2(), c.resultat);
        EXPECT_FALSE(QFile::exists(path(erreur)));
        EXPECT_EQ(LignesRecentes().mid(avant).count(ligne), c.ligneDite ? 1 : 0)
            << LignesRecentes().mid(avant).join('\n').toStdString();
        EXPECT_TRUE(QDir(path(QStringLiteral("Log"))).isEmpty());
    }

    // A log folder whose writes hang holds no conversion.
    {
        FrozenDisk gele(path(QStringLiteral("LogGele")));
        if (gele.mounted()) {
            DossierLog = QStringLiteral("A:\\LogGele\\");
            ASSERT_TRUE(gele.freeze()) << gele.why().toStdString();
            qputenv("FAKE_MODE", "err");
            LimiteConvertisseurMs = 20000;
            const bool ok = Mp2();
            gele.thaw();
            DossierLog = QStringLiteral("A:\\Log\\");
            EXPECT_TRUE(ok) << "the conversion waited on the log folder";
        }
    }

    // Past the limit the converter is stopped and its partial target goes.
    qputenv("FAKE_MODE", "lent");
    LimiteConvertisseurMs = 500;
    const qsizetype avant = LignesRecentes().size();
    EXPECT_FALSE(Mp2());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Tmp/son_Converted_1.mp2"))));
    EXPECT_EQ(LignesRecentes().mid(avant).filter("Err: Convert: Converter stopped after 500 ms: A:\\Tmp\\son_Converted_1.mp2").size(), 1);

    // Asked to stop, a converter removes what it was writing; one that does
    // not listen is killed and its part removed for it.
    for (const char* mode : {"part", "sourd"}) {
        SCOPED_TRACE(mode);
        qputenv("FAKE_MODE", mode);
        EXPECT_FALSE(Mp2());
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("Tmp/son_Converted_1.mp2.part"))));
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("Tmp/son_Converted_1.mp2"))));
    }

    // The program closing: no converter is started.
    QFile::remove(path(QStringLiteral("args.txt")));
    qputenv("FAKE_MODE", "ok");
    FermetureEnCours = true;
    EXPECT_FALSE(Mp2());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("args.txt"))));
}

// Within a run, a converter that reads and writes nothing for the run's
// bound (1 s here) is stopped and gives the run up, naming the folder it
// works in, by both routes; one that keeps working for longer than the bound
// is left to end well.
TEST_F(ConvertTest, AConverterStillForTheRunsBoundOf1sGivesTheRunUpWithin4sAndOneAtWorkEndsWell) {
    const struct {
        const char* mode;
        bool mp3;
    } cas[] = {{"lent", false}, {"lent", true}, {"travail", false}};
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.mode) + (c.mp3 ? " mp3" : " mp2"));
        qputenv("FAKE_MODE", c.mode);
        BorneRequetesRun borne(1000);
        borne.Dossier(QStringLiteral("A:\\Tmp\\"));
        const qsizetype avant = LignesRecentes().size();
        bool normaliser = false, auto_ = false;
        float valeur = 0;
        const QString cible = c.mp3 ? QStringLiteral("A:\\Tmp\\son_Converted.mp3") : QStringLiteral("A:\\Tmp\\son_Converted_1.mp2");
        QElapsedTimer t;
        t.start();
        const bool ok = c.mp3 ? ConvertSonMP3(44100, 128, QStringLiteral("A:\\Tmp\\son.mp3"), cible, true, normaliser, auto_, valeur)
                              : ConvertSon(48000, QStringLiteral("A:\\Tmp\\son.mp3"), cible, true, normaliser, auto_, valeur);
        const qint64 ms = t.elapsed();
        if (QString::fromLatin1(c.mode) == QLatin1String("travail")) {
            EXPECT_TRUE(ok);
            EXPECT_FALSE(borne.Depassee()) << borne.Retenue().toStdString();
            EXPECT_GE(ms, 2500);
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_LT(ms, 4000);
        ASSERT_TRUE(borne.Depassee());
        const QRegularExpression dit(QStringLiteral("^The folder A:\\\\Tmp\\\\ \\(") + QRegularExpression::escape(path(QStringLiteral("Tmp/"))) +
                                     QStringLiteral(", drive A: the application folder\\) has not answered the converter for "
                                                    "1\\.\\d s$"));
        EXPECT_TRUE(dit.match(borne.Retenue()).hasMatch()) << borne.Retenue().toStdString();
        EXPECT_EQ(LignesRecentes().mid(avant).filter(QStringLiteral("Err: Convert: Converter stopped: it read and wrote nothing for 1.")).size(), 1)
            << LignesRecentes().mid(avant).join('\n').toStdString();
    }
}

TEST_F(ConvertTest, AS48SourceGoesThroughAFreshMp2CopyAndAMissingTargetFolderIsMade) {
    writeFile(QStringLiteral("Tmp/titre.S48"), "s48 data");
    writeFile(QStringLiteral("Tmp/titre.mp2"), "somebody's");
    bool n = false, a = false;
    float v = 0;
    const qsizetype avant = LignesRecentes().size();
    EXPECT_TRUE(ConvertSon(48000, QStringLiteral("A:\\Tmp\\titre.S48"), QStringLiteral("A:\\Neuf\\Sous\\titre.mp2"), true,
                           n, a, v));
    const QString infile = Arguments().value(0);
    EXPECT_TRUE(infile.startsWith(QStringLiteral("-infile=A:\\Tmp\\titre_"))) << infile.toStdString();
    EXPECT_TRUE(infile.endsWith(QStringLiteral(".mp2")));
    EXPECT_EQ(readFile(QStringLiteral("Tmp/titre.mp2")), QByteArray("somebody's"));
    EXPECT_EQ(QDir(path(QStringLiteral("Tmp"))).entryList(QDir::Files).size(), 3) << "the copy is gone";
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("Neuf/Sous/titre.mp2"))));
    EXPECT_EQ(LignesRecentes().mid(avant).filter("Folder not found: A:\\Neuf\\Sous\\ |Try to create").size(), 1);
}

TEST_F(ConvertTest, AMissingConverterIsToldOnceByBoxOrIncidentAndTheOptionsAreNotTold) {
    reg::SetValue(reg::HKEY_LOCAL_MACHINE,
                  QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CoreConverter.exe"),
                  QStringLiteral("Path"), reg::REG_SZ, QStringLiteral("A:\\Nulle"));
    const QString message = QStringLiteral("dBPowerAmp n'est pas installé sur ce poste. Le Converter ne peut fonctionner");
    EXPECT_FALSE(Mp2());
    EXPECT_EQ(boites_, QStringList{message});
    EXPECT_EQ(boutons_, QList<qint32>{vbOKOnly + vbCritical});
    bool v13 = false;
    QString chemin;
    EXPECT_FALSE(ConvertSonDetermineVersion(v13, chemin, false));
    EXPECT_EQ(boites_.size(), 1);
    TrayActif = true;
    const qsizetype avant = LignesRecentes().size();
    EXPECT_FALSE(Mp2());
    EXPECT_EQ(boites_.size(), 1);
    EXPECT_EQ(LignesRecentes().mid(avant).filter(QStringLiteral("Err: ") + message).size(), 1);
    TrayActif = false;

    // The installation's folder (a Linux one here) is the next place looked at.
    writeInstallation("[Installation]\r\nCheminConvertisseur=" + path(QStringLiteral("Conv")).toUtf8() + "\r\n");
    EXPECT_TRUE(ConvertSonDetermineVersion(v13, chemin, true));
    EXPECT_TRUE(v13);
    EXPECT_EQ(chemin, path(QStringLiteral("Conv/")) + kNomConvertisseur);
}

// The converter's folder on a share whose server froze, every request held
// (its names too): within a run the look is given up at the run's bound, the
// run's words naming the folder by its drive, and no box nor "not installed"
// line says a converter is missing; the loop turns meanwhile. Outside a run
// (the options window's look) it is given up at its own limit and said.
TEST_F(ConvertTest, AConverterFolderOnAFrozenShareGivesTheRunUpNamingTheFolderWhileTheLoopTurns) {
    reg::SetValue(reg::HKEY_LOCAL_MACHINE,
                  QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CoreConverter.exe"),
                  QStringLiteral("Path"), reg::REG_SZ, QStringLiteral("A:\\Nulle"));
    const QString partage = path(QStringLiteral("partage"));
    writeInstallation("[Installation]\r\nCheminConvertisseur=" + QFile::encodeName(partage) +
                      "/Conv\r\n[Drives]\r\nG=" + QFile::encodeName(partage) + "\r\n");
    FrozenShare disque(partage + QStringLiteral("/Conv"));
    if (!disque.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    int tours = 0;
    QTimer minuterie;
    QObject::connect(&minuterie, &QTimer::timeout, [&] { ++tours; });
    minuterie.start(20);
    const qsizetype avant = LignesRecentes().size();
    const int tenus = disque.held();
    // A download's conversion, then an upload's, each run with its bound.
    for (const bool mp3 : {false, true}) {
        SCOPED_TRACE(mp3 ? "mp3" : "mp2");
        BorneRequetesRun borne(1000);
        bool normaliser = false, auto_ = false;
        float valeur = 0;
        EXPECT_FALSE(mp3 ? ConvertSonMP3(44100, 128, QStringLiteral("A:\\Tmp\\son_ToConvert.mp2"),
                                         QStringLiteral("A:\\Tmp\\son_Converted.mp3"), true, normaliser, auto_, valeur)
                         : ConvertSon(48000, QStringLiteral("A:\\Tmp\\son.mp3"),
                                      QStringLiteral("A:\\Tmp\\son_Converted_1.mp2"), true, normaliser, auto_, valeur));
        EXPECT_GT(disque.held(), tenus) << "the look never reached the share";
        ASSERT_TRUE(borne.Depassee());
        const QRegularExpression dit(
            QStringLiteral("^The folder G:\\\\Conv\\\\ \\(") + QRegularExpression::escape(partage + QStringLiteral("/Conv/")) +
            QStringLiteral(", drive G: of \\[Drives\\] in Settings/SX3_Installation\\.ini\\) has not answered for 1\\.\\d s "
                           "\\(\\w+ on ") +
            QRegularExpression::escape(partage + QStringLiteral("/Conv/") + kNomConvertisseur) + QStringLiteral("\\)$"));
        EXPECT_TRUE(dit.match(borne.Retenue()).hasMatch()) << borne.Retenue().toStdString();
    }
    EXPECT_GT(tours, 10) << "the loop did not turn while the share held the look";
    const QStringList lignes = LignesRecentes().mid(avant);
    EXPECT_TRUE(boites_.isEmpty()) << boites_.join('\n').toStdString();
    EXPECT_TRUE(lignes.filter(QStringLiteral("dBPowerAmp")).isEmpty()) << lignes.join('\n').toStdString();
    EXPECT_TRUE(lignes.filter(QStringLiteral("not found; looked in")).isEmpty()) << lignes.join('\n').toStdString();
    EXPECT_TRUE(lignes.filter(QStringLiteral("Convert: Run")).isEmpty()) << lignes.join('\n').toStdString();

    // The options window's look, outside any run: given up at its limit.
    bool v13 = false;
    QString chemin;
    EXPECT_FALSE(ConvertSonDetermineVersion(v13, chemin, false));
    const QStringList apres = LignesRecentes().mid(avant);
    EXPECT_EQ(apres.filter(QStringLiteral("Err: Converter: The folder G:\\Conv\\ (") + partage +
                           QStringLiteral("/Conv/, drive G: of [Drives] in Settings/SX3_Installation.ini) has not "
                                          "answered within 10 s: not looked at further"))
                  .size(),
              1)
        << apres.join('\n').toStdString();
    EXPECT_TRUE(boites_.isEmpty()) << boites_.join('\n').toStdString();
    EXPECT_FALSE(disque.guardFired()) << "the test waited on the frozen share";
}

// A converter that cannot be started, its file not executable or its
// interpreter missing: the conversion says why, for the run to say it in its
// line, its record and its mail; the two are two failures, each reported.
TEST_F(ConvertTest, AConverterThatCannotBeStartedSaysWhyForTheRun) {
    const QString faux = path(QStringLiteral("Conv/") + kNomConvertisseur);
    // As the system names the converter: the registry's folder.
    const struct {
        const char* quoi;
        QByteArray contenu;
        QFileDevice::Permissions droits;
        QString attendu;
    } cas[] = {
        {"not executable", "#!/bin/sh\nexit 0\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner,
         QStringLiteral("the converter could not be started: execve: Permission denied (the file is not executable: "
                        "its mode is 0600): A:\\Conv\\") + kNomConvertisseur},
        {"interpreter missing", "#!/usr/bin/dozeror-absent -x\nexit 0\n",
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner,
         QStringLiteral("the converter could not be started: execve: No such file or directory (its interpreter "
                        "/usr/bin/dozeror-absent, named on its first line, is not there): A:\\Conv\\") +
             kNomConvertisseur},
    };
    const qsizetype avant = LignesRecentes().size();
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        writeFile(QStringLiteral("Conv/") + kNomConvertisseur, c.contenu);
        ASSERT_TRUE(QFile::setPermissions(faux, c.droits));
        const QString cible = QStringLiteral("A:\\Tmp\\son_Converted_1.mp2");
        EXPECT_FALSE(Mp2());
        const QString raison = RaisonConversionArretee(cible);
        EXPECT_EQ(raison, c.attendu);
        EXPECT_EQ(LignesRecentes().mid(avant).filter(QStringLiteral("Err: Convert: ") + c.attendu).size(), 1)
            << LignesRecentes().mid(avant).join('\n').toStdString();
    }
    EXPECT_TRUE(LignesRecentes().mid(avant).filter(QStringLiteral("Same error repeated")).isEmpty())
        << LignesRecentes().mid(avant).join('\n').toStdString();
}

// A converter of the older generation, as the test scripts it.
struct FauxAutomation : ConvertisseurAutomation {
    QStringList* appels;
    QString racine;
    bool erreur = false;
    QStringList erreurs;
    QStringList compressions{"Wave", "mp3", ""};
    QString dossier, source;
    explicit FauxAutomation(QStringList* a, QString r) : appels(a), racine(std::move(r)) {}
    void SetVolumeNormalize(bool v) override { *appels << QStringLiteral("VolumeNormalize %1").arg(v); }
    void SetPreserveTags(bool) override {}
    void SetDeleteSourceFiles(bool) override {}
    void SetConvertToFolder(bool) override {}
    void SetToFolder(const QString& v) override { dossier = v; }
    void AddFromFile(const QString& s) override { source = s; }
    void GoConversion(const QString& c, bool, bool, bool, bool) override {
        *appels << QStringLiteral("Go ") + c;
        if (erreur) return;
        const QString nom = source.mid(source.lastIndexOf('\\') + 1).section('.', 0, 0);
        QFile f(racine + '/' + QString(dossier).mid(3).replace('\\', '/') + nom + (c == "Mp2" ? ".mp2" : ".mp3"));
        if (f.open(QIODevice::WriteOnly)) f.write("converted");
    }
    bool WasConvError() override { return erreur; }
    QString GetConversionError(qint16 i) override { return erreurs.isEmpty() ? QString() : erreurs.value(i % erreurs.size()); }
    QString GetCompressions(qint16 i) override { return compressions.value(i); }
    void Mp3Set(qint32 b, qint32 f) override { *appels << QStringLiteral("Set %1 %2").arg(b).arg(f); }
};

TEST_F(ConvertTest, TheAutomationGenerationsOutputBecomesTheTargetAndItsErrorsAreLogged) {
    SetConverterDetectionForTests([](bool& v13, QString& c, bool) {
        v13 = false;
        c = QStringLiteral("A:\\Conv\\MusicConverter.exe");
        return true;
    });
    QStringList appels;
    FauxAutomation* faux = nullptr;
    std::function<void(FauxAutomation&)> regler = [](FauxAutomation&) {};
    SetConvertisseurAutomationForTests([&]() -> std::unique_ptr<ConvertisseurAutomation> {
        auto f = std::make_unique<FauxAutomation>(&appels, home());
        faux = f.get();
        regler(*f);
        return f;
    });
    writeFile(QStringLiteral("Tmp/son_Converted_1.mp2"), "old target");
    qsizetype avant = LignesRecentes().size();
    EXPECT_TRUE(Mp2());
    QStringList l = LignesRecentes().mid(avant);
    EXPECT_EQ(l.filter(QRegularExpression("^(Convert: (Source|Target|Created)|Delete|End convert)")),
              (QStringList{"Convert: Source File: A:\\Tmp\\son.mp3 | Target File: A:\\Tmp\\son_Converted_1.mp2",
                           "Convert: Source file: A:\\Tmp\\son.mp3", "Convert: Target file: A:\\Tmp\\son_Converted_1.mp2",
                           "Convert: Created temp file: A:\\Tmp\\son.mp2", "Delete (E): A:\\Tmp\\son_Converted_1.mp2",
                           "End convert for A:\\Tmp\\son_Converted_1.mp2"}));
    EXPECT_EQ(readFile(QStringLiteral("Tmp/son_Converted_1.mp2")), QByteArray("converted"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Tmp/son.mp2"))));
    EXPECT_TRUE(appels.contains("VolumeNormalize 0"));

    // A failed conversion: its texts are incidents between dashed lines, and
    // a converter that never ends its list is cut short.
    regler = [](FauxAutomation& f) {
        f.erreur = true;
        f.erreurs = {"Codec missing", "Disk full"};
    };
    avant = LignesRecentes().size();
    EXPECT_TRUE(Mp2()) << "the old target is still there";
    l = LignesRecentes().mid(avant);
    EXPECT_EQ(l.filter("--------------------- Err: Convert ---------------------").size(), 2);
    EXPECT_EQ(l.filter("Err: Codec missing").size(), 50);
    EXPECT_TRUE(l.filter("Created temp file").isEmpty());

    // To MP3: the compression named like "Mp3" is used; none, nothing done.
    regler = [](FauxAutomation&) {};
    bool n = false, a = false;
    float v = 0;
    EXPECT_TRUE(ConvertSonMP3(44100, 128, QStringLiteral("A:\\Tmp\\son.mp3"), QStringLiteral("A:\\Tmp\\up.mp3"), true, n, a, v));
    EXPECT_TRUE(appels.contains("Set 128 44100"));
    EXPECT_TRUE(appels.contains("Go mp3"));
    regler = [](FauxAutomation& f) { f.compressions = {"Wave", ""}; };
    avant = LignesRecentes().size();
    EXPECT_FALSE(ConvertSonMP3(44100, 128, QStringLiteral("A:\\Tmp\\son.mp3"), QStringLiteral("A:\\Tmp\\up2.mp3"), true, n, a, v));
    EXPECT_TRUE(LignesRecentes().mid(avant).filter("Created temp file").isEmpty());
    (void)faux;
}

TEST_F(ConvertTest, TheRealConverterMakesAnMp2WhoseFramesCarryTheirLevels) {
    // The installation names the converter's folder (the build's).
    reg::SetValue(reg::HKEY_LOCAL_MACHINE,
                  QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CoreConverter.exe"),
                  QStringLiteral("Path"), reg::REG_SZ, QString());
    writeInstallation(QByteArray("[Installation]\r\nCheminConvertisseur=") + DOZEROR_CONVERTER_DIR + "\r\n");
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                        "aevalsrc=0.1*sin(440*2*PI*t):s=44100:d=2", path(QStringLiteral("Tmp/it's $(x).mp3"))});
    ASSERT_TRUE(ff.waitForFinished(60000));
    ModeleEffets& e = StockOptions.Effets;
    e.NormalisationActif = 1;
    e.Nature = 0;  // peak
    e.Niveaux = {-1, 0};
    e.ValeurMax = QStringLiteral("24");
    bool n = false, a = false;
    float v = 0;
    ASSERT_TRUE(ConvertSon(48000, QStringLiteral("A:\\Tmp\\it's $(x).mp3"), QStringLiteral("A:\\Tmp\\son_Converted_7.mp2"),
                           true, n, a, v));
    const QByteArray mp2 = readFile(QStringLiteral("Tmp/son_Converted_7.mp2"));
    ASSERT_GT(mp2.size(), 768 * 10);
    EXPECT_EQ(quint8(mp2[0]), 0xFF) << "a frame from byte 0";
    // The peak brought to -1 dB: the frames' levels are far above the
    // source's 0.1 amplitude.
    const int niveau = (quint8(mp2[768 * 5 + 763]) << 8) | quint8(mp2[768 * 5 + 764]);
    EXPECT_GT(niveau, 15000);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Tmp/.son_Converted_7_Err_Convert.Log"))));
}

}  // namespace
}  // namespace dz::test
