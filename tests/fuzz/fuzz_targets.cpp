// Fuzz targets of the readers that take outside input: a server's listing
// lines, the file filters against listed names, the date templates of a
// task, the dispatch of a received datagram. Each target is a libFuzzer entry (a clang build can link it with
// -fsanitize=fuzzer); the driver below runs the kept regression inputs, then
// random mutations of them for a bounded time, under whatever sanitizers the
// build has.
#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/log.h"
#include "download/date_template.h"
#include "messaging/udp_dispatch.h"
#include "platform/udp/udp_socket.h"
#include "system/sysinfo.h"
#include "download/file_selection.h"
#include "platform/ftp/ftp_listing.h"

namespace {

QString Texte(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

int Listing(const uint8_t* data, size_t size) {
    const QDateTime maintenant(QDate(2026, 1, 1), QTime(0, 30));
    for (const QString& ligne : Texte(data, size).split(QLatin1Char('\n'))) {
        const auto e = dz::ftp::AnalyserLigneListe(ligne, maintenant);
        if (!e) continue;
        // What a reader promises: a name, a size that is no negative number.
        if (e->Nom.isEmpty() || e->Taille < 0) std::abort();
    }
    return 0;
}

int Motif(const uint8_t* data, size_t size) {
    const QString t = Texte(data, size);
    const qsizetype coupe = t.indexOf(QLatin1Char('\n'));
    const QString nom = coupe < 0 ? t : t.left(coupe);
    const QString motif = coupe < 0 ? QStringLiteral("*") : t.mid(coupe + 1);
    const bool r = dz::CorrespondMotif(nom, motif);
    // A star alone takes anything; a pattern matches itself when it holds
    // no wildcard.
    if (motif == QLatin1String("*") && !r) std::abort();
    bool joker = false;
    for (QChar c : motif)
        joker = joker || c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('#') || c == QLatin1Char('[');
    if (!joker && !dz::CorrespondMotif(motif, motif)) std::abort();
    return 0;
}

int Modele(const uint8_t* data, size_t size) {
    const QString modele = Texte(data, size);
    const QString r = dz::RemplirModeleDate(modele, QDateTime(QDate(2025, 3, 25), QTime(14, 10)));
    // Every token grows by a bounded amount: no runaway text.
    if (r.size() > modele.size() * 16 + 64) std::abort();
    return 0;
}

// A datagram from this computer: whatever it holds, each line it makes is
// one line (no control character of the text reaches one).
int Dispatch(const uint8_t* data, size_t size) {
    const QString texte = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    if (texte.trimmed().isEmpty()) return 0;
    const qsizetype avant = dz::LignesRecentes().size();
    dz::DispatcherUDP(0, texte, QHostAddress(QHostAddress::LocalHost), 40000);
    const QStringList lignes = dz::LignesRecentes().mid(avant);
    for (const QString& l : lignes)
        for (const QChar c : l)
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) std::abort();
    return 0;
}

struct Cible {
    int (*fonction)(const uint8_t*, size_t);
    std::vector<std::string> regression;
};

std::map<std::string, Cible> Cibles() {
    return {
        {"listing",
         {Listing,
          {"-rw-r--r--    1 ftp      ftp            12 Jan  1 18:00  lead.mp3",
           "-rw-r--r--    1 1000     Mar          4096 Mar 21 18:05 grpmonth.mp3",
           "-rw-r--r--    1 u        g              -7 Jan  1 18:00 neg.mp3",
           "-rw-r--r--\t1\tu\tg\t12\tJan\t1\t18:00\ttab.mp3",
           "-rw-r--r-- 1 u g 12 2024-03-21 18:05 iso.mp3",
           "-rw-r--r-- 1 u g 99999999999999999999999 Jan  1 18:00 huge.mp3",
           "-rw-r--r-- 1 u g 12 Jan 99 18:00 day.mp3",
           "03-21-24  06:05PM       <DIR>          Podcasts",
           "12-01-2025  12:15AM            2147483648 gros fichier.mp3",
           "lrwxrwxrwx 1 root root 7 Feb  3  2023 courant -> 2023/02",
           "total 12"}}},
        {"motif",
         {Motif,
          {std::string(1000, 'a') + "\n*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b",
           "NEWS_0800\nnews_####", "db\n[!a-c]b", "a[b\na[b", "x\n[", "\n?*", "mississippi\n*ss*ppi"}}},
        {"modele",
         {Modele,
          {"<YYYYMMDD>_flash", "HH-48YYYYMMDD", "HH48HH48HH48", "DDDD_DDD_DD", "WWJJ", "HH-4HH-48",
           std::string(200, 'H'), "YYYYYYYYYYYYYYYY"}}},
        {"dispatch",
         {Dispatch,
          {"<Do:Check><Address:127.0.0.2><NoPort:4000><Id:1>", "<do:check><noport:99999999999><address:nom.absent><id:>",
           "<Do:Check><NoPort:-1e308><Address:127.0.0.1>", "x <Do:Download><SongId:JIN00012>", "<Do:Download><SongId:\r\n>",
           "START\r\nErr: forged", "<Do:Check><Address:127.0.0.2><NoPort:65535.5><Id:<>>"}}},
    };
}

std::string Muter(std::string s, std::mt19937& alea) {
    static const std::string pieces[] = {"*", "?", "#", "[", "]", "!", "-", "\t", " ", "\n", "HH", "-48", "YYYY",
                                         "Jan", "Mar", "12:00", "2024", "<", ">", "\x01", "\xc3\xa9", "\\", "/"};
    const int n = 1 + int(alea() % 4);
    for (int i = 0; i < n; ++i) {
        const size_t pos = s.empty() ? 0 : alea() % (s.size() + 1);
        switch (alea() % 5) {
            case 0:  // a byte
                s.insert(pos, 1, char(alea() % 256));
                break;
            case 1:  // a piece the readers look for
                s.insert(pos, pieces[alea() % (sizeof pieces / sizeof pieces[0])]);
                break;
            case 2:  // cut
                if (!s.empty()) s.erase(pos > 0 ? pos - 1 : 0, 1 + alea() % 8);
                break;
            case 3:  // a run repeated
                if (!s.empty()) {
                    const size_t a = alea() % s.size();
                    const std::string run = s.substr(a, 1 + alea() % 16);
                    for (int k = int(alea() % 8); k >= 0; --k) s.insert(pos > s.size() ? s.size() : pos, run);
                }
                break;
            default:  // a byte changed
                if (!s.empty()) s[pos % s.size()] = char(alea() % 256);
                break;
        }
        if (s.size() > 4096) s.resize(4096);
    }
    return s;
}

}  // namespace

