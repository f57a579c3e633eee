#include "tasks/task_lists.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include "core/errors.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/state.h"
#include "database/btrieve_call.h"
#include "database/record_buffers.h"
#include "dialogs/frm_msg.h"
#include "ftp/ftp_slots.h"
#include "tasks/tableur.h"
#include "tasks/task_record.h"
#include "tasks/task_rows.h"
#include "tasks/task_select.h"

namespace dz {

namespace {

// Reads that keep failing end the load instead of holding the program.
constexpr int kEssaisLecture = 3;
// The engine's answer for a record it holds but cannot read.
constexpr qint16 kStatutEnregistrementIlisible = 2;
// The engine's answer when the base's folder is not there.
constexpr qint16 kStatutDossierAbsent = 20;

struct Sens {
    QString type;
    QString tag;
    FpSpread& (*table)(int);
    void (*afficher)(const TaskRecord&, qint16, qint16, qint32, bool);
    void (*passes)();
    void (*selectionner)(qint32, qint32);
    Qt::CaseSensitivity casse;
};

void Pomper() {
    QCoreApplication::processEvents();
}

// A long load turns the event loop a few times per second, not at every
// row: a thousand rows cost no more than their records, and what arrives
// meanwhile waits no longer than a frame.
constexpr qint64 kPompeMs = 15;

class Pompe {
  public:
    Pompe() { depuis_.start(); }
    void operator()() {
        if (depuis_.elapsed() < kPompeMs) return;
        Pomper();
        depuis_.restart();
    }

