/*
 * Prepares one download run: reads the task's settings from a grid row, decides from the history
 * whether a listed file is fetched, and names the local file it lands in. The naming functions
 * depend on one another: FichierTemporaire builds the name, NomsDeFichiersTemporaires gives its
 * fixed parts for mode 3, and ResteDeGet rebuilds names from those parts to recognise leftovers. A
 * change to the name's form must be made in all three. They split paths through the shared
 * CheminEclate, which must be read before the next split.
 */
#include "download/download_run.h"

#include <QLocale>
#include <QRandomGenerator>
#include <cmath>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "database/btrieve_call.h"
#include "database/btrieve_errors.h"
#include "database/record_buffers.h"
#include "download/purge.h"
#include "options/options_store.h"
#include "platform/posix/hidden_temporary.h"
#include "system/clock.h"
#include "tasks/next_run.h"
#include "tasks/task_history.h"

namespace dz {

namespace {

const QString kTag = QStringLiteral("Lib_DL:LaunchDownload");

}  // namespace

// Cells are read in separate guarded steps, so a number that fails leaves its own field at its
// default and the following fields are still read. Within a step that fills several fields, a
// failure skips those after it.
DownloadRunSettings DownloadRunSettings::Lire(const FpSpread& g, int l, const QString& NoDL) {
    DownloadRunSettings s;
    auto t = [&](int c) { return g.GetText(c, l); };
    auto coche = [&](int c) { return t(c) == QStringLiteral("1"); };
    Guarded(kTag, 6, [&] {
        s.Libelle = t(3).trimmed().isEmpty() ? QStringLiteral("DL: ") + NoDL : t(3);
        const QDateTime d = QDateTime::fromString(t(24).trimmed(), QStringLiteral("yyyy-MM-dd"));
        // Text in another form, or an impossible date, falls back to now; a valid one means
        // midnight of that day.
        s.DateMinimale = d.isValid() ? d : Maintenant();
    });
    Guarded(kTag, 6, [&] { s.SourceDate = NombreCellule<qint16>(t(25)); });
    Guarded(kTag, 6, [&] { s.Nature = NombreCellule<qint16>(t(27)); });
    Guarded(kTag, 6, [&] {
        s.Serveur = t(29);
        s.Utilisateur = t(31);
        s.MotDePasse = t(32);
        s.DossierFTP = t(40);
        s.FichierFTP = t(41);
        s.MorceauAEcraser = t(54);
        s.MorceauADupliquer = t(56);
        s.DossierDownload = t(58);
        s.SupprimerSonId = Calibre(t(84), QString(), 8);
    });
    Guarded(kTag, 6, [&] { s.Port = NombreCellule<qint32>(t(30)); });
    Guarded(kTag, 6, [&] { s.Essais = NombreCellule<qint16>(t(34)); });
    Guarded(kTag, 6, [&] { s.TimeOut = NombreCellule<qint32>(t(35)); });
    Guarded(kTag, 6, [&] { s.SSL = NombreCellule<qint32>(t(36)); });
    Guarded(kTag, 6, [&] { s.SSH = NombreCellule<qint32>(t(37)); });
    Guarded(kTag, 6, [&] { s.Mode = NombreCellule<qint16>(t(53)); });
    Guarded(kTag, 6, [&] { s.FadeIn = NombreCellule<qint32>(t(63)); });
    Guarded(kTag, 6, [&] { s.StartNext = NombreCellule<qint32>(t(64)); });
    Guarded(kTag, 6, [&] { s.PositionStartNext = NombreCellule<qint16>(t(86)); });
    Guarded(kTag, 6, [&] {
        bool ok = false;
        const float v = QLocale::system().toFloat(t(62).trimmed(), &ok);
        // The locale must accept the whole text. "-3 dB" fails there, so the number at its head is
        // used instead.
        s.ValeurNormalisation = ok ? v : float(NombreEnTete(t(62)));
    });
    for (int k = 0; k < 10; ++k) Guarded(kTag, 6, [&] { s.PvIDLRegle[size_t(k)] = NombreCellule<qint16>(t(65 + k)); });
    s.Convertir = coche(38);
    s.S48 = coche(39);
    s.Parties = coche(42);
    for (int k = 0; k < 10; ++k) s.PartsWanted[size_t(k)] = coche(43 + k);
    s.DupliquerSiNouveauSon = coche(59);
    s.Normaliser = coche(60);
    s.NormalisationAuto = coche(61);
    s.BlocNote = coche(75);
    s.BlocNoteModele = coche(76);
    for (int k = 0; k < 7; ++k) s.ReglesPlayer[size_t(k)] = coche(77 + k);
    return s;
}

// Looks first for a reason to fetch in the history and the song base. Only when neither gives one
// are size and date compared, and either difference is enough. The small-size test comes last
// because it overrides a positive decision.
bool DecisionTelechargement(DownloadRun& r, const FichierDL& f) {
    const QString no = QStringLiteral("DL: ") + r.NoDL + QStringLiteral(": ");
    auto ligne = [&](const QString& texte) { TraceLog(r.NoBase, -1, -1, no + texte); };
    bool telecharger = false;
    TaskHistoryRecord h;
    const TailleEtDate fiche{f.Taille, f.Date};
    const qint16 lu =
        LireHistorique(r.NoBase, QStringLiteral("DL"), r.NoDL, f.NomHistorique, h, kTag + QStringLiteral(":B"), &fiche);
    if (lu != 0) {
        ligne(QStringLiteral("File not found in database |File: ") + f.NomHistorique + QStringLiteral(" |Download: True"));
        telecharger = true;
    } else if (!h.CodeMorceau.trimmed().isEmpty()) {
        QByteArray chanson(TailleTamponBTR(22), ' ');
        // The key is passed as a copy, so the history's own code is still there to be logged and
        // kept afterwards.
        QString cle = h.CodeMorceau;
        const qint16 s = BTRieve(r.NoBase, 5, cle, 0, 22, 1, kTag + QStringLiteral(":C"), chanson);
        if (s == btrstatus::kCleNonTrouvee) {
            ligne(QStringLiteral("SongId: ") + h.CodeMorceau + QStringLiteral(": Not found in database |File: ") +
                  f.NomHistorique + QStringLiteral(" |Download: True"));
            // The code must be saved before the record is cleared, as the duplicate mode needs it.
            // The cleared record is written back, so later runs find a blank code until one is
            // stored again.
            r.AncienCode = h.CodeMorceau;
            h.CodeMorceau.clear();
            EcrireHistorique(r.NoBase, h, kTag + QStringLiteral(":D"));
            telecharger = true;
        } else if (s != btrstatus::kOk) {
            // Other database errors are reported without choosing a download; the size and date
            // comparison below then decides.
            ErreurBTrieve(r.NoBase, 22, cle, QString());
        }
    } else {
        // No title holds the file: it is fetched at every run. A folder
        // download's target is emptied by whoever takes its files, and a
        // replacement of the same size within the listing's minute looks
        // the same; each run's copy has a name of its own.
        ligne(QStringLiteral("SongId: ") + QString(8, QLatin1Char(' ')) + QStringLiteral(": Not found in database |File: ") +
              f.NomHistorique + QStringLiteral(" |Download: True"));
        telecharger = true;
    }
    if (!telecharger) {
        const bool sansControle = StockOptions.General.Questions[2] == 1;
        const QString ht = QString::number(h.Taille), ft = QString::number(f.Taille);
        if (h.Taille != f.Taille) {
            ligne(QStringLiteral("Base File Size: ") + ht + QStringLiteral(" <> FTP File Size: ") + ft + QStringLiteral(" |Download: True"));
            telecharger = true;
        } else if (sansControle || PbBInModeBatchImmediat) {
            // A forced download leaves SameFileSize false although the sizes are equal; the flag
            // is set only when equality was allowed to count. The date branch follows the same
            // rule.
            ligne(QStringLiteral("Base File Size: ") + ht + QStringLiteral(" = FTP File Size: ") + ft);
            ligne(sansControle ? QStringLiteral("No Check Size File |Download: True")
                               : QStringLiteral("No Check Size File : PbBInModeBatchImmediat = True |Download: True"));
            telecharger = true;
        } else {
            ligne(QStringLiteral("Base File Size: ") + ht + QStringLiteral(" = FTP File Size: ") + ft + QStringLiteral(" |Download: False"));
            r.SameFileSize = true;
        }
        // Read as the listing's date is read: the same figures, the same moment.
        const QDateTime hd = MomentLocal(QDate::fromString(h.DateFichier, QStringLiteral("yyyyMMdd")),
                                         QTime::fromString(h.HeureFichier, QStringLiteral("HHmmss")));
        const QString hdt = TexteTiming(hd), fdt = TexteTiming(f.Date);
        // Whole seconds are compared, so a fraction of a second does not count as a change. An
        // invalid date on either side also gives 0 and passes for equal.
        if (std::llabs(hd.secsTo(f.Date)) > 0) {
            ligne(QStringLiteral("Base File Date: ") + hdt + QStringLiteral(" <> FTP File Date: ") + fdt + QStringLiteral(" |Download: True"));
            telecharger = true;
        } else if (sansControle || PbBInModeBatchImmediat) {
            ligne(QStringLiteral("Base File Date: ") + hdt + QStringLiteral(" = FTP File Date: ") + fdt);
            ligne(sansControle ? QStringLiteral("No Check Date File |Download: True")
                               : QStringLiteral("No Check Date File : PbBInModeBatchImmediat = True |Download: True"));
            telecharger = true;
        } else {
            // The size may already have asked for the download, so equal dates can still log True.
            ligne(QStringLiteral("Base File Date: ") + hdt + QStringLiteral(" = FTP File Date: ") + fdt + QStringLiteral(" |Download: ") +
                  (telecharger ? QStringLiteral("True") : QStringLiteral("False")));
            r.SameFileDate = true;
        }
        if (!telecharger) {
            ligne(QStringLiteral("ErrDL set to True"));
            // ErrDL is also raised for an unchanged file, where nothing went wrong;
            // FichiersEnEchec is not increased in that case.
            r.ErrDL = true;
        }
    }
    // Sizes 1 to 9999 are refused; 10000 passes, and so does 0.
    if (f.Taille >= 1 && f.Taille <= 9999) {
        ligne(QStringLiteral("ErrDL set to True because File size found < 10000 (Size found: %1)").arg(f.Taille));
        telecharger = false;
        r.ErrDL = true;
        // A listed file the run does not bring: the closing line counts it.
        ++r.FichiersEnEchec;
    }
    return telecharger;
}

namespace {

// Works character for character, then puts "_" before an empty name or one such as "..", which
// would denote a folder instead of a file.
QString NomSur(const QString& NomListe) {
    QString n = NomListe;
    for (QChar& c : n)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 32 || c.unicode() == 127) c = QLatin1Char('_');
    bool points = !n.isEmpty();
    for (QChar c : n) points = points && c == QLatin1Char('.');
    if (points || n.isEmpty()) n.prepend(QLatin1Char('_'));
    return n;
}

// Empty text counts as digits. ResteDeGet relies on this when a cut name has lost its whole
// number, and checks the length itself where all digits must be present.
bool Chiffres(QStringView t) {
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

const QString kMarqueGet = QStringLiteral(".dzpart");

}  // namespace

// Logs a changed name; NomsDeFichiersTemporaires calls NomSur directly, so going through a list
// writes no such lines.
QString NomLocalSur(const QString& NomListe) {
    const QString n = NomSur(NomListe);
    if (n != NomListe) {
        TraceLog(QStringLiteral("DL: Local name of ") + SurUneLigne(NomListe) + QStringLiteral(": ") + n);
    }
    return n;
}

QString FichierTemporaire(const DownloadRun& r, const QString& Nom, const QDateTime& Maintenant) {
    // Mode 3 with nature 2 stays in the slot's temporary folder, but without the date and time in
    // front.
    const bool versDossierTache = r.Settings.Mode == 3 && (r.Settings.Nature == 1 || r.Settings.Nature == 3);
    const QString dossier = versDossierTache ? CheckRep(r.Settings.DossierDownload) : DossierTemporaireDL(r.Slot);
    const QString sur = NomLocalSur(Nom);
    const QString etape1 =
        dossier + (r.Settings.Mode == 3 ? sur : Maintenant.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QLatin1Char('_') + sur);
    EclateRepFicExt(etape1);
    // The draw runs from 1 to 10001, padded to four digits. In mode 1, "Flash.mp3" at 08:05:00 on
    // 20 March 2024 with a draw of 42 becomes "20240320_080500_Flash_0042.mp3".
    const int hasard = int(std::nearbyint(QRandomGenerator::global()->generateDouble() * 10000 + 1));
    return CheminEclate.Rep + CheminEclate.Fic + QLatin1Char('_') + N2S(hasard, 4, QStringLiteral("0")) + CheminEclate.Ext;
}

// One pair per listed name, in the same order. These parts fit mode 3 only, since the other modes
// put a date and time in front.
std::vector<std::pair<QString, QString>> NomsDeFichiersTemporaires(const QStringList& NomsListes) {
    std::vector<std::pair<QString, QString>> noms;
    noms.reserve(size_t(NomsListes.size()));
    for (const QString& n : NomsListes) {
        // Split as the temporary's name is: the folder plays no part.
        EclateRepFicExt(QStringLiteral("\\") + NomSur(n));
        noms.emplace_back(CheminEclate.Fic, CheminEclate.Ext);
    }
    return noms;
}

bool ResteDeGet(const QString& Entree, const std::vector<std::pair<QString, QString>>& Noms) {
    const QString cache = platform::PartOfHiddenTemporary(Entree);
    const bool visible = Entree.endsWith(kMarqueGet);
    if (cache.isEmpty() && !visible) return false;
    // The random number takes four digits, or five for the largest draw.
    for (const auto& [fic, ext] : Noms) {
        for (const qsizetype n : {4, 5}) {
            const QStringView chiffres = QStringView(Entree).mid(fic.size() + 1, n);
            // Takes the digits where they should stand, then compares the whole rebuilt name. For
            // "Flash_0042.mp3.dzpart" and the pair "Flash", ".mp3", length 4 reads "0042" and
            // matches; length 5 reads "0042." and fails.
            if (visible && chiffres.size() == n && Chiffres(chiffres) &&
                Entree == fic + QLatin1Char('_') + chiffres.toString() + ext + kMarqueGet)
                return true;
            if (cache.isEmpty()) continue;
            // A long name is cut in the hidden one, the digits maybe with it.
            const QStringView lus = QStringView(cache).mid(fic.size() + 1, n);
            // Lost digits are filled with zeros, and the rebuilt name goes through the same
            // shortening before the comparison, so the filler does not matter where the cut
            // removes it.
            if (Chiffres(lus) &&
                platform::HiddenTemporaryPart(fic + QLatin1Char('_') + lus.toString().leftJustified(n, QLatin1Char('0')) +
                                              ext + kMarqueGet) == cache)
                return true;
        }
    }
    return false;
}

}  // namespace dz
