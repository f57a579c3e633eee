// The sound engine layer, its result texts, the output pipe's set-up and the
// duration check, on sounds ffmpeg makes for the test.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "core/incidents.h"
#include "core/log.h"
#include "core/settings_files.h"
#include "core/system_stop.h"
#include "core/state.h"
#include "dialogs/msgbox.h"
#include "options/options_store.h"
#include "sound/audio_pipe.h"
#include "sound/sound_duration.h"
#include "support/audio_devices.h"
#include "support/fixture.h"
#include "support/slow_disk.h"
#include "system/clock.h"
#include "system/ini.h"

namespace dz::test {
namespace {

// These tests drive the shared sound engine and the output pipe's set-up against fake sound
// devices, a scripted message box and a clock that moves only when it is read or pushed. Most of
// them note the log's length, act, then judge the lines added since, together with globals such as
// PipesOut, CacheDureeSon and DeviceDriverInvalide. Those globals and the devices' call counter
// carry over from one step to the next inside a test, so the steps can't be reordered freely. The
// sounds are real files made by ffmpeg, written through path() and handed to the engine under
// their A: names.
std::string S(const QStringList& l) {
    return l.join('\n').toStdString();
}

class AudioTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        peripheriques_ = InstallerPeripheriquesDeTest();
        // Each box is recorded and answered with reponse_, so a test must set reponse_ before the
        // call that asks the question.
        SetMsgBoxForTests([this](const QString& t, qint32 b, const QString&) {
            boites_ << t;
            boutons_ << b;
            return reponse_;
        });
        // Each reading moves the clock 250 ms: the first gives 100250, and a 6000 ms wait that
        // polls this source is over after 24 readings, with no real delay.
        SetTickSourceForTests([this] { return tick_ += 250; });
    }
    // A 2.5 s tone in that container, made by ffmpeg.
    QString Son(const QString& nom, const QStringList& codec, const QStringList& plus = {}) {
        QProcess ff;
        // ffmpeg applies options to the next file named, so the codec and the extras stand between
        // the input and the output path. With an empty codec list ffmpeg chooses from the
        // extension.
        ff.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                       "sine=frequency=440:sample_rate=44100:duration=2.5"} +
                                               codec + plus + QStringList{path(nom)});
        // EXPECT and not ASSERT, which can't be used in a function that returns a value. If ffmpeg
        // fails, the caller still gets a name, but of a file that may not exist.
        EXPECT_TRUE(ff.waitForFinished(60000));
        EXPECT_EQ(ff.exitCode(), 0) << ff.readAllStandardError().toStdString();
        return QStringLiteral("A:\\") + nom;
    }
    // The lines logged since the list had m entries. Take m just before the action; when nothing
    // was added the result is empty.
    QStringList Depuis(qsizetype m) const { return LignesRecentes().mid(m); }
    // Shared with the installed fake devices: a change to noms, regle, fermes or appels made here
    // is what the next set-up meets.
    std::shared_ptr<PeripheriquesDeTest> peripheriques_;
    QStringList boites_;
    QList<qint32> boutons_;
    qint32 reponse_ = vbOK;
    qint64 tick_ = 100000;
};

