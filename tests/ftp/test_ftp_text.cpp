// The listing's line reader and the slots' small texts.
#include <gtest/gtest.h>

#include <time.h>

#include "ftp/ftp_text.h"
#include "platform/ftp/ftp_listing.h"

namespace dz::test {
namespace {

TEST(FtpListingTest, RealWorldLinesOfBothFormsAndTheJunkBetweenThem) {
    const QDateTime maintenant(QDate(2026, 1, 1), QTime(0, 30));
    const struct {
        const char* ligne;
        const char* nom;  // nullptr: no entry
        qint64 taille;
        const char* date;
        const char* proprietaire;
        const char* groupe;
        qint32 droits;
        bool dossier;
    } cas[] = {
        {"-rw-r--r--    1 2121     2121       700000 Mar 21  2024 son.mp3", "son.mp3", 700000,
         "2024-03-21 00:00:00", "2121", "2121", 0644, false},
        {"drwxr-xr-x    2 ftp      ftp          4096 Dec 31 23:10 Journal du soir", "Journal du soir",
         4096, "2025-12-31 23:10:00", "ftp", "ftp", 0755, true},
        // A clock a little ahead: a file of "tomorrow" stays in this year.
        {"-rw-r--r--    1 ftp      ftp            12 Jan  1 18:00 early.txt", "early.txt", 12,
         "2026-01-01 18:00:00", "ftp", "ftp", 0644, false},
        {"-rw-r--r--    1 ftp      ftp            12 Jan  2 18:00 later.txt", "later.txt", 12,
         "2025-01-02 18:00:00", "ftp", "ftp", 0644, false},
        {"lrwxrwxrwx    1 root     root            7 Feb  3  2023 courant -> 2023/02",
         "courant", 7, "2023-02-03 00:00:00", "root", "root", 4096 + 0777, false},
        {"-rw-r--r--    1 u        g       3000000000 Jun  5  2025 grand.wav", "grand.wav",
         3000000000LL, "2025-06-05 00:00:00", "u", "g", 0644, false},
        {"-rwsr-x--T    1 u  4 Jun  5  2025 no group", "no group", 4, "2025-06-05 00:00:00", "u", "",
         04750 & 0777, false},
        {"03-21-24  06:05PM       <DIR>          Podcasts", "Podcasts", 0, "2024-03-21 18:05:00", "",
         "", 0, true},
        // The DOS form keeps leading blanks too: after the size's one blank,
        // after "<DIR>"'s padding of ten.
        {"03-21-24  06:05PM                 1234  lead.mp3", " lead.mp3", 1234, "2024-03-21 18:05:00", "", "", 0,
         false},
        {"03-21-24  06:05PM       <DIR>            two lead", "  two lead", 0, "2024-03-21 18:05:00", "", "", 0,
         true},
        {"03-21-24  06:05PM <DIR> court", "court", 0, "2024-03-21 18:05:00", "", "", 0, true},
        {"12-01-2025  12:15AM            2147483648 gros fichier.mp3", "gros fichier.mp3",
         2147483648LL, "2025-12-01 00:15:00", "", "", 0, false},
        {"total 12", nullptr, 0, "", "", "", 0, false},
        {"", nullptr, 0, "", "", "", 0, false},
        {"   \r", nullptr, 0, "", "", "", 0, false},
        {"junk that is no entry", nullptr, 0, "", "", "", 0, false},
        {"-rw-r--r-- 1 u g 12 Jan 1 2024", nullptr, 0, "", "", "", 0, false},
        // A name keeps its leading blanks: only the one blank after the date goes.
        {"-rw-r--r--    1 ftp      ftp            12 Jan  1 18:00  lead.mp3", " lead.mp3", 12,
         "2026-01-01 18:00:00", "ftp", "ftp", 0644, false},
        // A group named like a month does not move the date.
        {"-rw-r--r--    1 1000     Mar          4096 Mar 21 18:05 grpmonth.mp3", "grpmonth.mp3", 4096,
         "2025-03-21 18:05:00", "1000", "Mar", 0644, false},
        {"-rw-r--r--    1 1000     Mar            21 Mar 21 18:05 petit.mp3", "petit.mp3", 21,
         "2025-03-21 18:05:00", "1000", "Mar", 0644, false},
        // A size that is no whole number is no entry.
        {"-rw-r--r--    1 u        g              -7 Jan  1 18:00 neg.mp3", nullptr, 0, "", "", "", 0, false},
        {"-rw-r--r--    1 u        g             1e3 Jan  1 18:00 exp.mp3", nullptr, 0, "", "", "", 0, false},
        // Tabs between the fields, and ISO dates.
        {"-rw-r--r--\t1\tu\tg\t12\tJan\t1\t18:00\ttab.mp3", "tab.mp3", 12, "2026-01-01 18:00:00", "u", "g",
         0644, false},
        {"-rw-r--r-- 1 u g 12 2024-03-21 18:05 iso.mp3", "iso.mp3", 12, "2024-03-21 18:05:00", "u", "g", 0644,
         false},
        {"-rw-r--r-- 1 u g 12 2024-03-21 18:05:09 iso s.mp3", "iso s.mp3", 12, "2024-03-21 18:05:09", "u", "g",
         0644, false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.ligne);
        const auto e = ftp::AnalyserLigneListe(QString::fromUtf8(c.ligne), maintenant);
        ASSERT_EQ(e.has_value(), c.nom != nullptr);
        if (!e) continue;
        EXPECT_EQ(e->Nom, QString::fromUtf8(c.nom));
        EXPECT_EQ(e->Taille, c.taille);
        EXPECT_EQ(ftp::TexteDateListe(e->Date), QString::fromUtf8(c.date));
        EXPECT_EQ(e->Proprietaire, QString::fromUtf8(c.proprietaire));
        EXPECT_EQ(e->Groupe, QString::fromUtf8(c.groupe));
        EXPECT_EQ(e->Permissions, c.droits);
        EXPECT_EQ(e->Dossier, c.dossier);
    }
}

// The date comes out of the reader as a value built from the line's fields
// (the server's wall clock, no zone, no shift) and is written from it as the
// lists show it.
TEST(FtpListingTest, DatesAreTheLinesOwnFieldsWrittenAsTheListsShowThem) {
    const QDateTime maintenant(QDate(2026, 3, 29), QTime(12, 0));
    const struct {
        const char* ligne;
        const char* texte;  // "" for an entry without a date
    } cas[] = {
        {"-rw-r--r-- 1 u g 12 Mar 21  2024 annee.mp3", "2024-03-21 00:00:00"},
        // Without a year: this year up to one day ahead, else the year before.
        {"-rw-r--r-- 1 u g 12 Mar 30 08:15 demain.mp3", "2026-03-30 08:15:00"},
        {"-rw-r--r-- 1 u g 12 Mar 31 08:15 apres.mp3", "2025-03-31 08:15:00"},
        // No leap year within one of this one: the entry has no date.
        {"-rw-r--r-- 1 u g 12 Feb 29 07:00 bissextile.mp3", ""},
        {"-rw-r--r-- 1 u g 12 2026-03-29 02:30:07 iso.mp3", "2026-03-29 02:30:07"},
        {"-rw-r--r-- 1 u g 12 2024-02-30 10:00 nul.mp3", ""},
        {"-rw-r--r-- 1 u g 12 2024-02-28 24:00 minuit.mp3", ""},
        {"03-21-24  06:05PM       <DIR>          Podcasts", "2024-03-21 18:05:00"},
        {"03-21-24  12:05AM       <DIR>          Nuit", "2024-03-21 00:05:00"},
        {"12-01-1999  9:30       1024 vieux.mp3", "1999-12-01 09:30:00"},
        {"12-01-69  09:30       1024 siecle.mp3", "2069-12-01 09:30:00"},
        // An hour past the day's end leaves the day at midnight.
        {"12-01-25  25:30       1024 tard.mp3", "2025-12-01 00:00:00"},
        {"02-30-25  09:30       1024 nul.mp3", ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.ligne);
        const auto e = ftp::AnalyserLigneListe(QString::fromUtf8(c.ligne), maintenant);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(ftp::TexteDateListe(e->Date), QString::fromUtf8(c.texte));
        EXPECT_EQ(e->Date.isValid(), *c.texte != 0);
        if (e->Date.isValid()) {
            EXPECT_EQ(e->Date.timeSpec(), Qt::UTC) << "a calendar value, read in no zone";
            const QString t = QString::fromUtf8(c.texte);
            EXPECT_EQ(e->Date,
                      QDateTime(QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd")),
                                QTime::fromString(t.mid(11), QStringLiteral("HH:mm:ss")), Qt::UTC));
        }
    }
    EXPECT_EQ(ftp::TexteDateListe(QDateTime()), QString());
    EXPECT_EQ(ftp::TexteDateListe(QDateTime(QDate(987, 6, 5), QTime(4, 3, 2), Qt::UTC)),
              QStringLiteral("0987-06-05 04:03:02"));
}

// A time the local zone skips (the spring change) is still the server's
// time: the reader never asks the zone.
TEST(FtpListingTest, ATimeTheLocalZoneSkipsIsShownAsWritten) {
    const QByteArray avant = qgetenv("TZ");
    qputenv("TZ", "Europe/Paris");
    tzset();
    const QString ligne = QStringLiteral("-rw-r--r-- 1 u g 12 Mar 31 02:30 printemps.mp3");
    const auto e = ftp::AnalyserLigneListe(ligne, QDateTime(QDate(2024, 4, 2), QTime(9, 0)));
    if (avant.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", avant);
    tzset();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(ftp::TexteDateListe(e->Date), QStringLiteral("2024-03-31 02:30:00"));
}

TEST(FtpTextTest, PaddingPermissionsAndPaths) {
    const struct {
        qint64 n;
        qint16 largeur;
        const char* texte;
    } pads[] = {{0, 9, "        0"}, {-1, 9, "       -1"}, {1234567890, 9, "1234567890"},
                {3000000000LL, 9, "3000000000"}, {42, 0, "42"}};
    for (const auto& p : pads) EXPECT_EQ(LeftPad(p.n, p.largeur), QString::fromLatin1(p.texte)) << p.n;

    const struct {
        qint32 bits;
        bool dossier;
        const char* texte;
    } perms[] = {{0755, true, "drwxr-xr-x"}, {0644, false, "-rw-r--r--"},
                 {4096 + 0777, true, "lrwxrwxrwx"}, {0, false, "----------"},
                 {0100000 + 0600, false, "-rw-------"}};
    for (const auto& p : perms)
        EXPECT_EQ(LibFTPPerms(p.bits, p.dossier), QString::fromLatin1(p.texte)) << p.bits;

    const struct {
        const char* dossier;
        const char* fichier;
        const char* chemin;
    } chemins[] = {{"/podcasts", "a.mp3", "/podcasts/a.mp3"}, {"/podcasts/", "a.mp3", "/podcasts/a.mp3"},
                   {"C:\\Logs", "t.log", "C:\\Logs\\t.log"}, {"C:\\Logs\\", "t.log", "C:\\Logs\\t.log"},
                   {"", "a.mp3", "\\a.mp3"}, {"dir", "x/y", "dir\\x/y"}};
    for (const auto& c : chemins)
        EXPECT_EQ(ConcateneDossierEtFichier(QString::fromLatin1(c.dossier), QString::fromLatin1(c.fichier)),
                  QString::fromLatin1(c.chemin));
}

}  // namespace
}  // namespace dz::test
