#include "core/folders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QMap>
#include <QRegularExpression>
#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <utility>

#include <sys/stat.h>

#include "core/errors.h"
#include "core/log.h"
#include "core/settings_files.h"
#include "core/site.h"
#include "core/state.h"
#include "core/text.h"
#include "platform/btrieve/btrieve.h"
#include "platform/winapi/paths.h"
#include "system/clock.h"
#include "system/files.h"
#include "system/folders.h"
#include "system/ini.h"
#include "system/sysinfo.h"

namespace dz {

namespace {

struct NatureSons {
    const char* section;
    const char* code;
};
constexpr NatureSons kNatures[] = {
    {"Dossiers_Sons_Mus", "000"}, {"Dossiers_Sons_Jin", "JIN"}, {"Dossiers_Sons_Lin", "LIN"},
    {"Dossiers_Sons_Rub", "RUB"}, {"Dossiers_Sons_Inf", "INF"}, {"Dossiers_Sons_Emi", "EMI"},
    {"Dossiers_Sons_Ann", "ANN"}, {"Dossiers_Sons_Chr", "CHR"}, {"Dossiers_Sons_Spe", "SPE"},
    {"Dossiers_Sons_TTS", "TTS"}, {"Dossiers_Sons_Pre", "PRE"}, {"Dossiers_Sons_Pub", "PUB"},
    {"Dossiers_Sons_Ext", "EXT"},
};

void Creer(const QString& dossier) {
    VerificationEtCreationRepertoire(dossier, true);
}

std::array<bool, kNbSlotsBase>& DossierDonneesDit() {
    static std::array<bool, kNbSlotsBase> dit{};
    return dit;
}

// The file every base holds: a folder without it does not hold its base
// (an empty mount point, a folder made before its copy).
const QString kFichierSystemeBase = QStringLiteral("VUVE000.bt6");

// How long a folder's files must stay as they are before the base is taken
// up: a copy under way changes them at every write.
constexpr qint64 kCalmeMs = 3000;
// How long a base taken up is still looked at for a copy's writes.
constexpr qint64 kSurveillanceApresRepriseMs = 5000;
// The room a full data disk must gain before its base is opened again.
constexpr double kPlaceRevenue = 256.0 * 1024;
// A folder whose base lacks only files the opening makes or does without
// may be a copy paused between its batches (a file manager sorting by
// size or date, a restore in directory order): what the opening would make
// would be written over by the copy's next batch, or keep the station's own
// file out. It is taken up without them only once it has held still far
// longer than such a pause (a minute, seen on restores) and the watch's
// look.
constexpr qint64 kCalmeSansFacultatifsMs = 90000;
constexpr int kPeriodeVeilleMs = 1000;

enum class EtatDossier { Absent, SansBase, Tenu };

EtatDossier EtatDossierDonnees(const QString& Dossier) {
    if (!QFileInfo(platform::MapPath(CheckRep(Dossier))).isDir()) return EtatDossier::Absent;
    const QFileInfo systeme(platform::MapPath(CheckRep(Dossier) + kFichierSystemeBase));
    return systeme.isFile() && systeme.size() > 0 ? EtatDossier::Tenu : EtatDossier::SansBase;
}

// Whether a file of the folder is one of the base's: its name holds one of
// theirs, so a copy's temporary name (".VUVE037.bt6.x1Y2", "VUVE037.bt6.part")
// and the engine's side files ("VUVE022.bt6-wal") count as the base's too.
// Every file of the suite's family counts, not only those an opening reads:
// a copy of the whole base writes them all, and one still growing means the
// copy has not ended.
bool DeLaBase(const QString& Nom, const QStringList& Noms) {
    if (Nom.contains(QLatin1String("VUVE"), Qt::CaseInsensitive)) return true;
    for (const QString& n : Noms)
        if (Nom.contains(n, Qt::CaseInsensitive)) return true;
    return false;
}

// The engine's own side files of an open base, which the opening makes.
bool FichierAnnexe(const QString& Nom) {
    for (const char* suffixe : {"-wal", "-shm", "-journal"})
        if (Nom.endsWith(QLatin1String(suffixe), Qt::CaseInsensitive)) return true;
    return false;
}

// A base's file under its own name, as an opening makes one it lacks.
bool NomDeFichierDeBase(const QString& Nom) {
    static const QRegularExpression nom(QStringLiteral("^VUVE[0-9A-Z]{3}\\.bt6$"),
                                        QRegularExpression::CaseInsensitiveOption);
    return nom.match(Nom).hasMatch();
}

// The base's files as the look around an opening sees them, name by name:
// size, the file itself (a copy that replaces a file gives it another
// inode), and the times of its last write and change (a copy that rewrites
// a file in place keeps its inode and often its size), without the engine's
// side files.
struct FichierVu {
    qint64 taille = -1;
    quint64 peripherique = 0;
    quint64 inode = 0;
    qint64 modifieNs = 0;
    qint64 changeNs = 0;
    bool operator==(const FichierVu&) const = default;
};

QMap<QString, FichierVu> Identite(const QString& Dossier) {
    QMap<QString, FichierVu> e;
    const QString racine = platform::MapPath(CheckRep(Dossier));
    const QFileInfoList fichiers =
        QDir(racine).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& f : fichiers) {
        if (!DeLaBase(f.fileName(), {}) || FichierAnnexe(f.fileName())) continue;
        struct stat etat {};
        const QByteArray chemin = QFile::encodeName(f.filePath());
        FichierVu v;
        if (::stat(chemin.constData(), &etat) == 0) {
            v.taille = qint64(etat.st_size);
            v.peripherique = quint64(etat.st_dev);
            v.inode = quint64(etat.st_ino);
            v.modifieNs = qint64(etat.st_mtim.tv_sec) * 1000000000 + etat.st_mtim.tv_nsec;
            v.changeNs = qint64(etat.st_ctim.tv_sec) * 1000000000 + etat.st_ctim.tv_nsec;
        }
        e.insert(f.fileName(), v);
    }
    return e;
}

// A file whose times alone changed since the first look, to those the
// engine's own opening left it with (its journal's switch): no copy's.
bool EcritParLOuverture(const FichierVu& avant, const FichierVu& apres) {
    if (avant.taille != apres.taille || avant.peripherique != apres.peripherique || avant.inode != apres.inode)
        return false;
    int64_t modifie = 0, change = 0;
    if (!btr::TimesLeftByOpening(apres.peripherique, apres.inode, modifie, change) || modifie != apres.modifieNs ||
        change != apres.changeNs)
        return false;
    // And the opening found it as the first look did: a copy's write just
    // before the opening's own is no opening's.
    int64_t trouveModifie = 0, trouveChange = 0;
    return btr::TimesFoundByOpening(apres.peripherique, apres.inode, trouveModifie, trouveChange) &&
           trouveModifie == avant.modifieNs && trouveChange == avant.changeNs;
}

// What a change of the base's files changes: their names, sizes and the
// times of their last change. Other programs' files beside them (a log
// another program of the suite appends to) play no part. Without names
// (not known yet), every file of the folder counts.
QString Empreinte(const QString& Dossier, const QStringList& Noms) {
    QString e;
    const QFileInfoList fichiers =
        QDir(platform::MapPath(CheckRep(Dossier)))
            .entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& f : fichiers) {
        if (!Noms.isEmpty() && !DeLaBase(f.fileName(), Noms)) continue;
        e += f.fileName() + QLatin1Char('|') + QString::number(f.size()) + QLatin1Char('|') +
             QString::number(f.lastModified().toMSecsSinceEpoch()) + QLatin1Char('|') +
             QString::number(f.metadataChangeTime().toMSecsSinceEpoch()) + QLatin1Char('\n');
    }
    return e;
}

