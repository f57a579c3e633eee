#include "download/title_import.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "core/system_stop.h"
#include "core/errors.h"
#include "core/folders.h"
#include "core/identity.h"
#include "core/log.h"
#include "core/site.h"
#include "core/text.h"
#include "core/window_helpers.h"
#include "database/base_open.h"
#include "database/btrieve_call.h"
#include "database/btrieve_errors.h"
#include "database/btrieve_files.h"
#include "database/new_code.h"
#include "database/record_buffers.h"
#include "database/synchro_journal.h"
#include "download/search_index.h"
#include "download/title_complements.h"
#include "download/title_records.h"
#include "download/title_sound.h"
#include "download/title_version.h"
#include "messaging/udp_send.h"
#include "options/options_store.h"
#include "platform/winapi/paths.h"
#include "sound/convert.h"
#include "sound/cue_points.h"
#include "system/sysinfo.h"
#include "sound/envelope.h"
#include "sound/file_info.h"
#include "sound/sound_duration.h"
#include "system/clock.h"
#include "system/files.h"
#include "tasks/record_image.h"

namespace dz {

namespace {

const QString kTag = QStringLiteral("Lib_DL:LaunchDownload");
const QString kPlaceholder = QStringLiteral("Dozeror_DL");

void Ligne(const DownloadRun& r, const QString& texte) { TraceLog(r.NoBase, -1, -1, texte); }
void LigneNo(const DownloadRun& r, const QString& texte) {
    TraceLog(r.NoBase, -1, -1, QStringLiteral("DL: ") + r.NoDL + QStringLiteral(": ") + texte);
}

qint16 NbStations(qint16 NoBase) {
    if (NoBase < 0 || size_t(NoBase) >= BaseRecord.size()) return 0;
    return BaseRecord[size_t(NoBase)].NbStation;
}

QString Code8(const QString& code) { return Calibre(code, QStringLiteral(" "), 8); }

// Four digits drawn at random, as the temporary names carry them.
QString QuatreChiffres() {
    const int n = int(std::nearbyint(QRandomGenerator::global()->generateDouble() * 10000 + 1));
    return N2S(n, 4, QStringLiteral("0"));
}

// The song record of a code on a station; a status other than found or
// absent is reported. Returns the status.
qint16 LireChanson(qint16 NoBase, qint16 Station, const QString& Code, const QString& Site, QByteArray& Enr) {
    QString cle = Code8(Code);
    Enr = QByteArray(TailleTamponBTR(22), ' ');
    const qint16 st = BTRieve(NoBase, 5, cle, 0, 22, Station, kTag + Site, Enr);
    if (st != btrstatus::kOk && st != btrstatus::kCleNonTrouvee) ErreurBTrieve(NoBase, 22, cle, kTag + Site);
    return st;
}

bool MemeFichier(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A song record that only holds its code for an import under way.
bool Reservation(const QByteArray& Enr) {
    return image::Texte(Enr, song::kTitre1, 40).trimmed().compare(kPlaceholder, Qt::CaseInsensitive) == 0;
}

// Where a title's records lie in each file a new title gets, by the key whose
// first eight characters are its code: a walk from the code on, bounded, so
// that a file that keeps failing cannot hold the run.
struct FichierDuTitre {
    qint16 no;
    qint16 cle;
};
constexpr FichierDuTitre kFichiersDuTitre[] = {{22, 0}, {24, 0}, {26, 0}, {29, 2}, {32, 0}};
constexpr int kEnregistrementsMax = 2000;

// The keys of the code's records in one file of the station, in key order,
// and the first record where `Premier` is given; a failed read ends the
// walk, reported.
QStringList ClesDuTitre(qint16 NoBase, qint16 Station, const FichierDuTitre& f, const QString& Code,
                        QByteArray* Premier = nullptr) {
    const QString code = Code8(Code);
    QStringList cles;
    QString cle = code;
    for (qint16 op = 9; cles.size() < kEnregistrementsMax; op = 6) {
        QByteArray enr(TailleTamponBTR(f.no), ' ');
        const qint16 lu = BTRieve(NoBase, op, cle, f.cle, f.no, Station, kTag + QStringLiteral(":W"), enr);
        if (lu == btrstatus::kFinDeFichier || lu == btrstatus::kCleNonTrouvee) break;
        if (lu != btrstatus::kOk) {
            ErreurBTrieve(NoBase, f.no, cle, kTag + QStringLiteral(":W"));
            break;
        }
        if (cle.left(8).compare(code, Qt::CaseInsensitive) != 0) break;
        if (Premier && cles.isEmpty()) *Premier = enr;
        // The search index's entries are told apart by their tag and value.
        cles << (f.no == 29 ? image::Texte(enr, 0, 10) : cle.mid(8).trimmed());
    }
    return cles;
}

// What a station holds of a title a completing run makes from its model,
// against what the model's copy would write there.
struct TenueDuTitre {
    bool chanson = false;  // its song record (file 22)
    bool pile = false;     // its pile entry (24)
    bool fiche = false;    // its sound-file record (26)
    bool rien = true;      // nothing of it in any of those files
    // The cue points (31) are those the run would write.
    bool pointeurs = false;
    // What it lacks, file by file, as the line says it, and each lack's file.
    QStringList manque;
    QList<qint16> fichiers;
};

// The cue points the run gives the title, kind and start as the judgement
// reads them ("5:2812"), sorted.
QStringList PointeursVoulus(const DownloadRun& r, const PreparationSon& son) {
    QStringList voulus;
    if (r.Settings.FadeIn > 0) voulus << QStringLiteral("0:%1").arg(r.Settings.FadeIn);
    if (son.StartNextFichier > 0 && son.DureeMesuree - son.StartNextFichier > 0)
        voulus << QStringLiteral("5:%1").arg(son.DureeMesuree - son.StartNextFichier);
    voulus.sort();
    return voulus;
}

// A completed station's cue points made those the run gives the title:
// each one written over the record of its kind where there is one, or added,
// and only then those of other kinds and numbers removed, so that a refusal
// leaves the title with its earlier points rather than none.
void PointeursEnPlace(const DownloadRun& r, qint16 Station, const QString& Code, const PreparationSon& son) {
    const QString tag = kTag + QStringLiteral(":X");
    const QString code = Code8(Code);
    QStringList gardes;
    for (const QString& v : PointeursVoulus(r, son)) {
        const qint16 type = qint16(v.left(1).toInt());
        const qint32 debut = v.mid(2).toInt();
        const QString cle = code + QString::number(type) + QStringLiteral("01");
        gardes << cle;
        QByteArray enr(TailleTamponBTR(31), ' ');
        QString k = cle;
        const qint16 lu = BTRieve(r.NoBase, 5, k, 0, 31, Station, tag, enr);
        if (lu != btrstatus::kOk && lu != btrstatus::kCleNonTrouvee && lu != btrstatus::kFinDeFichier) {
            ErreurBTrieve(r.NoBase, 31, k, tag);
            continue;
        }
        const bool present = lu == btrstatus::kOk;
        enr.fill(' ');
        image::SetTexte(enr, pointeur::kCode, 8, Code);
        image::SetTexte(enr, pointeur::kType, 1, QString::number(type));
        image::SetTexte(enr, pointeur::kNumero, 2, QStringLiteral("01"));
        image::SetTexte(enr, pointeur::kDebut, 10, N2S(debut, 10, QStringLiteral("0")));
        image::SetTexte(enr, pointeur::kFin, 10, N2S(0, 10, QStringLiteral("0")));
        if (type == 0) image::SetTexte(enr, pointeur::kFlag0, 1, QStringLiteral("O"));
        k = present ? cle : QString(cle.size(), QLatin1Char(' '));
        if (BTRieve(r.NoBase, present ? 3 : 2, k, 0, 31, Station, tag, enr) != btrstatus::kOk)
            ErreurBTrieve(r.NoBase, 31, k, tag);
    }
    // The title's other points go; a failed read or delete ends it.
    QString k = code;
    qint16 op = 9;
    for (int garde = 0; garde < kEnregistrementsMax; ++garde) {
        QByteArray enr(TailleTamponBTR(31), ' ');
        const qint16 lu = BTRieve(r.NoBase, op, k, 0, 31, Station, tag, enr);
        if (lu == btrstatus::kFinDeFichier || lu == btrstatus::kCleNonTrouvee) break;
        if (lu != btrstatus::kOk) {
            ErreurBTrieve(r.NoBase, 31, k, tag);
            break;
        }
        if (k.left(8).compare(code, Qt::CaseInsensitive) != 0) break;
        op = 6;
        if (gardes.contains(k.left(11), Qt::CaseInsensitive)) continue;
        if (BTRieve(r.NoBase, 4, k, 0, 31, Station, tag, enr) != btrstatus::kOk) {
            ErreurBTrieve(r.NoBase, 31, k, tag);
            break;
        }
        // The position went with it: from its key on again.
        op = 9;
    }
}

// The cue points of the code on the station, kind and start, sorted.
QStringList PointeursDuTitre(qint16 NoBase, qint16 Station, const QString& Code) {
    const QString code = Code8(Code);
    QStringList vus;
    QString cle = code;
    for (qint16 op = 9; vus.size() < kEnregistrementsMax; op = 6) {
        QByteArray enr(TailleTamponBTR(31), ' ');
        const qint16 lu = BTRieve(NoBase, op, cle, 0, 31, Station, kTag + QStringLiteral(":W"), enr);
        if (lu == btrstatus::kFinDeFichier || lu == btrstatus::kCleNonTrouvee) break;
        if (lu != btrstatus::kOk) {
            ErreurBTrieve(NoBase, 31, cle, kTag + QStringLiteral(":W"));
            // Unknown: taken as differing, so the run writes them.
            vus << QStringLiteral("?");
            break;
        }
        if (cle.left(8).compare(code, Qt::CaseInsensitive) != 0) break;
        vus << image::Texte(enr, pointeur::kType, 1) + QLatin1Char(':') +
                   QString::number(qint64(std::nearbyint(NombreEnTete(image::Texte(enr, pointeur::kDebut, 10)))));
    }
    vus.sort();
    return vus;
}

// Reads what the station holds of the title `Code` (Chanson: its song
// record when Present) against what the copy of `Modele` with this run's
// sound, version and cue points would write there.
TenueDuTitre LireTenue(const DownloadRun& r, qint16 Station, const QString& Code, const QString& Modele, bool Present,
                       const QByteArray& Chanson, const QString& Version, const PreparationSon& son) {
    TenueDuTitre t;
    auto dans = [&](qint16 no, const QString& quoi) {
        t.manque << quoi + QStringLiteral(" in ") + NomFichierBTR(no, qint16(Station - 1));
        t.fichiers << no;
    };
    std::map<qint16, QStringList> tenu;
    // The code's first record in each file, its facts read from there.
    std::map<qint16, QByteArray> premier;
    for (const FichierDuTitre& f : kFichiersDuTitre) {
        tenu[f.no] = ClesDuTitre(r.NoBase, Station, f, Code, &premier[f.no]);
        if (!tenu[f.no].isEmpty()) t.rien = false;
    }
    t.chanson = Present;
    t.pile = !tenu[24].isEmpty();
    t.fiche = !tenu[26].isEmpty();
    // The song record as the run would leave it: the station's own, else the
    // model's copy, with this sound's duration.
    QByteArray attendue = Chanson;
    if (!Present && LireChanson(r.NoBase, Station, Modele, QStringLiteral(":W"), attendue) != btrstatus::kOk)
        attendue.clear();
    const QString duree = son.DureeNette >= 1
                              ? N2S(std::nearbyint(double(son.DureeNette) / 1000.0), 6, QStringLiteral("0"))
                              : QString();
    if (!attendue.isEmpty() && !duree.isEmpty()) {
        image::SetTexte(attendue, song::kDuree2, 2, duree.left(2));
        image::SetTexte(attendue, song::kDuree4, 4, duree.mid(2, 4));
    }
    if (!Present) {
        dans(22, QStringLiteral("its song record"));
    } else {
        const QString version = image::Texte(Chanson, song::kVersion1, 20) + image::Texte(Chanson, song::kVersion21, 10);
        if (version != Calibre(Version, QStringLiteral(" "), 30)) dans(22, QStringLiteral("its version"));
        if (!duree.isEmpty() &&
            image::Texte(Chanson, song::kDuree2, 2) + image::Texte(Chanson, song::kDuree4, 4) != duree)
            dans(22, QStringLiteral("its duration"));
    }
    if (!t.pile) {
        dans(24, QStringLiteral("its pile entry"));
    } else if (son.DureeNette >= 1) {
        const QString secondes = N2S(std::nearbyint(double(son.DureeNette) / 1000.0), 4, QStringLiteral("0"));
        if (image::Texte(premier[24], pile::kDuree, 4) != secondes) dans(24, QStringLiteral("this sound's duration"));
    }
    if (!t.fiche) {
        dans(26, QStringLiteral("its sound-file record"));
    } else {
        // Its length to the millisecond: a sound replaced by one a few
        // tenths longer leaves the song record's seconds as they were.
        const QByteArray& f = premier[26];
        if (image::Long(f, sonfile::kDureeMs) != son.DureeMesuree ||
            image::Texte(f, sonfile::kLongueur, 1) != (son.DureeMesuree < 1000 ? QStringLiteral("N") : QStringLiteral("E")))
            dans(26, QStringLiteral("this sound's length"));
    }
    if (!attendue.isEmpty()) {
        QStringList reste = tenu[29];
        QStringList absentes;
        for (const QString& e : LaunchDownloadEntreesVuvex29(attendue, Code))
            if (!reste.removeOne(e)) absentes << e.trimmed();
        if (!absentes.isEmpty()) dans(29, absentes.join(QStringLiteral(", ")));
    }
    {
        const FichierDuTitre complements{32, 0};
        const qsizetype modele = ClesDuTitre(r.NoBase, Station, complements, Modele).count(QStringLiteral("03"));
        const qsizetype siens = tenu[32].count(QStringLiteral("03"));
        if (siens < modele) dans(32, QStringLiteral("%1 complement row(s)").arg(modele - siens));
    }
    {
        const QStringList voulus = PointeursVoulus(r, son);
        const QStringList siens = PointeursDuTitre(r.NoBase, Station, Code);
        t.pointeurs = siens == voulus;
        QStringList absents;
        for (const QString& v : voulus)
            if (!siens.contains(v)) absents << QStringLiteral("cue point ") + v.left(1);
        if (!absents.isEmpty()) dans(31, absents.join(QStringLiteral(", ")));
        // Points of another sound, or of settings since changed.
        else if (!t.pointeurs) dans(31, QStringLiteral("cue points to remove"));
    }
    // The writes that follow the title's own records: the category's
    // totals, the mix points cleared in the programme and the rundown, and
    // the sound's information. A write of these the earlier run was refused
    // shows here as what the station lacks.
    if (StockOptions.General.Questions[3] == 0 && LaunchDownloadVuvex35Tenus(r.NoBase, Station, Code) > 0)
        dans(35, QStringLiteral("mix points cleared"));
    if (LaunchDownloadVuvex53Tenus(r.NoBase, Station, Code) > 0) dans(53, QStringLiteral("mix points cleared"));
    const QString info = LaunchDownloadVuvex37Ecart(r.NoBase, Station, Code, son.FichierAImporter, r.Settings.FadeIn,
                                                    son.StartNextFichier, son.DureeMesuree);
    if (!info.isEmpty()) dans(37, info);
    // Counted from its song records, the station's own once it holds the
    // title's with this sound's duration (else it lacks that already).
    if (son.DureeNette >= 1 && !attendue.isEmpty()) {
        const QString categorie = image::Texte(attendue, song::kCategorie, 5);
        if (Present && !LaunchDownloadVuvex21AJour(r.NoBase, Station, categorie))
            dans(21, QStringLiteral("its category's totals"));
    }
    return t;
}

// A new title holds the same records on every station it was written on:
// each station that lacks some of what another holds is said, file by file,
// and counted as a refusal of the run (the title is not whole, so its file is
// imported again at the next run). True when all agree.
bool TitreEntierPartout(const DownloadRun& r, const QString& Code, const QList<qint16>& Stations) {
    bool entier = true;
    for (const FichierDuTitre& f : kFichiersDuTitre) {
        std::vector<QStringList> cles;
        QStringList tout;
        for (qint16 station : Stations) {
            cles.push_back(ClesDuTitre(r.NoBase, station, f, Code));
            for (const QString& c : cles.back())
                if (!tout.contains(c)) tout << c;
        }
        for (size_t i = 0; i < cles.size(); ++i) {
            QStringList manque;
            QStringList reste = cles[i];
            for (const QString& c : tout)
                if (!reste.removeOne(c)) manque << (c.trimmed().isEmpty() ? QStringLiteral("its record") : c);
            if (manque.isEmpty()) continue;
            entier = false;
            const qint16 station = Stations[qsizetype(i)];
            const QString fichier = NomFichierBTR(f.no, qint16(station - 1));
            const QString texte = QStringLiteral("station %1 lacks ").arg(station) + manque.join(QStringLiteral(", ")) +
                                  QStringLiteral(" of ") + Code8(Code).trimmed() + QStringLiteral(" in ") + fichier +
                                  QStringLiteral(", which another station holds");
            LigneNo(r, QStringLiteral("Err: Import: the title is not whole: ") + texte);
            if (RefusEcritures* recueil = RecueilRefusOuvert()) recueil->AjouterManque(r.NoBase, f.no, station, texte);
        }
    }
    return entier;
}

}  // namespace

QString LaunchDownloadNouveauCodeMorceau(qint16 NoBase, qint16 NoStation, const QString& Prefixe) {
    QString code;
    Guarded(QStringLiteral("Lib_DL:LaunchDownloadNouveauCodeMorceau"), 1, [&] {
        static const QStringList kNatures{QStringLiteral("JIN"), QStringLiteral("LIN"), QStringLiteral("RUB"),
                                          QStringLiteral("INF"), QStringLiteral("EMI"), QStringLiteral("ANN"),
                                          QStringLiteral("CHR"), QStringLiteral("SPE"), QStringLiteral("TTS")};
        const QString p = Prefixe.left(3);
        if (p.compare(QStringLiteral("000"), Qt::CaseInsensitive) >= 0 &&
            p.compare(QStringLiteral("999"), Qt::CaseInsensitive) <= 0) {
            code = New_Code(NoBase, NoStation, QString(), QStringLiteral("00000001"), QStringLiteral("00099999"), 22);
            return;
        }
        const QString nature = kNatures.contains(p.toUpper()) ? p.toUpper() : QStringLiteral("000");
        const QString suite = New_Code(NoBase, NoStation, nature, QStringLiteral("00001"), QStringLiteral("99999"), 22);
        // No free number means no code: a prefix alone would name no title.
        if (!suite.trimmed().isEmpty()) code = nature + suite;
    });
    return code.trimmed().isEmpty() ? QString() : code;
}

void LaunchDownloadChoixCode(DownloadRun& r, const TaskHistoryRecord* existant, qint32 resultat, TitreFichier& t) {
    const DownloadRunSettings& s = r.Settings;
    t = TitreFichier{};
    t.Mode = s.Mode;
    auto nouveau = [&](const QString& suffixe) {
        const QString code = LaunchDownloadNouveauCodeMorceau(r.NoBase, 1, s.MorceauADupliquer.left(3));
        Ligne(r, QStringLiteral("MorceauDupliqueNewId: ") + code + suffixe);
        t.CodeChoisi = code;
        r.NouveauCode = code;
    };
    if (!existant) {
        if (resultat != 0 && (s.Mode == 1 || s.Mode == 2)) {
            Ligne(r, QStringLiteral("MorceauDupliqueNewId: ") + QStringLiteral(" |Set to: ") + QString(8, QLatin1Char(' ')));
        } else if (s.Mode == 1) {
            t.SongId = s.MorceauAEcraser;
        } else if (s.Mode == 2) {
            nouveau(QStringLiteral(" |New Id:B"));
            t.SongId = t.CodeChoisi;
        }
        return;
    }
    QString code = existant->CodeMorceau;
    bool trouve = false;
    // Only the code's reservation is there: the title was never written.
    bool reserve = false;
    if (!code.trimmed().isEmpty()) {
        QByteArray chanson;
        const qint16 st = LireChanson(r.NoBase, 1, code, QStringLiteral(":G"), chanson);
        if (st == btrstatus::kCleNonTrouvee) code.clear();
        reserve = st == btrstatus::kOk && Reservation(chanson);
        trouve = st == btrstatus::kOk && !reserve;
    }
    t.CodeHistorique = s.Mode == 3 ? QString() : code;
    // Only a fetched file is imported: a failed transfer chooses nothing.
    if (resultat != 0) return;
    if (s.Mode == 1) {
        t.SongId = s.MorceauAEcraser;
        return;
    }
    if (s.Mode != 2) return;
    if (!code.trimmed().isEmpty()) {
        // An import cut short is done again on the same title.
        const bool repris = existant->Message.startsWith(QStringLiteral("Err: Import"));
        if ((s.DupliquerSiNouveauSon || repris) && trouve) {
            t.Mode = 1;
            t.HistorySongId = code;
            t.SongId = code;
            t.Entame = repris;
        } else if (repris && reserve) {
            // Made again under the code it was given, never under a second one.
            t.CodeChoisi = code;
            t.SongId = code;
            t.Entame = true;
            Ligne(r, QStringLiteral("MorceauDupliqueNewId: ") + code + QStringLiteral(" |MorceauIdExistantDeja039"));
        }
        return;
    }
    if (!r.AncienCode.trimmed().isEmpty()) {
        t.CodeChoisi = r.AncienCode;
        Ligne(r, QStringLiteral("MorceauDupliqueNewId: ") + r.AncienCode + QStringLiteral(" |MorceauIdExistantDeja039"));
        r.AncienCode.clear();
    } else {
        nouveau(QStringLiteral(" |New Id:A"));
    }
    t.SongId = t.CodeChoisi;
}

void LaunchDownloadReserverCode(DownloadRun& r) {
    if (r.NouveauCode.trimmed().isEmpty()) return;
    const qint16 n = NbStations(r.NoBase);
    const QDateTime maintenant = Maintenant();
    for (qint16 station = 1; station <= n; ++station) {
        Guarded(kTag, 80, [&] {
            QByteArray enr;
            if (LireChanson(r.NoBase, station, r.NouveauCode, QStringLiteral(":H"), enr) != btrstatus::kCleNonTrouvee)
                return;
            // A clean record: nothing of another title may show under the new code.
            QByteArray p(TailleTamponBTR(22), ' ');
            image::SetTexte(p, song::kCode, 8, r.NouveauCode);
            image::SetTexte(p, song::kTitre1, 40, kPlaceholder);
            // Whose reservation it is: the start-up frees this computer's
            // own, left by a run that was cut (a kill, a power cut).
            image::SetTexte(p, song::kTitre2, 40, ComputerName());
            const QString jour = maintenant.toString(QStringLiteral("yyyyMMdd"));
            image::SetTexte(p, song::kCreation, 8, jour);
            image::SetTexte(p, song::kDateChangement, 8, jour);
            image::SetTexte(p, song::kDernierImport, 8, jour);
            image::SetTexte(p, song::kHeureChangement, 6, maintenant.toString(QStringLiteral("HHmmss")));
            QString vide(8, QLatin1Char(' '));
            if (BTRieve(r.NoBase, 2, vide, 0, 22, station, kTag + QStringLiteral(":J"), p) != btrstatus::kOk)
                ErreurBTrieve(r.NoBase, 22, vide, kTag + QStringLiteral(":K"));
        });
    }
}

void LaunchDownloadLibererCode(DownloadRun& r) {
    if (r.NouveauCode.trimmed().isEmpty()) return;
    const qint16 n = NbStations(r.NoBase);
    for (qint16 station = 1; station <= n; ++station) {
        Guarded(kTag, 81, [&] {
            QByteArray enr;
            if (LireChanson(r.NoBase, station, r.NouveauCode, QStringLiteral(":N"), enr) != btrstatus::kOk) return;
            QString cle = Code8(r.NouveauCode);
            if (!Reservation(enr)) return;
            if (BTRieve(r.NoBase, 4, cle, 0, 22, station, kTag + QStringLiteral(":O"), enr) != btrstatus::kOk)
                ErreurBTrieve(r.NoBase, 22, cle, kTag + QStringLiteral(":O"));
        });
    }
    r.NouveauCode.clear();
}

int LaunchDownloadLibererReservationsOrphelines(qint16 NoBase) {
    QSet<QString> liberes;
    const qint16 n = NbStations(NoBase);
    const QString ici = ComputerName().trimmed();
    const QDateTime limite = Maintenant().addDays(-1);
    for (qint16 station = 1; station <= n; ++station) {
        Guarded(kTag, 84, [&] {
            // Key 5 is the title's first 20 characters: only the reservations
            // are read, however many titles the station holds.
            QString cle = Calibre(kPlaceholder, QStringLiteral(" "), 20);
            QByteArray enr(TailleTamponBTR(22), ' ');
            qint16 st = BTRieve(NoBase, 5, cle, 5, 22, station, kTag + QStringLiteral(":R"), enr);
            for (int garde = 0; st == btrstatus::kOk && garde < 100000; ++garde) {
                const bool reservation =
                    image::Texte(enr, song::kTitre1, 40).trimmed().compare(kPlaceholder, Qt::CaseInsensitive) == 0;
                if (!reservation) break;
                const QString proprietaire = image::Texte(enr, song::kTitre2, 40).trimmed();
                const QDateTime quand =
                    QDateTime::fromString(image::Texte(enr, song::kDateChangement, 8) + image::Texte(enr, song::kHeureChangement, 6),
                                          QStringLiteral("yyyyMMddHHmmss"));
                // Ours (no run of ours is alive at start-up), or nobody's for a day.
                const bool orpheline = proprietaire.compare(ici, Qt::CaseInsensitive) == 0 || !quand.isValid() || quand < limite;
                if (orpheline) {
                    const QString code = image::Texte(enr, song::kCode, 8).trimmed();
                    QString cleCode = Code8(code);
                    if (BTRieve(NoBase, 4, cleCode, 5, 22, station, kTag + QStringLiteral(":S"), enr) == btrstatus::kOk) {
                        if (!liberes.contains(code)) {
                            liberes.insert(code);
                            TraceLog(NoBase, -1, -1,
                                     QStringLiteral("DL: Reserved code %1 freed: the import that reserved it did not end (%2, %3)")
                                         .arg(code, proprietaire.isEmpty() ? QStringLiteral("?") : proprietaire,
                                              quand.isValid() ? quand.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                                                              : QStringLiteral("no date")));
                        }
                        // The position went with the record: from the first again.
                        cle = Calibre(kPlaceholder, QStringLiteral(" "), 20);
                        st = BTRieve(NoBase, 5, cle, 5, 22, station, kTag + QStringLiteral(":R"), enr);
                        continue;
                    }
                    ErreurBTrieve(NoBase, 22, cleCode, kTag + QStringLiteral(":S"));
                }
                st = BTRieve(NoBase, 6, cle, 5, 22, station, kTag + QStringLiteral(":T"), enr);
            }
        });
    }
    return int(liberes.size());
}

void LaunchDownloadPodcast(const DownloadRun& r, const QString& CodeChoisi) {
    Guarded(kTag, 82, [&] {
        const QString dossier = CheckRep(DossierData[size_t(r.NoBase)]) + QStringLiteral("PodCast\\");
        const QString source = dossier + r.Settings.MorceauADupliquer.trimmed() + QStringLiteral("_PodCast.ini");
        const QString cible = dossier + CodeChoisi.trimmed() + QStringLiteral("_PodCast.ini");
        LigneNo(r, QStringLiteral("Podcast: SourceFile: ") + source + QStringLiteral(" |Target File: ") + cible);
        // The data folder may lie on a share whose server froze: the file is
        // looked at and copied on workers while the loop turns. A stop heard
        // meanwhile ends the step without a word: the run records its cut.
        const bool present = FichierPresentWhileTheLoopTurns(source, false);
        if (ArretSystemeRecu.load()) return;
        if (!present) {
            LigneNo(r, QStringLiteral("Podcast: SourceFile: Not found"));
        } else if (File_CopyWhileTheLoopTurns(source, cible, 1024)) {
            LigneNo(r, QStringLiteral("Podcast: SourceFile: Found"));
        } else if (!ArretSystemeRecu.load()) {
            LigneNo(r, QStringLiteral("Podcast: Err: Copy: ") + source + QStringLiteral(" to ") + cible);
        }
    });
}

PreparationSon LaunchDownloadPreparerSon(DownloadRun& r, const QString& Telecharge, const QString& NomHistorique) {
    const DownloadRunSettings& s = r.Settings;
    PreparationSon p;
    p.FichierTelecharge = Telecharge;
    p.FichierAImporter = Telecharge;
    bool convertir = s.Convertir;
    Guarded(kTag, 83, [&] {
        EclateRepFicExt(p.FichierTelecharge);
        if (CheminEclate.Ext.toLower() != QStringLiteral(".s48")) return;
        convertir = s.S48;
        const QString mp2 = CheminEclate.Rep + CheminEclate.Fic + QStringLiteral(".mp2");
        if (!convertir || !FichierPresentWhileTheLoopTurns(p.FichierTelecharge, false)) return;
        if (FichierPresentWhileTheLoopTurns(mp2, false)) File_DeleteWhileTheLoopTurns(mp2, kTag, 0);
        if (!ArretSystemeRecu.load() && !FichierPresentWhileTheLoopTurns(mp2, false) &&
            File_RenameWhileTheLoopTurns(p.FichierTelecharge, mp2, 1024, kTag, false))
            p.FichierTelecharge = p.FichierAImporter = mp2;
    });
    if (convertir) {
        Guarded(kTag, 84, [&] {
            LigneNo(r, QStringLiteral("Convert Sound file: Begin"));
            if (!FichierPresentWhileTheLoopTurns(p.FichierTelecharge, false)) {
                if (ArretSystemeRecu.load()) return;
                LigneNo(r, QStringLiteral("Unable to convert Sound file: File not found: ") + p.FichierTelecharge);
                return;
            }
            const QString chiffres = QuatreChiffres();
            EclateRepFicExt(p.FichierTelecharge);
            p.FichierAImporter = CheminEclate.Rep + CheminEclate.Fic + QStringLiteral("_Converted_") + chiffres +
                                 QStringLiteral(".mp2");
            bool normaliser = s.Normaliser, automatique = s.Normaliser && s.NormalisationAuto;
            float niveau = s.Normaliser ? s.ValeurNormalisation : 0.0f;
            const qint64 debut = TickCountMs();
            ConvertSon(48000, p.FichierTelecharge, p.FichierAImporter, true, normaliser, automatique, niveau);
            p.DureeConversion = qint32(std::nearbyint(double(TickCountMs() - debut) / 1000.0));
            LigneNo(r, QStringLiteral("Convert Sound file: End |DureeConvert: %1 s").arg(p.DureeConversion));
            AjouterDureeConversion(r.NoBase, QStringLiteral("DL"), r.NoDL, NomHistorique, p.DureeConversion,
                                   kTag + QStringLiteral(":L"));
        });
    }
    // Asked to end meanwhile: the caller ends the run as cut; the sound is
    // not looked at any further.
    if (ArretSystemeRecu.load()) return p;
    Guarded(kTag, 85, [&] {
        if (s.Nature == 2 && r.ErrDL) return;
        Ligne(r, QStringLiteral("Check SoundDuration for: ") + p.FichierAImporter);
        auto parTaille = [&] {
            FileInfoRecord infos;
            InformationsFichierWhileTheLoopTurns(p.FichierAImporter, infos, false, kTag);
            return infos.Taille >= 1 ? qint32(std::nearbyint(double(infos.Taille) / 32.0)) : 0;
        };
        if (StockOptions.General.SoundCard == 1) {
            qint32 frequence = 0;
            p.DureeMesuree = VerificationDureeSon(p.FichierAImporter, frequence);
            if (p.DureeMesuree != 0) {
                Ligne(r, QStringLiteral("SoundDuration (via DirectX): %1 ms").arg(p.DureeMesuree));
            } else {
                p.DureeMesuree = parTaille();
                Ligne(r, QStringLiteral("SoundDuration (via DirectX and File Size): %1 ms").arg(p.DureeMesuree));
            }
        } else {
            p.DureeMesuree = parTaille();
            Ligne(r, QStringLiteral("SoundDuration (via File Size): %1 ms").arg(p.DureeMesuree));
        }
    });
    Guarded(kTag, 86, [&] {
        qint64 nette = p.DureeMesuree;
        if (s.FadeIn >= 1) nette -= s.FadeIn;
        if (s.StartNext >= 1) {
            p.StartNextFichier = s.PositionStartNext == 1 ? p.DureeMesuree - s.StartNext : s.StartNext;
            nette -= p.StartNextFichier;
        }
        p.DureeNette = qint32(std::clamp<qint64>(nette, 0, std::numeric_limits<qint32>::max()));
    });
    return p;
}

void LaunchDownloadEnergie(const DownloadRun& r, const PreparationSon& p) {
    Guarded(kTag, 87, [&] {
        LigneNo(r, QStringLiteral("Create .gpx file"));
        qint32 n = 0;
        std::vector<quint8> niveaux;
        EnergieLit(n, p.FichierAImporter, p.DureeMesuree, niveaux, kTag);
    });
}

QString LaunchDownloadImporter(DownloadRun& r, const TitreFichier& t, const QString& Version, const QString& NomListe,
                               const PreparationSon& son) {
    const DownloadRunSettings& s = r.Settings;
    const QString id = t.SongId;
    QString raison;
    Validite validite;
    Guarded(kTag, 90, [&] { validite = LaunchDownloadRegles(NomListe, s.PvIDLRegle, Maintenant()); });
    // The reserved code is free again whatever happens next: the records
    // below take it, or no title is made.
    LaunchDownloadLibererCode(r);
    const bool ecraser = t.Mode == 1;
    const QString source = ecraser ? id : s.MorceauADupliquer;

    // The sound first. Its place comes from the sound-file record the title
    // has, or will have as a copy of its model's. The library may lie on a
    // share whose server froze: nothing of it is looked at from here, the
    // copy's worker makes its folder, and the files are looked at on workers
    // while the loop turns.
    QString destination;
    Guarded(kTag, 93, [&] {
        CheminSonTitreDepuis(r.NoBase, source, id, kTag + QStringLiteral(":Q"), true, destination, false);
    });
    LigneNo(r, QStringLiteral("Copy Sound file on server: Begin: ") + son.FichierAImporter + QStringLiteral(" to ") +
                   destination);
    // Never an earlier file's place: an unreadable record leaves the sound where it is.
    if (destination.isEmpty()) {
        raison = QStringLiteral("Sound file record unreadable");
        LigneNo(r, QStringLiteral("Err: Import: ") + raison + QStringLiteral(": ") + source);
    } else if (FichierPresentWhileTheLoopTurns(son.FichierAImporter, false)) {
        Guarded(kTag, 94, [&] {
            if (File_CopyWhileTheLoopTurns(son.FichierAImporter, destination, 1024)) {
                LigneNo(r, QStringLiteral("Copy: Ok"));
            } else if (ArretSystemeRecu.load()) {
                // Cut by the program's end, the library's file left as it
                // was: the caller records the cut, no failure of the copy.
                raison = QString::fromLatin1(kTexteArretSysteme);
                return;
            } else {
                LigneNo(r, QStringLiteral("Copy: No Ok: ") + son.FichierAImporter + QStringLiteral(" to ") + destination);
                raison = QStringLiteral("Copy");
                return;
            }
            // The envelope only beside a sound that is there.
            EclateRepFicExt(son.FichierAImporter);
            const QString gpx = CheminEclate.Rep + CheminEclate.Fic + QStringLiteral(".gpx");
            EclateRepFicExt(destination);
            const QString cible = CheminEclate.Rep + CheminEclate.Fic + QStringLiteral(".gpx");
            if (FichierPresentWhileTheLoopTurns(gpx, false) && !File_CopyWhileTheLoopTurns(gpx, cible, 1024)) {
                // The sound is in place, its envelope and records are not:
                // the run is cut there and its next run imports it again.
                if (ArretSystemeRecu.load()) {
                    raison = QString::fromLatin1(kTexteArretSysteme);
                    return;
                }
                LigneNo(r, QStringLiteral("Err: Copy Not Ok: ") + gpx + QStringLiteral(" to ") + cible);
            }
        });
    } else if (ArretSystemeRecu.load()) {
        raison = QString::fromLatin1(kTexteArretSysteme);
    } else {
        raison = QStringLiteral("File to import not found");
    }
    if (raison == QLatin1String(kTexteArretSysteme)) return raison;
    LigneNo(r, QStringLiteral("Copy Sound file on server: End"));
    // No sound, no title: a new one is not made, an overwritten one keeps
    // its records and its old sound.
    if (!raison.isEmpty()) {
        LigneNo(r, QStringLiteral("Err: Import: ") + raison + QStringLiteral(": the title's records are left as they are"));
        return raison;
    }

    LigneNo(r, QStringLiteral("Update Database: Begin"));
    if (!Version.isEmpty()) LigneNo(r, QStringLiteral("Title version set to: ") + Version);
    const qint16 n = NbStations(r.NoBase);
    const bool conducteur = StockOptions.General.Questions[3] == 0;
    auto ecrire = [&](const QString& fichier, const std::function<void()>& w, bool fin = true,
                      const QString& suffixe = QString()) {
        Ligne(r, QStringLiteral("DL: VUVEx") + fichier + QStringLiteral(": Start") + suffixe);
        Guarded(kTag, 91, w);
        if (fin) Ligne(r, QStringLiteral("DL: VUVEx") + fichier + QStringLiteral(": End") + suffixe);
    };
    QList<qint16> ecrites;
    // The stations completed: each judged again once written.
    QList<qint16> completees;
    const int refusAvant = RecueilRefusOuvert() ? RecueilRefusOuvert()->Nombre() : 0;
    for (qint16 station = 1; station <= n; ++station) {
        const QString st = QString::number(station);
        // What the station holds under the code decides how its records are
        // written: a title begun by an earlier run (stopped by a full disk)
        // is completed where it is, made from its model where it is not; a
        // reservation left there (its deletion refused) goes first. One that
        // cannot go leaves the station out: its refusal fails the run.
        bool ecraserIci = t.Mode == 1;
        QString sourceIci = ecraserIci ? id : s.MorceauADupliquer;
        bool ecartee = false;
        // Begun by an earlier run (or holding the code already): completed
        // from the model, each record it holds rewritten where it stands
        // and each one it lacks copied, so that a refusal leaves it holding
        // at least what it held. One that holds it all is left as it is.
        bool completer = false;
        TenueDuTitre tenue;
        Guarded(kTag, 89, [&] {
            QByteArray enr;
            const qint16 lu = LireChanson(r.NoBase, station, id, QStringLiteral(":U"), enr);
            bool present = lu == btrstatus::kOk;
            if (present && Reservation(enr)) {
                QString cle = Code8(id);
                if (BTRieve(r.NoBase, 4, cle, 0, 22, station, kTag + QStringLiteral(":V"), enr) != btrstatus::kOk) {
                    ErreurBTrieve(r.NoBase, 22, cle, kTag + QStringLiteral(":V"));
                    ecartee = true;
                    return;
                }
                // Gone: the station is written as one that never had it.
                ecraserIci = false;
                sourceIci = s.MorceauADupliquer;
                present = false;
                if (!t.Entame) return;
            }
            const bool modele = s.Mode == 2 && !s.MorceauADupliquer.trimmed().isEmpty();
            if (modele && (t.Entame || (present && t.Mode != 1))) {
                tenue = LireTenue(r, station, id, s.MorceauADupliquer, present, enr, Version, son);
                ecraserIci = false;
                sourceIci = s.MorceauADupliquer;
                // Nothing of it there: made as on a station that never had it.
                if (tenue.rien && !present) return;
                completer = true;
                if (tenue.manque.isEmpty()) {
                    Ligne(r, QStringLiteral("DL: ") + Code8(id).trimmed() + QStringLiteral(": Station ") + st +
                                 QStringLiteral(" holds the title whole: left as it is"));
                    return;
                }
                Ligne(r, QStringLiteral("DL: ") + Code8(id).trimmed() + QStringLiteral(": Station ") + st +
                             QStringLiteral(" holds the title half made: it lacks ") +
                             tenue.manque.join(QStringLiteral("; ")) + QStringLiteral(": completed from its model ") +
                             Code8(s.MorceauADupliquer).trimmed());
            } else if (present && !ecraserIci) {
                ecraserIci = true;
                sourceIci = id;
            } else if (lu == btrstatus::kCleNonTrouvee && ecraserIci && modele) {
                ecraserIci = false;
                sourceIci = s.MorceauADupliquer;
            }
        });
        if (ecartee) continue;
        ecrites << station;
        if (completer && tenue.manque.isEmpty()) continue;
        if (completer) completees << station;
        // A completed station's records it holds are rewritten in place
        // (their own code as source); those it lacks are copied.
        const QString source22 = completer && tenue.chanson ? id : sourceIci;
        const QString source24 = completer && tenue.pile ? id : sourceIci;
        const QString source26 = completer && tenue.fiche ? id : sourceIci;
        if (ecraserIci)
            Ligne(r, QStringLiteral("DL: CategoryId found: A: ") + r.CategoriePrecedente + QStringLiteral(" |Station: ") + st);
        else
            Ligne(r, QStringLiteral("CategoryId found: B: ") + r.CategoriePrecedente + QStringLiteral(" |Station: ") + st);
        QString libelle, categorie;
        qint32 dureeAvant = 0;
        QByteArray chanson;
        ecrire(QStringLiteral("22"), [&] {
            LaunchDownloadMAJVuvex22(r.NoBase, station, source22, id, Version, libelle, son.DureeNette, dureeAvant,
                                     categorie, validite, &chanson);
        });
        r.CategoriePrecedente = categorie;
        ecrire(QStringLiteral("24"), [&] {
            LaunchDownloadMAJVuvex24(r.NoBase, station, source24, id, libelle, son.DureeNette, chanson);
        });
        ecrire(QStringLiteral("26"), [&] {
            LaunchDownloadMAJVuvex26(r.NoBase, station, source26, id, libelle, son.DureeMesuree, chanson);
        });
        if (ecraserIci) {
            Guarded(kTag, 92, [&] {
                QByteArray enr;
                if (LireChanson(r.NoBase, station, id, QStringLiteral(":P"), enr) != btrstatus::kOk) return;
                const qint32 secondes = song::DureeSecondes(enr);
                if (secondes != 0)
                    LaunchDownloadMAJVuvex29SaveData(r.NoBase, station,
                                                     QStringLiteral("DUREE") + N2S(secondes, 5, QStringLiteral("0")), id,
                                                     libelle);
            });
        } else {
            ecrire(QStringLiteral("29"), [&] { LaunchDownloadMAJVuvex29(r.NoBase, station, id, libelle); }, false);
        }
        // The cue points are deleted before they are written; a completed
        // station's are written over, its others removed after, and kept
        // as they are when they are those the run gives.
        if (completer) {
            if (!tenue.pointeurs) ecrire(QStringLiteral("31"), [&] { PointeursEnPlace(r, station, id, son); });
        } else {
            ecrire(QStringLiteral("31"), [&] {
                LaunchDownloadMAJVuvex31(r.NoBase, station, id, s.FadeIn, son.StartNextFichier, son.DureeMesuree);
            });
        }
        if (conducteur) ecrire(QStringLiteral("35"), [&] { LaunchDownloadMAJVuvex35(r.NoBase, station, id); });
        ecrire(QStringLiteral("53"), [&] { LaunchDownloadMAJVuvex53(r.NoBase, station, id); }, !ecraserIci);
        if (!ecraserIci)
            ecrire(QStringLiteral("32"), [&] {
                LaunchDownloadMAJVuvex32(r.NoBase, station, s.MorceauADupliquer, id, libelle, son.DureeNette, completer);
            });
        ecrire(QStringLiteral("37"), [&] {
            LaunchDownloadMAJVuvex37(r.NoBase, station, id, son.FichierAImporter, s.FadeIn, son.StartNextFichier,
                                     son.DureeMesuree);
        }, true, ecraserIci ? QStringLiteral(":A") : QStringLiteral(":B"));
        if (son.DureeNette >= 1)
            ecrire(QStringLiteral("21"), [&] { LaunchDownloadMAJVuvex21(r.NoBase, station, categorie); });
        Ligne(r, QStringLiteral("DL: End"));
    }
    // Refused writes already fail the run and are said once: the title is
    // looked at only when the base took everything.
    const int refusApres = RecueilRefusOuvert() ? RecueilRefusOuvert()->Nombre() : 0;
    // A title written whole from the model (new, or completed): an
    // overwrite of an existing title keeps what each station holds.
    const bool duModele = s.Mode == 2 && !s.MorceauADupliquer.trimmed().isEmpty() && (t.Entame || t.Mode == 2);
    if (duModele && ecrites.size() > 1 && refusApres == refusAvant)
        Guarded(kTag, 88, [&] { TitreEntierPartout(r, id, ecrites); });
    // A completed station whose writes were all taken holds the title whole
    // now; one that still lacks something fails the run, said, so that its
    // next run completes it rather than judge it whole on a word.
    if (refusApres == refusAvant)
        for (qint16 station : completees)
            Guarded(kTag, 79, [&] {
                QByteArray enr;
                const bool present = LireChanson(r.NoBase, station, id, QStringLiteral(":U"), enr) == btrstatus::kOk;
                const TenueDuTitre apres =
                    LireTenue(r, station, id, s.MorceauADupliquer, present, enr, Version, son);
                if (apres.manque.isEmpty()) return;
                const QString texte = QStringLiteral("station %1 still lacks ").arg(station) +
                                      apres.manque.join(QStringLiteral("; ")) + QStringLiteral(" of ") +
                                      Code8(id).trimmed() + QStringLiteral(" once completed");
                LigneNo(r, QStringLiteral("Err: Import: the title is not whole: ") + texte);
                if (RefusEcritures* recueil = RecueilRefusOuvert())
                    recueil->AjouterManque(r.NoBase, apres.fichiers.value(0, 22), station, texte);
            });
    LigneNo(r, QStringLiteral("Update Database: End"));
    return QString();
}

void LaunchDownloadNotices(const DownloadRun& r, const QString& SongId, const QString& CleHistorique) {
    LigneNo(r, QStringLiteral("Send UDP Info: Begin"));
    Guarded(kTag, 95, [&] {
        if (SongId.trimmed().isEmpty()) return;
        QByteArray enr;
        if (LireChanson(r.NoBase, 1, SongId, QStringLiteral(":R"), enr) == btrstatus::kOk)
            SendMessageUDPEligibles(QStringLiteral("<Info:Changed><Song:") + Code8(SongId) + QStringLiteral(">"));
    });
    Guarded(kTag, 96, [&] {
        if (!SynchroActive || SongId.trimmed().isEmpty()) return;
        const qint16 n = NbStations(r.NoBase);
        for (qint16 station = 1; station <= n; ++station)
            CheckToSendSynchroBase(r.NoBase, station, 3, QStringLiteral("SongId"), Code8(SongId), CleHistorique,
                                   QStringLiteral("Dozeror"), QStringLiteral("ZIVE"), QStringLiteral("01"));
    });
    LigneNo(r, QStringLiteral("Send UDP Info: End"));
}

void LaunchDownloadNettoyage(const DownloadRun& r, const PreparationSon& p) {
    Guarded(kTag, 97, [&] {
        if (!KeepDownloadedTempFile) {
            if (FichierPresentWhileTheLoopTurns(p.FichierTelecharge, false)) {
                LigneNo(r, QStringLiteral("Delete downloaded Sound file: Begin: ") + p.FichierTelecharge);
                File_DeleteWhileTheLoopTurns(p.FichierTelecharge, kTag, 0);
                LigneNo(r, QStringLiteral("Delete downloaded Sound file: End"));
            }
        } else {
            LigneNo(r, QStringLiteral("Sound file not deleted: ") + p.FichierTelecharge);
        }
    });
    Guarded(kTag, 98, [&] {
        if (!MemeFichier(p.FichierAImporter, p.FichierTelecharge) &&
            FichierPresentWhileTheLoopTurns(p.FichierAImporter, false)) {
            LigneNo(r, QStringLiteral("Delete converted Sound file: Begin: ") + p.FichierAImporter);
            File_DeleteWhileTheLoopTurns(p.FichierAImporter, kTag, 0);
            LigneNo(r, QStringLiteral("Delete converted Sound file: End"));
        }
    });
    Guarded(kTag, 99, [&] {
        EclateRepFicExt(p.FichierAImporter);
        const QString gpx = CheminEclate.Rep + CheminEclate.Fic + QStringLiteral(".gpx");
        if (FichierPresentWhileTheLoopTurns(gpx, false)) {
            LigneNo(r, QStringLiteral("Delete converted gpx file: Begin: ") + gpx);
            File_DeleteWhileTheLoopTurns(gpx, kTag, 0);
            LigneNo(r, QStringLiteral("Delete converted gpx file: End"));
        }
    });
}

}  // namespace dz
