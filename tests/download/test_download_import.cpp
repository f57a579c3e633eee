// Fetched sounds become titles: a new jingle duplicated from its model on
// three stations, converted, measured and placed in the sound library, with
// its change notices; and a sound the converter refuses, which leaves no trace
// in the base and is fetched again.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include "core/folders.h"
#include "database/catalogue.h"
#include "download/download_run.h"
#include "launch_fixture.h"
#include "messaging/udp_send.h"
#include "options/options_store.h"
#include "platform/winapi/registry.h"
#include "sound/sound_library.h"
#include "tasks/task_history.h"

namespace dz::test {
namespace {

std::string S(const QStringList& l) { return l.join('\n').toStdString(); }

class ImportTest : public LaunchDownloadTest {
  protected:
    void SetUp() override {
        LaunchDownloadTest::SetUp();
        for (qint32 station = 1; station <= 3; ++station)
            for (qint16 f : {20, 21, 22, 24, 26, 29, 31, 32, 35, 37, 53})
                if (!(f == 22 && station == 1) &&
                    (station == 1 || DescriptionFichierBTR[size_t(f)].ParStation == QLatin1String("O")))
                    CreerEtOuvrir(f, station);
        DossiersSons[1][0] = QStringLiteral("A:\\Sons\\Jin");
        DossierNotes[0] = QStringLiteral("A:\\Notes\\");
        writeFile(QStringLiteral("Data/PodCast/JIN00012_PodCast.ini"), "[Podcast]\r\nTitre=Jingles\r\n");
        for (qint32 station = 1; station <= 3; ++station) {
            Inserer(22, station, Image(TailleTamponBTR(22), {{0, "JIN00012"}, {23, "Jingle modele"}, {68, "JING"},
                                                             {465, "00"}, {103, "0010"}}));
            if (station == 1 || DescriptionFichierBTR[21].ParStation == QLatin1String("O"))
                Inserer(21, station, Image(TailleTamponBTR(21), {{0, "CATEGJING "}, {10, "Jingles"}}));
        }
        reg::SetValue(reg::HKEY_LOCAL_MACHINE,
                      QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CoreConverter.exe"),
                      QStringLiteral("Path"), reg::REG_SZ, QString());
        writeInstallation(QByteArray("[Installation]\r\nCheminConvertisseur=") + DOZEROR_CONVERTER_DIR + "\r\n");
        // Two channels can be reached; a third has no port.
        for (int i : {0, 3, 5}) {
            StockOptions.UDP.Envoi[size_t(i)].Actif = 1;
            StockOptions.UDP.Envoi[size_t(i)].IP = QStringLiteral("127.0.0.1");
            StockOptions.UDP.Envoi[size_t(i)].Port = i == 5 ? QString() : QStringLiteral("6000");
        }
    }
    void Inserer(qint16 fichier, qint32 station, QByteArray image) {
        QString cle;
        ASSERT_EQ(BTRieve(0, 2, cle, 0, fichier, station, QStringLiteral("T"), image), 0);
    }
    qint16 Lire(qint16 fichier, qint32 station, const QString& code, QByteArray& enr) {
        QString cle = code;
        enr = QByteArray(TailleTamponBTR(fichier), ' ');
        return BTRieve(0, 5, cle, 0, fichier, station, QStringLiteral("T"), enr);
    }
    // A few seconds of tone as an MP3, made by ffmpeg.
    QByteArray Jingle() {
        const QString f = path(QStringLiteral("jingle.mp3"));
        QProcess ff;
        ff.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                            "sine=frequency=440:sample_rate=44100:duration=3", "-c:a", "libmp3lame", f});
        EXPECT_TRUE(ff.waitForFinished(60000));
        QFile in(f);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        return in.readAll();
    }
    void TacheJingle() {
        TacheFtp(QStringLiteral("<YYYYMMDD>_jingle.mp3"));
        FpSpread& g = fpSpreadDL();
        g.SetText(53, 1, QStringLiteral("2"));
        g.SetText(56, 1, QStringLiteral("JIN00012"));
        g.SetText(38, 1, QStringLiteral("1"));
    }
    QStringList Temporaires() const {
        return QDir(path(QStringLiteral("Local/SX3_Dozeror/Download/00"))).entryList(QDir::Files | QDir::Hidden);
    }
};