// A base said missing, until the watch that takes it up again has seen it
// back whole.
struct Attente {
    bool attendu = false;
    // The base's files, whose stillness shows a copy has ended.
    QStringList noms;
    QString empreinte;
    qint64 depuis = -1;  // since when its files have stood as they are
    // Its files stood still without some of the base's: said once a wait.
    bool incompletDit = false;
    // The same without some of the files it may lack: said once a wait.
    bool facultatifsDit = false;
    // The folder as a failed take-up left it: not taken up again until its
    // files change.
    QString empreinteEchec;
    // From the take-up's start to its end: what fails is gathered, not
    // reported call by call.
    bool enReprise = false;
    QString premierEchec;
    int echecs = 0;
    // A failed take-up is said as an error once while the folder stays
    // awaited; the next ones are plain lines.
    bool echecDit = false;
    // The base's files as the opening found them, looked at again once it
    // has opened them.
    QMap<QString, FichierVu> identite;
    // Awaited for room on its disk (a file it could not open, the disk
    // full): taken up once the disk has gained room since, not before.
    bool place = false;
    double libreEchec = 0;
    // Room is what the take-up under way came back for.
    bool repriseApresPlace = false;
    // Taken up: the base's files as the look after the opening found them,
    // looked at for a few seconds more (a copy begun during the opening may
    // reach them after that look), with this process's commits then.
    QMap<QString, FichierVu> identiteApres;
    qint64 surveilleJusqua = -1;
    quint64 commits = 0;
};

