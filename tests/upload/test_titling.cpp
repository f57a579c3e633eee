// Titling programs of the upload tasks: the first line of the station's text
// file reaches the program as its single argument, and every failure ends
// the action with its own line or box.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <memory>
#include <optional>
#include <thread>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "dialogs/msgbox.h"
#include "core/system_stop.h"
#include "support/fixture.h"
#include "support/slow_disk.h"
#include "upload/titling.h"

namespace dz::test {
namespace {

std::string S(const QStringList& l) {
    return l.join(QLatin1Char('\n')).toStdString();
}

struct Boite {
    QString texte;
    qint32 boutons;
    QString titre;
    bool operator==(const Boite&) const = default;
};

class TitrageTest : public DozerorTest {
  protected:
    // Records each call: the argument count, each argument on its own line,
    // then a closing mark, appended beside the program.
    void Programme(const QString& nom) {
        writeFile(nom,
                  "#!/bin/sh\n"
                  "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo END; } "
                  ">> \"$0.args\"\n");
        QFile::setPermissions(path(nom), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The program runs on its own: wait for its closing mark, within a
    // bound far above any start, then read what it got.
    QByteArray Recu(const QString& nom) {
        QDeadlineTimer limite(60000);
        QByteArray recu = readFile(nom + QStringLiteral(".args"));
        while (!recu.endsWith("END\n") && !limite.hasExpired()) {
            QCoreApplication::processEvents();
            QThread::msleep(20);
            recu = readFile(nom + QStringLiteral(".args"));
        }
        return recu;
    }

    // The lines the action logged, boxes' own echo left out.
    QStringList Lancer(const TitrageDemande& d) {
        const qsizetype avant = LignesRecentes().size();
        LaunchUploadTitrage(d);
        QStringList l = LignesRecentes().mid(avant);
        l.removeIf([](const QString& x) { return x.startsWith(QStringLiteral("MsgBox: ")); });
        return l;
    }

    // The column fields of the newest log line that carries the text:
    // "3: : :" for base 3, " : : :" for none.
    static QString Colonnes(const QString& texte) {
        QStringList toutes = ListeLogTemp.Items();
        toutes += ListeLog.Items();
        for (qsizetype i = toutes.size() - 1; i >= 0; --i) {
            const QString& l = toutes[i];
            if (!l.endsWith(texte)) continue;
            const QString tete = l.left(l.size() - texte.size() - 5);
            return tete.mid(tete.indexOf(QStringLiteral(" :")) + 2);
        }
        return QStringLiteral("<absent>");
    }

    static QString Cadre(const QString& texte) { return QString(texte.size(), QLatin1Char('=')); }

    QList<Boite> boites_;
    void SetUp() override {
        DozerorTest::SetUp();
        SetMsgBoxForTests([this](const QString& t, qint32 b, const QString& titre) {
            boites_.append({t, b, titre});
            return qint32(vbOK);
        });
    }
};

TEST_F(TitrageTest, TheFirstLineReachesTheProgramAsItsOnlyArgument) {
    struct Cas {
        qint16 type;
        qint16 typeFichier;
        const char* programme;
        const char* dossierLinux;  // below the application folder
        QString dossier;
        QString nom;
        QByteArray contenu;
        QString argument;  // what the program must receive
        QString ligne;     // the launch line
    };
    const QList<Cas> cas{
        {3, 2, "SX3_Titrage_Icecast", "Out", "A:\\Out", "news.xml", "<Title>News</Title>\r\nsecond\r\n",
         "<Title>News</Title>", "UL: Icecast: Launch: A:\\SX3_Titrage_Icecast <Title>News</Title>"},
        // Shell syntax stays text, and a file without any CR is one line.
        {2, 2, "SX3_Titrage_Shoutcast", "drives/D/Titres", "D:\\titres\\", "now.txt", "a; b $(x) 'c'",
         "a; b $(x) 'c'", "UL: Shoutcast: Launch: A:\\SX3_Titrage_Shoutcast a; b $(x) 'c'"},
        // Windows-1252 bytes; a lone LF belongs to the line, and the log line
        // stays one line.
        {4, 2, "SX3_Titrage_Creacast", "Out", "A:\\Out", "t.xml", "Caf\xe9 x\ny\r\nz", "Caf\u00e9 x\ny",
         "UL: Creacast: Launch: A:\\SX3_Titrage_Creacast Caf\u00e9 x y"},
        // The metadata service reads whatever the file type; blanks are kept.
        {5, 0, "SX3_Titrage_LesIndes", "Out", "A:\\Out", "gie.txt", "  <a>  \r\n", "  <a>  ",
         "UL: Meta-Donn\u00e9es GIE: Launch: A:\\SX3_Titrage_LesIndes   <a>  "},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.programme);
        Programme(QString::fromLatin1(c.programme));
        writeFile(QString::fromLatin1(c.dossierLinux) + QLatin1Char('/') + c.nom, c.contenu);
        const QStringList l = Lancer({c.type, c.typeFichier, c.dossier, c.nom, 3, true, QString()});
        EXPECT_EQ(l, QStringList{c.ligne}) << S(l);
        EXPECT_EQ(Colonnes(c.ligne), QStringLiteral(" : : :"));
        EXPECT_EQ(QString::fromUtf8(Recu(QString::fromLatin1(c.programme))),
                  QStringLiteral("1\n") + c.argument + QStringLiteral("\nEND\n"));
    }
    EXPECT_TRUE(boites_.isEmpty());
    EXPECT_EQ(DernierNoErreur, 0) << ErrDescription.toStdString();
}

TEST_F(TitrageTest, EachFailureEndsTheActionWithItsLineOrBox) {
    const QString titre = CaptionPrincipale;
    const qint32 critique = vbCritical | vbOKOnly;
    const QString texte = QStringLiteral("A:\\Out\\news.xml");
    const QString icecast = QStringLiteral("A:\\SX3_Titrage_Icecast");
    struct Cas {
        const char* quoi;
        qint16 type;
        qint16 typeFichier;
        bool automatique;
        std::optional<QByteArray> contenu;  // of Out/news.xml; none: no file
        bool programme;
        QStringList lignes;  // the action's lines, frames included
        QList<Boite> boites;
        qint32 erreur = 0;  // the failure reported, as any failed run's
    };
    const auto encadre = [](const QString& t) { return QStringList{Cadre(t), t, Cadre(t)}; };
    // A timed run that fails is reported as any failed run: an "Err:" line
    // naming the task, which the journal and the report mail hear of.
    const auto echec = [&](const QString& t, int ligne) {
        return encadre(QStringLiteral("Err: 53 (") + t + QStringLiteral(" (upload task 000003))  Source:LIB_UL:LaunchUpload:%1").arg(ligne));
    };
    const QByteArray bon = "<Title>News</Title>\r\n";
    const QList<Cas> cas{
        {"sound file, Shoutcast", 2, 1, true, bon, true,
         {"UL: Shoutcast: Launch: You have to Set .xml, .html, ... file"}, {}},
        {"no file type, Creacast, by hand", 4, 0, false, bon, true,
         {"UL: Creacast: Launch: You have to Set .xml, .html, ... file"}, {}},
        {"unknown file type", 3, 3, true, bon, true, {}, {}},
        {"empty text file, timed", 3, 2, true, QByteArray(), true,
         echec("UL: Icecast: File not found: " + texte, 3), {}, 53},
        {"empty text file, by hand", 3, 2, false, QByteArray(), true, {},
         {{QStringLiteral("Fichier non trouv\u00e9:\n\n") + texte, critique, titre}}},
        {"missing text file, metadata service", 5, 0, true, std::nullopt, true,
         echec(QStringLiteral("UL: Meta-Donn\u00e9es GIE: File not found: ") + texte, 3), {}, 53},
        {"program missing, timed", 3, 2, true, bon, false,
         echec("UL: Icecast: Application not found: " + icecast, 6), {}, 53},
        {"program missing, by hand", 3, 2, false, bon, false, {},
         {{QStringLiteral("Application non trouv\u00e9e:\n\n") + icecast, critique, titre}}},
        {"blank first line", 3, 2, true, QByteArray("   \r\n<Title>News</Title>\r\n"), true,
         {"UL: Icecast: Launch: Data String empty"}, {}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.quoi);
        QDir(path(QStringLiteral("Out"))).removeRecursively();
        for (const char* p : {"SX3_Titrage_Shoutcast", "SX3_Titrage_Icecast", "SX3_Titrage_Creacast",
                              "SX3_Titrage_LesIndes"}) {
            QFile::remove(path(QString::fromLatin1(p)));
            if (c.programme) Programme(QString::fromLatin1(p));
        }
        if (c.contenu) writeFile(QStringLiteral("Out/news.xml"), *c.contenu);
        boites_.clear();
        ResetErrorState();
        const QStringList l = Lancer({c.type, c.typeFichier, QStringLiteral("A:\\Out"),
                                      QStringLiteral("news.xml"), 3, c.automatique, QStringLiteral("000003")});
        EXPECT_EQ(l, c.lignes) << S(l);
        if (c.lignes.size() == 1) {
            EXPECT_EQ(Colonnes(c.lignes[0]), QStringLiteral(" : : :"));
        }
        EXPECT_EQ(boites_, c.boites);
        EXPECT_EQ(DernierNoErreur, c.erreur) << ErrDescription.toStdString();
        if (c.erreur != 0) {
            EXPECT_EQ(DerniereSourceErreur, QStringLiteral("LIB_UL:LaunchUpload"));
        }
    }
}

// A path the existence test accepts but that cannot be read (here a
// folder): the failure is reported and nothing is started.
TEST_F(TitrageTest, AnUnreadableTextFileIsReportedAndStartsNothing) {
    Programme(QStringLiteral("SX3_Titrage_Icecast"));
    writeFile(QStringLiteral("Out/news.xml/inside"), "x");
    const QStringList l =
        Lancer({3, 2, QStringLiteral("A:\\Out"), QStringLiteral("news.xml"), 0, true, QStringLiteral("000003")});
    EXPECT_EQ(DerniereSourceErreur, QStringLiteral("LIB_UL:LaunchUpload"));
    ASSERT_FALSE(l.isEmpty());
    // The report names the task whose file it is.
    EXPECT_FALSE(l.filter(QRegularExpression(QStringLiteral("news\\.xml: .+ \\(upload task 000003\\)"))).isEmpty()) << S(l);
    EXPECT_EQ(l.last(), QStringLiteral("UL: Icecast: Launch: Data String empty")) << S(l);
    EXPECT_TRUE(l.filter(QStringLiteral(": Launch: A:\\")).isEmpty()) << S(l);
}

// The station's text file on a share whose server froze, in two rows: every
// request held (the look at the file hangs), and the reads alone held (the
// file is there, its line never comes). It is looked at and read on workers,
// the loop hears the stop, and the action ends without a word and starts
// nothing.
TEST_F(TitrageTest, ATextFileOnAFrozenShareHoldsNeitherTheLoopNorTheStop) {
    Programme(QStringLiteral("SX3_Titrage_Icecast"));
    for (const ShareFreeze& gel : kShareFreezes) {
        SCOPED_TRACE(gel.what);
        const QString dossier = QString::fromLatin1(gel.folder);
        FrozenShare gele(path(dossier), QStringLiteral("news.xml"), gel.hang);
        if (!gele.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
        QStringList l;
        {
            const auto battement = gele.stopWhenHeld();
            l = Lancer({3, 2, QStringLiteral("A:\\") + dossier, QStringLiteral("news.xml"), 0, true,
                        QStringLiteral("000003")});
        }
        EXPECT_TRUE(ArretSystemeRecu.load()) << "the loop did not turn while the share held the file\n" << S(l);
        EXPECT_FALSE(gele.guardFired()) << "the titling waited on the frozen share";
        EXPECT_TRUE(l.filter(QStringLiteral("Launch")).isEmpty()) << S(l);
        EXPECT_TRUE(l.filter(QStringLiteral("not found")).isEmpty()) << S(l);
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("SX3_Titrage_Icecast.args"))));
    }
}

}  // namespace
}  // namespace dz::test