TEST_F(ImportTest, ADuplicatedJingleIsWrittenOnEveryStationAndPlacedInTheLibrary) {
    const QByteArray son = Jingle();
    Serveur({{"20250325_jingle.mp3", son}});
    TacheJingle();
    const QStringList l = Lancer();
    QString code;
    for (const QString& x : l)
        if (x.startsWith(QStringLiteral("MorceauDupliqueNewId: "))) code = x.mid(22, 8);
    ASSERT_TRUE(code.startsWith(QStringLiteral("JIN"))) << S(l);
    QStringList jalons{"MorceauDupliqueNewId: " + code + " |New Id:B",
                       "DL: 000001: Podcast: SourceFile: Found",
                       "DL: 000001: Convert Sound file: Begin",
                       "DL: 000001: Convert Sound file: End |DureeConvert: ",
                       "SoundDuration (via File Size): ",
                       "IdSong: " + code + " |New Id",
                       "DL: 000001: Create .gpx file",
                       "DL: 000001: Update Database: Begin"};
    for (int st = 1; st <= 3; ++st)
        jalons << QStringLiteral("CategoryId found: B: ") << "DL: VUVEx22: Start" << "DL: VUVEx29: Start"
               << "DL: VUVEx31: Start" << "DL: VUVEx37: End:B" << "DL: VUVEx21: End" << "DL: End";
    jalons << "DL: 000001: Update Database: End" << "DL: 000001: Copy Sound file on server: Begin: "
           << "DL: 000001: Copy: Ok" << "DL: 000001: Send UDP Info: Begin" << "DL: 000001: Delete downloaded Sound file: Begin: "
           << "DL: 000001: End of action" << "DL: 000001: ErrDL: False";
    qsizetype k = 0;
    for (const QString& j : jalons) {
        const auto it = std::find_if(l.begin() + k, l.end(), [&](const QString& x) { return x.startsWith(j); });
        ASSERT_NE(it, l.end()) << j.toStdString() << "\n" << S(l);
        k = it - l.begin() + 1;
    }
    // The whole index is written right before the cue points.
    const qsizetype i29 = l.indexOf(QStringLiteral("DL: VUVEx29: Start"));
    EXPECT_EQ(l.value(i29 + 1), QStringLiteral("DL: VUVEx31: Start"));
    EXPECT_EQ(l.filter(QStringLiteral("CategoryId found: B: ")).first(), QStringLiteral("CategoryId found: B:  |Station: 1"));

    for (qint32 station = 1; station <= 3; ++station) {
        SCOPED_TRACE(station);
        QByteArray titre;
        ASSERT_EQ(Lire(22, station, code, titre), 0);
        EXPECT_EQ(Texte(titre, 23, 13), QStringLiteral("Jingle modele")) << "the model's title, no placeholder left";
        QByteArray fichierSon;
        EXPECT_EQ(Lire(26, station, code, fichierSon), 0);
    }
    const QString bibliotheque = path(QStringLiteral("Sons/Jin/") + code);
    EXPECT_GT(QFileInfo(bibliotheque + QStringLiteral(".s48")).size(), 10000);
    EXPECT_GT(QFileInfo(bibliotheque + QStringLiteral(".gpx")).size(), 0);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("Data/PodCast/") + code + QStringLiteral("_PodCast.ini"))));
    EXPECT_EQ(Temporaires(), QStringList());
    std::vector<std::pair<qint16, QString>> envois;
    for (const EnvoiUDP& e : EnvoisUDP()) envois.emplace_back(e.NoAdresse, e.Chaine);
    const QString notice = QStringLiteral("<Info:Changed><Song:") + code + QStringLiteral(">");
    EXPECT_EQ(envois, (std::vector<std::pair<qint16, QString>>{{0, notice}, {3, notice}}));
    TaskHistoryRecord h;
    ASSERT_EQ(LireHistorique(0, "DL", "000001", "20250325_jingle.mp3", h, "T"), 0);
    EXPECT_EQ(h.CodeMorceau, code);
    EXPECT_EQ(h.Taille, son.size());
    EXPECT_EQ(h.Message, QStringLiteral("Ok"));

    const QStringList l2 = Lancer();
    EXPECT_EQ(l2.filter("DL: 000001: No Download: Same File Date and Same File Size").size(), 1) << S(l2);
}

TEST_F(ImportTest, ASoundTheConverterRefusesLeavesNoTitleAndIsFetchedAgain) {
    Serveur({{"20250325_jingle.mp3", QByteArray(20000, 'x')}});
    TacheJingle();
    const QStringList l = Lancer();
    QString code;
    for (const QString& x : l)
        if (x.startsWith(QStringLiteral("MorceauDupliqueNewId: "))) code = x.mid(22, 8);
    ASSERT_FALSE(code.isEmpty()) << S(l);
    ASSERT_EQ(l.filter("DL: 000001: Err: File to import not found or empty: ").size(), 1) << S(l);
    EXPECT_TRUE(l.filter("Update Database").isEmpty());
    EXPECT_EQ(l.filter("DL: 000001: ErrDL: True").size(), 1);
    for (qint32 station = 1; station <= 3; ++station) {
        QByteArray titre;
        EXPECT_EQ(Lire(22, station, code, titre), 4) << "no placeholder left on station " << station;
    }
    EXPECT_TRUE(EnvoisUDP().empty());
    EXPECT_EQ(Temporaires(), QStringList());
    TaskHistoryRecord h;
    ASSERT_EQ(LireHistorique(0, "DL", "000001", "20250325_jingle.mp3", h, "T"), 0);
    EXPECT_EQ(h.CodeMorceau.trimmed(), QString());
    EXPECT_EQ(h.Taille, 0);
    EXPECT_EQ(h.Message, QStringLiteral("Err: Import: File to import not found or empty"));
    const QStringList l2 = Lancer();
    EXPECT_EQ(l2.filter(QRegularExpression("Download: True$")).size(), 1) << S(l2);
}

}  // namespace
}  // namespace dz::test