Attente Attendue() {
    Attente a;
    a.attendu = true;
    return a;
}

// Looked at again from the start (a file changed, the folder went): what a
// failed take-up and the missing files' line noted stays.
void Recommencer(Attente& a) {
    Attente b = Attendue();
    b.noms = a.noms;
    b.incompletDit = a.incompletDit;
    b.facultatifsDit = a.facultatifsDit;
    b.empreinteEchec = a.empreinteEchec;
    b.echecDit = a.echecDit;
    b.place = a.place;
    b.libreEchec = a.libreEchec;
    a = b;
}

std::array<Attente, kNbSlotsBase>& Attentes() {
    static std::array<Attente, kNbSlotsBase> attentes{};
    return attentes;
}

QTimer* MinuterieVeille();

// Looks at the awaited folders every second, so that the base is taken up
// within seconds of its files having stopped changing, whatever the pace of
// the watch that takes it up.
void Veiller() {
    bool encore = false;
    const qint64 maintenant = TickCountMs();
    for (size_t i = 0; i < Attentes().size(); ++i) {
        Attente& a = Attentes()[i];
        if (!a.attendu) continue;
        encore = true;
        if (EtatDossierDonnees(DossierData.at(i)) != EtatDossier::Tenu) {
            Recommencer(a);
            continue;
        }
        const QString e = Empreinte(DossierData.at(i), a.noms);
        if (a.depuis < 0 || e != a.empreinte) {
            a.empreinte = e;
            a.depuis = maintenant;
        }
    }
    if (!encore) MinuterieVeille()->stop();
}

QTimer*& MinuterieVeillePtr() {
    static QTimer* t = nullptr;
    return t;
}

QTimer* MinuterieVeille() {
    QTimer*& t = MinuterieVeillePtr();
    if (!t) {
        t = new QTimer(QCoreApplication::instance());
        t->setInterval(kPeriodeVeilleMs);
        QObject::connect(t, &QTimer::destroyed, [] { MinuterieVeillePtr() = nullptr; });
        QObject::connect(t, &QTimer::timeout, [] { Veiller(); });
    }
    return t;
}

void Attendre(qint16 NoBase) {
    Attente& a = Attentes().at(size_t(NoBase));
    if (!a.attendu) a = Attendue();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    if (!MinuterieVeille()->isActive()) MinuterieVeille()->start();
}

}  // namespace