TEST_F(AudioTest, DurationsOfEveryFormatAndTheCommentTags) {
    struct Cas {
        const char* nom;
        QStringList codec;
    };
    // The .s48 row names its container with "-f mp2", because ffmpeg can't deduce one from that
    // extension.
    const Cas cas[] = {
        {"vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "4"}},
        {"son.s48", {"-ar", "48000", "-ac", "2", "-c:a", "libtwolame", "-b:a", "256k", "-f", "mp2"}},
        {"son.wav", {"-c:a", "pcm_s16le"}},
        {"son.flac", {"-c:a", "flac"}},
        {"son.ogg", {"-c:a", "libvorbis"}},
    };
    peripheriques_->noms = {"Carte"};
    audio::AudioEngine& m = Amp3dj1();
    ASSERT_GT(m.InitDJSystem(4, 0, 0, 0, 0, 0), 0);
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        const QString f = Son(QString::fromLatin1(c.nom), c.codec);
        // The 50 ms of tolerance leave room for the padding of lossy formats: one MP3 frame of
        // 1152 samples at 44100 Hz already lasts 26 ms.
        EXPECT_NEAR(m.GetSoundFileDuration(f), 2500, 50);
        ASSERT_EQ(m.LoadSoundFast(0, f), 0);
        EXPECT_NEAR(m.SoundDuration(0), 2500, 50);
        // Starts at -1, a value none of the checks accepts, so that the 3 below proves the call
        // wrote its result.
        qint16 genre = -1;
        EXPECT_EQ(m.IsTagAvailable(0, genre), 0);
        EXPECT_EQ(genre, 3) << "no comment: no usable tag";
        EXPECT_EQ(m.TagFlags(0), 64);
        // Every row loads into player 0, so it is closed before the next one.
        EXPECT_EQ(m.CloseSound(0), 0);
    }
    // The byte 'x' is 0x78, so no 0xFF that could begin an MP3 frame occurs anywhere in the file.
    writeFile(QStringLiteral("bruit.mp3"), QByteArray(5000, 'x'));
    EXPECT_EQ(m.GetSoundFileDuration(QStringLiteral("A:\\bruit.mp3")), audio::kErrFichierInvalide);
    EXPECT_EQ(m.LastErrorCode(), audio::kErrFichierInvalide);
    EXPECT_EQ(m.LoadSoundFast(0, QStringLiteral("A:\\bruit.mp3")), audio::kErrFichierInvalide);

    for (const char* nom : {"c.mp3", "c.flac"}) {
        SCOPED_TRACE(nom);
        // The accented letters also check that the comment's text survives the trip from ffmpeg's
        // UTF-8 argument to TagTextField.
        const QString f = Son(QString::fromLatin1(nom), {}, {"-metadata", "comment=Version radio, été 2026"});
        ASSERT_EQ(m.LoadSoundFast(0, f), 0);
        qint16 genre = -1;
        EXPECT_EQ(m.TagSkipQuery(0), 0);
        EXPECT_EQ(m.IsTagAvailable(0, genre), 0);
        // Either kind of tag will do for the two containers; what matters is that it isn't the 3
        // given for a file without a comment.
        EXPECT_TRUE(genre == 0 || genre == 1) << genre;
        EXPECT_EQ(m.TagFlags(0), 0);
        EXPECT_EQ(m.TagTextField(0, 4), QStringLiteral("Version radio, été 2026"));
        m.CloseSound(0);
    }
}

