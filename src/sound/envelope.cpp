#include "sound/envelope.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>
#include <cstring>

#include "core/errors.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/winapi/paths.h"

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
    const double n = std::nearbyint(((double(Valeur1) + double(Valeur2)) / 2.0) * 100.0 / 65535.0);
    return quint8(std::clamp(n, 0.0, 255.0));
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

void EnergieLit(qint32& NbPoints, const QString& FichierSon, qint32 Duree, std::vector<quint8>& Niveaux,
                const QString& SubAppelant) {
    Q_UNUSED(SubAppelant);
    if (FichierSon.trimmed().isEmpty()) return;
    QString gpx;
    QString son;
    QString gpxWin;
    if (!Guarded(kTag, 1, [&] {
            EclateRepFicExt(FichierSon);
            gpxWin = CheminEclate.Rep + CheminEclate.Fic + QStringLiteral(".gpx");
            gpx = platform::MapPath(gpxWin);
            son = platform::MapPath(FichierSon);
        }))
        return;
    try {
        // What the envelope on disk was built for; none counts as 0.
        QByteArray contenu = LireTout(gpx);
        const QByteArray premier = contenu.left(GpxRecord::kTaille);
        const GpxRecord entete = GpxRecord::Lire(premier);
        const bool coherent = contenu.isEmpty() || entete.NbPointsTotal <= PointsTenus(contenu);
        if (!coherent) TraceLog(QStringLiteral("Gpx: header claims more points than the file holds, built again: ") + gpxWin);
        bool construit = false;
        if (!coherent || std::abs(qint64(entete.DureeReference) - qint64(Duree)) > 48) {
            QFile s(son);
            if (!s.exists() || s.size() == 0) {
                TraceLog(QStringLiteral("Err: Gpx: Sound file not found or empty: ") + FichierSon);
                NbPoints = 0;
                return;
            }
            if (!s.open(QIODevice::ReadOnly)) throw Introuvable{};
            const qint64 total = Unites(s.size(), kTailleBlocSon);
            if (total > qint64(2147483647)) Fail(ErrOverflow, QStringLiteral("Overflow"));
            // Shorter than half a block: no level to keep, and an empty file
            // would be built again at every read.
            if (total == 0) {
                TraceLog(QStringLiteral("Err: Gpx: Sound file too short for one level: ") + FichierSon);
                NbPoints = 0;
                return;
            }
            NbPoints = qint32(total);
            TraceLog(QStringLiteral("Create Gpx Start: ") + FichierSon);
            GpxRecord r;
            r.DureeReference = Duree;
            r.NbPointsTotal = qint32(total);
            // The filler of the file being replaced goes on.
            r.Bourrage = premier.isEmpty() ? QByteArray() : entete.Bourrage;
            r.Points.reserve(GpxRecord::kPointsMax);
            // Written aside and renamed over the old one: a reader never sees
            // half an envelope, and a failure leaves the old one whole.
            QSaveFile sortie(gpx);
            if (!sortie.open(QIODevice::WriteOnly)) throw Introuvable{};
            auto ecrire = [&] {
                r.NbPointsEnregistrement = qint32(r.Points.size());
                if (sortie.write(r.Image()) != GpxRecord::kTaille) throw Introuvable{};
                r.Points.clear();
            };
            // Large reads of whole blocks; a last block the file fills only in
            // part reads its missing bytes as 0.
            constexpr qint64 kBlocsParLecture = 1365;
            QByteArray tampon(int(kBlocsParLecture * kTailleBlocSon), '\0');
            qint64 fait = 0;
            while (fait < total) {
                const qint64 blocs = std::min(kBlocsParLecture, total - fait);
                const qint64 voulu = blocs * kTailleBlocSon;
                qint64 lu = 0;
                while (lu < voulu) {
                    const qint64 n = s.read(tampon.data() + lu, voulu - lu);
                    if (n <= 0) break;
                    lu += n;
                }
                if (lu < voulu) std::memset(tampon.data() + lu, 0, size_t(voulu - lu));
                const auto* o = reinterpret_cast<const uchar*>(tampon.constData());
                for (qint64 b = 0; b < blocs; ++b) {
                    const uchar* bloc = o + b * kTailleBlocSon;
                    r.Points.append(char(NiveauBloc(quint16((bloc[763] << 8) | bloc[764]),
                                                    quint16((bloc[766] << 8) | bloc[767]))));
                    if (r.Points.size() == GpxRecord::kPointsMax) ecrire();
                }
                fait += blocs;
            }
            if (!r.Points.isEmpty()) ecrire();
            if (!sortie.commit()) throw Introuvable{};
            TraceLog(QStringLiteral("Create Gpx End"));
            construit = true;
        }

        // The levels as the file holds them (read again only when built).
        if (construit) contenu = LireTout(gpx);
        const qint64 enregistrements = Unites(contenu.size(), GpxRecord::kTaille);
        // A header that claims more points than the records hold is cut to
        // what they hold (an envelope that could not be built again).
        const qint64 total = std::clamp<qint64>(GpxRecord::Lire(contenu.left(GpxRecord::kTaille)).NbPointsTotal, 0,
                                                PointsTenus(contenu));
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
    } catch (const Introuvable&) {
        TraceLog(QStringLiteral("Err: Folder not found: ") + FichierSon);
    } catch (...) {
        FillErrorSlotsFromCurrentException(2);
        GestionDesErreurs(kTag);
    }
}

}  // namespace dz
