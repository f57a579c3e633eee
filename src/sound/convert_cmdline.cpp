#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <optional>

#include "core/errors.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/options_state.h"
#include "core/state.h"
#include "core/system_stop.h"
#include "core/text.h"
#include "core/window_helpers.h"
#include "options/options_store.h"
#include "platform/winapi/paths.h"
#include "sound/convert.h"
#include "sound/file_info.h"
#include "system/file_operation.h"
#include "system/files.h"
#include "system/folders.h"
#include "system/processes.h"

namespace dz {

namespace {

const QString kQt = QStringLiteral("{qt}");

// A number as the system writes it: the user's decimal separator, no
// thousands separator.
QString TexteNombre(float v) {
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l.toString(double(v), 'g', 7);
}

QString Guillemets(const QString& t) {
    return QLatin1Char('"') + t + QLatin1Char('"');
}

// The command as the converter gets it: the framed entries' texts and the
// argument list (one option per argument, without the quotes that delimit
// values on a command line).
struct Commande {
    QString effets;   // framed "Convert: " entry 1
    QString encodage; // framed "Convert: " entry 2
    QStringList arguments;
};

Commande Construire(bool mp3, qint32 frequence, qint16 bitRate, const QString& source, const QString& cible,
                    const QString& fichierErreur, bool normaliser, float valeurNormalisation) {
    const ModeleEffets& e = StockOptions.Effets;
    Commande c;
    QStringList effets;
    int numero = 0;
    if (e.CutActif == 1) {
        QString t = QStringLiteral("Trim Silence=");
        if (e.CutDebut == 0) t += QStringLiteral(" -nobegin");
        if (e.CutFin == 0) t += QStringLiteral(" -noend");
        if (e.Silence == 0) t += QStringLiteral(" -digsilence");
        t += QStringLiteral(" -dbsilence=") + kQt + e.CutSeuil[0] + kQt;
        t += QStringLiteral(" -threshold=") + kQt + e.CutSeuil[1] + kQt;
        effets << QStringLiteral("-dspeffect%1=").arg(++numero) + t;
    }
    QString max;
    bool normalise = false;
    if (!mp3 && normaliser) {
        normalise = true;
        max = TexteNombre(valeurNormalisation);
    } else if (e.NormalisationActif == 1) {
        normalise = true;
        max = e.ValeurMax;
    }
    if (normalise) {
        QString t = QStringLiteral("Volume Normalize=");
        static const char* modes[] = {"peak", "rg", "adapt", "fixed"};
        if (e.Nature >= 0 && e.Nature < 4) t += QStringLiteral(" -mode=") + kQt + QLatin1String(modes[e.Nature]) + kQt;
        t += QStringLiteral(" -maxamp=") + kQt + max + kQt;
        t += QStringLiteral(" -desiredb=") + kQt + QString::number(e.Niveaux[0]) + kQt;
        t += QStringLiteral(" -adapt_wnd=") + kQt + QStringLiteral("6000") + kQt;
        t += QStringLiteral(" -fixed=") + kQt + QString::number(e.Niveaux[1]) + kQt;
        effets << QStringLiteral("-dspeffect%1=").arg(++numero) + t;
    }
    const QString format = mp3 ? QStringLiteral("mp3 (Lame)") : QStringLiteral("mp2");
    for (const QString& ef : effets) {
        const qsizetype egal = ef.indexOf(QLatin1Char('='));
        c.effets += QLatin1Char(' ') + ef.left(egal + 1) + Guillemets(ef.mid(egal + 1));
    }
    c.effets += QStringLiteral(" -convert_to=") + Guillemets(format);
    const QString b = mp3 ? QString::number(bitRate) : QStringLiteral("256");
    c.encodage = (mp3 ? QStringLiteral(" ") : QString()) + QStringLiteral("-s=") + Guillemets(QString::number(frequence)) +
                 QStringLiteral(" -b=") + Guillemets(b) + QStringLiteral(" -c=") + Guillemets(QStringLiteral("2"));
    c.arguments << QStringLiteral("-infile=") + source << QStringLiteral("-outfile=") + cible
                << QStringLiteral("-errorfile=") + fichierErreur;
    c.arguments << effets << QStringLiteral("-convert_to=") + format << QStringLiteral("-s=") + QString::number(frequence)
                << QStringLiteral("-b=") + b << QStringLiteral("-c=2");
    return c;
}

// A name beside the source that no file has: an older "<name>.mp2" there is
// somebody's file.
QString CopieMp2(const QString& dossier, const QString& nom) {
    for (;;) {
        const QString c = dossier + nom + QStringLiteral("_%1.mp2").arg(QRandomGenerator::global()->bounded(1000000000u));
        if (!QFileInfo::exists(platform::MapPath(c))) return c;
    }
}

bool Convertir(bool mp3, const QString& convertisseur, qint32 frequence, qint16 bitRate, const QString& sourceDonnee,
               const QString& cible, bool attendre, bool normaliser, float valeurNormalisation) {
    const QString tag = QStringLiteral("Lib_Convert:") +
                        (mp3 ? QStringLiteral("ConvertSonV1314MP3") : QStringLiteral("ConvertSonV1314"));
    if (ModeDebug) TraceLogDebug(tag);
    if (!mp3 && FermetureEnCours) return false;
    if (mp3 && bitRate == 0) bitRate = 256;
    QString source = sourceDonnee;
    QString copie;
    Guarded(tag, 3, [&] {
        EclateRepFicExt(sourceDonnee);
        if (CheminEclate.Ext.toLower() != QStringLiteral(".s48")) return;
        const QString dossier = CheminEclate.Rep, nom = CheminEclate.Fic, ext = CheminEclate.Ext;
        // The source's folder may lie on a share that hangs.
        const std::optional<QString> nomCopie =
            ValueWhileTheLoopTurns<QString>([dossier, nom] { return CopieMp2(dossier, nom); });
        if (!nomCopie || ArretSystemeRecu.load()) return;
        copie = *nomCopie;
        File_CopyWhileTheLoopTurns(dossier + nom + ext, copie, 5764);
        source = copie;
    });
    // Asked to end meanwhile: nothing is converted.
    if (ArretSystemeRecu.load()) {
        if (!copie.isEmpty()) File_DeleteWhileTheLoopTurns(copie, tag, 0);
        return false;
    }
    QString fichierErreur;
    Guarded(tag, 6, [&] {
        EclateRepFicExt(cible);
        const QString dossier = CheminEclate.Rep;
        // Beside the target, where the run owns its files, under a hidden
        // name: only the log's own thread writes into the log folder, so a
        // log folder that hangs never holds a conversion. Its lines go to
        // the day's log.
        fichierErreur = dossier + QLatin1Char('.') + CheminEclate.Fic + QStringLiteral("_Err_Convert.Log");
        if (!mp3 && DossierAbsentWhileTheLoopTurns(dossier)) {
            TraceLog(QStringLiteral("Folder not found: ") + dossier + QStringLiteral(" |Try to create"));
            VerificationEtCreationRepertoireWhileTheLoopTurns(dossier, true);
        }
    });
    Commande c;
    Guarded(tag, 11, [&] {
        c = Construire(mp3, frequence, bitRate, source, cible, fichierErreur, normaliser, valeurNormalisation);
        TraceLogEncadre(-1, -1, -1, QStringLiteral("Convert: ") + c.effets, QStringLiteral("="), false);
        TraceLogEncadre(-1, -1, -1, QStringLiteral("Convert: ") + c.encodage, QStringLiteral("="), false);
    });
    qint64 pid = 0;
    QString pourquoi;
    Guarded(tag, 13, [&] {
        TraceLog(QStringLiteral("Convert: Run: ") + convertisseur + QLatin1Char(' ') + c.arguments.join(QStringLiteral(" | ")));
        pid = LancerProgrammeExterne(convertisseur, c.arguments, QString(), true, &pourquoi);
    });
    // A converter that could not be started is no fault of the sound: the
    // run says why, never that its sound is missing. A folder given up by
    // the run's bound is said by the run, a stop by its cut.
    if (pid == 0 && !pourquoi.isEmpty() && !ArretSystemeRecu.load() && !RequetesDuRunAbandonnees())
        Guarded(tag, 13, [&] {
            // Named in the station's form first, its Linux path after it.
            const QString w = IsWindowsForm(convertisseur) ? QString() : WindowsFormAsWritten(convertisseur);
            const QString nomme = w.isEmpty() ? convertisseur : w + QStringLiteral(" (") + convertisseur + QLatin1Char(')');
            const QString raison = QStringLiteral("the converter could not be started: ") + pourquoi +
                                   (pourquoi.contains(convertisseur) ? QString() : QStringLiteral(": ") + nomme);
            TraceLog(QStringLiteral("Err: Convert: ") + raison + QStringLiteral(" (") + cible + QLatin1Char(')'));
            NoterRaisonConversionArretee(cible, raison);
        });
    qint32 code = -1;
    // The converter left held in the system at the program's end.
    bool retenu = false;
    if (pid != 0 && attendre) {
        // Within a run, the converter's reads and writes on the run's files
        // are held to the run's bound as its other requests are: a share
        // that stops answering under it gives the run up, never the 15
        // minutes of the converter's limit. A converter at work reads and
        // writes all the time.
        BorneRequetesRun* const borne = BorneDesRequetes();
        SilenceProcessus silence;
        Guarded(tag, 14, [&] {
            code = AttenteFinProcessusExterne(pid, LimiteConvertisseurMs, borne ? borne->LimiteMs() : 0, silence);
        });
        if (code != 0 && code != STILL_ACTIVE && ProcessusPerduAvecLeLanceur(pid)) {
            // Its starter was lost and took it along: the sound is not at
            // fault, and what the converter was writing is no sound.
            Guarded(tag, 14, [&] {
                const QString raison = QStringLiteral("the program starter was lost: the conversion was stopped");
                TraceLog(QStringLiteral("Err: Convert: ") + raison + QStringLiteral(": ") + cible);
                NoterRaisonConversionArretee(cible, raison);
                if (FichierPresentWhileTheLoopTurns(cible, false)) File_DeleteWhileTheLoopTurns(cible, tag, 0);
                const QString part = cible + QStringLiteral(".part");
                if (FichierPresentWhileTheLoopTurns(part, false)) File_DeleteWhileTheLoopTurns(part, tag, 0);
            });
        }
        if (code == STILL_ACTIVE) {
            // Stopped at the limit, or still for the run's bound: nothing
            // may still write the target, and what it wrote is no sound.
            Guarded(tag, 14, [&] {
                // Given up before it is stopped: the run's requests fail at
                // once from now on, whatever its stop costs.
                if (!ArretSystemeRecu.load() && silence.ms > 0 && borne) {
                    EclateRepFicExt(cible);
                    borne->NoterEnfant(QStringLiteral("the converter"), silence.appel, CheminEclate.Rep, silence.ms);
                }
                bool laisse = false;
                TerminerProcessusExterne(pid, laisse);
                if (ArretSystemeRecu.load()) {
                    TraceLog(QStringLiteral("Err: Convert: ") + QLatin1String(kTexteArretSysteme) + QStringLiteral(": ") +
                             cible);
                    // Held in the system on its folder, and the program
                    // must end: nothing more is asked of that folder.
                    if (laisse) {
                        retenu = true;
                        if (borne) borne->NoterEnfantLaisse();
                        return;
                    }
                } else if (silence.ms > 0 && borne) {
                    TraceLog(QStringLiteral("Err: Convert: Converter stopped: it read and wrote nothing for %1 s: ")
                                 .arg(QString::number(double(silence.ms) / 1000.0, 'f', 1)) +
                             cible);
                } else {
                    TraceLog(QStringLiteral("Err: Convert: Converter stopped after %1 ms: ").arg(LimiteConvertisseurMs) +
                             cible);
                }
                // The target's folder may lie on a share that hangs.
                if (FichierPresentWhileTheLoopTurns(cible, false)) File_DeleteWhileTheLoopTurns(cible, tag, 0);
                // What it was writing, had it no time to remove it itself.
                const QString part = cible + QStringLiteral(".part");
                if (FichierPresentWhileTheLoopTurns(part, false)) File_DeleteWhileTheLoopTurns(part, tag, 0);
            });
        }
        if (!retenu) Guarded(tag, 14, [&] {
            // Read by the disk's workers: the target's folder may lie on a
            // share that hangs. None: not there (or given up).
            const std::optional<std::optional<QByteArray>> lu =
                ValueWhileTheLoopTurns<std::optional<QByteArray>>([f = fichierErreur]() -> std::optional<QByteArray> {
                    QFile fichier(platform::MapPath(f));
                    if (!fichier.open(QIODevice::ReadOnly)) return std::nullopt;
                    // A converter gone wild writes no more than this in the log.
                    return fichier.read(64 * 1024);
                });
            if (!lu || !*lu) return;
            File_DeleteWhileTheLoopTurns(fichierErreur, tag, 0);
            // What a converter stopped by the program's end writes is no
            // fault of the sound: nobody needs it.
            if (ArretSystemeRecu.load()) return;
            for (const QByteArray& l : (*lu)->split('\n')) {
                const QString ligne = QString::fromUtf8(l).trimmed();
                if (!ligne.isEmpty()) TraceLog(QStringLiteral("Warning: Convert: ") + ligne + QStringLiteral(" (") + cible + QLatin1Char(')'));
            }
        });
    }
    if (retenu) return false;
    if (!copie.isEmpty()) Guarded(tag, 15, [&] { File_DeleteWhileTheLoopTurns(copie, tag, 0); });
    return code == 0 && FichierPresentWhileTheLoopTurns(cible, true);
}

}  // namespace

bool ConvertSonV1314(const QString& CheminConvertisseur, qint32 Frequence, const QString& Source, const QString& Cible,
                     bool Attendre, bool& Normaliser, bool& NormalisationAuto, float& ValeurNormalisation) {
    Q_UNUSED(NormalisationAuto);
    return Convertir(false, CheminConvertisseur, Frequence, 0, Source, Cible, Attendre, Normaliser, ValeurNormalisation);
}

bool ConvertSonV1314MP3(const QString& CheminConvertisseur, qint32 Frequence, qint16 BitRate, const QString& Source,
                        const QString& Cible, bool Attendre, bool& Normaliser, bool& NormalisationAuto,
                        float& ValeurNormalisation) {
    Q_UNUSED(NormalisationAuto);
    return Convertir(true, CheminConvertisseur, Frequence, BitRate, Source, Cible, Attendre, Normaliser,
                     ValeurNormalisation);
}

}  // namespace dz