// A FLAC header claiming more samples than any station sound holds (here
// 2^36 - 1 at 8 kHz: 99 days) is an invalid file, never a negative duration.
TEST_F(AudioTest, ADurationPastWhatTheEngineCountsIsAnInvalidFile) {
    const QString f = Son(QStringLiteral("long.flac"), {"-ar", "8000", "-c:a", "flac"});
    QByteArray octets = readFile(QStringLiteral("long.flac"));
    // The marker takes 4 bytes and the block header 4 more, hence the offset of 8 used below.
    ASSERT_TRUE(octets.startsWith("fLaC"));
    // STREAMINFO follows the block header; its total sample count is the
    // last 36 bits of bytes 13 to 17 of the block.
    octets[8 + 13] = char(uchar(octets[8 + 13]) | 0x0F);
    // The OR above kept the upper half of byte 13, which belongs to another field. With these four
    // bytes the count is 4 + 32 bits of ones: 68719476735 samples at 8000 Hz make about 8.59
    // billion ms, past the 2147483647 a signed 32-bit number holds.
    for (int i = 14; i <= 17; ++i) octets[8 + i] = char(0xFF);
    writeFile(QStringLiteral("long.flac"), octets);
    peripheriques_->noms = {"Carte"};
    audio::AudioEngine& m = Amp3dj1();
    ASSERT_GT(m.InitDJSystem(4, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(m.GetSoundFileDuration(f), audio::kErrFichierInvalide);
}

TEST_F(AudioTest, EngineResultsAreFramedInWordsAndImportantOnesAreIncidents) {
    // For -95 and -155 the expected text is the number itself: that is what a code without words
    // of its own gives.
    const std::pair<qint32, const char*> textes[] = {
        {-124, "Invalid casting identifier"}, {-125, "Invalid encode mode"}, {-130, "Casting connection died"},
        {-1, "The call was made to an invalid player (probably the InitSoundSystem method was not called)"},
        {-154, "Playlist is not set to work in automation mode"}, {-95, "-95"}, {-89, "FTP upload cancelled by the user"},
        {-98, "The current product edition doesn't support this feature: check the Introduction section for a comparison chart of the features available inside each product edition"},
        {-155, "-155"}};
    for (const auto& [code, texte] : textes) EXPECT_EQ(TexteErreurDJStudio(code), QString::fromUtf8(texte)) << code;

    qsizetype m = LignesRecentes().size();
    // Zero and positive results are not errors, so neither may log a line, even with the last
    // argument true.
    for (qint32 c : {0, 5}) AfficherErreurDJStudio(c, 0, 0, QStringLiteral("X"), QStringLiteral("T:T"), true);
    EXPECT_EQ(Depuis(m).size(), 0);
    const QString ligne = QStringLiteral("Err: Invalid sound file |LoadSoundFast |Sub: Lib_DirectX:VerificationDureeSon");
    AfficherErreurDJStudio(-6, 0, 0, QStringLiteral("LoadSoundFast"), QStringLiteral("Lib_DirectX:VerificationDureeSon"), true);
    // The frame is as long as the line it surrounds. The last argument chooses its sign: '+' with
    // an incident recorded, '-' below with none.
    EXPECT_EQ(Depuis(m), (QStringList{QString(ligne.size(), '+'), ligne, QString(ligne.size(), '+')}));
    // Must stop the test here when the list is empty, since last() needs at least one element.
    ASSERT_FALSE(IncidentsDeZone(0).isEmpty());
    EXPECT_TRUE(IncidentsDeZone(0).last().endsWith(ligne));
    const qsizetype incidents = IncidentsDeZone(0).size();
    m = LignesRecentes().size();
    AfficherErreurDJStudio(-6, 0, 0, QStringLiteral("LoadSoundFast"), QStringLiteral("Lib_DirectX:VerificationDureeSon"), false);
    EXPECT_EQ(Depuis(m), (QStringList{QString(ligne.size(), '-'), ligne, QString(ligne.size(), '-')}));
    EXPECT_EQ(IncidentsDeZone(0).size(), incidents);
}

TEST_F(AudioTest, ThePipeIsSetUpOnTheSavedDeviceWithOneRetryAndDriverAdvice) {
    // No device: the box, and the engine left alone.
    InitDirectXOut(0, QStringLiteral("DirectX_Player_"));
    // No device name has been given yet, so the set-up finds an empty list.
    EXPECT_EQ(boites_, QStringList{"Aucune carte son trouvée |DirectX OUT"});
    EXPECT_EQ(NaturePipeOut[0], 0);
    EXPECT_FALSE(Amp3dj1().Initialise());

    // The saved device brought into range; the first init fails, the second,
    // 6000 ms later, works.
    peripheriques_->noms = {"Haut-parleurs", "Sortie 2", "Sortie 3", "Sortie 4"};
    const QString reglages = NomFichierSettings(QString(), QStringLiteral(".Ini"));
    // With four devices the valid numbers are 0 to 3: a saved -3 is raised to 0 and a saved 9
    // lowered to 3.
    for (const auto& [sauve, attendu] : {std::pair{"-3", 0}, std::pair{"9", 3}}) {
        EcritureIni(reglages, QStringLiteral("DirectX_Player_00"), QStringLiteral("Device"), QString::fromLatin1(sauve));
        InitDirectXOut(0, QStringLiteral("DirectX_Player_"));
        EXPECT_EQ(PipesOut[0].SelectedDevice, attendu) << sauve;
        EXPECT_EQ(ControlesSortieOut.Selection, attendu);
    }
    EXPECT_EQ(NaturePipeOut[0], 1);
    EXPECT_EQ(ControlesSortieOut.Peripheriques, peripheriques_->noms);
    EXPECT_EQ(ControlesSortieOut.Tag, QStringLiteral("O"));

    // Device numbers start at 0, so 1 is "Sortie 2", the name expected in the lines below.
    EcritureIni(reglages, QStringLiteral("DirectX_Player_00"), QStringLiteral("Device"), QStringLiteral("1"));
    peripheriques_->appels = 0;
    // Calls are numbered from 0, so only the first one after the counter's reset is refused, and
    // the retry passes.
    peripheriques_->regle = [](int, int appel) { return appel > 0; };
    qsizetype m = LignesRecentes().size();
    // Read straight from the field, not through the tick source, so that taking the mark doesn't
    // move the clock.
    const qint64 avant = tick_;
    InitDirectXOut(0, QStringLiteral("DirectX_Player_"));
    QStringList l = Depuis(m);
    EXPECT_EQ(l.filter("Call InitDJSystem: Device: 1").size(), 2) << S(l);
    EXPECT_EQ(l.filter("Err: Init Sound Card |New try in few seconds: Selected Device: 1 |Sortie 2").size(), 1);
    // filter() matches substrings: this count includes the line checked just above and one more
    // that shares its beginning.
    EXPECT_EQ(l.filter("Err: Init Sound Card |New try ").size(), 2);
    EXPECT_GE(tick_ - avant, 6000);
    EXPECT_EQ(l.filter("Sound stopped |FadeOutDuration: 0 ms |Sub: Lib_DirectX:InitDirectXOut").size(), 1)
        << "an initialised pipe is taken down first";
    for (const char* attendu : {"InitDJSystem: 1 Selected Device: 1", "Device: Sortie 2", "Analog  Level set to 0",
                                "Buffer Length set to 500 ms", "==============================="})
        EXPECT_EQ(l.filter(QString::fromLatin1(attendu)).size(), 1) << attendu << "\n" << S(l);
    EXPECT_EQ(l.filter("SetPlayerOutputDevice: 0").size(), 4);
    EXPECT_EQ(l.filter("VuMeter.Create: Ok").size(), 4);
    EXPECT_TRUE(Amp3dj1().Initialise());
    EXPECT_EQ(Amp3dj1().PeripheriqueJoueur(3), 1);

    // Routing refused for player 1: advice, question, and on Yes the nature
    // of the pipe goes to "PCXTools" in the settings.
    peripheriques_->appels = 0;
    // Only call number 5 is refused, which again depends on the reset above. The init passes and
    // player 0 is routed; player 1 is refused, so the "SetPlayerOutputDevice: 0" line comes once
    // instead of four times.
    peripheriques_->regle = [](int, int appel) { return appel != 5; };
    boites_.clear();
    reponse_ = vbYes;
    m = LignesRecentes().size();
    InitDirectXOut(0, QStringLiteral("DirectX_Player_"));
    l = Depuis(m);
    EXPECT_EQ(l.filter("SetPlayerOutputDevice: 0").size(), 1) << S(l);
    EXPECT_EQ(l.filter("Err: Le périphérique choisi (Sortie 2) ne possède pas de driver valide").size(), 1);
    EXPECT_EQ(boites_, (QStringList{"Le périphérique choisi (Sortie 2) ne possède pas de driver valide\r\n\r\n"
                                    "Veuillez utiliser les drivers NP de Digigram",
                                    "Voulez-vous changer le paramétrage pour utiliser les drivers NP de Digigram ?",
                                    "Le paramétrage a été changé\r\n\r\nVeuillez relancer le programme"}));
    EXPECT_EQ(LectureIni(reglages, QStringLiteral("General_Out"), QStringLiteral("Pipe_00_Nature"), QString()),
              QStringLiteral("2"));
    EXPECT_EQ(l.filter("Buffer Length set to").size(), 1) << "the set-up goes on";
    // The flag is indexed by the device's number, not by the pipe's: pipe 0 was being set up on
    // device 1.
    EXPECT_TRUE(DeviceDriverInvalide[1]);

    // A flagged device is not set up again in this run.
    m = LignesRecentes().size();
    InitDirectXOut(0, QStringLiteral("DirectX_Player_"));
    l = Depuis(m);
    EXPECT_EQ(l.filter("Device 1 unavailable").size(), 1);
    EXPECT_TRUE(l.filter("Call InitDJSystem").isEmpty());
}

TEST_F(AudioTest, BothInitTriesFailingFlagTheDeviceAndStopLevelAndCloseKeepTheirLines) {
    peripheriques_->noms = {"Carte"};
    // Refuses device 0 by its number at every try, where regle picks calls by their rank; the
    // retry therefore fails too.
    peripheriques_->fermes = {0};
    qsizetype m = LignesRecentes().size();
    InitDirectXOut(0, QStringLiteral("DirectX_Player_"));
    QStringList l = Depuis(m);
    EXPECT_EQ(l.filter("Call InitDJSystem").size(), 2);
    EXPECT_EQ(l.filter("Err: Init Sound Card: Selected Device: 0 |Carte").size(), 1);
    EXPECT_EQ(l.filter("Err: The sound card chosen as the output device doesn't have a valid driver |InitDJSystem").size(), 1);
    EXPECT_TRUE(DeviceDriverInvalide[0]);
    EXPECT_EQ(PipesOut[0].Initialised, 0);
    CloseSoundRessource();  // never initialised: nothing to do
    // The mark dates from before the set-up, so this also shows that the failed init logged no
    // stop.
    EXPECT_EQ(Depuis(m).filter("Sound stopped").size(), 0);

    m = LignesRecentes().size();
    EXPECT_TRUE(DirectXOutStopSound(0, 2, 500, QStringLiteral("T:T")));
    EXPECT_TRUE(DirectXOutStopSound(0, 2, 0, QStringLiteral("T:T")));
    // A fade of 500 ms is announced by a line of its own before the stop; a fade of 0 goes
    // straight to the stop line.
    EXPECT_EQ(Depuis(m), (QStringList{"FadeOutDuration: 500 ms", "Sound stopped |FadeOutDuration: 500 ms |Sub: T:T",
                                      "Sound stopped |FadeOutDuration: 0 ms |Sub: T:T"}));
    m = LignesRecentes().size();
    EXPECT_FALSE(DirectXOutStopSound(0, 7, 0, QStringLiteral("T:T")));
    EXPECT_EQ(Depuis(m).filter("|StopSound |Sub: Lib_DirectX:DirectXOutStopSound").size(), 1);
}

TEST_F(AudioTest, TheDurationCheckUsesTheSizeRuleTheEngineAndAOneSecondMemory) {
    // The size rule counts 32 bytes per ms, that is 256 kbit/s: 320 bytes give 10 ms. The two next
    // sizes fall on halves, which go to the even number: 16 bytes are 0.5 and give 0, 48 are 1.5
    // and give 2.
    writeFile(QStringLiteral("a.S48"), QByteArray(320, 'x'));
    writeFile(QStringLiteral("b.s48"), QByteArray(16, 'x'));
    writeFile(QStringLiteral("c.s48"), QByteArray(48, 'x'));
    writeFile(QStringLiteral("pub1.s48"), QByteArray(320, 'x'));
    writeFile(QStringLiteral("PUB1.s48"), QByteArray(320, 'x'));
    writeFile(QStringLiteral("vide.s48"), QByteArray());
    const QString wav = Son(QStringLiteral("t.wav"), {"-c:a", "pcm_s16le"});
    // The rows for pub1.s48 and PUB1.s48 have files of the same size, yet the capitals give 0 for
    // both duration and frequency: the rule looks at the name's case. The wave gives 0 because
    // only the engine could measure it.
    struct Cas {
        const char* fichier;
        qint32 duree, frequence;
    };
    // The pipe is not set up: the engine is not asked.
    for (const Cas& c : {Cas{"A:\\a.S48", 10, 48000}, Cas{"A:\\b.s48", 0, 48000}, Cas{"A:\\c.s48", 2, 48000},
                         Cas{"A:\\pub1.s48", 10, 48000}, Cas{"A:\\PUB1.s48", 0, 0}, Cas{"A:\\t.wav", 0, 0}}) {
        SCOPED_TRACE(c.fichier);
        // Goes well past the one-second memory, so that each row is worked out anew.
        tick_ += 5000;
        qint32 f = -1;
        EXPECT_EQ(VerificationDureeSon(QString::fromLatin1(c.fichier), f), c.duree);
        EXPECT_EQ(f, c.frequence);
    }
    // An empty file: 0, and the memory still holds the last one.
    qint32 f = 0;
    EXPECT_EQ(VerificationDureeSon(QStringLiteral("A:\\vide.s48"), f), 0);
    EXPECT_EQ(CacheDureeSon.NomFichier, QStringLiteral("A:\\t.wav"));

    // With the engine: the wave is measured; asked again within a second,
    // the memory answers even though the file changed.
    peripheriques_->noms = {"Carte"};
    InitDirectXOut(0, QStringLiteral("DirectX_Player_"));
    ASSERT_NE(PipesOut[0].Initialised, 0);
    // The memory still holds t.wav with the 0 found while the pipe was down; it has to expire
    // before the engine is asked.
    tick_ += 5000;
    EXPECT_NEAR(VerificationDureeSon(wav, f), 2500, 50);
    const qint32 mesure = CacheDureeSon.Duree;
    writeFile(QStringLiteral("t.wav"), QByteArray(100, 'z'));
    // Must follow the measure closely: each reading of the clock costs 250 ms of the memory's
    // second. An answer equal to the old measure can't come from the 100 bytes now in the file.
    EXPECT_EQ(VerificationDureeSon(wav, f), mesure);
    // A file neither try can read gives 0, never a negative duration.
    tick_ += 5000;
    const qsizetype m = LignesRecentes().size();
    EXPECT_EQ(VerificationDureeSon(wav, f), 0);
    // Unlike an empty file, a file that failed both tries is remembered, with a duration of 0.
    EXPECT_EQ(CacheDureeSon.Duree, 0);
    const QStringList l = Depuis(m);
    // One line for each step: the duration asked of the engine, then the attempt to load the
    // sound, then that attempt's failure.
    EXPECT_EQ(l.filter("|GetSoundFileDuration |Sub: Lib_DirectX:VerificationDureeSon").size(), 1) << S(l);
    EXPECT_EQ(l.filter("---> Load sound file: A:\\t.wav").size(), 1);
    EXPECT_EQ(l.filter("Err: File: A:\\t.wav |LoadSoundFast |Sub: Lib_DirectX:VerificationDureeSon").size(), 1);
}

// A sound on a share whose server froze, in two rows: every request held,
// and the reads alone held (the file is there, the engine's read of it
// never comes back). It is looked at and read on workers: the loop hears the
// stop, the check gives 0, says nothing and remembers nothing.
TEST_F(AudioTest, ASoundOnAFrozenShareHoldsNeitherTheLoopNorTheStop) {
    peripheriques_->noms = {"Carte"};
    InitDirectXOut(0, QStringLiteral("DirectX_Player_"));
    ASSERT_NE(PipesOut[0].Initialised, 0);
    for (const ShareFreeze& gel : kShareFreezes) {
        SCOPED_TRACE(gel.what);
        const QString dossier = QString::fromLatin1(gel.folder);
        FrozenShare gele(path(dossier), QStringLiteral("gel.wav"), gel.hang);
        // GTEST_SKIP returns from the whole test, so the remaining rows are not run either.
        if (!gele.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
        const QString son = QStringLiteral("A:\\") + dossier + QStringLiteral("\\gel.wav");
        tick_ += 5000;
        const qsizetype m = LignesRecentes().size();
        qint32 f = -1, duree = -1;
        {
            // The result is kept in a named variable so that it lives through the check; an
            // unnamed one would be destroyed at the end of this statement. The inner block ends it
            // before the results are judged.
            const auto battement = gele.stopWhenHeld();
            duree = VerificationDureeSon(son, f);
        }
        const QStringList l = Depuis(m);
        // The stop can only have been received if the event loop ran while VerificationDureeSon
        // was waiting for its worker.
        EXPECT_TRUE(ArretSystemeRecu.load()) << "the loop did not turn while the share held the sound\n" << S(l);
        EXPECT_FALSE(gele.guardFired()) << "the duration check waited on the frozen share";
        EXPECT_EQ(duree, 0);
        EXPECT_NE(CacheDureeSon.NomFichier, son) << "a duration never measured was remembered";
        EXPECT_TRUE(l.filter(QStringLiteral("Err")).isEmpty()) << S(l);
    }
}

}  // namespace
}  // namespace dz::test
