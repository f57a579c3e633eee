/*
 * Brings the records that hang on a title's sound or model up to date, one station per call. Each
 * writer works on the raw record image at the header's field offsets, through the Btrieve
 * operations 5 (equal key), 9 (first key at or above), 6 (next), 2 (insert) and 3 (update). The
 * scans seek with 9, step with 6 and stop once the key passes their bound; an update acts on the
 * record just read, so no other read of that file may come between. Programmed events and rundown
 * lines share one walk for clearing and for counting. Refused reads and writes are reported
 * through ErreurBTrieve and give the caller no failure status.
 */
#include "download/title_complements.h"

#include <QFileInfo>
#include <cmath>

#include "core/dates.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/system_stop.h"
#include "core/text.h"
#include "database/base_open.h"
#include "database/btrieve_call.h"
#include "database/btrieve_errors.h"
#include "database/record_buffers.h"
#include "options/options_store.h"
#include "platform/winapi/paths.h"
#include "sound/cue_points.h"
#include "sound/file_info.h"
#include "sound/sound_duration.h"
#include "system/clock.h"
#include "system/file_operation.h"
#include "system/files.h"
#include "tasks/record_image.h"

namespace dz {

namespace {
// Reads that keep failing end a scan after this many reports.
constexpr int kEchecsMax = 3;
}  // namespace

// Replaces the title's cue points: the old ones go first, so a save that fails afterwards leaves
// the title without that point. A fade-in of zero or less writes no point 0.
void LaunchDownloadMAJVuvex31(qint16 NoBase, qint16 NoStation, const QString& SongId, qint32 FadeIn, qint32 StartNext,
                              qint32 Duree) {
    Guarded(QStringLiteral("Lib_DL:LaunchDownloadMAJVuvex31"), 1, [&] {
        // Kinds 0 to 9 are deleted although just 0 and 5 can be written again, since points of
        // other kinds were set on the earlier sound.
        for (qint16 k = 0; k <= 9; ++k) PtxDetruirePointeur(NoBase, NoStation, SongId, k);
        if (FadeIn > 0) PtxSauvegarderPointeur(NoBase, NoStation, SongId, 0, FadeIn, 0, -1, 0, true);
        // StartNext counts back from the end while the point is stored from the start: with Duree
        // 180000 and StartNext 5000, point 5 goes to 175000. A StartNext as long as the sound or
        // longer writes none.
        if (StartNext > 0 && Duree - StartNext > 0)
            PtxSauvegarderPointeur(NoBase, NoStation, SongId, 5, Duree - StartNext, 0, -1, 0, true);
    });
}

namespace {
// The week's events of the title holding specific mix points (file 35),
// cleared when Ecrire; returns how many hold them.
int Vuvex35(qint16 NoBase, qint16 NoStation, const QString& SongId, bool Ecrire) {
    // The ":W" suffix tells the counting walk from the clearing one in the tag given to the base
    // calls.
    const QString tag = QStringLiteral("Lib_DL:LaunchDownloadMAJVuvex35") + (Ecrire ? QString() : QStringLiteral(":W"));
    int tenus = 0;
    const QDateTime maintenant = Maintenant();
    const QDateTime semaine = maintenant.addDays(7);
    // The bounds are day, two-digit hour, then nine filler characters. At 14:20 the scan starts at
    // hour 15 of today and ends with hour 15 seven days later; at 23:10 the hour reads 24, past
    // today's hour 23. Filler 0 sorts lowest and 255 above digits, so the whole last hour is taken
    // in.
    const QString de = D2S(maintenant) + N2S(maintenant.time().hour() + 1, 2, QStringLiteral("0")) + QString(9, QChar(0));
    const QString a = D2S(semaine) + N2S(semaine.time().hour() + 1, 2, QStringLiteral("0")) + QString(9, QChar(255));
    QString cle = de;
    qint16 op = 9;
    int echecs = 0;
    for (;;) {
        QByteArray r(TailleTamponBTR(35), ' ');
        const qint16 lu = BTRieve(NoBase, op, cle, 0, 35, NoStation, tag, r);
        if (lu == btrstatus::kFinDeFichier) break;
        if (lu != btrstatus::kOk) {
            ErreurBTrieve(NoBase, 35, cle, QString());
            // Unknown: taken as holding them, so the run clears them.
            if (!Ecrire) ++tenus;
            // The operation is left unchanged on a failure, so the next pass tries the same read
            // again. Without this limit a read that keeps failing would loop for ever.
            if (++echecs >= kEchecsMax) break;
            continue;
        }
        // A good read clears the count, so the limit applies to failures in a row, not to the
        // whole scan.
        echecs = 0;
        op = 6;
        if (cle.compare(a, Qt::CaseInsensitive) > 0) break;
        Guarded(tag, 3, [&] {
            // Each return here leaves the guarded block alone: the event is skipped and the scan
            // goes on with the next.
            if (image::Texte(r, evenement::kNature, 3).compare(QStringLiteral("Son"), Qt::CaseInsensitive) != 0) return;
            if (image::Texte(r, evenement::kSon, 13).trimmed().compare(SongId.trimmed(), Qt::CaseInsensitive) != 0) return;
            bool efface = false;
            // The two mix points are cleared independently. An event may hold one of them, and the
            // values of a point whose flag is not "O" are left as they are.
            if (image::Texte(r, evenement::kMix1, 1) == QStringLiteral("O")) {
                image::SetTexte(r, evenement::kMix1, 1, QString());
                for (int o : {332, 336, 340}) image::SetLong(r, o, 0);
                efface = true;
            }
            if (image::Texte(r, evenement::kMix2, 1) == QStringLiteral("O")) {
                image::SetTexte(r, evenement::kMix2, 1, QString());
                for (int o : {348, 352, 356, 360}) image::SetLong(r, o, 0);
                efface = true;
            }
            if (!efface) return;
            // Counted before the write test, so the counting walk and the clearing walk use the
            // same criterion.
            ++tenus;
            if (!Ecrire) return;
            TraceLog(NoBase, -1, -1,
                     SongId + QStringLiteral(": RAZ 035 specific mix point(s) for ") + image::Texte(r, evenement::kDate, 8) +
                         QLatin1Char(' ') + image::Texte(r, evenement::kHeure, 2) + QLatin1Char(':') +
                         image::Texte(r, evenement::kMinute, 2) + QLatin1Char(':') + image::Texte(r, evenement::kSeconde, 2));
            // The update gets a copy of the key, so the scan's own key stays as the read left it
            // whatever the call does with its argument.
            QString k = cle;
            if (BTRieve(NoBase, 3, k, 0, 35, NoStation, tag, r) != btrstatus::kOk) ErreurBTrieve(NoBase, 35, k, QString());
        });
    }
    return tenus;
}

// The title's coming rundown lines (file 53) whose mix points are not
// cleared, cleared when Ecrire; returns how many.
int Vuvex53(qint16 NoBase, qint16 NoStation, const QString& SongId, bool Ecrire) {
    const QString tag = QStringLiteral("Lib_DL:LaunchDownloadMAJVuvex53") + (Ecrire ? QString() : QStringLiteral(":W"));
    int tenus = 0;
    const QDateTime maintenant = Maintenant();
    // Day and hour make ten characters, compared strictly below: at 14:20 a line at 14:50 is left
    // alone and one at 15:00 is cleared.
    const QString limite = D2S(maintenant) + N2S(maintenant.time().hour(), 2, QStringLiteral("0"));
    const QString code = Calibre(SongId, QStringLiteral(" "), 8);
    QString cle = code;
    qint16 op = 9;
    for (;;) {
        QByteArray r(TailleTamponBTR(53), ' ');
        const qint16 lu = BTRieve(NoBase, op, cle, 1, 53, NoStation, tag, r);
        if (lu == btrstatus::kFinDeFichier) break;
        if (lu != btrstatus::kOk) {
            ErreurBTrieve(NoBase, 53, cle, QString());
            if (!Ecrire) ++tenus;
            // Unlike the event scan, one failed read ends this walk with no second try; when
            // counting, it adds one to the result.
            break;
        }
        op = 6;
        // The walk began at the first key at or above the code, so the title's lines come together
        // and the first greater code ends them.
        if (cle.left(8).compare(code, Qt::CaseInsensitive) > 0) break;
        Guarded(tag, 3, [&] {
            if (!(image::Texte(r, 0, 10) > limite)) return;
            if (image::Texte(r, conducteur::kCode, 8).trimmed().compare(SongId.trimmed(), Qt::CaseInsensitive) != 0) return;
            bool clair = image::Texte(r, conducteur::kMix1, 1) == QStringLiteral("N") &&
                         image::Texte(r, conducteur::kMix2, 1) == QStringLiteral("N");
            // A line is clear when both flags are "N" and the seven values are zero; a value left
            // behind an "N" flag still counts as a mix point.
            for (int o : {228, 232, 236, 244, 248, 252, 256}) clair = clair && image::Long(r, o) == 0;
            if (!clair) ++tenus;
            // When writing, a line already clear is rewritten and logged too, so the returned
            // count can be lower than the number of updates.
            if (!Ecrire) return;
            image::SetTexte(r, conducteur::kMix1, 1, QStringLiteral("N"));
            image::SetTexte(r, conducteur::kMix2, 1, QStringLiteral("N"));
            for (int o : {228, 232, 236, 244, 248, 252, 256}) image::SetLong(r, o, 0);
            TraceLog(NoBase, -1, -1,
                     QStringLiteral("DL: ") + SongId + QStringLiteral(": RAZ 053 specific mix point(s) for ") + SongId +
                         QStringLiteral(": ") + image::Texte(r, conducteur::kDate, 8) + QLatin1Char(' ') +
                         image::Texte(r, conducteur::kHeure, 2) + QLatin1Char(':') + image::Texte(r, conducteur::kMinute, 2) +
                         QLatin1Char(':') + image::Texte(r, conducteur::kSeconde, 2));
            QString k = cle;
            if (BTRieve(NoBase, 3, k, 1, 53, NoStation, tag, r) != btrstatus::kOk) ErreurBTrieve(NoBase, 53, k, QString());
        });
    }
    return tenus;
}
}  // namespace

void LaunchDownloadMAJVuvex35(qint16 NoBase, qint16 NoStation, const QString& SongId) {
    Vuvex35(NoBase, NoStation, SongId, true);
}
int LaunchDownloadVuvex35Tenus(qint16 NoBase, qint16 NoStation, const QString& SongId) {
    return Vuvex35(NoBase, NoStation, SongId, false);
}
void LaunchDownloadMAJVuvex53(qint16 NoBase, qint16 NoStation, const QString& SongId) {
    Vuvex53(NoBase, NoStation, SongId, true);
}
int LaunchDownloadVuvex53Tenus(qint16 NoBase, qint16 NoStation, const QString& SongId) {
    return Vuvex53(NoBase, NoStation, SongId, false);
}

// Copies the model's rows of nature "03" to the title, changing nothing but the code. With
// SeulementManquants, the title's own rows are read first and set against the copies.
void LaunchDownloadMAJVuvex32(qint16 NoBase, qint16 NoStation, const QString& CodeModele, const QString& SongId,
                              const QString&, qint32, bool SeulementManquants) {
    const QString tag = QStringLiteral("Lib_DL:LaunchDownloadMAJVuvex32");
    const QString borne = Calibre(CodeModele, QStringLiteral(" "), 8) + QStringLiteral("03");
    // What the title already holds of the model's rows, each one matched
    // once: a completion adds only the rows it lacks, never a second copy.
    QList<QByteArray> tenues;
    if (SeulementManquants) {
        // Code on eight characters plus the nature "03": the first ten characters of the key pick
        // out these rows for both the title and the model.
        const QString sienne = Calibre(SongId, QStringLiteral(" "), 8) + QStringLiteral("03");
        QString k = sienne;
        for (qint16 op = 9; tenues.size() < 2000; op = 6) {
            QByteArray r(TailleTamponBTR(32), ' ');
            const qint16 lu = BTRieve(NoBase, op, k, 0, 32, NoStation, tag, r);
            if (lu == btrstatus::kFinDeFichier || lu == btrstatus::kCleNonTrouvee) break;
            if (lu != btrstatus::kOk) {
                // Unknown: nothing is added, the title keeps what it holds.
                ErreurBTrieve(NoBase, 32, k, QString());
                return;
            }
            // The seek may land on another title or nature when the title has no such row, hence
            // the test before the row is kept.
            if (k.left(10).compare(sienne, Qt::CaseInsensitive) != 0) break;
            tenues << r;
        }
    }
    QString cle = borne;
    qint16 op = 9;
    int echecs = 0;
    for (;;) {
        QByteArray r(TailleTamponBTR(32), ' ');
        const qint16 lu = BTRieve(NoBase, op, cle, 0, 32, NoStation, tag, r);
        if (lu == btrstatus::kFinDeFichier) break;
        if (lu != btrstatus::kOk) {
            ErreurBTrieve(NoBase, 32, cle, QString());
            // This count is not reset by a good read: three failures over the whole scan end it.
            if (++echecs >= kEchecsMax) break;
            continue;
        }
        op = 6;
        if (cle.left(10).compare(borne, Qt::CaseInsensitive) > 0) break;
        Guarded(tag, 2, [&] {
            QByteArray copie = r;
            image::SetTexte(copie, complement::kCode, 8, SongId);
            // The match is on the whole record image once the code is replaced, and a matched row
            // is used up. If the model has two identical rows and the title one, the first is
            // skipped and the second inserted.
            if (tenues.removeOne(copie)) return;
            QString k(10, QLatin1Char(' '));
            if (BTRieve(NoBase, 2, k, 0, 32, NoStation, tag, copie) != btrstatus::kOk) ErreurBTrieve(NoBase, 32, k, QString());
        });
    }
}

// Creates or updates the sound information from the file itself. Nothing is written without a
// readable sound and a positive duration, so an existing record then stays as it was.
void LaunchDownloadMAJVuvex37(qint16 NoBase, qint16 NoStation, const QString& SongId, const QString& FichierSon,
                              qint32 FadeIn, qint32 StartNext, qint32 Duree) {
    const QString tag = QStringLiteral("Lib_DL:LaunchDownloadMAJVuvex37");
    if (FermetureEnCours || !PbBVUVEA037Present || NoStation != 1) return;
    // The letters trace how far the step got: Z for a missing sound or a stop, Y for no duration,
    // X for an unreadable record, H for the end.
    auto ligne = [&](const QString& fin) { TraceLog(NoBase, -1, -1, QStringLiteral("DL: LaunchDownloadMAJVuvex37:") + fin); };
    ligne(QStringLiteral("A |FichierSon: ") + FichierSon);
    // The task's folder may lie on a share whose server froze: the sound is
    // looked at on workers while the loop turns, and a stop heard meanwhile
    // ends the step.
    if (!FichierPresentWhileTheLoopTurns(FichierSon, false)) {
        ligne(QStringLiteral("Z"));
        return;
    }
    ligne(QStringLiteral("B"));
    FileInfoRecord infos;
    InformationsFichierWhileTheLoopTurns(FichierSon, infos, false, tag + QStringLiteral(":A"));
    ligne(QStringLiteral("C"));
    // The creation date as the file system keeps it (else the last status
    // change).
    const std::optional<QDateTime> lue = ValueWhileTheLoopTurns<QDateTime>([FichierSon] {
        const QFileInfo fi(platform::MapPath(FichierSon));
        return fi.birthTime().isValid() ? fi.birthTime() : fi.metadataChangeTime();
    });
    // This one test covers both waits above: after a stop the file facts may be incomplete, so it
    // must come before any use of infos.
    if (!lue || ArretSystemeRecu.load()) {
        ligne(QStringLiteral("Z"));
        return;
    }
    const QDateTime creation = *lue;
    qint32 duree = Duree;
    if (duree == 0) {
        if (StockOptions.General.SoundCard == 1) {
            qint32 frequence = 0;
            duree = VerificationDureeSon(FichierSon, frequence);
            ligne(QStringLiteral("D"));
        }
        if (infos.Taille > 0) {
            // The size is turned into milliseconds at 32 bytes each: 5760000 bytes give 180000.
            // The cap is applied while still a double, because a larger value would not fit the
            // 32-bit field.
            duree = qint32(std::min<double>(std::nearbyint(double(infos.Taille) / 32.0), 2147483647.0));
            ligne(QStringLiteral("E"));
        }
    }
    ligne(QStringLiteral("F"));
    if (duree <= 0) {
        ligne(QStringLiteral("Y"));
        return;
    }
    QByteArray r(TailleTamponBTR(37), ' ');
    QString cle = Calibre(SongId, QStringLiteral(" "), 8);
    const qint16 lu = BTRieve(NoBase, 5, cle, 0, 37, NoStation, tag, r);
    ligne(QStringLiteral("G"));
    // Any other status leaves it unknown whether the record exists, and so whether to insert or
    // update.
    if (lu != btrstatus::kOk && lu != btrstatus::kCleNonTrouvee) {
        ErreurBTrieve(NoBase, 37, cle, QString());
        ligne(QStringLiteral("X"));
        return;
    }
    Guarded(tag, 7, [&] {
        if (lu == btrstatus::kCleNonTrouvee) {
            // Built from nothing: texts blank, numbers and gaps zero.
            r.fill(' ');
            // Numeric fields need real zeros: four blanks read as a 4-byte number give 538976288.
            // Size and duration are not zeroed here because they are set below in both cases.
            r.replace(41, 3, QByteArray(3, '\0'));
            for (int o = 44; o <= 84; o += 4) image::SetLong(r, o, 0);
            image::SetEntier(r, 88, 0);
            r.replace(90, 2, QByteArray(2, '\0'));
            image::SetLong(r, 92, 0);
            r.replace(97, 3, QByteArray(3, '\0'));
            for (int o = 100; o <= 120; o += 4) image::SetLong(r, o, 0);
            image::SetTexte(r, infoson::kDrapeau, 1, QStringLiteral("N"));
        }
        image::SetTexte(r, infoson::kCode, 8, SongId);
        image::SetTexte(r, infoson::kCreation, 12, creation.toLocalTime().toString(QStringLiteral("yyyyMMddHHmm")));
        image::SetTexte(r, infoson::kModification, 12, infos.DateModification.toString(QStringLiteral("yyyyMMddHHmm")));
        image::SetLong(r, infoson::kTaille, qint32(std::min<qint64>(infos.Taille, 2147483647)));
        image::SetLong(r, infoson::kDuree, duree);
        // With no fade-in or start-next given, an existing record keeps its former value and a new
        // one keeps zero.
        if (FadeIn > 0) image::SetLong(r, infoson::kFadeIn, FadeIn);
        if (StartNext > 0 && duree - StartNext > 0) image::SetLong(r, infoson::kStartNext, duree - StartNext);
        const bool nouveau = lu == btrstatus::kCleNonTrouvee;
        // An insert goes with a blank key; an update names the code and relies on the position set
        // by the equal read above.
        QString k = nouveau ? QString(8, QLatin1Char(' ')) : Calibre(SongId, QStringLiteral(" "), 8);
        if (BTRieve(NoBase, nouveau ? 2 : 3, k, 0, 37, NoStation, tag, r) != btrstatus::kOk)
            ErreurBTrieve(NoBase, 37, k, QString());
    });
    // H marks the end of the step, not its success: a refused write reaches it too.
    ligne(QStringLiteral("H"));
}

// Read-only counterpart of the write above, with the same entry conditions, caps and start-next
// rule. A change to one must be made in the other, or a station would be judged incomplete after a
// good write.
QString LaunchDownloadVuvex37Ecart(qint16 NoBase, qint16 NoStation, const QString& SongId, const QString& FichierSon,
                                  qint32 FadeIn, qint32 StartNext, qint32 Duree) {
    const QString tag = QStringLiteral("Lib_DL:LaunchDownloadMAJVuvex37:W");
    if (FermetureEnCours || !PbBVUVEA037Present || NoStation != 1) return QString();
    if (!FichierPresentWhileTheLoopTurns(FichierSon, false)) return QString();
    FileInfoRecord infos;
    InformationsFichierWhileTheLoopTurns(FichierSon, infos, false, tag);
    if (ArretSystemeRecu.load()) return QString();
    // The duration the write would give it; measured by the card alone, it
    // is not measured again here: only the size then tells the sound.
    qint32 duree = Duree;
    if (duree == 0 && infos.Taille > 0) duree = qint32(std::min<double>(std::nearbyint(double(infos.Taille) / 32.0), 2147483647.0));
    QByteArray r(TailleTamponBTR(37), ' ');
    QString cle = Calibre(SongId, QStringLiteral(" "), 8);
    const qint16 lu = BTRieve(NoBase, 5, cle, 0, 37, NoStation, tag, r);
    // An absent record is a lack just when there is a duration, since the write makes no record
    // without one.
    if (lu == btrstatus::kCleNonTrouvee || lu == btrstatus::kFinDeFichier)
        return duree > 0 ? QStringLiteral("its sound information") : QString();
    if (lu != btrstatus::kOk) {
        ErreurBTrieve(NoBase, 37, cle, QString());
        return QStringLiteral("its sound information (unreadable)");
    }
    // The file dates are not compared: a sound differing by its dates alone counts as already
    // held.
    QStringList ecarts;
    // The size is capped as in the write; otherwise a file above 2147483647 bytes would differ at
    // each check.
    if (image::Long(r, infoson::kTaille) != qint32(std::min<qint64>(infos.Taille, 2147483647)))
        ecarts << QStringLiteral("this sound's size");
    if (duree > 0 && image::Long(r, infoson::kDuree) != duree) ecarts << QStringLiteral("this sound's duration");
    if (FadeIn > 0 && image::Long(r, infoson::kFadeIn) != FadeIn) ecarts << QStringLiteral("its fade-in");
    if (duree > 0 && StartNext > 0 && duree - StartNext > 0 && image::Long(r, infoson::kStartNext) != duree - StartNext)
        ecarts << QStringLiteral("its start-next");
    return ecarts.join(QStringLiteral(", "));
}

}  // namespace dz