bool DossierDonneesManquant(qint16 NoBase, const QString& Dossier, const QString& FichierSysteme) {
    if (NoBase < 0 || NoBase >= qint16(kNbSlotsBase) || Dossier.trimmed().isEmpty()) return false;
    bool& dit = DossierDonneesDit().at(size_t(NoBase));
    const EtatDossier etat = EtatDossierDonnees(Dossier);
    if (etat == EtatDossier::Tenu) {
        // Awaited until the watch takes it up: its base may be half copied.
        if (Attentes().at(size_t(NoBase)).attendu) return true;
        dit = false;
        return false;
    }
    Attendre(NoBase);
    if (!std::exchange(dit, true))
        TraceLog(-1, -1, -1,
                 QStringLiteral("Err: Database: the data folder of base %1 ").arg(NoBase + 1) +
                     (etat == EtatDossier::Absent
                          ? QStringLiteral("does not exist: ")
                          : QStringLiteral("does not hold its base (no ") + kFichierSystemeBase +
                                QStringLiteral(" in it: a mount not up, a copy not made yet): ")) +
                     platform::DescribeMappedPath(CheckRep(Dossier)) +
                     QStringLiteral("; the folder is Dossier_Data of [Base_%1] in ").arg(NoBase + 1, 2, 10, QLatin1Char('0')) +
                     platform::MapPath(FichierSysteme) +
                     QStringLiteral(": every read and write of the base fails (status 20) until it is there; "
                                    "those failures are not reported one by one; nothing is made in the folder, "
                                    "and the base is opened once its files are there and have stopped changing"),
                 true);
    return true;
}

bool DossierDonneesManquant(qint16 NoBase) {
    if (NoBase < 0 || NoBase >= qint16(kNbSlotsBase)) return false;
    return DossierDonneesManquant(NoBase, DossierData.at(size_t(NoBase)),
                                  DossierConfigBase.at(size_t(NoBase)) + QStringLiteral("SX3_Systeme.ini"));
}

