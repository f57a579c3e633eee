// The note of an imported title: copied from the model's note, made from the
// comment of the file's name, or from the comment tag of a real sound made by
// ffmpeg.
#include <gtest/gtest.h>

#include <vector>
#include <memory>

#include <cctype>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include "core/folders.h"
#include "core/log.h"
#include "core/state.h"
#include "dialogs/msgbox.h"
#include "download/download_run.h"
#include "download/song_notes.h"
#include "platform/cp1252/cp1252.h"
#include "platform/richtext/rtf_writer.h"
#include "sound/audio_pipe.h"
#include "support/audio_devices.h"
#include "support/fixture.h"
#include "support/small_disk.h"
#include "support/slow_disk.h"
#include "core/system_stop.h"

namespace dz::test {
namespace {

std::string S(const QStringList& l) {
    return l.join('\n').toStdString();
}

// What a reader of the note shows: the font table and control words gone,
// escapes undone, each paragraph end a line feed.
QString TexteVisible(QByteArray rtf) {
    const qsizetype table = rtf.indexOf("{\\fonttbl");
    // The names in the font table are plain text and would otherwise be read as part of the note.
    // The first "}}" after its start closes the last font and the table together, and the 2 added
    // takes both braces away as well.
    if (table >= 0) rtf.remove(table, rtf.indexOf("}}", table) + 2 - table);
    QString texte;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        // Bare line ends in the file are not text in RTF. A visible line feed comes from \par
        // alone, so the "\r\n" that closes a note adds nothing here.
        if (c == '{' || c == '}' || c == '\r' || c == '\n') continue;
        if (c != '\\') {
            texte += QChar::fromLatin1(c);
            continue;
        }
        const char s = rtf.at(++i);
        if (s == '\\' || s == '{' || s == '}') {
            texte += QChar::fromLatin1(s);
        } else if (s == '\'') {
            // The two hex digits after the quote are one byte of code page 1252: \'e8 gives 0xE8,
            // which is è. i stands on the quote, so adding 2 leaves it on the last digit and the
            // loop's own step moves past it.
            texte += cp1252::DecodeByte(uchar(rtf.mid(i + 1, 2).toInt(nullptr, 16)));
            i += 2;
        } else {
            // A control word runs over letters, digits and a minus sign, so its numeric argument
            // goes with it and \f0 shows nothing.
            const qsizetype debut = i;
            while (i + 1 < rtf.size() && (std::isalnum(uchar(rtf[i + 1])) || rtf[i + 1] == '-')) ++i;
            // The whole word is compared, not its start, so that \pard adds no line feed.
            if (rtf.mid(debut, i + 1 - debut) == "par") texte += QLatin1Char('\n');
            // One space after a control word is its delimiter and is swallowed; a second one would
            // be text. "\b Note" therefore reads "Note".
            if (i + 1 < rtf.size() && rtf[i + 1] == ' ') ++i;
        }
    }
    return texte;
}

// Runs LaunchDownloadBlocNote against a notes folder, real sounds and recorded message boxes. A
// test fills a BlocNoteEntree from Entree, takes a Marque, makes the call, then looks at the
// note's bytes, at the lines logged since the mark and at whether the shared stream was let go.
// Paths given to the program start with A:\, which stands for the folder that path() resolves to,
// so a file made through one is found through the other.
class SongNotesTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        peripheriques_ = InstallerPeripheriquesDeTest();
        DossierNotes[0] = QStringLiteral("A:\\Notes\\");
        // Made beforehand because the step does not create the title's notes folder; without it
        // the writes would fail for a reason the tests are not after.
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Notes/Disque"))));
        // The box is answered at once with vbOK, so a test does not wait for a user, and its text,
        // buttons and title are kept for comparison.
        SetMsgBoxForTests([this](const QString& t, qint32 b, const QString& titre) {
            boites_ << t;
            boutons_ << b;
            titres_ << titre;
            return qint32(vbOK);
        });
    }
    // A short tone as MP3, with a comment tag when one is given.
    QString Son(const QString& nom, const QString& commentaire = QString()) {
        QDir().mkpath(QFileInfo(path(nom)).absolutePath());
        QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=44100:duration=0.5", "-c:a", "libmp3lame"};
        // Null and empty differ here: the default argument is null and leaves the tag out, while
        // an empty but non-null string would still pass "comment=" to ffmpeg.
        if (!commentaire.isNull()) args << "-metadata" << QStringLiteral("comment=") + commentaire;
        QProcess ff;
        ff.start(QStringLiteral("ffmpeg"), args << path(nom));
        // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value.
        // After a failure the path is still returned and the test goes on to fail at its own
        // checks.
        EXPECT_TRUE(ff.waitForFinished(60000));
        EXPECT_EQ(ff.exitCode(), 0) << ff.readAllStandardError().toStdString();
        return QStringLiteral("A:\\") + QString(nom).replace(QLatin1Char('/'), QLatin1Char('\\'));
    }
    // The card's name has to be in place before the engine is initialised. The ASSERT leaves this
    // helper alone and not the test that called it, so a failed start shows again in the checks
    // that follow.
    void DemarrerMoteur() {
        peripheriques_->noms = {"Carte"};
        ASSERT_GT(Amp3dj1().InitDJSystem(4, 0, 0, 0, 0, 0), 0);
    }
    // The run's values of a file whose title is 00001234.
    BlocNoteEntree Entree(const QString& telecharge) const {
        BlocNoteEntree e;
        e.NoDL = QStringLiteral("000001");
        e.SongId = QStringLiteral("00001234");
        e.Nature = 1;
        e.FichierTelecharge = telecharge;
        return e;
    }
    QByteArray Note(const QString& code = QStringLiteral("00001234")) const {
        return readFile(QStringLiteral("Notes/Disque/") + code + QStringLiteral(".Rtf"));
    }
    bool NoteExiste(const QString& code = QStringLiteral("00001234")) const {
        return QFile::exists(path(QStringLiteral("Notes/Disque/") + code + QStringLiteral(".Rtf")));
    }
    // Lists the whole folder and not one name, so a temporary file left beside the note would show
    // up.
    QStringList Disque() const { return QDir(path(QStringLiteral("Notes/Disque"))).entryList(QDir::Files); }
    // A written note is the document followed by one line end. The expected bytes come from the
    // program's own RTF writer, so they can't show a fault in that writer; TexteVisible reads the
    // text back independently for that.
    static QByteArray Attendue(const QString& texte) { return richtext::DocumentRTF(texte) + "\r\n"; }
    // Taken just before the call under test, so that Depuis returns the lines of that call and not
    // those of the setup or of an earlier row.
    static qsizetype Marque() { return LignesRecentes().size(); }
    static QStringList Depuis(qsizetype m) { return LignesRecentes().mid(m); }
    // Nothing is left loaded on the stream the duration check shares.
    static bool FluxFerme() { return Amp3dj1().SoundDuration(0) == audio::kErrAucunSon; }

    // Kept so that DemarrerMoteur can name a card before it starts the engine.
    std::shared_ptr<PeripheriquesDeTest> peripheriques_;
    // boites_, titres_ and boutons_ grow together, one entry a box, so the same index in the three
    // describes the same box.
    QStringList boites_, titres_;
    QList<qint32> boutons_;
};

