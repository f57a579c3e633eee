#include "tasks/task_history.h"

#include <algorithm>
#include <functional>
#include <limits>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>

#include "core/dates.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/system_stop.h"
#include "core/text.h"
#include "database/btrieve_call.h"
#include "database/record_buffers.h"
#include "platform/cp1252/cp1252.h"
#include "tasks/record_image.h"

namespace dz {

namespace {

using namespace image;

constexpr int kLongueurCle = 68;

qint16 Appel(qint16 NoBase, uint16_t OP, QString& Cle, QByteArray& Enreg,
             const QString& SubAppelant) {
    const qint16 statut =
        BTRieve(NoBase, qint16(OP), Cle, 0, kFichierHistoriques, 1, SubAppelant, Enreg);
    EnrVUVE039 = Enreg;
    return statut;
}

// How long the deletion of a task's history works between two turns of the
// event loop: clicks and timers wait no longer than this.
constexpr qint64 kTrancheSuppressionMs = 100;

qint64& TrancheDeTest() {
    static qint64 ms = -1;
    return ms;
}

qint64 TrancheSuppression() {
    return TrancheDeTest() >= 0 ? TrancheDeTest() : kTrancheSuppressionMs;
}

QString Heure(const QDateTime& Moment) {
    return Moment.toString(QStringLiteral("HHmmss"));
}

// What a record keeps as its name's fingerprint; anything else than one
// (blanks of an older record, bytes another program left) counts as none.
QString EmpreinteLue(const QByteArray& Enreg) {
    const QString e = Texte(Enreg, kOffsetEmpreinteHistorique, kLargeurEmpreinteHistorique);
    for (const QChar c : e)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return QString();
    return e;
}

// The key part a name takes when the plain one is another name's.
QString NomPropre(const QString& Fichier, const QString& Empreinte) {
    return Fichier.left(kLargeurNomHistorique - kLargeurEmpreinteHistorique - 1) +
           QLatin1Char('~') + Empreinte;
}

// Whether another name may share this one's key: beyond the key's width,
// or with a character the key's bytes cannot hold.
bool CleEnPartage(const QString& Fichier) {
    if (Fichier.size() > kLargeurNomHistorique) return true;
    for (const QChar c : Fichier)
        if (!cp1252::EncodeChar(c)) return true;
    return false;
}

// Finds the record of the whole name: the plain key when it is free, holds
// no fingerprint or this one, else the name's own key. A plain record from
// before the fingerprint, on a key other names may share, is this name's
// unless the name has a record of its own already, or the size and date of
// the file are given and it holds others (a sibling's). Cle comes back as the
// key the record lives (or would live) under, Enreg with what was read.
qint16 Trouver(qint16 NoBase, const QString& TypeTache, const QString& No, const QString& Fichier,
               QString& Cle, QByteArray& Enreg, const QString& SubAppelant,
               QString* NomCle = nullptr, const TailleEtDate* Fiche = nullptr) {
    auto lire = [&](const QString& nom) {
        if (NomCle) *NomCle = nom;
        Cle = CleHistorique(TypeTache, No, nom);
        QString cle = Cle;  // the engine writes the key it found back
        return Appel(NoBase, btr::op::kGetEqual, cle, Enreg, SubAppelant);
    };
    const qint16 statut = lire(Fichier);
    if (statut != btrstatus::kOk) return statut;
    const QString tenue = EmpreinteLue(Enreg);
    const QString empreinte = EmpreinteHistorique(Fichier);
    if (tenue == empreinte || (tenue.isEmpty() && !CleEnPartage(Fichier))) return statut;
    if (!tenue.isEmpty()) return lire(NomPropre(Fichier, empreinte));
    const QByteArray ancien = Enreg;
    const qint16 propre = lire(NomPropre(Fichier, empreinte));
    if (propre == btrstatus::kOk) return propre;
    const TaskHistoryRecord r = TaskHistoryRecord::FromImage(ancien);
    if (Fiche && Fiche->Date.isValid() &&
        (r.Taille != Fiche->Taille ||
         r.DateFichier + r.HeureFichier != Fiche->Date.toString(QStringLiteral("yyyyMMddHHmmss"))))
        return propre;
    Enreg = ancien;
    return lire(Fichier);
}

}  // namespace

TaskHistoryRecord TaskHistoryRecord::FromImage(const QByteArray& I) {
    TaskHistoryRecord r;
    r.TypeTache = TexteRogne(I, 0, 2);
    r.No = TexteRogne(I, 2, 6);
    r.Fichier = TexteRogne(I, 8, 60);
    r.DateTransfert = TexteRogne(I, 68, 8);
    r.HeureTransfert = TexteRogne(I, 76, 6);
    r.Duree = Long(I, 84);
    r.DateFichier = TexteRogne(I, 88, 8);
    r.HeureFichier = TexteRogne(I, 96, 6);
    r.Taille = Long(I, 104);
    r.Mode = TexteRogne(I, 108, 1);
    r.Status = Entier(I, 110);
    r.Message = TexteRogne(I, 112, 60);
    r.CodeMorceau = TexteRogne(I, 172, 8);
    r.Empreinte = EmpreinteLue(I);
    r.Lu = true;
    return r;
}

QByteArray TaskHistoryRecord::ToImage() const {
    QByteArray I(kLongueurHistorique, ' ');
    SetTexte(I, 0, 2, TypeTache);
    SetTexte(I, 2, 6, No);
    SetTexte(I, 8, 60, Fichier);
    SetTexte(I, 68, 8, DateTransfert);
    SetTexte(I, 76, 6, HeureTransfert);
    SetLong(I, 84, Duree);
    SetTexte(I, 88, 8, DateFichier);
    SetTexte(I, 96, 6, HeureFichier);
    SetLong(I, 104, Taille);
    SetTexte(I, 108, 1, Mode);
    SetEntier(I, 110, Status);
    SetTexte(I, 112, 60, Message);
    SetTexte(I, 172, 8, CodeMorceau);
    SetTexte(I, kOffsetEmpreinteHistorique, kLargeurEmpreinteHistorique, Empreinte);
    return I;
}

QString TaskHistoryRecord::Cle() const {
    return CleHistorique(TypeTache, No, Fichier);
}

void TaskHistoryRecord::SetMomentTransfert(const QDateTime& Moment) {
    DateTransfert = D2S(Moment);
    HeureTransfert = Heure(Moment);
}

void TaskHistoryRecord::SetMomentFichier(const QDateTime& Moment) {
    DateFichier = D2S(Moment);
    HeureFichier = Heure(Moment);
}

void TaskHistoryRecord::SetTaille(qint64 Octets) {
    Taille = qint32(std::clamp<qint64>(Octets, 0, std::numeric_limits<qint32>::max()));
}

void TaskHistoryRecord::SetStatus(qint64 Code) {
    Status = qint16(std::clamp<qint64>(Code, std::numeric_limits<qint16>::min(),
                                       std::numeric_limits<qint16>::max()));
}

QString CleHistorique(const QString& TypeTache, const QString& No, const QString& Fichier) {
    return TypeTache.leftJustified(2, QLatin1Char(' '), true) +
           No.leftJustified(6, QLatin1Char(' '), true) +
           Calibre(Fichier, QStringLiteral(" "), kLargeurNomHistorique);
}

QString EmpreinteHistorique(const QString& Fichier) {
    // Trailing blanks are no part of a key, so none of a fingerprint either.
    QString nom = Fichier;
    while (nom.endsWith(QLatin1Char(' '))) nom.chop(1);
    return QString::fromLatin1(QCryptographicHash::hash(nom.toUtf8(), QCryptographicHash::Sha1)
                                   .toHex()
                                   .left(kLargeurEmpreinteHistorique));
}

QString CleHistoriqueEnBase(qint16 NoBase, const QString& TypeTache, const QString& No,
                            const QString& Fichier, const QString& SubAppelant) {
    QByteArray enreg(kLongueurHistorique, ' ');
    QString cle;
    Trouver(NoBase, TypeTache, No, Fichier, cle, enreg, SubAppelant);
    return cle;
}

qint16 LireHistorique(qint16 NoBase, const QString& TypeTache, const QString& No,
                      const QString& Fichier, TaskHistoryRecord& Historique,
                      const QString& SubAppelant, const TailleEtDate* Fiche) {
    QByteArray enreg(kLongueurHistorique, ' ');
    QString cle;
    const qint16 statut =
        Trouver(NoBase, TypeTache, No, Fichier, cle, enreg, SubAppelant, nullptr, Fiche);
    if (statut == btrstatus::kOk) Historique = TaskHistoryRecord::FromImage(enreg);
    return statut;
}

qint16 EcrireHistorique(qint16 NoBase, const TaskHistoryRecord& Historique,
                        const QString& SubAppelant) {
    TaskHistoryRecord h = Historique;
    QByteArray enreg(kLongueurHistorique, ' ');
    QString cle;
    qint16 lu;
    if (h.Lu) {
        // Back where it came from, fingerprint and all.
        cle = h.Cle();
        lu = Appel(NoBase, btr::op::kGetEqual, cle, enreg, SubAppelant);
    } else {
        if (h.Fichier.size() > kLargeurNomHistorique)
            TraceLog(QStringLiteral("Warning: History: file name longer than %1 characters, kept "
                                    "as its first %1: ")
                         .arg(kLargeurNomHistorique) +
                     h.Fichier);
        QString nom;
        const TailleEtDate fiche{h.Taille, QDateTime::fromString(h.DateFichier + h.HeureFichier,
                                                                 QStringLiteral("yyyyMMddHHmmss"))};
        lu = Trouver(NoBase, h.TypeTache, h.No, h.Fichier, cle, enreg, SubAppelant, &nom, &fiche);
        h.Empreinte = EmpreinteHistorique(h.Fichier);
        if (nom != h.Fichier) {
            if (lu != btrstatus::kOk)
                TraceLog(
                    QStringLiteral("Warning: History: %1 %2: ").arg(h.TypeTache, h.No) + h.Fichier +
                    QStringLiteral(
                        " shares its first %1 characters with another file's record: its own is "
                        "kept as ")
                        .arg(kLargeurNomHistorique) +
                    nom);
            h.Fichier = nom;
        }
    }
    enreg = h.ToImage();
    if (lu == btrstatus::kOk) {
        cle = h.Cle();
        return Appel(NoBase, btr::op::kUpdate, cle, enreg, SubAppelant);
    }
    cle = QString(kLongueurCle, QLatin1Char(' '));
    return Appel(NoBase, btr::op::kInsert, cle, enreg, SubAppelant);
}

qint16 AjouterDureeConversion(qint16 NoBase, const QString& TypeTache, const QString& No,
                              const QString& Fichier, qint32 Secondes, const QString& SubAppelant) {
    QByteArray enreg(kLongueurHistorique, ' ');
    QString cle;
    qint16 statut = Trouver(NoBase, TypeTache, No, Fichier, cle, enreg, SubAppelant);
    if (statut != btrstatus::kOk) return statut;
    TaskHistoryRecord h = TaskHistoryRecord::FromImage(enreg);
    h.Duree = qint32(
        std::clamp<qint64>(qint64(h.Duree) + Secondes, 0, std::numeric_limits<qint32>::max()));
    SetLong(enreg, 84, h.Duree);
    cle = h.Cle();
    statut = Appel(NoBase, btr::op::kUpdate, cle, enreg, SubAppelant);
    return statut;
}

namespace {

// The task's records in key order, each handed to Chaque as read. A read
// that fails is tried again; after kEssaisLectureHistorique failures the
// walk is said to have stopped. With ArretALaFermeture a walk that only
// informs gives up when the program is closing. True when the task's range
// was read to its end, false when the walk was given up.
bool ParcourirHistorique(qint16 NoBase, const QString& TypeTache, const QString& No,
                         const QString& SubAppelant, bool ArretALaFermeture,
                         const std::function<void(const QByteArray&)>& Chaque) {
    const QString prefixe = TypeTache.leftJustified(2, QLatin1Char(' '), true) +
                            No.leftJustified(6, QLatin1Char(' '), true);
    QByteArray enreg(kLongueurHistorique, ' ');
    QString cle = prefixe + QString(kLargeurNomHistorique, QChar(0));
    uint16_t op = btr::op::kGetGreaterOrEqual;
    int echecs = 0;
    for (;;) {
        if (ArretALaFermeture &&
            (ArretSystemeRecu.load(std::memory_order_relaxed) || FermetureEnCours))
            return false;
        const qint16 statut = Appel(NoBase, op, cle, enreg, SubAppelant);
        if (statut == btrstatus::kFinDeFichier) return true;
        if (statut != btrstatus::kOk) {
            // The call layer has reported the failure; a passing lock or
            // network fault may clear, a broken file will not.
            if (++echecs >= kEssaisLectureHistorique) {
                TraceLog(QStringLiteral("Err: History of %1: listing stopped after %2 failed "
                                        "reads (status %3)")
                             .arg(prefixe)
                             .arg(kEssaisLectureHistorique)
                             .arg(statut));
                return false;
            }
            continue;
        }
        echecs = 0;
        // The range ends at the first record of another kind or task.
        if (Texte(enreg, 0, 8) != prefixe) return true;
        Chaque(enreg);
        op = btr::op::kGetNext;
    }
}

// "yyyyMMddHHmmss" as a moment, invalid unless every figure is one.
QDateTime MomentChiffres(const char* c) {
    int v[14];
    for (int i = 0; i < 14; ++i) {
        if (c[i] < '0' || c[i] > '9') return {};
        v[i] = c[i] - '0';
    }
    auto n = [&](int de, int nb) {
        int x = 0;
        for (int i = de; i < de + nb; ++i) x = x * 10 + v[i];
        return x;
    };
    const QDate d(n(0, 4), n(4, 2), n(6, 2));
    const QTime t(n(8, 2), n(10, 2), n(12, 2));
    if (!d.isValid() || !t.isValid()) return {};
    return QDateTime(d, t, Qt::UTC);
}

}  // namespace

QList<TaskHistoryRecord> ListerHistorique(qint16 NoBase, const QString& TypeTache,
                                          const QString& No, const QString& SubAppelant) {
    QList<TaskHistoryRecord> out;
    ParcourirHistorique(NoBase, TypeTache, No, SubAppelant, false, [&](const QByteArray& enreg) {
        out.append(TaskHistoryRecord::FromImage(enreg));
    });
    return out;
}

QDateTime DernierTransfertAutomatique(qint16 NoBase, const QString& TypeTache, const QString& No,
                                      const QString& SubAppelant, bool* Complet) {
    // The figures compare as the moments do: only a greater one is read.
    QByteArray meilleurChiffres;
    QDateTime meilleur;
    const bool complet = ParcourirHistorique(NoBase, TypeTache, No, SubAppelant, true, [&](const QByteArray& enreg) {
        if (enreg.size() < 110 || enreg.at(108) != 'O') return;
        const QByteArrayView chiffres(enreg.constData() + 68, 14);
        if (!meilleurChiffres.isEmpty() && chiffres <= QByteArrayView(meilleurChiffres)) return;
        const QDateTime quand = MomentChiffres(chiffres.data());
        if (!quand.isValid()) return;
        meilleurChiffres = chiffres.toByteArray();
        meilleur = quand;
    });
    if (Complet) *Complet = complet;
    return meilleur;
}

qint16 SupprimerHistorique(qint16 NoBase, const QString& TypeTache, const QString& No,
                           const QString& Fichier, const QString& SubAppelant) {
    QByteArray enreg(kLongueurHistorique, ' ');
    QString cle = CleHistorique(TypeTache, No, Fichier);
    const qint16 statut = Appel(NoBase, btr::op::kGetEqual, cle, enreg, SubAppelant);
    if (statut != btrstatus::kOk) return statut;
    return Appel(NoBase, btr::op::kDelete, cle, enreg, SubAppelant);
}

qint32 SupprimerHistoriquesTache(qint16 NoBase, const QString& TypeTache, const QString& No,
                                 const QString& SubAppelant) {
    // A blank number names no task: its range would be nobody's records.
    if (No.trimmed().isEmpty()) return 0;
    const QString prefixe = TypeTache.leftJustified(2, QLatin1Char(' '), true) +
                            No.leftJustified(6, QLatin1Char(' '), true);
    // Each record alone would be a commit, a flush to the disk: a year of
    // history took minutes. The deletions go in transactions instead, each
    // ended before the loop turns, so that nothing a timer or a click writes
    // meanwhile waits on this one's end to be on the disk.
    auto transaction = [&](uint16_t OP) {
        QString cle;
        QByteArray enreg(kLongueurHistorique, ' ');
        return BTRieve(NoBase, qint16(OP), cle, 0, kFichierHistoriques, 1, SubAppelant, enreg) ==
               btrstatus::kOk;
    };
    // A file that cannot be had for writing (another program holds it past
    // the call layer's repeats) would refuse each deletion the same way: the
    // Begin's report is the one said.
    bool enTransaction = transaction(btr::op::kBeginTransaction);
    if (!enTransaction) return 0;
    QElapsedTimer tranche;
    tranche.start();
    qint32 supprimes = 0;
    for (;;) {
        if (ArretSystemeRecu.load(std::memory_order_relaxed) || FermetureEnCours) break;
        if (tranche.elapsed() >= TrancheSuppression()) {
            // An End that failed keeps its transaction, and ends with the last.
            if (enTransaction) enTransaction = !transaction(btr::op::kEndTransaction);
            QCoreApplication::processEvents();
            if (ArretSystemeRecu.load(std::memory_order_relaxed) || FermetureEnCours) break;
            if (!enTransaction && !(enTransaction = transaction(btr::op::kBeginTransaction)))
                break;
            tranche.restart();
        }
        // Each pass starts again from the range's low end: the deletion
        // leaves no position to go on from.
        QByteArray enreg(kLongueurHistorique, ' ');
        QString cle = prefixe + QString(kLargeurNomHistorique, QChar(0));
        if (Appel(NoBase, btr::op::kGetGreaterOrEqual, cle, enreg, SubAppelant) != btrstatus::kOk)
            break;
        // The task's range ends at the first key of another kind or task,
        // whatever characters its file names hold.
        if (Texte(enreg, 0, 8) != prefixe) break;
        // The call layer has said why; a record that cannot go would be
        // reached again at every pass.
        if (Appel(NoBase, btr::op::kDelete, cle, enreg, SubAppelant) != btrstatus::kOk) break;
        ++supprimes;
    }
    if (enTransaction) transaction(btr::op::kEndTransaction);
    return supprimes;
}

void SetTrancheSuppressionHistoriquesForTests(qint64 Ms) {
    TrancheDeTest() = Ms;
}

}  // namespace dz
