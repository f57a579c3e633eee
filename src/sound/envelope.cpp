#include "sound/envelope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "core/errors.h"
#include "core/log.h"
#include "core/system_stop.h"
#include "core/text.h"
#include "system/file_operation.h"
#include "platform/posix/descriptor.h"
#include "platform/winapi/paths.h"
#include "platform/winapi/replace_file.h"

namespace dz {

namespace {

const QString kTag = QStringLiteral("Lib_Diffuseurs:EnergieLit");
constexpr int kEntete = 30;
constexpr int kDebutBourrage = kEntete + GpxRecord::kPointsMax;

// Whole units of a length, halves to the even neighbour.
qint64 Unites(qint64 longueur, qint64 taille) {
    return qint64(std::nearbyint(double(longueur) / double(taille)));
}

qint32 Nombre(const QByteArray& image, int offset) {
    const double v = std::nearbyint(NombreEnTete(QString::fromLatin1(image.mid(offset, 10))));
    return v > 2147483647.0 || v < -2147483648.0 ? 0 : qint32(v);
}

// Why the sound or its envelope cannot be reached.
struct Introuvable {};
// The program was asked to end while the envelope was being built.
struct Arrete {};

// A level from a block's two values: their mean as a percentage of full
// scale, rounded to nearest. 131070 is odd, so no value falls on a half and
// this integer form gives what the formula in doubles gives, for every pair.
inline quint8 Niveau(unsigned Valeur1, unsigned Valeur2) {
    return quint8(((Valeur1 + Valeur2) * 100u + 65535u) / 131070u);
}

// The level of the block at bloc.
inline quint8 NiveauEn(const uchar* bloc) {
    return Niveau((unsigned(bloc[763]) << 8) | bloc[764], (unsigned(bloc[766]) << 8) | bloc[767]);
}

// Blocks per read: large reads cost fewer calls, and half a megabyte still
// sits in the processor's cache when its blocks are looked at (a megabyte
// measured slower here). 672 blocks are 126 whole pages, so every read ends
// on a page boundary.
constexpr qint64 kBlocsParLecture = 672;
constexpr size_t kTailleTampon = size_t(512) << 10;
static_assert(kBlocsParLecture * kTailleBlocSon <= qint64(kTailleTampon));

// The read buffer, kept by the thread that builds envelopes: a new one at
// every build would fault its pages in again.
char* Tampon() {
    struct Libere {
        void operator()(char* p) const { std::free(p); }
    };
    thread_local const std::unique_ptr<char, Libere> tampon(
        static_cast<char*>(std::aligned_alloc(4096, kTailleTampon)));
    return tampon.get();
}

// The bytes of the ".gpx" of a sound of total blocks (open on fd and read
// from its start), every record laid out from the model, and the levels as
// read back (Niveaux[1..total], none 0). A last block the file fills only in
// part reads its missing bytes as 0, as do the blocks after a read error.
QByteArray Construire(int fd, qint64 total, GpxRecord modele, std::vector<quint8>& Niveaux) {
    const qint64 enregistrements = (total + GpxRecord::kPointsMax - 1) / GpxRecord::kPointsMax;
    QByteArray image(qsizetype(enregistrements * GpxRecord::kTaille), Qt::Uninitialized);
    // Every record gets its header, blanks and filler first; the points
    // are written over the blanks as the blocks are read.
    modele.NbPointsEnregistrement = GpxRecord::kPointsMax;
    const QByteArray plein = modele.Image();
    for (qint64 e = 0; e + 1 < enregistrements; ++e)
        std::memcpy(image.data() + e * GpxRecord::kTaille, plein.constData(), GpxRecord::kTaille);
    modele.NbPointsEnregistrement = qint32(total - (enregistrements - 1) * GpxRecord::kPointsMax);
    std::memcpy(image.data() + (enregistrements - 1) * GpxRecord::kTaille,
                modele.Image().constData(), GpxRecord::kTaille);

    Niveaux.resize(size_t(total + 1));
    Niveaux[0] = 0;
    quint8* niveau = Niveaux.data() + 1;
    char* point = image.data() + kEntete;
    int place = GpxRecord::kPointsMax;  // points left in the record being filled

    char* const tampon = Tampon();
    if (!tampon) throw std::bad_alloc();
    const auto* const blocs = reinterpret_cast<const uchar*>(tampon);
    bool fin = false;
    for (qint64 fait = 0; fait < total;) {
        // A long sound's envelope does not hold the program's end.
        if (ArretSystemeRecu.load(std::memory_order_relaxed)) throw Arrete{};
        const qint64 nombre = std::min(kBlocsParLecture, total - fait);
        const size_t voulu = size_t(nombre * kTailleBlocSon);
        size_t lu = 0;
        while (!fin && lu < voulu) {
            const ssize_t n = ::read(fd, tampon + lu, voulu - lu);
            if (n > 0)
                lu += size_t(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                fin = true;
        }
        if (lu < voulu) std::memset(tampon + lu, 0, voulu - lu);
        for (qint64 b = 0; b < nombre;) {
            const qint64 fin_enregistrement = std::min(nombre, b + place);
            place -= int(fin_enregistrement - b);
            for (; b < fin_enregistrement; ++b) {
                const quint8 v = NiveauEn(blocs + b * kTailleBlocSon);
                *point++ = char(v);
                *niveau++ = v == 0 ? 1 : v;
            }
            if (place == 0) {
                point += GpxRecord::kTaille - GpxRecord::kPointsMax;
                place = GpxRecord::kPointsMax;
            }
        }
        fait += nombre;
    }
    return image;
}

}  // namespace

QByteArray GpxRecord::Image() const {
    QByteArray r;
    r.reserve(kTaille);
    r += N2S(DureeReference, 10, QStringLiteral("0")).toLatin1();
    r += N2S(NbPointsTotal, 10, QStringLiteral("0")).toLatin1();
    r += N2S(NbPointsEnregistrement, 10, QStringLiteral("0")).toLatin1();
    QByteArray points = Points.left(kPointsMax);
    points.resize(kPointsMax, ' ');
    r += points;
    QByteArray bourrage = Bourrage.left(kTailleBourrage);
    bourrage.resize(kTailleBourrage, '\0');
    r += bourrage;
    return r;
}

GpxRecord GpxRecord::Lire(const QByteArray& Image) {
    QByteArray image = Image.left(kTaille);
    image.resize(kTaille, '\0');
    GpxRecord g;
    g.DureeReference = Nombre(image, 0);
    g.NbPointsTotal = Nombre(image, 10);
    g.NbPointsEnregistrement = Nombre(image, 20);
    g.Points = image.mid(kEntete, kPointsMax);
    g.Bourrage = image.mid(kDebutBourrage, kTailleBourrage);
    return g;
}

quint8 NiveauBloc(quint16 Valeur1, quint16 Valeur2) {
    return Niveau(Valeur1, Valeur2);
}

// The points the records of an envelope really hold. A header that claims
// more (a damaged or cut file) is built again; one that claims fewer bounds
// the levels read.
qint64 PointsTenus(const QByteArray& contenu) {
    const qint64 enregistrements = Unites(contenu.size(), GpxRecord::kTaille);
    qint64 tenus = 0;
    for (qint64 e = 0; e < enregistrements; ++e) {
        const GpxRecord rec = GpxRecord::Lire(contenu.mid(int(e * GpxRecord::kTaille), GpxRecord::kTaille));
        tenus += std::clamp(rec.NbPointsEnregistrement, 0, GpxRecord::kPointsMax);
    }
    return tenus;
}

QByteArray LireTout(const QString& chemin) {
    QFile f(chemin);
    if (!f.exists()) return QByteArray();
    if (!f.open(QIODevice::ReadOnly)) throw Introuvable{};
    return f.readAll();
}

namespace {

// What building or reading the envelope says, said by its caller: the work
// may run on a worker, whose lines wait for the loop's thread.
using Dire = std::function<void(const QString&)>;

// The envelope of the sound (both in the system's Windows form) built or
// read. Touches nothing of the program but the files: a failure other than
// the two it says itself is handed back in `echec`.
void Lire(qint32& NbPoints, const QString& FichierSon, const QString& gpxWin, qint32 Duree,
          std::vector<quint8>& Niveaux, const Dire& dire, std::exception_ptr& echec) {
    const QString gpx = platform::MapPath(gpxWin);
    const QString son = platform::MapPath(FichierSon);
    try {
        // What the envelope on disk was built for; none counts as 0.
        const QByteArray contenu = LireTout(gpx);
        const QByteArray premier = contenu.left(GpxRecord::kTaille);
        const GpxRecord entete = GpxRecord::Lire(premier);
        const qint64 tenus = PointsTenus(contenu);
        const bool coherent = contenu.isEmpty() || entete.NbPointsTotal <= tenus;
        if (!coherent) dire(QStringLiteral("Gpx: header claims more points than the file holds, built again: ") + gpxWin);
        if (!coherent || std::abs(qint64(entete.DureeReference) - qint64(Duree)) > 48) {
            const QByteArray nomSon = QFile::encodeName(son);
            struct stat etat {};
            if (::stat(nomSon.constData(), &etat) != 0 || etat.st_size == 0) {
                dire(QStringLiteral("Err: Gpx: Sound file not found or empty: ") + FichierSon);
                NbPoints = 0;
                return;
            }
            const platform::Descriptor s(::open(nomSon.constData(), O_RDONLY | O_CLOEXEC));
            if (s.get() < 0 || ::fstat(s.get(), &etat) != 0 || S_ISDIR(etat.st_mode))
                throw Introuvable{};
            const qint64 total = Unites(qint64(etat.st_size), kTailleBlocSon);
            if (total > qint64(2147483647)) Fail(ErrOverflow, QStringLiteral("Overflow"));
            // Shorter than half a block: no level to keep, and an empty file
            // would be built again at every read.
            if (total == 0) {
                dire(QStringLiteral("Err: Gpx: Sound file too short for one level: ") + FichierSon);
                NbPoints = 0;
                return;
            }
            ::posix_fadvise(s.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
            NbPoints = qint32(total);
            dire(QStringLiteral("Create Gpx Start: ") + FichierSon);
            GpxRecord modele;
            modele.DureeReference = Duree;
            modele.NbPointsTotal = qint32(total);
            // The filler of the file being replaced goes on.
            modele.Bourrage = premier.isEmpty() ? QByteArray() : entete.Bourrage;
            // The levels are those the file is given: it need not be read back.
            std::vector<quint8> niveaux;
            const QByteArray image = Construire(s.get(), total, modele, niveaux);
            // Written aside and renamed over the old one: a reader never sees
            // half an envelope, and a failure leaves the old one whole. The
            // levels stand for this display all the same.
            if (const int err = platform::ReplaceFileContents(gpx, image))
                dire(QStringLiteral("Err: Gpx: the envelope cannot be written to %1 (%2): %3; the former "
                                        "file is kept")
                             .arg(gpxWin, gpx, platform::WriteErrorText(err)));
            Niveaux.swap(niveaux);
            dire(QStringLiteral("Create Gpx End"));
            return;
        }

        // The levels as the file holds them. A header that claims more points
        // than the records hold is cut to what they hold (an envelope that
        // could not be built again).
        const qint64 enregistrements = Unites(contenu.size(), GpxRecord::kTaille);
        const qint64 total = std::clamp<qint64>(entete.NbPointsTotal, 0, tenus);
        NbPoints = qint32(total);
        Niveaux.assign(size_t(total + 1), 0);
        qint64 j = 0;
        for (qint64 e = 0; e < enregistrements; ++e) {
            const GpxRecord rec = GpxRecord::Lire(contenu.mid(int(e * GpxRecord::kTaille), GpxRecord::kTaille));
            const int n = std::min(rec.NbPointsEnregistrement, GpxRecord::kPointsMax);
            for (int k = 0; k < n; ++k) {
                if (++j > total) break;
                const quint8 v = quint8(rec.Points[k]);
                Niveaux[size_t(j)] = v == 0 ? 1 : v;
            }
        }
    } catch (const Arrete&) {
        NbPoints = 0;
        dire(QStringLiteral("Gpx: not built, the program was asked to end; the former file is kept: ") + gpxWin);
    } catch (const Introuvable&) {
        dire(QStringLiteral("Err: Folder not found: ") + FichierSon);
    } catch (...) {
        echec = std::current_exception();
    }
}

// The Windows name of the sound's envelope, or nothing for no sound.
QString NomGpx(const QString& FichierSon) {
    if (FichierSon.trimmed().isEmpty()) return QString();
    QString gpxWin;
    if (!Guarded(kTag, 1, [&] {
            EclateRepFicExt(FichierSon);
            gpxWin = CheminEclate.Rep + CheminEclate.Fic + QStringLiteral(".gpx");
        }))
        return QString();
    return gpxWin;
}

}  // namespace

void EnergieLit(qint32& NbPoints, const QString& FichierSon, qint32 Duree, std::vector<quint8>& Niveaux,
                const QString& SubAppelant) {
    Q_UNUSED(SubAppelant);
    const QString gpxWin = NomGpx(FichierSon);
    if (gpxWin.isEmpty()) return;
    struct Travail {
        qint32 n = 0;
        std::vector<quint8> niveaux;
        QStringList lignes;
        std::exception_ptr echec;
    };
    std::optional<Travail> t = ValueWhileTheLoopTurns<Travail>([FichierSon, gpxWin, Duree, n = NbPoints] {
        Travail w;
        w.n = n;
        Lire(w.n, FichierSon, gpxWin, Duree, w.niveaux, [&w](const QString& l) { w.lignes << l; }, w.echec);
        return w;
    });
    // Given up on the program's stop: the former file is kept, or replaced
    // whole by the worker.
    if (!t) {
        NbPoints = 0;
        TraceLog(QStringLiteral("Gpx: not built, the program was asked to end; the former file is kept: ") + gpxWin);
        return;
    }
    NbPoints = t->n;
    if (!t->niveaux.empty()) Niveaux.swap(t->niveaux);
    for (const QString& l : t->lignes) TraceLog(l);
    if (t->echec) Guarded(kTag, 2, [&] { std::rethrow_exception(t->echec); });
}

}  // namespace dz