// libFuzzer's entry points, one per target, for a clang build.
extern "C" int DzFuzzListing(const uint8_t* data, size_t size) { return Listing(data, size); }
extern "C" int DzFuzzMotif(const uint8_t* data, size_t size) { return Motif(data, size); }
extern "C" int DzFuzzModele(const uint8_t* data, size_t size) { return Modele(data, size); }
extern "C" int DzFuzzDispatch(const uint8_t* data, size_t size) { return Dispatch(data, size); }

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::map<std::string, Cible> cibles = Cibles();
    if (argc < 2 || !cibles.count(argv[1])) {
        std::fprintf(stderr, "usage: dz_fuzz listing|motif|modele|dispatch [seconds]\n");
        return 2;
    }
    const Cible& c = cibles.at(argv[1]);
    // The dispatch reads the station's settings: a folder of its own, and
    // names that resolve to nothing at once.
    QTemporaryDir station;
    qputenv("DOZEROR_HOME", station.path().toLocal8Bit());
    dz::platform::SetResolveurForTests([](const QString&) { return QString(); });
    // The connected channel, which never sends to this computer: no answer
    // leaves the process (no peer is configured).
    dz::VersionWindows = 10;
    double secondes = argc > 2 ? std::atof(argv[2]) : 2.0;
    if (const char* env = std::getenv("DZ_FUZZ_SECONDS")) secondes = std::atof(env);
    for (const std::string& r : c.regression)
        c.fonction(reinterpret_cast<const uint8_t*>(r.data()), r.size());
    std::mt19937 alea(20261213);
    QElapsedTimer t;
    t.start();
    long essais = 0;
    while (t.elapsed() < qint64(secondes * 1000)) {
        std::string s = c.regression[alea() % c.regression.size()];
        for (int k = int(alea() % 6); k >= 0; --k) s = Muter(std::move(s), alea);
        c.fonction(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        ++essais;
    }
    std::printf("dz_fuzz %s: %zu kept inputs, %ld mutations in %.1f s\n", argv[1], c.regression.size(), essais,
                double(t.elapsed()) / 1000.0);
    return 0;
}