bool DossierDonneesVide(const QString& Dossier) {
    const QDir dossier(platform::MapPath(CheckRep(Dossier)));
    if (!dossier.exists()) return true;
    return dossier.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

bool DossierDonneesRetrouve(qint16 NoBase, const QStringList& Fichiers, const QStringList& Facultatifs) {
    if (NoBase < 0 || NoBase >= qint16(kNbSlotsBase)) return false;
    Attente& a = Attentes().at(size_t(NoBase));
    if (!a.attendu) return false;
    const QString dossier = DossierData.at(size_t(NoBase));
    const QStringList noms = Fichiers + Facultatifs;
    if (noms != a.noms) {
        // Every file of the folder stood still so far, the base's among
        // them: that holds for the base's alone. Other names start again.
        const bool toutLeDossier = a.noms.isEmpty();
        a.noms = noms;
        if (!toutLeDossier) Recommencer(a);
        if (a.depuis >= 0) a.empreinte = Empreinte(dossier, a.noms);
    }
    if (a.depuis < 0 || TickCountMs() - a.depuis < kCalmeMs) return false;
    // Room first: the same opening on the same full disk fails alike.
    if (a.place && EspaceLibreDisque(dossier) < a.libreEchec + kPlaceRevenue) return false;
    // Looked at again: a file may have changed since the last look.
    if (EtatDossierDonnees(dossier) != EtatDossier::Tenu || Empreinte(dossier, a.noms) != a.empreinte) {
        Recommencer(a);
        return false;
    }
    // As a failed take-up left it: nothing has come since.
    if (a.empreinte == a.empreinteEchec) return false;
    const auto absentsDe = [&](const QStringList& noms) {
        QStringList absents;
        for (const QString& f : noms)
            if (!QFileInfo(platform::MapPath(CheckRep(dossier) + f)).isFile()) absents << f;
        return absents;
    };
    const QStringList manquants = absentsDe(Fichiers);
    if (!manquants.isEmpty()) {
        // A copy in batches stands still between them: said once, and not
        // as a failure, since the rest may be on its way.
        if (!std::exchange(a.incompletDit, true))
            TraceLog(QStringLiteral("Database: the data folder of base %1 holds %2 but not yet the whole base: ")
                             .arg(NoBase + 1)
                             .arg(kFichierSystemeBase) +
                         platform::DescribeMappedPath(CheckRep(dossier)) + QStringLiteral(" lacks ") +
                         (manquants.size() > 5 ? manquants.mid(0, 5).join(QStringLiteral(", ")) +
                                                     QStringLiteral(" and %1 more").arg(manquants.size() - 5)
                                               : manquants.join(QStringLiteral(", "))) +
                         QStringLiteral("; the base is opened once they are there and have stopped changing"));
        return false;
    }
    const QStringList absents =
        TickCountMs() - a.depuis < kCalmeSansFacultatifsMs ? absentsDe(Facultatifs) : QStringList();
    if (!absents.isEmpty()) {
        if (!std::exchange(a.facultatifsDit, true))
            TraceLog(QStringLiteral("Database: the data folder of base %1 holds the whole base but ").arg(NoBase + 1) +
                     absents.join(QStringLiteral(", ")) + QStringLiteral(": ") +
                     platform::DescribeMappedPath(CheckRep(dossier)) +
                     QStringLiteral("; a copy may still bring them: the base is opened once they are there and "
                                    "have stopped changing, or once the folder has held still for %1 s without "
                                    "them (the opening then makes what it needs of them)")
                         .arg(kCalmeSansFacultatifsMs / 1000));
        return false;
    }
    const bool echecDit = a.echecDit;
    const QString empreinte = a.empreinte;
    const bool place = a.place;
    a = Attente{};
    a.enReprise = true;
    a.repriseApresPlace = place;
    a.echecDit = echecDit;
    a.noms = noms;
    a.empreinte = empreinte;
    DossierDonneesDit().at(size_t(NoBase)) = false;
    return true;
}

bool DossierDonneesAttendu(qint16 NoBase) {
    return NoBase >= 0 && NoBase < qint16(kNbSlotsBase) && Attentes().at(size_t(NoBase)).attendu;
}

namespace {

// A take-up given up because the base's files changed under it: said once,
// and the folder awaited again until they stand still.
void ChangeeALOuverture(qint16 NoBase) {
    Attente& a = Attentes().at(size_t(NoBase));
    const QString dossier = DossierData.at(size_t(NoBase));
    TraceLog(QStringLiteral("Database: the base's files in the data folder of base %1 changed as it was to be "
                            "opened (a copy under way): ")
                 .arg(NoBase + 1) +
             platform::DescribeMappedPath(CheckRep(dossier)) +
             QStringLiteral("; it is opened once they have stopped changing"));
    Attente b = Attendue();
    b.noms = a.noms;
    b.echecDit = a.echecDit;
    b.incompletDit = true;
    b.facultatifsDit = true;
    a = b;
    DossierDonneesDit().at(size_t(NoBase)) = true;
    Attendre(NoBase);
}

}  // namespace

bool DossierDonneesToujoursImmobile(qint16 NoBase) {
    if (!DossierDonneesEnReprise(NoBase)) return true;
    Attente& a = Attentes().at(size_t(NoBase));
    const QString dossier = DossierData.at(size_t(NoBase));
    if (EtatDossierDonnees(dossier) == EtatDossier::Tenu && Empreinte(dossier, a.noms) == a.empreinte) {
        a.identite = Identite(dossier);
        return true;
    }
    ChangeeALOuverture(NoBase);
    return false;
}

bool DossierDonneesImmobileApresOuverture(qint16 NoBase) {
    if (!DossierDonneesEnReprise(NoBase)) return true;
    Attente& a = Attentes().at(size_t(NoBase));
    const QString dossier = DossierData.at(size_t(NoBase));
    QMap<QString, FichierVu> apres = Identite(dossier);
    a.identiteApres = apres;
    // What the opening made of what it lacked is no copy's, nor what it
    // wrote itself of what it opened.
    for (auto it = apres.begin(); it != apres.end();) {
        const auto avant = a.identite.constFind(it.key());
        if (avant == a.identite.cend()) {
            it = NomDeFichierDeBase(it.key()) ? apres.erase(it) : std::next(it);
            continue;
        }
        if (EcritParLOuverture(*avant, *it)) *it = *avant;
        ++it;
    }
    if (EtatDossierDonnees(dossier) == EtatDossier::Tenu && apres == a.identite) return true;
    ChangeeALOuverture(NoBase);
    return false;
}

bool DossierDonneesEnReprise(qint16 NoBase) {
    return NoBase >= 0 && NoBase < qint16(kNbSlotsBase) && Attentes().at(size_t(NoBase)).enReprise;
}

void DossierDonneesEchecReprise(qint16 NoBase, const QString& Quoi) {
    if (!DossierDonneesEnReprise(NoBase)) return;
    Attente& a = Attentes().at(size_t(NoBase));
    if (a.echecs++ == 0) a.premierEchec = Quoi;
}

bool DossierDonneesRepriseEchouee(qint16 NoBase) {
    return DossierDonneesEnReprise(NoBase) && Attentes().at(size_t(NoBase)).echecs > 0;
}

bool DossierDonneesRepris(qint16 NoBase) {
    if (!DossierDonneesEnReprise(NoBase)) return true;
    Attente& a = Attentes().at(size_t(NoBase));
    a.enReprise = false;
    if (a.echecs == 0) {
        Attente b;
        b.noms = a.noms;
        b.identiteApres = a.identiteApres;
        b.surveilleJusqua = TickCountMs() + kSurveillanceApresRepriseMs;
        b.commits = btr::CommitCount();
        a = b;
        return true;
    }
    const QString dossier = DossierData.at(size_t(NoBase));
    // A full disk's one line was said when the opening met it.
    if (!a.place) {
        const QString texte =
            QStringLiteral("Database: the base of the data folder of base %1 could not be read: ").arg(NoBase + 1) +
            platform::DescribeMappedPath(CheckRep(dossier)) + QStringLiteral(": ") + a.premierEchec +
            QStringLiteral(" (%1 failed call(s)); the base is closed and awaited again, and opened once its files "
                           "have changed and stopped changing")
                .arg(a.echecs);
        if (a.echecDit)
            TraceLog(texte);
        else
            TraceLog(-1, -1, -1, QStringLiteral("Err: ") + texte, true);
    }
    Attente b = Attendue();
    b.noms = a.noms;
    b.echecDit = a.place ? a.echecDit : true;
    // The folder as the failed opening found it: the same files do not make
    // a second attempt. Files that changed during the opening (a copy that
    // began as it opened them, and may have ended since) are what the next
    // attempt is for, once they have stood still, with no further change.
    // A full disk is waited out instead: the files are whole, room is not.
    if (!a.place) b.empreinteEchec = a.empreinte;
    b.place = a.place;
    b.libreEchec = a.libreEchec;
    b.empreinte = Empreinte(dossier, b.noms);
    b.depuis = TickCountMs();
    b.incompletDit = true;
    a = b;
    DossierDonneesDit().at(size_t(NoBase)) = true;
    Attendre(NoBase);
    return false;
}

bool DossierDonneesChangeeApresReprise(qint16 NoBase) {
    if (NoBase < 0 || NoBase >= qint16(kNbSlotsBase)) return false;
    Attente& a = Attentes().at(size_t(NoBase));
    if (a.surveilleJusqua < 0 || a.attendu || a.enReprise) return false;
    if (TickCountMs() > a.surveilleJusqua) {
        a.surveilleJusqua = -1;
        a.identiteApres.clear();
        return false;
    }
    const QMap<QString, FichierVu> maintenant = Identite(DossierData.at(size_t(NoBase)));
    const quint64 commits = btr::CommitCount();
    // The program wrote the base since: its own writes cannot be told from
    // a copy's, so the files as they stand now are the ones looked at next.
    if (commits != a.commits) {
        a.commits = commits;
        a.identiteApres = maintenant;
        return false;
    }
    if (maintenant == a.identiteApres) return false;
    a.surveilleJusqua = -1;
    a.identiteApres.clear();
    ChangeeALOuverture(NoBase);
    return true;
}

bool DossierDonneesSansPlace(qint16 NoBase, const QString& Fichier) {
    if (NoBase < 0 || NoBase >= qint16(kNbSlotsBase)) return false;
    Attente& a = Attentes().at(size_t(NoBase));
    const QString dossier = DossierData.at(size_t(NoBase));
    const double libre = EspaceLibreDisque(CheckRep(dossier));
    const QString nom = QFileInfo(platform::MapPath(Fichier)).fileName();
    const bool dejaDit = a.place;
    if (a.enReprise) {
        DossierDonneesEchecReprise(NoBase, nom + QStringLiteral(": the disk is full"));
    } else if (!a.attendu) {
        a = Attendue();
    }
    a.place = true;
    a.libreEchec = libre;
    if (!dejaDit) {
        // One line for the base, whichever of its files met the full disk
        // first: its disk in the station's words, the room left on it.
        TraceLog(-1, -1, -1,
                 QStringLiteral("Err: Database: the data disk of base %1 is full: ").arg(NoBase + 1) +
                     platform::DescribeMappedPath(CheckRep(dossier)) + QStringLiteral(" has ") + LibSize(libre) +
                     QStringLiteral(" free, and ") + nom +
                     QStringLiteral(" cannot be opened without room: the base is closed and awaited, its calls "
                                    "failing unreported, its runs held, and it is opened again once the disk "
                                    "has room"),
                 true);
        DossierDonneesDit().at(size_t(NoBase)) = true;
    }
    if (!a.enReprise) Attendre(NoBase);
    return true;
}

bool DossierDonneesAttenduPlace(qint16 NoBase) {
    if (NoBase < 0 || NoBase >= qint16(kNbSlotsBase)) return false;
    const Attente& a = Attentes().at(size_t(NoBase));
    return a.place && (a.attendu || a.enReprise);
}

bool DossierDonneesRepriseApresPlace(qint16 NoBase) {
    return DossierDonneesEnReprise(NoBase) && Attentes().at(size_t(NoBase)).repriseApresPlace;
}

void InitGeneral() {
    const QString tag = QStringLiteral("FrmSetup:InitGeneral");
    Guarded(tag, 1, [] { TraceLog(QStringLiteral("FrmSetup: Init General: Start")); });
    Guarded(tag, 2, [] {
        if (DossierSettings.trimmed().isEmpty()) NomDossierSettings();
    });
    QString cfg;
    qint16 n = 0;
    Guarded(tag, 3, [&] {
        cfg = DetermineDossierConfig();
        n = DetermineDossierConfig_Bases_Nombre(cfg);
        TraceLog(QStringLiteral("SX3_Config.ini: ") + cfg + QStringLiteral(" |Nb Base: ") +
                 QString::number(n));
    });
    Guarded(tag, 4, [&] { DossierConfigBase[0] = DetermineDossierConfig_Fichier(cfg, 1); });
    Guarded(tag, 5, [&] {
        if (n > 1) return;
        for (size_t i = 1; i < DossierConfigBase.size(); ++i)
            if (DossierConfigBase[i].isEmpty()) DossierConfigBase[i] = DossierConfigBase[0];
    });
    Guarded(tag, 6, [] {
        const qint32 zones = ValeurOption(LectureIni(
            NomFichierSettings(QString(), QStringLiteral(".Ini")), QStringLiteral("General_Out"),
            QStringLiteral("NbZones"), QStringLiteral("1")));
        NbZones = qint16(std::clamp<qint32>(zones, 1, 20));
    });
    Guarded(tag, 7, [] {
        const QString racine =
            ModeDeveloppement ? QStringLiteral("C:\\Veltrane\\Vididav\\Settings\\_Local\\")
                              : CheckRep(DossierApplication) + QStringLiteral("Settings\\_Local\\");
        if (!FolderFound(racine, false)) Creer(racine);
    });
    // Zones beyond the fifth have no base of their own: their incident lists
    // exist, but no folders are read for them.
    for (qint16 i = 0; i < std::min<qint16>(NbZones, kNbSlotsBase); ++i)
        Guarded(tag, 8, [&] { InitGeneralDossiers(i); });

    Guarded(tag, 9, [] {
        const QString sys = DossierConfigBase[0] + QStringLiteral("SX3_Systeme.ini");
        for (size_t k = 0; k < std::size(kNatures); ++k) {
            auto& nature = DossiersSons[k];
            nature.fill(QString());
            for (int s = 0; s < kNbSousBases; ++s) {
                QString v = LectureIni(sys, QString::fromLatin1(kNatures[k].section),
                                       N2S(s, 2, QStringLiteral("0")), QString());
                if (v.isEmpty() && s == 0)
                    v = k == 0 ? QStringLiteral("C:\\SX_Sons\\Sons\\") : DossiersSons[k - 1][0];
                nature[size_t(s)] = v;
                if (!v.isEmpty())
                    TraceLog(QStringLiteral("Sound Folder: ") +
                             QString::fromLatin1(kNatures[k].code) + QStringLiteral(": ") + v);
            }
        }
    });
    Guarded(tag, 10, [] { TraceLog(QStringLiteral("FrmSetup: Init General: End")); });
}

void InitGeneralDossiers(qint16 i) {
    const QString tag = QStringLiteral("FrmSetup:InitGeneralDossiers");
    const size_t slot = size_t(i);
    const QString sys = DossierConfigBase.at(slot) + QStringLiteral("SX3_Systeme.ini");
    const QString s = QStringLiteral("Base_") + N2S(i + 1, 2, QStringLiteral("0"));
    auto lire = [&](const char* cle, const char* defaut) {
        return CheckRep(LectureIni(sys, s, QString::fromLatin1(cle), QString::fromLatin1(defaut)));
    };
    Guarded(tag, 1, [&] {
        DossierLocal[slot] = lire("Dossier_Local", "C:\\Veltrane\\Vididav\\Settings\\_Local\\");
        Creer(DossierLocal[slot]);
        TraceLog(i, -1, -1, QStringLiteral("Local_Folder: ") + DossierLocal[slot]);
    });
    Guarded(tag, 2, [&] {
        QString local = DossierLocal[slot] + QStringLiteral("Serveur_Ini\\Dozeror\\") +
                        N2S(i, 2, QStringLiteral("0"));
        if (NoInstance != 0) local += QStringLiteral("_Instance_") + QString::number(NoInstance);
        local += QLatin1Char('\\');
        Creer(local);
        TraceLog(i, -1, -1, QStringLiteral("Local_INI_Folder: ") + local);
    });
    Guarded(tag, 3, [&] {
        DossierData[slot] = lire("Dossier_Data", "C:\\SX_Data\\");
        // Named when missing, never made (see DossierDonneesManquant).
        DossierDonneesManquant(i, DossierData[slot], sys);
        TraceLog(i, -1, -1, QStringLiteral("Data_Folder: ") + DossierData[slot]);
    });
    Guarded(tag, 4, [&] {
        const QString log =
            lire("Dossier_Log", "C:\\AudioLog\\") + QStringLiteral("Histo_SX3_Dozeror\\");
        Creer(log);
        // The program writes one log: the one of the base in use.
        if (i == 0) DossierLog = log;
        TraceLog(i, -1, -1, QStringLiteral("Log_Folder: ") + log);
    });
    Guarded(tag, 5, [&] {
        DossierNotes[slot] = lire("Dossier_Notes", "C:\\Veltrane\\Vididav\\Notes\\");
        Creer(DossierNotes[slot]);
        TraceLog(i, -1, -1, QStringLiteral("Notes_Folder: ") + DossierNotes[slot]);
    });
    Guarded(tag, 6, [&] {
        QString partage = lire("Dossier_Shared", "C:\\Veltrane\\Vididav\\Shared\\");
        const QString ordinateur = ComputerName();
        if (partage.startsWith(QStringLiteral("\\\\") + ordinateur, Qt::CaseInsensitive))
            partage = ChangeUNCFolder2LocalFolder(partage, ordinateur);
        DossierPartage[slot] = partage;
        Creer(partage);
        TraceLog(QStringLiteral("Folder_Shared: ") + partage);
    });
}

void ResetFoldersState() {
    DossierDonneesDit() = {};
    Attentes() = {};
    if (MinuterieVeillePtr()) MinuterieVeillePtr()->stop();
    DossierConfigBase.fill(QString());
    DossierLocal.fill(QString());
    DossierData.fill(QString());
    DossierNotes.fill(QString());
    DossierPartage.fill(QString());
    for (auto& kind : DossiersSons) kind.fill(QString());
    DossierLog.clear();
    NbZones = 1;
}

}  // namespace dz
