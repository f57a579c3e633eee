#include "upload/upload_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QLocale>
#include <cmath>
#include <functional>
#include <limits>

#include "core/errors.h"
#include "core/text.h"
#include "download/cofrac.h"
#include "download/date_template.h"
#include "system/clock.h"

namespace dz {

namespace {

const QString kTag = QStringLiteral("LIB_UL:LaunchUpload");

template <class T>
T Nombre(const QString& texte) {
    // The grid writes decimals with the user's separator: read them so.
    bool ok = false;
    double v = QLocale::system().toDouble(texte.trimmed(), &ok);
    if (!ok) v = NombreEnTete(texte);
    v = std::nearbyint(v);
    if (v > double(std::numeric_limits<T>::max()) || v < double(std::numeric_limits<T>::min()))
        Fail(ErrOverflow, QStringLiteral("Overflow"));
    return T(v);
}

}  // namespace

UploadRunSettings UploadRunSettings::Lire(const FpSpread& g, int l, const QString& NoUL) {
    UploadRunSettings s;
    auto t = [&](int c) { return g.GetText(c, l); };
    auto coche = [&](int c) { return t(c) == QStringLiteral("1"); };
    // Each cell on its own: one that cannot be read keeps its default.
    auto pas = [](const std::function<void()>& f) { Guarded(kTag, 5, f); };
    pas([&] {
        s.Libelle = t(3);
        if (s.Libelle.trimmed().isEmpty()) s.Libelle = QStringLiteral("UL: ") + NoUL;
    });
    pas([&] { s.Serveur = t(25); });
    pas([&] { s.Port = Nombre<qint32>(t(26)); });
    pas([&] { s.Utilisateur = t(27); });
    pas([&] { s.MotDePasse = t(28); });
    pas([&] { s.Active = coche(29); });
    pas([&] { s.Essais = Nombre<qint16>(t(30)); });
    pas([&] { s.TimeOut = Nombre<qint32>(t(31)); });
    pas([&] { s.SSL = Nombre<qint32>(t(32)); });
    pas([&] { s.SSH = Nombre<qint32>(t(33)); });
    pas([&] { s.Convertir = coche(34); });
    pas([&] { s.DossierFTP = t(35); });
    pas([&] { s.FichierFTP = t(36); });
    pas([&] { s.Conversion = Nombre<qint16>(t(37)); });
    pas([&] { s.IdTitre = t(38); });
    pas([&] { s.TypeServeur = Nombre<qint16>(t(51)); });
    pas([&] { s.TypeFichier = Nombre<qint16>(t(52)); });
    pas([&] { s.DossierLocal = t(77); });
    pas([&] { s.NomLocal = t(78); });
    pas([&] { s.Extension = t(79); });
    pas([&] { s.Filtre = std::max<qint16>(1, Nombre<qint16>(t(80))); });
    return s;
}

QString NomLocalFiltre(qint16 Filtre, const QString& Nom, const QString& Extension) {
    if (Filtre != 2 && Filtre != 3) return Nom;
    const QDate jour = Maintenant().date().addDays(Filtre == 3 ? -1 : 0);
    QString n = jour.toString(QStringLiteral("yyyyMMdd"));
    if (!Extension.trimmed().isEmpty()) n += QLatin1Char('.') + Extension;
    return n;
}

QString ModeleDateDistant(const QString& Nom, const QDateTime& Moment) {
    const qsizetype p = Nom.indexOf(QLatin1Char('<'));
    if (p < 0) return Nom;
    const qsizetype q = Nom.indexOf(QLatin1Char('>'), p + 1);
    if (q < 0) return Nom;
    const QString modele = Nom.mid(p + 1, q - p - 1);
    // The same tokens as a download's template; "HH" and a number is just
    // the hour and the number here.
    QString m = modele;
    const QLocale l(QLocale::French, QLocale::France);
    const QDate d = Moment.date();
    auto remplacer = [&](const char* jeton, const QString& par) {
        m.replace(QLatin1String(jeton), par, Qt::CaseInsensitive);
    };
    remplacer("YYYY", N2S(d.year(), 4, QStringLiteral("0")));
    remplacer("MM", N2S(d.month(), 2, QStringLiteral("0")));
    remplacer("DDDD", l.dayName(d.dayOfWeek(), QLocale::LongFormat));
    remplacer("DDD", l.dayName(d.dayOfWeek(), QLocale::ShortFormat).left(3));
    remplacer("DD", N2S(d.day(), 2, QStringLiteral("0")));
    remplacer("HH", N2S(Moment.time().hour(), 2, QStringLiteral("0")));
    remplacer("WW", N2S(COFRAC_DetermineNoSemaine(d), 2, QStringLiteral("0")));
    remplacer("JJ", N2S(d.dayOfWeek(), 1, QStringLiteral("0")));
    QString n = Nom;
    n.replace(QLatin1Char('<') + modele + QLatin1Char('>'), m, Qt::CaseInsensitive);
    return n;
}

QString CheminSource(const QString& Dossier, const QString& Nom) {
    if (Nom.startsWith(QLatin1Char('\\')) || Nom.mid(1, 2) == QStringLiteral(":\\")) return Nom;
    return CheckRep(Dossier) + Nom;
}

bool FichierEnUsage(const QString& CheminLinux) {
    const int fd = ::open(QFile::encodeName(CheminLinux).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool pris = false;
    struct flock verrou {};
    verrou.l_type = F_RDLCK;
    verrou.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &verrou) != 0) pris = true;
    if (!pris && ::flock(fd, LOCK_SH | LOCK_NB) != 0) pris = true;
    ::close(fd);  // lets go of both locks
    return pris;
}

}  // namespace dz