// The three sources are usable at once: a model's note on disk, a name comment under rule 1 and a
// tagged sound. The copy winning therefore shows the order of preference, not the absence of the
// others.
TEST_F(SongNotesTest, TheModelsNoteIsCopiedAndTheCommentIsNotUsed) {
    // The escaped accent, the bold group and the closing line end make a rewritten document differ
    // from a byte for byte copy.
    const QByteArray modele = "{\\rtf1\\ansi {\\b Note du mod\\'e8le}\\par}\r\n";
    writeFile(QStringLiteral("Notes/Disque/00000100.Rtf"), modele);
    DemarrerMoteur();
    BlocNoteEntree e = Entree(Son(QStringLiteral("Temp/a.mp3"), QStringLiteral("du tag")));
    e.BlocNoteModele = true;
    e.BlocNote = true;
    e.PvIDLRegle = 1;
    e.Commentaire = QStringLiteral("rediff");
    e.MorceauADupliquer = QStringLiteral("00000100");
    const qsizetype m = Marque();
    EXPECT_TRUE(LaunchDownloadBlocNote(e));
    EXPECT_EQ(Note(), modele);
    // The list is compared whole: a "BN: Commentaire" line would mean that the step went on to the
    // comment after the copy had succeeded.
    EXPECT_EQ(Depuis(m), (QStringList{
                             "BN: SongId: 00001234 |MorceauADupliquerId: 00000100 |FichierNoteSource: "
                             "A:\\Notes\\Disque\\00000100.Rtf",
                             "BN: SongId: Copy : A:\\Notes\\Disque\\00000100.Rtf to A:\\Notes\\Disque\\00001234.Rtf",
                         }));
    EXPECT_EQ(Note(QStringLiteral("00000100")), modele) << "the model's note stays";
}

