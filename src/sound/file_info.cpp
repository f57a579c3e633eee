#include "sound/file_info.h"

#include <QFileInfo>
#include <QLocale>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "core/errors.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/winapi/file_details.h"
#include "platform/winapi/paths.h"
#include "system/clock.h"
#include "system/file_operation.h"
#include "system/files.h"

namespace dz {

namespace {

const QString kTag = QStringLiteral("Lib_Public:InformationsFichier");

void Ligne(const QString& lettre) {
    TraceLog(QStringLiteral("DL: InformationsFichier:") + lettre);
}

// A detail text as a date: the details view's own form, else the user's
// regional forms.
std::optional<QDateTime> LireDate(const QString& texte) {
    QDateTime d = QDateTime::fromString(texte, platform::kFormatDateDetail);
    const QLocale l;
    for (auto f : {QLocale::ShortFormat, QLocale::LongFormat})
        if (!d.isValid()) d = l.toDateTime(texte, f);
    if (!d.isValid())
        for (auto f : {QLocale::ShortFormat, QLocale::LongFormat})
            if (const QDate j = l.toDate(texte, f); j.isValid()) return QDateTime(j, QTime(0, 0));
    if (!d.isValid()) return std::nullopt;
    return d;
}

template <class T>
T LireNombre(const QString& texte) {
    const double v = std::nearbyint(NombreEnTete(texte));
    if (v > double(std::numeric_limits<T>::max()) || v < double(std::numeric_limits<T>::min()))
        Fail(ErrOverflow, QStringLiteral("Overflow"));
    return T(v);
}

void DateSiLue(QDateTime& champ, const QString& texte) {
    if (const auto d = LireDate(texte)) champ = *d;
}

// The field of a detail column, stored by its kind.
void Stocker(FileInfoRecord& r, int colonne, const QString& t) {
    QString* textes[] = {&r.Detail00, nullptr,     &r.Detail02, nullptr,     nullptr,     nullptr,
                         &r.Detail06, &r.Detail07, &r.Detail08, &r.Detail09, &r.Detail10, &r.Detail11,
                         &r.Detail12, &r.Detail13, &r.Detail14, &r.Detail15, &r.Detail16, &r.Detail17,
                         nullptr,     nullptr,     &r.Detail20, &r.Detail21, &r.Detail22, &r.Detail23,
                         &r.Detail24, nullptr,     &r.Detail26, &r.Detail27, &r.Detail28, &r.Detail29,
                         &r.Detail30, &r.Detail31, &r.Detail32, &r.Detail33, &r.Detail34};
    switch (colonne) {
        case 1: r.Taille = LireNombre<qint64>(t); break;
        case 3: DateSiLue(r.DateModification, t); break;
        case 4: DateSiLue(r.Detail04, t); break;
        case 5: DateSiLue(r.Detail05, t); break;
        case 18: r.Detail18 = LireNombre<qint16>(t); break;
        case 19: r.Detail19 = LireNombre<qint16>(t); break;
        case 25: DateSiLue(r.Detail25, t); break;
        default: *textes[colonne] = t;
    }
}

// A failed step: its slots say which file; a file gone in the meantime is
// one line and the end of the routine.
bool Etape(const QString& fichier, qint32 ligne, const std::function<void()>& pas) {
    try {
        pas();
        return true;
    } catch (...) {
        FillErrorSlotsFromCurrentException(ligne);
        ErrDescription += QStringLiteral(" (Fichier: ") + fichier + QLatin1Char(')');
        if (ErrNumero == ErrFileNotFound) {
            TraceLog(QStringLiteral("Err: File not found: ") + fichier + QStringLiteral(" |Sub: ") + kTag +
                     QLatin1Char(':') + QString::number(ligne));
            throw;
        }
        GestionDesErreurs(kTag);
        return false;
    }
}

// The path split into its folder, its name and its extension (the name
// without extension stays in CheminEclate).
void Eclater(const QString& Fichier, QString& dossier, QString& nom, QString& ext) {
    Etape(Fichier, 2, [&] {
        EclateRepFicExt(Fichier);
        dossier = CheminEclate.Rep;
        nom = CheminEclate.Fic + CheminEclate.Ext;
        ext = CheminEclate.Ext;
    });
}

// A file that is not there: its dates are now, the rest empty.
void Absent(FileInfoRecord& Infos) {
    Infos = FileInfoRecord{};
    Infos.DateModification = Maintenant();
    Infos.Detail04 = Maintenant();
    Infos.Detail05 = Maintenant();
    Infos.Detail25 = Maintenant();
}

// Its names, from the path split into `dossier`, `nom` and `ext` (the
// split's own name part still in CheminEclate).
void Noms(FileInfoRecord& Infos, const QString& dossier, const QString& nom, const QString& ext) {
    const QString chemin = dossier + nom;
    // Paths come in whole (drive or share first): the absolute form is the
    // path itself.
    Infos.CheminComplet = chemin;
    QString parent = dossier;
    if (parent.endsWith(QLatin1Char('\\')) && !parent.endsWith(QStringLiteral(":\\"))) parent.chop(1);
    Infos.DossierParent = parent;
    Infos.NomSansExtension = CheminEclate.Fic;
    Infos.Extension = ext.mid(1);
    // The file system keeps no short forms: they are the long ones.
    Infos.CheminCourt = chemin;
    Infos.NomCourt = nom;
}

}  // namespace

void InformationsFichier(const QString& Fichier, FileInfoRecord& Infos, bool DateSeule, bool TailleEtDate,
                         const QString& SubAppelant) {
    TraceLog(QStringLiteral("DL: InformationsFichier:A |Sub: ") + SubAppelant);
    try {
        QString dossier, nom, ext;
        Eclater(Fichier, dossier, nom, ext);
        const QString chemin = dossier + nom;
        if (!File_Exist(chemin, kTag, false)) {
            Ligne(QStringLiteral("A"));
            Absent(Infos);
            Ligne(QStringLiteral("L"));
        } else {
            const QString linux = platform::MapPath(chemin);
            Ligne(QStringLiteral("B"));
            if (DateSeule) {
                Ligne(QStringLiteral("C"));
                Etape(Fichier, 5, [&] { DateSiLue(Infos.DateModification, platform::DetailFichier(linux, 3)); });
            } else if (TailleEtDate) {
                Ligne(QStringLiteral("D"));
                Etape(Fichier, 6, [&] { Infos.Taille = LireNombre<qint64>(platform::DetailFichier(linux, 1)); });
                Etape(Fichier, 6, [&] { DateSiLue(Infos.DateModification, platform::DetailFichier(linux, 3)); });
            } else {
                Ligne(QStringLiteral("E"));
                for (int c = 0; c <= 34; ++c)
                    Etape(Fichier, 7, [&] {
                        const QString t = platform::DetailFichier(linux, c);
                        if (!t.isEmpty()) Stocker(Infos, c, t);
                    });
            }
            Ligne(QStringLiteral("F"));
            Ligne(QStringLiteral("G"));
            if (!DateSeule) {
                Ligne(QStringLiteral("H"));
                QFileInfo f;
                Etape(Fichier, 9, [&] {
                    f = QFileInfo(linux);
                    if (!f.exists()) Fail(ErrFileNotFound, QStringLiteral("File not found"));
                });
                Etape(Fichier, 10, [&] {
                    Infos.Taille = f.size();
                    Noms(Infos, dossier, nom, ext);
                });
                Ligne(QStringLiteral("I"));
                Ligne(QStringLiteral("J"));
            }
        }
    } catch (...) {
        // The file went away: its line is written, the routine ends.
    }
    Ligne(QStringLiteral("Z"));
}

FaitsFichier LireFaitsFichier(const QString& Fichier) {
    FaitsFichier f;
    try {
        // The path as InformationsFichier rebuilds it: folder and name.
        QString chemin = Fichier;
        f.present = FichierPresent(chemin, false);
        if (!f.present) return f;
        const QString linux = platform::MapPath(chemin);
        f.detailTaille = platform::DetailFichier(linux, 1);
        f.detailDate = platform::DetailFichier(linux, 3);
        const QFileInfo i(linux);
        f.existe = i.exists();
        if (f.existe) f.taille = i.size();
    } catch (...) {
    }
    return f;
}

void InformationsFichierDepuis(const QString& Fichier, const FaitsFichier& Faits, FileInfoRecord& Infos,
                               const QString& SubAppelant, bool DateSeule) {
    TraceLog(QStringLiteral("DL: InformationsFichier:A |Sub: ") + SubAppelant);
    try {
        QString dossier, nom, ext;
        Eclater(Fichier, dossier, nom, ext);
        if (!Faits.present) {
            Ligne(QStringLiteral("A"));
            Absent(Infos);
            Ligne(QStringLiteral("L"));
        } else if (DateSeule) {
            Ligne(QStringLiteral("B"));
            Ligne(QStringLiteral("C"));
            Etape(Fichier, 5, [&] { DateSiLue(Infos.DateModification, Faits.detailDate); });
            Ligne(QStringLiteral("F"));
            Ligne(QStringLiteral("G"));
        } else {
            Ligne(QStringLiteral("B"));
            Ligne(QStringLiteral("D"));
            Etape(Fichier, 6, [&] { Infos.Taille = LireNombre<qint64>(Faits.detailTaille); });
            Etape(Fichier, 6, [&] { DateSiLue(Infos.DateModification, Faits.detailDate); });
            Ligne(QStringLiteral("F"));
            Ligne(QStringLiteral("G"));
            Ligne(QStringLiteral("H"));
            Etape(Fichier, 9, [&] {
                if (!Faits.existe) Fail(ErrFileNotFound, QStringLiteral("File not found"));
            });
            Etape(Fichier, 10, [&] {
                Infos.Taille = Faits.taille;
                Noms(Infos, dossier, nom, ext);
            });
            Ligne(QStringLiteral("I"));
            Ligne(QStringLiteral("J"));
        }
    } catch (...) {
    }
    Ligne(QStringLiteral("Z"));
}

FaitsFichier InformationsFichierWhileTheLoopTurns(const QString& Fichier, FileInfoRecord& Infos, bool DateSeule,
                                                  const QString& SubAppelant) {
    const FaitsFichier f =
        ValueWhileTheLoopTurns<FaitsFichier>([Fichier] { return LireFaitsFichier(Fichier); }).value_or(FaitsFichier{});
    InformationsFichierDepuis(Fichier, f, Infos, SubAppelant, DateSeule);
    return f;
}

QDateTime DateModificationFichier(qint16 NoBase, const QString& Fichier, bool DateAcces) {
    Q_UNUSED(NoBase);
    if (Fichier.trimmed().isEmpty()) return Maintenant();
    QDateTime resultat = Maintenant();
    Guarded(QStringLiteral("Lib_Public:DateModificationFichier"), 2, [&] {
        // The status alone: no open, so a file another program holds is read
        // all the same.
        const QFileInfo f(platform::MapPath(Fichier));
        if (!f.exists()) {
            TailleDernierFichier = 0;
            return;
        }
        const QDateTime utc = (DateAcces ? f.lastRead() : f.lastModified()).toUTC();
        TailleDernierFichier = f.size();
        if (!utc.isValid()) return;
        // The UTC wall time, to the second, moved by the offset of the
        // file's own date: counted in UTC, then read as this clock's wall
        // time, so that no step lands in the hour the clock skips.
        const QDateTime mur = QDateTime::fromSecsSinceEpoch(
            utc.toSecsSinceEpoch() + qint64(DecalageGMTA(utc)) * 60, Qt::UTC);
        resultat = QDateTime(mur.date(), mur.time());
    });
    return resultat;
}

void ResetFileInfoState() {
    TailleDernierFichier = 0;
}

}  // namespace dz
