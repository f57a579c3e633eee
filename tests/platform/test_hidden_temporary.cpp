// The hidden temporaries a write goes to before its file takes its name, and
// the sweep of those a killed writer left: only stale ones that nobody holds,
// of the names asked for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include "platform/posix/descriptor.h"
#include "platform/posix/hidden_temporary.h"
#include "support/fixture.h"

namespace dz::test {
namespace {

class HiddenTemporaryTest : public DozerorTest {
  protected:
    // A file as a killed writer left it: written an hour ago.
    static void Vieillir(const QString& chemin) {
        timespec t[2]{};
        ::clock_gettime(CLOCK_REALTIME, &t[0]);
        t[0].tv_sec -= 3600;
        t[1] = t[0];
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(chemin).constData(), t, AT_SYMLINK_NOFOLLOW), 0)
            << chemin.toStdString();
    }
    QStringList Contenu() const {
        QStringList l = QDir(path(QStringLiteral("d"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                                  QDir::NoDotAndDotDot);
        l.sort();
        return l;
    }
};

// The temporary is hidden, beside its target, named after it (cut when
// long), and gets the mode of a new file, not mkstemp's private one.
TEST_F(HiddenTemporaryTest, ATemporaryIsHiddenBesideItsTargetWithANewFilesMode) {
    QDir().mkpath(path(QStringLiteral("d")));
    const mode_t masque = ::umask(022);
    const QString longue = QString(60, QLatin1Char('n')) + QStringLiteral(".mp3.dzpart");
    for (const QString& nom : {QStringLiteral("a1_5769.mp3.dzpart"), longue}) {
        SCOPED_TRACE(nom.toStdString());
        QByteArray chemin;
        const platform::Descriptor fd(platform::CreateHiddenTemporary(path(QStringLiteral("d/")) + nom, chemin));
        ASSERT_GE(fd.get(), 0);
        const QString cree = QFile::decodeName(chemin);
        EXPECT_EQ(cree.left(cree.lastIndexOf(QLatin1Char('/'))), path(QStringLiteral("d")));
        const QString fichier = cree.mid(cree.lastIndexOf(QLatin1Char('/')) + 1);
        EXPECT_EQ(platform::PartOfHiddenTemporary(fichier), nom.left(40)) << fichier.toStdString();
        EXPECT_EQ(platform::HiddenTemporaryPart(nom), nom.left(40));
        EXPECT_EQ(ModeOf(cree) & 0777, mode_t(0644));
    }
    ::umask(masque);
    for (const char* pas : {"a1.mp3", ".a1.mp3", ".a1.mp3.dzpart.AB_12c", ".a1.mp3.dzpart-ABC12c", ".ABC12c"})
        EXPECT_EQ(platform::PartOfHiddenTemporary(QString::fromLatin1(pas)), QString()) << pas;
}

// Of the files the sweep recognises, it removes the stale ones nobody holds:
// not one a writer still holds (however old), not one written since this
// process started, not a folder, not a link; nothing it does not recognise.
TEST_F(HiddenTemporaryTest, TheSweepRemovesOnlyStaleUnheldTemporariesItRecognises) {
    const QString d = path(QStringLiteral("d/"));
    QDir().mkpath(d);
    QByteArray tenu, laisse, frais, etranger;
    platform::Descriptor ecrivain(platform::CreateHiddenTemporary(d + QStringLiteral("tenu.mp3"), tenu));
    platform::Descriptor(platform::CreateHiddenTemporary(d + QStringLiteral("laisse.mp3"), laisse));
    platform::Descriptor(platform::CreateHiddenTemporary(d + QStringLiteral("frais.mp3"), frais));
    platform::Descriptor(platform::CreateHiddenTemporary(d + QStringLiteral("etranger.mp3"), etranger));
    ASSERT_GE(ecrivain.get(), 0);
    for (const QByteArray& c : {tenu, laisse, etranger}) Vieillir(QFile::decodeName(c));
    QDir().mkpath(d + QStringLiteral(".dossier.mp3.ABC123"));
    Vieillir(d + QStringLiteral(".dossier.mp3.ABC123"));
    ASSERT_TRUE(QFile::link(QFile::decodeName(etranger), d + QStringLiteral(".lien.mp3.ABC123")));
    Vieillir(d + QStringLiteral(".lien.mp3.ABC123"));
    const QSet<QString> nos{QStringLiteral("tenu.mp3"), QStringLiteral("laisse.mp3"), QStringLiteral("frais.mp3"),
                            QStringLiteral("dossier.mp3"), QStringLiteral("lien.mp3")};
    const QStringList avant = Contenu();
    ASSERT_EQ(avant.size(), 6) << avant.join(' ').toStdString();
    const auto balayer = [&] {
        return platform::SweepStaleTemporaries(path(QStringLiteral("d")), [&](const QString& n) {
            return nos.contains(platform::PartOfHiddenTemporary(n));
        });
    };
    const QString nomLaisse = QFile::decodeName(laisse).mid(d.size());
    EXPECT_EQ(balayer(), QStringList{nomLaisse});
    QStringList attendu = avant;
    attendu.removeAll(nomLaisse);
    EXPECT_EQ(Contenu(), attendu);
    // Once its writer lets it go, the old one goes too.
    ecrivain.Close();
    EXPECT_EQ(balayer(), QStringList{QFile::decodeName(tenu).mid(d.size())});
}

}  // namespace
}  // namespace dz::test