// The notes folder on a share whose server froze: the model's note copied
// or the comment's note written there holds workers only. The loop turns
// meanwhile, hears the program's stop, and the step ends with no note said
// written and nothing said as failed.
TEST_F(SongNotesTest, ANotesFolderOnAFrozenShareHoldsNeitherTheLoopNorTheStop) {
    FrozenShare gele(path(QStringLiteral("Gele")));
    if (!gele.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    DossierNotes[0] = QStringLiteral("A:\\Gele\\");
    const struct {
        const char* nom;
        bool modele;
    } cas[] = {{"the model's note", true}, {"the comment's note", false}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        if (gele.fired()) break;  // the share is gone
        // No downloaded file is given, so the notes folder is the one place on the share that
        // these rows name.
        BlocNoteEntree e = Entree(QString());
        e.BlocNoteModele = c.modele;
        e.BlocNote = true;
        e.PvIDLRegle = 1;
        e.Commentaire = QStringLiteral("rediff");
        e.MorceauADupliquer = QStringLiteral("00000100");
        const qsizetype m = Marque();
        {
            // The block keeps the helper alive for the length of the call and ends it before the
            // log is looked at.
            const auto battement = gele.stopWhenHeld();
            EXPECT_FALSE(LaunchDownloadBlocNote(e));
        }
        const QStringList l = Depuis(m);
        EXPECT_TRUE(ArretSystemeRecu.load()) << "the loop did not turn while the share held the note\n" << S(l);
        // Wordings of a copy done and of failures alike are searched for: a stopped step must
        // claim neither.
        for (const char* faux : {"Copy :", "Enable to copy", "Err", "error"})
            EXPECT_TRUE(l.filter(QLatin1String(faux)).isEmpty()) << faux << "\n" << S(l);
    }
    EXPECT_FALSE(gele.guardFired()) << "the note waited on the frozen share";
}

// The sound carries a tag of its own, "du tag", so the expected "rediff" also shows that the
// name's comment goes before the tag.
TEST_F(SongNotesTest, TheCommentOfTheNameBecomesADocumentWhoseOnlyTextIsTheComment) {
    DemarrerMoteur();
    BlocNoteEntree e = Entree(Son(QStringLiteral("Temp/a.mp3"), QStringLiteral("du tag")));
    e.BlocNote = true;
    e.PvIDLRegle = 1;
    e.Commentaire = QStringLiteral("rediff");
    const qsizetype m = Marque();
    EXPECT_TRUE(LaunchDownloadBlocNote(e));
    const QByteArray note = Note();
    EXPECT_EQ(note, Attendue(QStringLiteral("rediff")));
    EXPECT_TRUE(note.startsWith("{\\rtf1") && note.endsWith("}\r\n")) << note.constData();
    // Checks by a separate reading that neither the font table nor the control words leave stray
    // text. The closing \par accounts for the line feed.
    EXPECT_EQ(TexteVisible(note), QStringLiteral("rediff\n"));
    EXPECT_EQ(Depuis(m), (QStringList{"BN: Commentaire: rediff |MorceauId: 00001234",
                                      "BN: FichierNote: A:\\Notes\\Disque\\00001234.Rtf"}));
    EXPECT_TRUE(FluxFerme());
}

TEST_F(SongNotesTest, TheSoundsTagGivesTheNoteWhenTheStepBeforeWroteNone) {
    DemarrerMoteur();
    // A tag that is itself RTF. Copied in unescaped it would act as markup and vanish from the
    // visible text; escaped, its braces and backslashes come back as characters.
    const QString balisage = QStringLiteral("{\\rtf1 \\par}");
    const QString telecharge = Son(QStringLiteral("Temp/a.mp3"), QStringLiteral("Version radio, été"));
    const QString piege = Son(QStringLiteral("Temp/piege.mp3"), balisage);
    struct Cas {
        const char* nom;
        bool modele, ftp;
        qint16 regle;
        const char* commentaire;
        const char* aDupliquer;
        QString son, tag;
    };
    // Each row closes the earlier sources in a different way, which leaves the tag: the model's
    // note 00000100 is not on disk, the model code is empty, rule 0 ignores "rediff", or the
    // comment is nothing but blanks. The last row has no comment at all and tests the escaping.
    const Cas cas[] = {
        {"a model without a note", true, false, 0, "", "00000100", telecharge, QStringLiteral("Version radio, été")},
        {"no model title", true, false, 0, "", "", telecharge, QStringLiteral("Version radio, été")},
        {"name comments under rule 0", false, true, 0, "rediff", "", telecharge, QStringLiteral("Version radio, été")},
        {"a blank comment", false, true, 1, "  ", "", telecharge, QStringLiteral("Version radio, été")},
        {"markup in the tag", false, true, 0, "", "", piege, balisage},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // The rows share one title. Without this, a row that wrote nothing could pass on the note
        // of the row before.
        QFile::remove(path(QStringLiteral("Notes/Disque/00001234.Rtf")));
        BlocNoteEntree e = Entree(c.son);
        e.BlocNoteModele = c.modele;
        e.BlocNote = c.ftp;
        e.PvIDLRegle = c.regle;
        e.Commentaire = QString::fromUtf8(c.commentaire);
        e.MorceauADupliquer = QString::fromUtf8(c.aDupliquer);
        const qsizetype m = Marque();
        EXPECT_TRUE(LaunchDownloadBlocNote(e));
        EXPECT_EQ(Note(), Attendue(c.tag));
        EXPECT_EQ(TexteVisible(Note()), c.tag + QLatin1Char('\n')) << "the tag stays plain text";
        const QStringList l = Depuis(m);
        EXPECT_EQ(l.filter("BN: FichierNote: A:\\Notes\\Disque\\00001234.Rtf").size(), 1) << S(l);
        // The comment step logs its line as soon as the rule is 1, even when the comment turns out
        // blank. The "a blank comment" row thus expects 1 and the other rows 0.
        EXPECT_EQ(l.filter("BN: Commentaire").size(), c.regle == 1 ? 1 : 0) << S(l);
        EXPECT_TRUE(FluxFerme());
        EXPECT_EQ(Disque(), QStringList{"00001234.Rtf"});
    }
}

// Nature picks the sound: 1 reads the downloaded file, 2 the local source, and 3 reads none. The
// return value has to agree with the disk, true when a note was written and false when the title
// is left without one.
TEST_F(SongNotesTest, TheTagIsReadFromTheSoundTheFileCameFrom) {
    DemarrerMoteur();
    const QString telecharge = Son(QStringLiteral("Temp/a.mp3"), QStringLiteral("du téléchargé"));
    const QString local = Son(QStringLiteral("Source/local.mp3"), QStringLiteral("du local"));
    const QString sansTag = Son(QStringLiteral("Temp/nu.mp3"));
    struct Cas {
        const char* nom;
        qint16 nature;
        bool modele, ftp;
        QString telecharge;
        QByteArray note;  // empty: no note
    } const cas[] = {
        {"FTP: the downloaded file", 1, false, true, telecharge, Attendue(QStringLiteral("du téléchargé"))},
        {"local: the source file", 2, true, false, sansTag, Attendue(QStringLiteral("du local"))},
        {"Duv Evoze: none", 3, false, true, telecharge, {}},
        {"neither note option", 1, false, false, telecharge, {}},
        {"a sound without a comment", 1, true, true, sansTag, {}},
        {"a missing sound", 1, false, true, QStringLiteral("A:\\Temp\\absent.mp3"), {}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        QFile::remove(path(QStringLiteral("Notes/Disque/00001234.Rtf")));
        BlocNoteEntree e = Entree(c.telecharge);
        e.Nature = c.nature;
        // Set on every row, including those of nature 1, so that a tag wrongly taken from the
        // local file would show as "du local" or as an unexpected note.
        e.FichierLocal = local;
        e.BlocNoteModele = c.modele;
        e.BlocNote = c.ftp;
        EXPECT_EQ(LaunchDownloadBlocNote(e), !c.note.isEmpty());
        if (c.note.isEmpty())
            EXPECT_FALSE(NoteExiste());
        else
            EXPECT_EQ(Note(), c.note);
        EXPECT_TRUE(FluxFerme());
    }
}

TEST_F(SongNotesTest, ASoundThatCannotBeLoadedAsksAManualRunForASoundCard) {
    // Five thousand identical letters are a file that exists but holds no sound, so the failure
    // comes from the load and not from a missing file.
    writeFile(QStringLiteral("Temp/bruit.mp3"), QByteArray(5000, 'x'));
    const QString bruit = QStringLiteral("A:\\Temp\\bruit.mp3");
    const QString finLoad = QStringLiteral(" |LoadSoundFast |Sub: Lib_DL:LaunchDownload");
    struct Cas {
        const char* nom;
        bool moteur, automatique;
        int boites;  // 0 or 1
        QStringList lignes;  // among the lines logged
    };
    // Three outcomes of the same failed load. A manual run shows the box, an automatic run
    // replaces it with a second log line giving the engine's error text, and an engine that was
    // not started gets its own message and no box, though that run is manual too.
    const Cas cas[] = {
        {"manual run", true, false, 1, {QStringLiteral("Err: File: ") + bruit + finLoad}},
        {"automatic run", true, true, 0,
         {QStringLiteral("Err: ") + TexteErreurDJStudio(audio::kErrFichierInvalide) + QStringLiteral(" |LoadSoundFast: ") +
              bruit + QStringLiteral(" |Sub: Lib_DL:LaunchDownload"),
          QStringLiteral("Err: File: ") + bruit + finLoad}},
        {"engine not started", false, false, 0,
         {QStringLiteral("Err: The call was made to an invalid player (probably the InitSoundSystem method was not "
                         "called) File: ") +
          bruit + finLoad}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // Takes the engine back to its unstarted state. The last row does not call DemarrerMoteur
        // and would otherwise inherit the engine of the row before.
        ResetAudioPipeState();
        if (c.moteur) DemarrerMoteur();
        boites_.clear();
        boutons_.clear();
        titres_.clear();
        BlocNoteEntree e = Entree(bruit);
        e.BlocNote = true;
        e.bAuto = c.automatique;
        const qsizetype m = Marque();
        EXPECT_FALSE(LaunchDownloadBlocNote(e));
        EXPECT_FALSE(NoteExiste());
        const QStringList l = Depuis(m);
        // The listed lines must be present exactly as written, but other lines may stand among
        // them.
        for (const QString& attendue : c.lignes) EXPECT_TRUE(l.contains(attendue)) << attendue.toStdString() << "\n" << S(l);
        // One closing line a load, in one of two wordings. The automatic row logs two errors, yet
        // its first begins with the engine's text and is not counted, so the sum stays 1.
        EXPECT_EQ(l.filter("Err: File:").size() + l.filter("Err: The call").size(), 1) << S(l);
        const bool boite = c.boites == 1;
        EXPECT_EQ(boites_, boite ? QStringList{QStringLiteral("Vous devez paramétrer une carte son dans les options.")}
                                 : QStringList{});
        // Compared as a vector: two empty lists would compare through a null
        // pointer.
        EXPECT_EQ(std::vector<qint32>(boutons_.begin(), boutons_.end()),
                  boite ? std::vector<qint32>{vbOKOnly + vbExclamation} : std::vector<qint32>{});
        EXPECT_EQ(titres_, boite ? QStringList{CaptionPrincipale} : QStringList{});
    }
}

// Three obstacles in turn, a read-only note, a title code of blanks and a missing folder, with one
// entry changed from part to part. Each part depends on the fields left by the one before.
TEST_F(SongNotesTest, ANoteIsWrittenWholeOrNotAtAll) {
    DemarrerMoteur();
    BlocNoteEntree e = Entree(Son(QStringLiteral("Temp/a.mp3"), QStringLiteral("du tag")));
    e.BlocNote = true;
    e.PvIDLRegle = 1;
    e.Commentaire = QStringLiteral("rediff");

    // A note made read-only stays as it is, and the failure is reported.
    const QByteArray ancienne = "{\\rtf1 ancienne\\par}\r\n";
    writeFile(QStringLiteral("Notes/Disque/00001234.Rtf"), ancienne);
    SetMode(path(QStringLiteral("Notes/Disque/00001234.Rtf")), 0444);
    qsizetype m = Marque();
    EXPECT_FALSE(LaunchDownloadBlocNote(e));
    EXPECT_EQ(Note(), ancienne);
    // A failed write of the comment does not end the step: it goes on to the sound's tag, meets
    // the same read-only note and reports again, hence two lines.
    EXPECT_EQ(Depuis(m).filter("Source:Lib_DL:LaunchDownload").size(), 2) << "the comment, then the tag\n" << S(Depuis(m));
    EXPECT_EQ(Disque(), QStringList{"00001234.Rtf"}) << "no half-written file is left beside it";
    EXPECT_TRUE(FluxFerme());

    // A title without a code has no note.
    SetMode(path(QStringLiteral("Notes/Disque/00001234.Rtf")), 0644);
    QFile::remove(path(QStringLiteral("Notes/Disque/00001234.Rtf")));
    // Eight blanks, a code that is not empty by length but has nothing in it. The call is tried
    // with the comment first, then with the model's copy, as both must refuse it.
    e.SongId = QStringLiteral("        ");
    EXPECT_FALSE(LaunchDownloadBlocNote(e));
    e.BlocNote = false;
    e.BlocNoteModele = true;
    e.MorceauADupliquer = QStringLiteral("00000100");
    // The model's note does exist, so the blank target is what stops the copy. The listing below
    // then expects this file alone.
    writeFile(QStringLiteral("Notes/Disque/00000100.Rtf"), "{\\rtf1 x}");
    EXPECT_FALSE(LaunchDownloadBlocNote(e));
    EXPECT_EQ(Disque(), QStringList{"00000100.Rtf"});

    // Without the notes folder of the title nothing is written, and the
    // folder is not made here.
    e.SongId = QStringLiteral("00001234");
    e.BlocNote = true;
    e.BlocNoteModele = false;
    DossierNotes[0] = QStringLiteral("A:\\Ailleurs\\");
    m = Marque();
    EXPECT_FALSE(LaunchDownloadBlocNote(e));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Ailleurs"))));
    EXPECT_EQ(Depuis(m).filter("Source:Lib_DL:LaunchDownload").size(), 2) << S(Depuis(m));
}

// A note written onto a full disk: the write is checked to its end and the
// former note stays whole; the failure names why.
TEST_F(SongNotesTest, OnAFullDiskTheFormerNoteIsKept) {
    // The small disk is mounted before the former note is written; mounted later it would cover
    // the folder and hide that note.
    SmallDisk disk(path(QStringLiteral("Notes/Disque")), 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (mounting needs root): the full disk is not tried";
    DemarrerMoteur();
    BlocNoteEntree e = Entree(Son(QStringLiteral("Temp/a.mp3"), QStringLiteral("du tag")));
    e.BlocNote = true;
    e.PvIDLRegle = 1;
    // Some 20000 bytes fit easily in the 65536 of the empty disk, so the failure comes from the
    // disk being filled and not from the length of the comment.
    e.Commentaire = QString(20000, QLatin1Char('r'));
    const QByteArray ancienne = "{\\rtf1 ancienne\\par}\r\n";
    writeFile(QStringLiteral("Notes/Disque/00001234.Rtf"), ancienne);
    // Filled after the former note has its place, and before the call that must fail.
    disk.fill();
    const qsizetype m = Marque();
    EXPECT_FALSE(LaunchDownloadBlocNote(e));
    EXPECT_EQ(Note(), ancienne);
    // At least one and not an exact count, because the comment's note and then the tag's can each
    // run into the full disk.
    EXPECT_GE(Depuis(m).filter("Disk full; the former note is kept").size(), 1) << S(Depuis(m));
}

// Checks the mapping from a run to a BlocNoteEntree without writing any note. DossierDownload, in
// spite of its name, supplies FichierLocal, the sound read for nature 2.
TEST_F(SongNotesTest, TheEntryOfARunTakesTheTasksSettings) {
    DownloadRun run;
    run.NoDL = QStringLiteral("000007");
    run.bAuto = false;
    run.NoBase = 0;
    run.Settings.Nature = 2;
    run.Settings.BlocNote = true;
    run.Settings.BlocNoteModele = false;
    run.Settings.MorceauADupliquer = QStringLiteral("00000100");
    run.Settings.DossierDownload = QStringLiteral("A:\\Source\\local.mp3");
    FichierDL f;
    f.Commentaires = QStringLiteral("rediff");
    // The rule decides whether the name's comment is handed over: under 1 the entry carries
    // "rediff", under 0 it is left empty though the file has one.
    for (qint16 regle : {qint16(0), qint16(1)}) {
        SCOPED_TRACE(regle);
        run.Settings.PvIDLRegle[0] = regle;
        const BlocNoteEntree e = BlocNoteDuRun(run, f, QStringLiteral("00001234"), QStringLiteral("A:\\Temp\\t.mp3"));
        EXPECT_EQ(e.NoDL, run.NoDL);
        EXPECT_FALSE(e.bAuto);
        EXPECT_EQ(e.SongId, QStringLiteral("00001234"));
        EXPECT_TRUE(e.BlocNote);
        EXPECT_FALSE(e.BlocNoteModele);
        EXPECT_EQ(e.MorceauADupliquer, QStringLiteral("00000100"));
        EXPECT_EQ(e.PvIDLRegle, regle);
        EXPECT_EQ(e.Commentaire, regle == 1 ? QStringLiteral("rediff") : QString());
        EXPECT_EQ(e.Nature, 2);
        EXPECT_EQ(e.FichierTelecharge, QStringLiteral("A:\\Temp\\t.mp3"));
        EXPECT_EQ(e.FichierLocal, QStringLiteral("A:\\Source\\local.mp3"));
    }
    // The blanks that pad a code are dropped before the file name is built. In the next check
    // kNbSlotsBase is one past the last slot, and the answer is an empty path instead of a read
    // beyond the folders.
    EXPECT_EQ(FichierNote(0, QStringLiteral("EMI42   ")), QStringLiteral("A:\\Notes\\Disque\\EMI42.Rtf"));
    EXPECT_TRUE(FichierNote(kNbSlotsBase, QStringLiteral("EMI42")).isEmpty());
}

// The sound a tag is read from, on a share whose server froze, in two rows:
// every request held, and the reads alone held (the file is there, its tag
// never comes). It is looked at and read on workers: the loop hears the
// stop, and no note, line or box follows.
TEST_F(SongNotesTest, ASoundOnAFrozenShareHoldsNeitherTheLoopNorTheStop) {
    DemarrerMoteur();
    for (const ShareFreeze& gel : kShareFreezes) {
        SCOPED_TRACE(gel.what);
        const QString dossier = QString::fromLatin1(gel.folder);
        FrozenShare gele(path(dossier), QStringLiteral("gel.mp3"), gel.hang);
        if (!gele.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
        BlocNoteEntree e = Entree(QStringLiteral("A:\\") + dossier + QStringLiteral("\\gel.mp3"));
        // The model option is on but no model title is given, so the step goes straight to the tag
        // and hence to the sound on the share.
        e.BlocNoteModele = true;
        const qsizetype m = Marque();
        {
            const auto battement = gele.stopWhenHeld();
            EXPECT_FALSE(LaunchDownloadBlocNote(e));
        }
        const QStringList l = Depuis(m);
        EXPECT_TRUE(ArretSystemeRecu.load()) << "the loop did not turn while the share held the sound\n" << S(l);
        EXPECT_FALSE(gele.guardFired()) << "the tag's read waited on the frozen share";
        // A load that fails logs an error and may open a box, as with a file that is no sound. A
        // read cut short by the stop must not be taken for such a failure.
        EXPECT_TRUE(l.filter(QStringLiteral("Err")).isEmpty()) << S(l);
        EXPECT_TRUE(boites_.isEmpty());
        EXPECT_FALSE(NoteExiste());
        // Even when the read is given up, the shared stream has to be left empty for the next
        // duration check.
        EXPECT_TRUE(FluxFerme());
    }
}

}  // namespace
}  // namespace dz::test