  private:
    QElapsedTimer depuis_;
};

bool DossierDonneesAbsente(qint16 statut) {
    const qint16 base = NoBaseCourante;
    if (base < 0 || base >= qint16(kNbSlotsBase)) return false;
    // A base being taken up that cannot be read: the take-up says it once
    // and awaits the folder again.
    if (DossierDonneesEnReprise(base)) {
        DossierDonneesEchecReprise(base, QStringLiteral("the tasks cannot be read (status %1)").arg(statut));
        return true;
    }
    if (statut != kStatutDossierAbsent) return false;
    return DossierDonneesManquant(base);
}

// Whether a key read lies beyond the kind's range: the kind followed by six
// characters of code 255 is its upper bound.
bool AuDela(const QString& cle, const Sens& s) {
    const QString borne = s.type + QString(6, QChar(0xFF));
    const QString lue = cle.left(8);
    if (s.casse == Qt::CaseSensitive) return lue > borne;
    return lue.toUpper() > borne.toUpper() || lue.toLower() > borne.toLower();
}

void Charger(const Sens& s) {
    // The load pumps events: orders received meanwhile must wait for it.
    struct Marque {
        bool avant = ChargementTachesEnCours;
        Marque() { ChargementTachesEnCours = true; }
        ~Marque() { ChargementTachesEnCours = avant; }
    } marque;
    FpSpread& t = s.table(0);
    Guarded(s.tag, 1, [&] {
        t.SetReDraw(false);
        t.SetSheet(t.ActiveSheet());
        t.SetMaxRows(0);
    });
    // The load's own image and key: a nested run may use the shared buffer
    // and file 38's position while the load pumps.
    QByteArray enreg(kLongueurTache, ' ');
    QString cle = s.type + QString(6, QChar(0));
    qint16 op = qint16(btr::op::kGetGreaterOrEqual);
    int echecs = 0;
    Pompe pompe;
    for (;;) {
        QString cleLue = cle;
        const qint16 statut =
            BTRieve(NoBaseCourante, op, cleLue, 0, kFichierTaches, 1, s.tag, enreg);
        EnrVUVE038 = enreg;
        if (statut == btrstatus::kFinDeFichier) break;
        if (statut == btrstatus::kOk && AuDela(cleLue, s)) break;
        // A damaged record: the engine stands on it and gives its key. It is
        // named once and the load goes on past it, so the tasks after it
        // still load and run.
        if (statut == kStatutEnregistrementIlisible && cleLue.left(8) != cle.left(8) &&
            !AuDela(cleLue, s)) {
            TraceLog(-1, -1, -1,
                     QStringLiteral("Err: %1: task %2 cannot be read (damaged record in the task "
                                    "file): skipped, the other tasks are loaded")
                         .arg(s.tag, cleLue.left(8)),
                     true);
            echecs = 0;
            op = qint16(btr::op::kGetNext);
            cle = cleLue;
            continue;
        }
        if (statut != btrstatus::kOk) {
            // A missing data folder has its one line, and its return reloads
            // the lists: nothing to try again, nothing more to say.
            if (DossierDonneesAbsente(statut)) break;
            // The call layer has reported it; the same read is tried again.
            if (++echecs >= kEssaisLecture) {
                TraceLog(QStringLiteral("Err: %1: load stopped after %2 failed reads (status %3)")
                             .arg(s.tag)
                             .arg(kEssaisLecture)
                             .arg(statut));
                break;
            }
            continue;
        }
        echecs = 0;
        const QString gardee = cleLue;
        TaskRecord tache = TaskRecord::FromImage(enreg);
        Guarded(s.tag, 7, [&] {
            if (WaitWindowExiste())
                WaitWindow().SetStatus(QStringLiteral("Dozeror ") + tache.Libelle.trimmed());
        });
        pompe();
        qint32 ligne = 0;
        Guarded(s.tag, 7, [&] {
            t.SetMaxRows(t.MaxRows() + 1);
            ligne = t.MaxRows();
        });
        if (ReparerTache(tache)) {
            QByteArray repare = tache.ToImage();
            QString cleMaj = gardee;
            // Shown repaired even if the write failed (it was reported).
            BTRieve(NoBaseCourante, qint16(btr::op::kUpdate), cleMaj, 0, kFichierTaches, 1, s.tag,
                    repare);
            EnrVUVE038 = tache.ToImage();
        } else {
            // The record as read is the task's image: a nested run while the
            // load pumped may have left another in the shared buffer.
            EnrVUVE038 = enreg;
        }
        if (ligne > 0) s.afficher(tache, NoBaseCourante, 1, ligne, false);
        pompe();
        op = qint16(btr::op::kGetNext);
        cle = gardee;
    }
    // Once for the whole table: after every row it would cost n^3 reads.
    Guarded(s.tag, 8, [&] { s.passes(); });
    Guarded(s.tag, 8, [&] { t.SetReDraw(true); });
    Pomper();
    bool lignes = false;
    Guarded(s.tag, 9, [&] { lignes = t.MaxRows() >= 1; });
    if (lignes) Guarded(s.tag, 9, [&] { s.selectionner(1, -1); });
}

const Sens& SensDL() {
    static const Sens s{kTypeDownload,      QStringLiteral("Lib_DL:ChargerDL"),
                        fpSpreadDL,         AfficherTacheDL,
                        PassesMemeHeureDL,  SelectLigneDL,
                        Qt::CaseInsensitive};
    return s;
}

const Sens& SensUL() {
    static const Sens s{kTypeUpload,       QStringLiteral("LIB_UL:ChargerUL"),
                        fpSpreadUL,        AfficherTacheUL,
                        PassesMemeHeureUL, SelectLigneUL,
                        Qt::CaseSensitive};
    return s;
}

void PreparerSlots(std::array<ListeFichiersFtp, kNbSlotsFtp>& listes,
                   std::array<bool, kNbSlotsFtp>& analyse, std::array<bool, kNbSlotsFtp>& brut,
                   std::array<TriListe, kNbSlotsFtp>& tri, const QString& tag) {
    for (size_t i = 0; i < size_t(kNbSlotsFtp); ++i)
        Guarded(tag, 1, [&] { PreparerSlotFtp(listes[i], analyse[i], brut[i], tri[i]); });
    Pomper();
}

}  // namespace

void InitGeneralDL() {
    PreparerSlots(ListeDLFTPFiles, ListingAnalyseDL, ListingBrutDL, TriListeFtpDL,
                  QStringLiteral("Lib_DL:InitGeneralDL"));
    ChargerDL();
}

void InitGeneralUL() {
    PreparerSlots(ListeULFTPFiles, ListingAnalyseUL, ListingBrutUL, TriListeFtpUL,
                  QStringLiteral("LIB_UL:InitGeneralUL"));
    ChargerUL();
}

void ChargerDL() {
    Charger(SensDL());
}

void ChargerUL() {
    Charger(SensUL());
}

}  // namespace dz
