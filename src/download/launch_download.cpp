#include "download/launch_download.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <optional>
#include <cmath>

#include "core/dates.h"
#include "core/errors.h"
#include "core/identity.h"
#include "core/log.h"
#include "core/options_state.h"
#include "core/state.h"
#include "core/cut_runs.h"
#include "core/system_stop.h"
#include "core/text.h"
#include "core/unattended.h"
#include "core/window_helpers.h"
#include "database/base_open.h"
#include "database/btrieve_call.h"
#include "database/btrieve_errors.h"
#include "database/btrieve_files.h"
#include "database/reopen.h"
#include "database/record_buffers.h"
#include "dialogs/msgbox.h"
#include "download/cofrac.h"
#include "download/date_template.h"
#include "download/download_run.h"
#include "download/download_state.h"
#include "download/file_selection.h"
#include "download/launch_popup.h"
#include "download/player_rules.h"
#include "download/purge.h"
#include "download/song_notes.h"
#include "download/title_import.h"
#include "download/title_version.h"
#include "ftp/ftp_connexion.h"
#include "ftp/ftp_errors.h"
#include "ftp/ftp_panels.h"
#include "ftp/ftp_text.h"
#include "options/options_store.h"
#include "platform/posix/hidden_temporary.h"
#include "platform/winapi/paths.h"
#include "sound/convert.h"
#include "sound/file_info.h"
#include "system/clock.h"
#include "system/file_operation.h"
#include "system/files.h"
#include "system/folders.h"
#include "tasks/history_tables.h"
#include "tasks/tableur.h"
#include "tasks/task_history.h"
#include "tasks/task_record.h"

namespace dz {

namespace {

const QString kTag = QStringLiteral("Lib_DL:LaunchDownload");

std::function<void(const QString&, bool)>& MoteurTests() {
    static std::function<void(const QString&, bool)> moteur;
    return moteur;
}
std::function<void(int)>& CrochetActivite() {
    static std::function<void(int)> h;
    return h;
}
int& Actifs() {
    static int n = 0;
    return n;
}

// The run ends at once: a list that changed under it.
struct IndexHorsLimite {
    qint32 position;
};


class Run {
  public:
    Run(const QString& no, bool automatique) {
        r_.NoDL = no;
        r_.bAuto = automatique;
        r_.NoBase = NoBaseCourante;
    }

    void Executer();
    // Gives the slot back: disconnected, its label cleared.
    void Liberer();
    int Slot() const { return r_.Slot; }

  private:
    void Ligne(const QString& texte, bool incident = false) {
        TraceLog(r_.NoBase, -1, -1, QStringLiteral("DL: ") + r_.NoDL + QStringLiteral(": ") + texte, incident);
    }
    void Cadre(const QString& texte, bool incident = false) {
        TraceLogEncadre(r_.NoBase, -1, -1, texte, QStringLiteral("="), incident);
    }
    bool Etape(qint32 position, const std::function<void()>& pas) { return Guarded(kTag, position, pas); }
    // Row i of the run's list, or the end of the run when it is gone.
    QStringList Rangee(size_t i, qint32 position) const {
        const auto& l = ListeDLFTPFiles[size_t(r_.Slot)].Lignes;
        if (i >= l.size()) throw IndexHorsLimite{position};
        return l[i];
    }
    void Statut(size_t i, const QString& texte) {
        auto& l = ListeDLFTPFiles[size_t(r_.Slot)].Lignes;
        if (i < l.size()) {
            while (l[i].size() < 7) l[i] << QString();
            l[i][6] = texte;
            SignalPanneaux().Signaler(false, r_.Slot);
        }
    }

    bool ChercherEtTraiter();  // false: no free slot
    bool Connecter(int slot);
    void Selection();
    // What the task's gets left in its folder when the program was killed
    // under them.
    void BalayerRestes();
    void Fichiers();
    // False: the loop ends.
    bool Fichier(size_t i);
    void FinDeFichier(const FichierDL& f, bool pris, qint64 debut);
    // From the fetched file to the title: preparation, import, notes,
    // notices and clean-up.
    void Titre(const FichierDL& f, const QString& local, const TitreFichier& t);
    // The file's run cut by the system's stop after its transfer.
    void Coupe(const FichierDL& f, const PreparationSon& son);
    // The history of the file once its import has ended (or could not).
    // A cut run's file (echec false) is not counted as a failed one; its
    // record takes the status of a cut transfer (statut), as its get's would.
    void FinaliserHistorique(const FichierDL& f, const QString& code, bool ok, const QString& message,
                             bool echec = true, std::optional<qint32> statut = std::nullopt);
    // The file's history record once its transfer has ended.
    void HistoriqueTransfert(const FichierDL& f, qint32 resultat, const QString& texteErreur, qint64 duree,
                             TitreFichier& titre);
    // The record of a fetched file that nothing of the run reads again is
    // committed while the next file comes: the disk's wait for it then
    // overlaps the transfer instead of following it. It is committed before
    // anything reads that file's history, when the next transfer starts, at
    // the end of the loop and when the program ends under the run.
    void Differer(const TaskHistoryRecord& h);
    void EcrireDiffere();
    // The line and record of a run the stop cut before any of its files:
    // under the name the task asks for, the stop's status and words. A file fetched
    // before keeps what its record knows of it (its size, date and title),
    // so the next run still judges it as fetched.
    void HistoriqueCoupe();
    void Ecrire(const TaskHistoryRecord& h);

    // The record writes the base refuses during the run: said once at its
    // end, and each file they touched is not counted as fetched.
    RefusEcritures refus_;
    int refusAvantFichier_ = 0;
    DownloadRun r_;
    bool tacheTrouvee_ = false;
    bool slotPris_ = false;
    bool sansSlot_ = false;
    bool demarree_ = false;
    // Files the run brought, and whether the program's stop cut it: the
    // closing line is told from them and from the failed files.
    int pris_ = 0;
    bool coupe_ = false;
    // The listed files after the one that ended the loop: never tried.
    int nonEssayes_ = 0;
    // The folder the run's gets write into, once looked at and made whole:
    // its later files are made in it by their gets without a look of their
    // own. A folder that went meanwhile fails the get that meets it, which
    // ends the run as any file refused by its folder does; the next run looks
    // at it again.
    QString dossierVu_;
    std::optional<TaskHistoryRecord> differe_;
    std::optional<SiFinImmediate> gardeDiffere_;
    // A folder of the run's that stops answering ends the run as failed;
    // the next run in the queue starts.
    BorneRequetesRun borne_;
    // Owns the queued commit: a run that ends takes it with it.
    QObject contexte_;

  public:
    ~Run() { EcrireDiffere(); }
};

void Run::Differer(const TaskHistoryRecord& h) {
    EcrireDiffere();
    differe_ = h;
    // Kept for the run's life: it has nothing to do once the record is in.
    if (!gardeDiffere_) gardeDiffere_.emplace([this](const QString&) { EcrireDiffere(); });
}

void Run::EcrireDiffere() {
    if (!differe_) return;
    // Taken first: a commit that turns the event loop never writes twice.
    const TaskHistoryRecord h = std::move(*differe_);
    differe_.reset();
    Etape(49, [&] { Ecrire(h); });
}

bool Run::Connecter(int slot) {
    const DownloadRunSettings& s = r_.Settings;
    for (int essai = 0;;) {
        // No connection begins once the stop is asked.
        if (ArretSystemeRecu.load()) return false;
        Etape(20, [&] { FtpErrorFlagsDL.Effacer(slot); });
        if (s.Nature == 1 || s.Nature == 3)
            Etape(21, [&] { ConnexionDL(qint16(slot), !r_.bAuto, s.DossierFTP); });
        // Whatever the connection's last step said (a cancelled command sets
        // no error of its own), a stop heard in it cuts the run there: no new
        // try, no other slot.
        if (ArretSystemeRecu.load()) return false;
        const FtpErrorFlags& e = FtpErrorFlagsDL;
        if (e.ErrGenerale[size_t(slot)]) return false;
        if (e.ErrEnCours[size_t(slot)]) {
            if (r_.bAuto)
                Cadre(QStringLiteral("FTP transfert processing, please wait"));
            else
                MsgBox(QStringLiteral("Il y a déjà un transfert FTP en cours, veuillez patienter"), vbOKOnly + vbCritical,
                       CaptionPrincipale);
            return false;
        }
        if (e.ErrTimeOut[size_t(slot)]) {
            if (essai < s.Essais) {
                ++essai;
                TraceLog(r_.NoBase, -1, -1, QStringLiteral("DL: %1 |%2 tries: TimeOut |New try").arg(r_.NoDL).arg(s.Essais));
                // A server that took the login and then fell silent (a
                // listing, a folder change) left the slot connected: the
                // connection routine would only close it, and the run would
                // walk the other slots to that same silent server with a
                // fresh count each. The new try connects this slot anew.
                if (PanneauDL[size_t(slot)].CaptionConnect.compare(QStringLiteral("Déconnecter"), Qt::CaseInsensitive) == 0)
                    Etape(22, [&] { ConnexionDL(qint16(slot), false, QString()); });
                continue;
            }
            TraceLog(r_.NoBase, -1, -1, QStringLiteral("DL: %1 |%2 tries: TimeOut |Aborted").arg(r_.NoDL).arg(s.Essais));
            // Left connected to a server that fell silent, the slot would be
            // nobody's and never free again: it is given back.
            if (PanneauDL[size_t(slot)].CaptionConnect.compare(QStringLiteral("Déconnecter"), Qt::CaseInsensitive) == 0)
                Etape(23, [&] { ConnexionDL(qint16(slot), false, QString()); });
            return false;
        }
        if (e.ErrRefus[size_t(slot)] || e.Err12258[size_t(slot)] || e.Err12230[size_t(slot)]) return false;
        return true;
    }
}

bool Run::ChercherEtTraiter() {
    FpSpread& g = fpSpreadDL();
    g.SetSheet(1);
    for (int ligne = 1; ligne <= g.MaxRows() && !FermetureEnCours; ++ligne) {
        if (g.GetText(1, ligne).compare(r_.NoDL, Qt::CaseInsensitive) != 0) continue;
        tacheTrouvee_ = true;
        sansSlot_ = true;
        for (int slot = 0; slot < kNbSlotsFtp; ++slot) {
            // Once the stop is asked no slot is taken: the run is cut.
            if (ArretSystemeRecu.load()) {
                sansSlot_ = false;
                return true;
            }
            // A slot is free when nobody uses it: its button says so and no
            // run holds it (a local run never connects its slot).
            if (SlotDLPris[size_t(slot)] ||
                PanneauDL[size_t(slot)].CaptionConnect.compare(QStringLiteral("Connecter"), Qt::CaseInsensitive) != 0)
                continue;
            sansSlot_ = false;
            slotPris_ = true;
            r_.Slot = slot;
            SlotDLPris[size_t(slot)] = true;
            TraceLog(r_.NoBase, -1, -1, QStringLiteral("DL: %1 |NoDL found: %2").arg(r_.NoDL).arg(slot));
            DownloadRunSettings& s = r_.Settings;
            Etape(6, [&] { s = DownloadRunSettings::Lire(g, ligne, r_.NoDL); });
            Etape(7, [&] {
                s.FichierFTP = ApplyDateTemplate(s.FichierFTP, true, r_.NoDL, r_.NoBase);
                s.DossierDownload = ApplyDateTemplate(s.DossierDownload, false, r_.NoDL, r_.NoBase);
                if (s.DossierDownload.contains(QLatin1Char('*')) || s.DossierDownload.contains(QLatin1Char('?')) ||
                    s.DossierDownload.contains(QLatin1Char('#'))) {
                    EclateRepFicExt(s.DossierDownload);
                    // The folder is listed on a worker: it may lie on a share
                    // that hangs. The run's bound knows it first, so that a
                    // listing given up names that folder itself.
                    const QString dossier = CheminEclate.Rep;
                    borne_.Limite(qint64(s.TimeOut) * 1000);
                    borne_.Dossier(dossier);
                    const QString motif = CheminEclate.Fic + CheminEclate.Ext;
                    const QStringList liste = ValueWhileTheLoopTurns<QStringList>([dossier, motif] {
                                                  try {
                                                      return FichiersSelonFiltre(dossier, motif);
                                                  } catch (...) {
                                                      return QStringList();
                                                  }
                                              }).value_or(QStringList());
                    if (!liste.isEmpty()) {
                        TraceLog(r_.NoBase, -1, -1,
                                 QStringLiteral("DL: ") + r_.NoDL + QStringLiteral(" |File filter: ") + s.DossierDownload +
                                     QStringLiteral(" |Change to: ") + liste.first());
                        s.DossierDownload = liste.first();
                    }
                }
            });
            Etape(37, [&] {
                // The run gives up on its own folders when they stop
                // answering; the task's time-out when it is longer.
                borne_.Limite(qint64(s.TimeOut) * 1000);
                // A folder download's source is a file.
                if (s.Nature == 2)
                    borne_.Fichier(s.DossierDownload);
                else
                    borne_.Dossier(s.DossierDownload);
                EclateRepFicExt(s.DossierDownload);
                borne_.Dossier(CheminEclate.Rep);
                borne_.Dossier(DossierTemporaireDL(slot));
            });
            Etape(8, [&] {
                PanneauFtp& p = PanneauDL[size_t(slot)];
                p.SecureSSL = false;
                p.SecureSSH = false;
                if (s.Nature == 1 || s.Nature == 3) {
                    p.Serveur = s.Serveur;
                    p.NoPort = QString::number(s.Port);
                    p.Timeout = QString::number(s.TimeOut);
                    p.Utilisateur = s.Utilisateur;
                    p.MotDePasse = s.MotDePasse;
                    p.SecureSSL = s.SSL != 0;
                    p.SecureSSH = s.SSH != 0;
                }
                SignalPanneaux().Signaler(false, slot);
            });
            if (!r_.bAuto)
                Etape(9, [&] {
                    if ((s.Nature == 1 || s.Nature == 3) && CrochetActivite()) CrochetActivite()(-1);
                    QCoreApplication::processEvents();
                });
            // The title the run overwrites or duplicates must still be there.
            if (s.Mode == 1 || s.Mode == 2) {
                const QString code = s.Mode == 1 ? s.MorceauAEcraser : s.MorceauADupliquer;
                QByteArray chanson(TailleTamponBTR(22), ' ');
                QString cle = code;
                const qint16 st = BTRieve(r_.NoBase, 5, cle, 0, 22, 1, kTag + QStringLiteral(":A"), chanson);
                if (st == btrstatus::kCleNonTrouvee) {
                    if (r_.bAuto)
                        TraceLog(r_.NoBase, -1, -1,
                                 QStringLiteral("DL: ") + r_.NoDL + QStringLiteral(" |SongId: ") + code +
                                     QStringLiteral(": Not found in DataBase |Aborted"));
                    else
                        MsgBox((s.Mode == 1 ? QStringLiteral("Le morceau à écraser ") : QStringLiteral("Le morceau à dupliquer ")) +
                                   code + QStringLiteral(" n'est plus présent dans la base"),
                               vbOKOnly + vbCritical, CaptionPrincipale);
                    return true;
                }
                if (st != btrstatus::kOk) ErreurBTrieve(r_.NoBase, 22, cle, QString());
            }
            if (!Connecter(slot)) {
                // Cut in its connection, the login or the listing: the slot
                // goes back whole, as any cut run's does.
                if (ArretSystemeRecu.load()) Liberer();
                return true;
            }
            const bool connecte =
                PanneauDL[size_t(slot)].CaptionConnect.compare(QStringLiteral("Déconnecter"), Qt::CaseInsensitive) == 0;
            if (!connecte && s.Nature != 2) {
                // This slot did not connect: the next free one is tried.
                SlotDLPris[size_t(slot)] = false;
                r_.Slot = -1;
                continue;
            }
            demarree_ = true;
            Etape(13, [&] {
                PanneauFtp& p = PanneauDL[size_t(slot)];
                p.IdTache = r_.NoDL;
                p.IdVisible = true;
                SignalPanneaux().Signaler(false, slot);
                if (CrochetActivite()) CrochetActivite()(slot);
                QCoreApplication::processEvents();
            });
            Selection();
            if (s.Mode == 3 && (s.Nature == 1 || s.Nature == 3) && !ArretSystemeRecu.load())
                Etape(35, [&] { BalayerRestes(); });
            // A stop heard in the selection (a source on a share looked at)
            // cuts the run before its first file.
            if (ArretSystemeRecu.load())
                coupe_ = true;
            else
                Fichiers();
            Liberer();
            return true;
        }
        return !sansSlot_;
    }
    return true;
}

void Run::Selection() {
    const DownloadRunSettings& s = r_.Settings;
    const int slot = r_.Slot;
    if (s.Nature == 1) {
        LaunchDownloadUnselectFolder(slot);
        LaunchDownloadSelectFiltre(slot, s.FichierFTP);
        LaunchDownloadSelectDateValidite(slot, r_.NoDL, s.DateMinimale, s.SourceDate, s.PvIDLRegle[0]);
        if (s.Parties)
            LaunchDownloadSelectParties(r_.NoBase, slot, r_.NoDL, s.PvIDLRegle[0],
                                        PartLettersWithoutNorm, s.PartsWanted);
        r_.FileAbsent = ListeDLFTPFiles[size_t(slot)].Lignes.empty();
    } else if (s.Nature == 3) {
        LaunchDownloadUnselectFolder(slot);
        LaunchDownloadSelectFiltre(slot, s.FichierFTP);
        r_.FileAbsent = ListeDLFTPFiles[size_t(slot)].Lignes.empty();
    } else if (s.Nature == 2) {
        Etape(30, [&] {
            auto& l = ListeDLFTPFiles[size_t(slot)].Lignes;
            l.clear();
            // The source may lie on a share whose server froze: it is looked
            // at on a worker, the loop turning meanwhile.
            FileInfoRecord infos;
            const FaitsFichier faits =
                InformationsFichierWhileTheLoopTurns(s.DossierDownload, infos, false, kTag + QStringLiteral(":L"));
            l.push_back({s.DossierDownload, LeftPad(infos.Taille, 9), QString(),
                         infos.DateModification.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QString(), QString(),
                         QString()});
            // Absent means the source was not there to be fetched.
            r_.FileAbsent = !faits.present;
            SignalPanneaux().Signaler(false, slot);
        });
    }
}

void Run::BalayerRestes() {
    // Only what this run would fetch again: a task sharing the folder keeps
    // its own, and a get still running (another task's, or one of a program
    // sharing the folder) holds its temporary, which stays.
    QStringList noms;
    for (const QStringList& l : ListeDLFTPFiles[size_t(r_.Slot)].Lignes) noms << l.value(0);
    if (noms.isEmpty()) return;
    const QString dossier = CheckRep(r_.Settings.DossierDownload);
    // The folder may lie on a share whose server froze: it is mapped and
    // walked by a worker, while the loop answers and hears a stop.
    const std::optional<QStringList> enleves =
        ValueWhileTheLoopTurns<QStringList>([dossier, temporaires = NomsDeFichiersTemporaires(noms)] {
            return platform::SweepStaleTemporaries(
                platform::MapPath(dossier), [&](const QString& nom) { return ResteDeGet(nom, temporaires); });
        });
    if (!enleves) return;
    for (const QString& nom : *enleves) Ligne(QStringLiteral("Left-over of a cut get removed: ") + dossier + nom);
}

void Run::Fichiers() {
    const size_t borne = ListeDLFTPFiles[size_t(r_.Slot)].Lignes.size();
    for (size_t i = 0; i < borne; ++i) {
        if (ListeDLFTPFiles[size_t(r_.Slot)].Lignes.size() < borne) break;
        // A folder of the run's stopped answering: nothing more of it goes
        // (given up before the first file, the run never reached its files).
        if (borne_.Depassee()) {
            if (i > 0) nonEssayes_ = int(borne - i);
            break;
        }
        // Once the stop is asked no file starts: the run is cut where it is.
        if (ArretSystemeRecu.load()) {
            coupe_ = true;
            break;
        }
        if (!Fichier(i)) {
            nonEssayes_ = int(borne - i - 1);
            break;
        }
    }
    EcrireDiffere();
    if (r_.TransferFailed) {
        Ligne(QStringLiteral("ErrDL set to True"));
        r_.ErrDL = true;
    }
}

bool Run::Fichier(size_t i) {
    const DownloadRunSettings& s = r_.Settings;
    const QStringList rangee = Rangee(i, 40);
    FichierDL f;
    Etape(41, [&] {
        f.NomListe = rangee.value(0);
        f.NomHistorique = f.NomListe;
        if (s.PvIDLRegle[0] == 1) {
            EclateRepFicExt(f.NomListe);
            const QString rep = CheminEclate.Rep, fic = CheminEclate.Fic, ext = CheminEclate.Ext;
            f.NomHistorique = rep + COFRAC_RetirerCommentaires(fic) + ext;
            f.Commentaires = COFRAC_ExtraireCommentaires(fic);
        }
        if (s.Nature == 2) {
            EclateRepFicExt(f.NomListe);
            f.NomHistorique = CheminEclate.Fic + CheminEclate.Ext;
        }
        f.Taille = qint64(NombreEnTete(rangee.value(1)));
        const QDateTime d = DateListe(rangee.value(3));
        f.Date = d.isValid() ? d : Maintenant();
    });
    Cadre(QStringLiteral("DL: ") + r_.NoDL + QStringLiteral(": File: ") + SurUneLigne(f.NomListe) + QStringLiteral(": Start"));
    const qint64 debut = TickCountMs();
    // Two listed names may share one history name: the decision reads it.
    if (differe_ && differe_->Fichier.compare(f.NomHistorique, Qt::CaseInsensitive) == 0) EcrireDiffere();
    bool telecharger = false;
    Etape(42, [&] { telecharger = DecisionTelechargement(r_, f); });
    if (!telecharger) {
        FinDeFichier(f, false, debut);
        return true;
    }
    r_.TransferFailed = false;
    LaunchDownloadPopup(QStringLiteral("Download lancé"), s.Libelle, false);
    Statut(i, QStringLiteral("En cours"));
    qint32 resultat = 0;
    QString texteErreur;
    QString local;
    qint64 debutTransfert = TickCountMs();
    bool copie = true;
    // What the look after a get read of its file.
    std::optional<FaitsFichier> faitsLocal;
    // The process ended under the transfer, where the run cannot unwind:
    // the file's line and record say so all the same.
    std::optional<SiFinImmediate> coupure;
    const QString ligneCoupure = QStringLiteral("Err: DL: ") + r_.NoDL + QStringLiteral(" |File: ") +
                                 SurUneLigne(f.NomListe) + QStringLiteral(" |Err: %1: ").arg(FtpClient::kErrAnnule);
    coupure.emplace(
        [&](const QString& raison) {
            EcrireDiffere();
            TitreFichier titre;
            HistoriqueTransfert(f, FtpClient::kErrAnnule, raison,
                                qint64(std::nearbyint(double(TickCountMs() - debutTransfert) / 1000.0)), titre);
        },
        ligneCoupure,
        [&](const QString& raison) { TraceLog(r_.NoBase, -1, -1, ligneCoupure + raison, false, qint16(-1)); });
    if (s.Nature == 1 || s.Nature == 3) {
        Etape(43, [&] {
            local = FichierTemporaire(r_, f.NomListe, Maintenant());
            EclateRepFicExt(local);
            // Taken before the loop turns: another step may split a path meanwhile.
            const QString dossierLocal = CheminEclate.Rep, nomLocal = CheminEclate.Fic;
            if (dossierVu_.compare(dossierLocal, Qt::CaseInsensitive) != 0) {
                VerificationEtCreationRepertoireWhileTheLoopTurns(dossierLocal, true);
                dossierVu_ = dossierLocal;
            }
            const QString distant = ConcateneDossierEtFichier(PanneauDL[size_t(r_.Slot)].DossierDistant, f.NomListe);
            Ligne(QStringLiteral("Try to download: FTP: ") + SurUneLigne(distant) + QStringLiteral(" to Local: ") + local);
            FtpClient& client = FtpClientDL(r_.Slot);
            const bool trace = StockOptions.General.Questions[0] == 1;
            if (trace) {
                client.TraceFile = dossierLocal + nomLocal + QStringLiteral(".log");
                client.TraceEnabled = true;
            }
            debutTransfert = TickCountMs();
            TraceLog(QStringLiteral("DL: GetFile |NoDL: %1 |Parameters: ").arg(r_.Slot) + local + QStringLiteral(" / ") +
                     SurUneLigne(distant));
            // Run by the transfer's own wait, once the transfer is under way
            // (after what the client itself queued for it).
            QMetaObject::Connection commit;
            if (differe_)
                commit = QObject::connect(
                    &client, &FtpClient::TransferStarted, &contexte_,
                    [this] { QTimer::singleShot(0, &contexte_, [this] { EcrireDiffere(); }); },
                    Qt::SingleShotConnection);
            // The get's requests to its own file have the run's bound, its
            // writes included.
            client.BorneFichierMs = borne_.LimiteMs();
            // The file's size and date are read by the get's own end, once
            // the file is named: one hand-over for all its disk work after
            // the transfer.
            auto faits = std::make_shared<std::optional<FaitsFichier>>();
            client.ApresGet = [faits, local] { *faits = LireFaitsFichier(local); };
            resultat = client.GetFile(local, distant, f.Taille);
            client.BorneFichierMs = 0;
            if (resultat <= 0) faitsLocal = std::move(*faits);
            QObject::disconnect(commit);
            texteErreur = client.FtpErrorText;
            // A write its folder left unanswered: the run gives the folder
            // up, and says it by its names.
            if (const auto& muette = client.FichierRetenu()) {
                borne_.Noter(muette->appel, muette->muetMs);
                if (resultat > 0) texteErreur = borne_.Retenue();
            }
            if (trace) client.TraceEnabled = false;
        });
        // Whatever way the step ended, the slot's next get has no bound of this run.
        FtpClientDL(r_.Slot).BorneFichierMs = 0;
        // A file is used only whole: the size the server listed, when it
        // listed one.
        if (resultat <= 0)
            Etape(44, [&] {
                // The task's folder may lie on a share whose server froze:
                // the size is read on a worker; a stop heard meanwhile cuts
                // the run as a stopped transfer.
                const auto retirer = [local] {
                    WhileTheLoopTurns([local] { return QFile::remove(platform::MapPath(local)) ? 0 : 1; });
                };
                // Its size and date in one look, read by the get's end when
                // it could: the file's line below is told from them, with no
                // second hand-over.
                if (!faitsLocal)
                    faitsLocal = ValueWhileTheLoopTurns<FaitsFichier>([local] { return LireFaitsFichier(local); });
                if (!faitsLocal) {
                    retirer();
                    if (borne_.Depassee()) {
                        // The folder stopped answering: said as a get held
                        // in its transfer is, by the folder, the bound and
                        // the call held, whatever the protocol.
                        resultat = FtpClient::kErrFichierLocal;
                        texteErreur = borne_.Retenue();
                        return;
                    }
                    resultat = FtpClient::kErrAnnule;
                    texteErreur = QString::fromLatin1(kTexteArretSysteme);
                    return;
                }
                const qint64 recu = faitsLocal->taille;
                if (f.Taille > 0 && recu != f.Taille) {
                    Ligne(QStringLiteral("Err: Size: %1 bytes received, %2 listed |File: ").arg(recu).arg(f.Taille) +
                          SurUneLigne(f.NomListe), true);
                    retirer();
                    resultat = 10003;
                    texteErreur = QStringLiteral("Size");
                } else if (s.Nature == 1) {
                    r_.FileAbsent = false;
                }
            });
    } else if (s.Nature == 2) {
        EcrireDiffere();
        TaskHistoryRecord h;
        Etape(45, [&] {
            const TailleEtDate fiche{f.Taille, f.Date};
            const qint16 lu = LireHistorique(r_.NoBase, QStringLiteral("DL"), r_.NoDL, f.NomHistorique, h,
                                             kTag + QStringLiteral(":E"), &fiche);
            const bool sansControle = StockOptions.General.Questions[2] == 1 || PbBInModeBatchImmediat;
            if (lu == 0 && h.Taille == f.Taille &&
                f.Date.toString(QStringLiteral("yyyyMMddHHmmss")) == h.DateFichier + h.HeureFichier && !sansControle) {
                Ligne(QStringLiteral("No Copy: File Size and File Date are the same"));
                copie = false;
            }
        });
        if (copie)
            Etape(46, [&] {
                local = FichierTemporaire(r_, f.NomHistorique, Maintenant());
                EclateRepFicExt(local);
                VerificationEtCreationRepertoireWhileTheLoopTurns(CheminEclate.Rep, true);
                Ligne(QStringLiteral("Try to Copy: ") + s.DossierDownload + QStringLiteral(" to Local: ") + local);
                debutTransfert = TickCountMs();
                // Copied aside, then named: a file under its final name is whole.
                const QString aside = local + QStringLiteral(".dzpart");
                bool ok = File_CopyWhileTheLoopTurns(s.DossierDownload, aside, 1024);
                // The copy is whole when it has the source's size; the source
                // and both names are looked at on a worker, as the copy was.
                const QString source = s.DossierDownload;
                if (ok)
                    ok = WhileTheLoopTurns([source, aside, local] {
                             const qint64 taille = QFileInfo(platform::MapPath(source)).size();
                             return QFileInfo(platform::MapPath(aside)).size() == taille &&
                                            QFile::rename(platform::MapPath(aside), platform::MapPath(local))
                                        ? 0
                                        : 1;
                         }) == 0;
                const auto enlever = [aside] {
                    WhileTheLoopTurns([aside] {
                        QFile::remove(platform::MapPath(aside));
                        return 0;
                    });
                };
                if (ok) {
                    Ligne(QStringLiteral("Copy: Ok"));
                } else if (ArretSystemeRecu.load()) {
                    // Cut by the program's end, recorded as a stopped transfer is.
                    enlever();
                    resultat = FtpClient::kErrAnnule;
                    texteErreur = QString::fromLatin1(kTexteArretSysteme);
                } else {
                    enlever();
                    Ligne(QStringLiteral("Copy: Not Ok"));
                    r_.ErrDL = true;
                    resultat = 1;
                    texteErreur = QStringLiteral("Copy: Not Ok");
                }
            });
    }
    coupure.reset();
    Statut(i, QStringLiteral("Terminé"));
    if (s.Nature == 2 && !copie) return false;
    // The list changed under the run: this file's row must still be there.
    Rangee(i, 47);
    const bool copieRatee = s.Nature == 2 && resultat == 1;
    Etape(48, [&] {
        if (resultat <= 0) {
            if (s.Nature == 1 || s.Nature == 3)
                Ligne(QStringLiteral("Download closed |Average speed: ") +
                      QLocale().toString(double(FtpTransferStatsDL[size_t(r_.Slot)].VitesseKo), 'f', 2) +
                      QStringLiteral(" Kbytes/s"));
            FileInfoRecord infos;
            if (faitsLocal)
                InformationsFichierDepuis(local, *faitsLocal, infos, kTag + QStringLiteral(":F"));
            else
                InformationsFichierWhileTheLoopTurns(local, infos, false, kTag + QStringLiteral(":F"));
            Ligne(QStringLiteral("|Size downloaded: %1 |File: ").arg(infos.Taille) + local);
        } else if (!copieRatee) {
            TraceLog(r_.NoBase, -1, -1,
                     QStringLiteral("Err: DL: ") + r_.NoDL + QStringLiteral(" |File: ") + SurUneLigne(f.NomListe) +
                         QStringLiteral(" |Err: %1: ").arg(resultat) + texteErreur,
                     false,
                     // A folder given up is mailed once, by the run's own
                     // line at its end.
                     resultat == 10004 || (resultat == FtpClient::kErrAnnule && ArretSystemeRecu.load()) ||
                             borne_.Depassee()
                         ? qint16(-1)
                         : qint16(1));
        }
    });
    const qint64 duree = qint64(std::nearbyint(double(TickCountMs() - debutTransfert) / 1000.0));
    TitreFichier titre;
    refusAvantFichier_ = refus_.Nombre();
    Etape(49, [&] { HistoriqueTransfert(f, resultat, texteErreur, duree, titre); });
    if (resultat == FtpClient::kErrAnnule && ArretSystemeRecu.load()) coupe_ = true;
    // A failed local copy ends as a file that was fetched, its line and
    // record saying the failure.
    const qint32 dispatch = copieRatee ? 0 : resultat;
    if (dispatch == 0) {
        // The base refused the file's history: a new title's code is kept
        // nowhere, so none of its records is written (the next run would
        // make it a second time); the fetched file stays for that run.
        if (s.Mode == 2 && refus_.Nombre() > refusAvantFichier_ && !titre.SongId.trimmed().isEmpty()) {
            LaunchDownloadLibererCode(r_);
            r_.ErrDL = true;
            ++r_.FichiersEnEchec;
            Ligne(QStringLiteral("Err: Import: the base refused the file's history: the title is not made, the file "
                                 "is kept: ") +
                  local);
            FinDeFichier(f, true, debut);
            return true;
        }
        if (!copieRatee) {
            ++pris_;
            Etape(50, [&] { LaunchDownloadReserverCode(r_); });
        }
        // A copy that failed brought nothing to convert or import: its
        // record already counts it failed.
        if (copieRatee)
            LaunchDownloadLibererCode(r_);
        else if (s.Mode == 1 || s.Mode == 2)
            Titre(f, local, titre);
        FinDeFichier(f, true, debut);
        // A run cut under its import takes no further file.
        if (ArretSystemeRecu.load()) {
            coupe_ = true;
            return false;
        }
        return true;
    }
    if (dispatch == 10003) {
        r_.TransferFailed = true;
        LaunchDownloadPopup(QStringLiteral("Download terminé"), s.Libelle, true);
        FinDeFichier(f, false, debut);
        return true;
    }
    if (dispatch == FtpClient::kErrNomInvalide) {
        // Only this file is out of reach: its history says so, the others go on.
        Ligne(QStringLiteral("Err: Name cannot be requested, file skipped: ") + SurUneLigne(f.NomListe));
        FinDeFichier(f, false, debut);
        return true;
    }
    // Every other failure ends the loop, and fails the run (a full disk as
    // much as an unknown host): only a cancel leaves it unfailed.
    if (dispatch != 10004 && dispatch != FtpClient::kErrAnnule) r_.TransferFailed = true;
    return false;
}

void Run::HistoriqueTransfert(const FichierDL& f, qint32 resultat, const QString& texteErreur, qint64 duree,
                              TitreFichier& titre) {
    EcrireDiffere();
    const DownloadRunSettings& s = r_.Settings;
    TaskHistoryRecord h;
    h.TypeTache = QStringLiteral("DL");
    h.No = r_.NoDL;
    h.Fichier = f.NomHistorique;
    // One moment: the end of the transfer.
    h.SetMomentTransfert(Maintenant());
    h.Duree = qint32(duree);
    const bool echec = resultat >= 1;
    if (echec) ++r_.FichiersEnEchec;
    h.SetMomentFichier(echec ? Maintenant() : f.Date);
    h.SetTaille(echec ? 0 : f.Taille);
    h.Mode = r_.bAuto ? QStringLiteral("O") : QStringLiteral("N");
    h.SetStatus(resultat);
    h.Message = echec ? (QStringLiteral("Err: ") + texteErreur).left(60) : QStringLiteral("Ok");
    TaskHistoryRecord existant;
    const TailleEtDate fiche{f.Taille, f.Date};
    const bool existe = LireHistorique(r_.NoBase, QStringLiteral("DL"), r_.NoDL, f.NomHistorique, existant,
                                       kTag + QStringLiteral(":F"), &fiche) == 0;
    LaunchDownloadChoixCode(r_, existe ? &existant : nullptr, resultat, titre);
    // Until its import has ended the file does not count as fetched:
    // a run cut short fetches and imports it again. A new title's code is
    // kept from now on, before any of its records is written: the next run
    // completes that title rather than making a second one beside it.
    h.CodeMorceau = !echec && s.Mode == 2 && !titre.SongId.trimmed().isEmpty() ? titre.SongId : titre.CodeHistorique;
    if (!echec && (s.Mode == 1 || s.Mode == 2)) {
        h.SetTaille(0);
        h.Message = QStringLiteral("Err: Import: Not ended");
    }
    // A file fetched by FTP with no import to follow: its record is read by
    // nothing of this file any more.
    if (!echec && s.Mode != 1 && s.Mode != 2 && (s.Nature == 1 || s.Nature == 3)) {
        Differer(h);
        return;
    }
    Ecrire(h);
}

void Run::HistoriqueCoupe() {
    const DownloadRunSettings& s = r_.Settings;
    QString nom = s.FichierFTP;
    if (s.Nature == 2) {
        EclateRepFicExt(s.DossierDownload);
        nom = CheminEclate.Fic + CheminEclate.Ext;
    }
    // Said once, as a cut file is; the stop is nobody's fault to mail about.
    TraceLog(r_.NoBase, -1, -1,
             QStringLiteral("Err: DL: ") + r_.NoDL +
                 (nom.trimmed().isEmpty() ? QString() : QStringLiteral(" |File: ") + SurUneLigne(nom)) +
                 QStringLiteral(" |Err: %1: ").arg(FtpClient::kErrAnnule) + QLatin1String(kTexteArretSysteme),
             false, qint16(-1));
    if (nom.trimmed().isEmpty()) return;
    TaskHistoryRecord h;
    const bool existe =
        LireHistorique(r_.NoBase, QStringLiteral("DL"), r_.NoDL, nom, h, kTag + QStringLiteral(":H")) == 0;
    if (!existe) {
        h = TaskHistoryRecord();
        h.TypeTache = QStringLiteral("DL");
        h.No = r_.NoDL;
        h.Fichier = nom;
        h.SetMomentFichier(Maintenant());
        h.SetTaille(0);
    }
    h.SetMomentTransfert(Maintenant());
    h.Duree = 0;
    h.Mode = r_.bAuto ? QStringLiteral("O") : QStringLiteral("N");
    h.SetStatus(FtpClient::kErrAnnule);
    h.Message = (QStringLiteral("Err: ") + QLatin1String(kTexteArretSysteme)).left(60);
    Ecrire(h);
}

void Run::Ecrire(const TaskHistoryRecord& h) {
    // A task deleted during its run (by another station) leaves no
    // history behind it, which the next task of that number would inherit.
    QByteArray tache(kLongueurTache, ' ');
    QString cleTache = QStringLiteral("DL") + r_.NoDL;
    if (FichierOuvert(r_.NoBase, 1, kFichierTaches) &&
        BTRieve(r_.NoBase, qint16(btr::op::kGetEqual), cleTache, 0, kFichierTaches, 1, kTag + QStringLiteral(":G"),
                tache) == btrstatus::kCleNonTrouvee) {
        TraceLog(r_.NoBase, -1, -1,
                 QStringLiteral("DL: ") + r_.NoDL + QStringLiteral(": Task deleted during its run: no history written for ") +
                     h.Fichier);
        return;
    }
    EcrireHistorique(r_.NoBase, h, kTag + QStringLiteral(":G"));
}

void Run::FinaliserHistorique(const FichierDL& f, const QString& code, bool ok, const QString& message, bool echec,
                              std::optional<qint32> statut) {
    EcrireDiffere();
    if (!ok && echec) ++r_.FichiersEnEchec;
    Etape(58, [&] {
        TaskHistoryRecord h;
        if (LireHistorique(r_.NoBase, QStringLiteral("DL"), r_.NoDL, f.NomHistorique, h, kTag + QStringLiteral(":M")) != 0)
            return;
        h.CodeMorceau = code;
        h.SetTaille(ok ? f.Taille : 0);
        h.Message = message.left(60);
        if (statut) h.SetStatus(*statut);
        EcrireHistorique(r_.NoBase, h, kTag + QStringLiteral(":M"));
    });
}

void Run::Titre(const FichierDL& f, const QString& local, const TitreFichier& t) {
    const DownloadRunSettings& s = r_.Settings;
    r_.SongId = t.SongId;
    r_.HistorySongId = t.HistorySongId;
    r_.ModeFichier = t.Mode;
    if (t.Mode != 1 && !t.CodeChoisi.trimmed().isEmpty()) LaunchDownloadPodcast(r_, t.CodeChoisi);
    PreparationSon son;
    {
        // The process ended under the preparation (a conversion held on its
        // folder that does not come back in the time a stop gives): the
        // file's record says the stop, not an import left unended.
        const QString ligneCoupure = QStringLiteral("Err: DL: ") + r_.NoDL + QStringLiteral(" |File: ") +
                                     SurUneLigne(f.NomListe) + QStringLiteral(" |Err: %1: ").arg(FtpClient::kErrAnnule);
        const SiFinImmediate coupure(
            [&](const QString& raison) {
                LaunchDownloadLibererCode(r_);
                FinaliserHistorique(f, QString(), false, QStringLiteral("Err: ") + raison, false, FtpClient::kErrAnnule);
            },
            ligneCoupure,
            [&](const QString& raison) { TraceLog(r_.NoBase, -1, -1, ligneCoupure + raison, false, qint16(-1)); });
        Etape(51, [&] { son = LaunchDownloadPreparerSon(r_, local, f.NomHistorique); });
    }
    // Asked to end during the preparation (a conversion stopped under it).
    if (ArretSystemeRecu.load()) return Coupe(f, son);
    // Its folder stopped answering under the preparation (the converter was
    // held there): the file failed, said by the run's own line; nothing of
    // it is looked at any more, nor said missing.
    if (borne_.Depassee()) {
        r_.ErrDL = true;
        LaunchDownloadLibererCode(r_);
        FinaliserHistorique(f, t.Mode == 1 ? t.SongId : QString(), false, QStringLiteral("Err: ") + borne_.Retenue());
        return;
    }
    const QString origine = t.Mode != 1                 ? QStringLiteral(" |New Id")
                            : !t.HistorySongId.isEmpty() ? QStringLiteral(" |Found in VUVEx39")
                                                         : QStringLiteral(" |Found in VUVEx38");
    TraceLog(r_.NoBase, -1, -1, QStringLiteral("IdSong: ") + t.SongId + origine);
    LaunchDownloadEnergie(r_, son);
    // An envelope cut short is not imported in place of the whole one.
    if (ArretSystemeRecu.load()) return Coupe(f, son);
    const bool copieRatee = s.Nature == 2 && r_.ErrDL;
    if (copieRatee || t.SongId.trimmed().isEmpty()) {
        // Nothing to import: the file was fetched and is recorded as such.
        LaunchDownloadLibererCode(r_);
        if (!copieRatee) {
            FinaliserHistorique(f, t.CodeHistorique, true, QStringLiteral("Ok"));
            LaunchDownloadNettoyage(r_, son);
        }
        return;
    }
    // A missing or empty sound (a failed conversion) is never imported.
    // The task's folder may lie on a share whose server froze: looked at on
    // a worker; a stop heard meanwhile ends the run as cut.
    const bool aImporter = FichierPresentWhileTheLoopTurns(son.FichierAImporter, true);
    if (!aImporter && ArretSystemeRecu.load()) return Coupe(f, son);
    if (!aImporter) {
        // A conversion the program stopped is said as such, and mailed,
        // never as a sound that was not there. Its record holds the words
        // alone: "Err: " and them pass the record's 60 characters.
        const QString arret = RaisonConversionArretee(son.FichierAImporter);
        if (!arret.isEmpty())
            TraceLog(r_.NoBase, -1, -1,
                     QStringLiteral("Err: DL: ") + r_.NoDL + QStringLiteral(" |File: ") + SurUneLigne(f.NomListe) +
                         QStringLiteral(" |Err: ") + arret,
                     false, qint16(1));
        else
            Ligne(QStringLiteral("Err: File to import not found or empty: ") + son.FichierAImporter);
        r_.ErrDL = true;
        LaunchDownloadLibererCode(r_);
        FinaliserHistorique(f, QString(), false,
                            arret.isEmpty() ? QStringLiteral("Err: Import: File to import not found or empty") : arret);
        LaunchDownloadNettoyage(r_, son);
        return;
    }
    QString version;
    Etape(52, [&] { version = TitreVersionMorceau(t.SongId, f.NomListe, s.PvIDLRegle, Maintenant()); });
    QString raison;
    Etape(53, [&] { raison = LaunchDownloadImporter(r_, t, version, f.NomListe, son); });
    if (raison == QLatin1String(kTexteArretSysteme)) return Coupe(f, son);
    if (!raison.isEmpty()) {
        // No record changed: a new title that was not made leaves no code
        // behind, an overwritten one keeps its own; no note, no notice.
        r_.ErrDL = true;
        FinaliserHistorique(f, t.Mode == 1 ? t.SongId : QString(), false, QStringLiteral("Err: Import: ") + raison);
        LaunchDownloadNettoyage(r_, son);
        return;
    }
    // The base refused some of the title's records, or the file's history
    // (a full disk): the title is not whole, or not known to be. Its history
    // keeps it unfetched, so the next run fetches and imports it again over
    // the same code; the fetched and converted files stay meanwhile.
    auto refuse = [&] {
        if (refus_.Nombre() == refusAvantFichier_) return false;
        r_.ErrDL = true;
        Ligne(QStringLiteral("Err: Import: the base refused the title's records: the files are kept: ") +
              son.FichierTelecharge +
              (son.FichierAImporter.compare(son.FichierTelecharge, Qt::CaseInsensitive) == 0
                   ? QString()
                   : QStringLiteral(", ") + son.FichierAImporter));
        return true;
    };
    if (refuse()) {
        FinaliserHistorique(f, t.SongId, false, QStringLiteral("Err: Import: Database write refused"));
        return;
    }
    FinaliserHistorique(f, t.SongId, true, QStringLiteral("Ok"));
    if (refuse()) return;
    Etape(54, [&] { LaunchDownloadBlocNote(BlocNoteDuRun(r_, f, t.SongId, son.FichierTelecharge)); });
    LaunchDownloadNotices(r_, t.SongId,
                          CleHistoriqueEnBase(r_.NoBase, QStringLiteral("DL"), r_.NoDL, f.NomHistorique,
                                              kTag + QStringLiteral(":N")));
    LaunchDownloadNettoyage(r_, son);
}

void Run::Coupe(const FichierDL& f, const PreparationSon& son) {
    coupe_ = true;
    // Cut as a transfer is: its line, nothing of the sound imported, the
    // code it reserved free again; the stop is nobody's fault to mail about.
    TraceLog(r_.NoBase, -1, -1,
             QStringLiteral("Err: DL: ") + r_.NoDL + QStringLiteral(" |File: ") + SurUneLigne(f.NomListe) +
                 QStringLiteral(" |Err: %1: ").arg(FtpClient::kErrAnnule) + QLatin1String(kTexteArretSysteme),
             false, qint16(-1));
    LaunchDownloadLibererCode(r_);
    FinaliserHistorique(f, QString(), false, QStringLiteral("Err: ") + QLatin1String(kTexteArretSysteme), false,
                        FtpClient::kErrAnnule);
    // A converter left held on the slot's folder: a removal there would hold
    // the program's end with it. The purge of the slots' folders at the next
    // start's first run clears what stays.
    if (!borne_.EnfantLaisse()) LaunchDownloadNettoyage(r_, son);
}

void Run::FinDeFichier(const FichierDL& f, bool pris, qint64 debut) {
    if (pris) {
        Ligne(QStringLiteral("End of action"));
        LaunchDownloadPopup(QStringLiteral("Download terminé"), r_.Settings.Libelle, r_.TransferFailed);
    } else if (!r_.bAuto) {
        QString texte;
        if (r_.SameFileDate && r_.SameFileSize)
            texte = QStringLiteral("Pas de récupération : Les fichiers source et cible ont la même date et la même taille.");
        else if (r_.SameFileDate)
            texte = QStringLiteral("Pas de récupération : Les fichiers source et cible ont la même date.");
        else if (r_.SameFileSize)
            texte = QStringLiteral("Pas de récupération : Les fichiers source et cible ont la même taille.");
        if (!texte.isEmpty()) MsgBox(texte, vbOKOnly + vbExclamation, CaptionPrincipale);
    }
    Cadre(QStringLiteral("DL: ") + r_.NoDL + QStringLiteral(": File: ") + SurUneLigne(f.NomListe) +
          QStringLiteral(": End |Download Duration: %1 ms").arg(TickCountMs() - debut));
}

void Run::Liberer() {
    EcrireDiffere();
    const int slot = r_.Slot;
    if (slot < 0) return;
    Etape(60, [&] {
        if (PanneauDL[size_t(slot)].CaptionConnect.compare(QStringLiteral("Déconnecter"), Qt::CaseInsensitive) == 0)
            ConnexionDL(qint16(slot), false, QString());
    });
    Etape(61, [&] {
        PanneauDL[size_t(slot)].IdTache.clear();
        PanneauDL[size_t(slot)].IdVisible = false;
        SignalPanneaux().Signaler(false, slot);
    });
}

void Run::Executer() {
    // Held before or between its transfers when the program must end at
    // once (a base write on a data folder that froze): the run still says
    // its cut, once.
    const QString ligneCoupure = QStringLiteral("Err: DL: ") + r_.NoDL + QStringLiteral(" |Err: %1: ").arg(FtpClient::kErrAnnule);
    const SiFinImmediate coupure(
        [](const QString&) {}, ligneCoupure,
        [&](const QString& raison) { TraceLog(r_.NoBase, -1, -1, ligneCoupure + raison, false, qint16(-1)); }, true);
    for (;;) {
        r_.ErrDL = r_.SameFileSize = r_.SameFileDate = r_.FileAbsent = false;
        tacheTrouvee_ = slotPris_ = sansSlot_ = false;
        ChercherEtTraiter();
        if (slotPris_) {
            SlotResetCount = 0;
            if (r_.NoDL.compare(NoDLAffiche, Qt::CaseInsensitive) == 0) Etape(70, [&] { AfficherDetailDL(NoDLAffiche); });
            break;
        }
        if (!sansSlot_ || ArretSystemeRecu.load()) break;
        // No free slot: the busy ones that no run holds are freed; the ones
        // runs hold are theirs.
        if (!NoFreeSlotLogged) {
            NoFreeSlotLogged = true;
            TraceLogEncadre(r_.NoBase, -1, -1,
                            QStringLiteral("Err: DL: ") + r_.NoDL + QStringLiteral(": NoFreeFTPClientDL: Reset all FTPClientDL"),
                            QStringLiteral("="), true);
        }
        ++SlotResetCount;
        bool libere = false;
        for (int i = 0; i < kNbSlotsFtp; ++i) {
            if (SlotDLPris[size_t(i)]) continue;
            Etape(71, [&] {
                FtpClientDL(i).Disconnect();
                PanneauDL[size_t(i)].CaptionConnect = QStringLiteral("Connecter");
                PanneauDL[size_t(i)].TexteOnglet = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
                SignalPanneaux().Signaler(false, i);
            });
            libere = true;
        }
        if (!libere) {
            // Every slot is some run's: nothing to reset, nothing to restart.
            SlotResetCount = 0;
            break;
        }
        if (SlotResetCount > 5) break;
    }
    EcrireDiffere();
    if (borne_.Depassee()) {
        r_.ErrDL = true;
        TraceLog(r_.NoBase, -1, -1,
                 QStringLiteral("Err: DL: ") + r_.NoDL + QStringLiteral(" |") + borne_.Retenue() +
                     QStringLiteral(": the run gives it up and ends as failed"),
                 false, qint16(1));
    }
    if (refus_.Nombre() > 0) {
        // One line for the run, mailed: what to free, where, and why.
        r_.ErrDL = true;
        TraceLog(r_.NoBase, -1, -1,
                 QStringLiteral("Err: DL: ") + r_.NoDL +
                     QStringLiteral(" |Update Database: %1 record write(s) refused by the base, the first on ")
                         .arg(refus_.Nombre()) +
                     refus_.Fichier() + QStringLiteral(": ") + refus_.Raison() +
                     QStringLiteral(" |The file is fetched and imported again at the next run"),
                 false, qint16(1));
    }
    // The closing line tells what happened to the run, file by file: ErrDL
    // itself also stands for an unchanged file, which is no failure, and
    // misses a run that never reached its files (no slot, the title gone,
    // the connection, the login or the listing refused) or that the stop cut.
    if (tacheTrouvee_ && !demarree_ && ArretSystemeRecu.load()) coupe_ = true;
    // Cut before it reached a file: the task's history says the stop.
    if (coupe_ && pris_ == 0 && r_.FichiersEnEchec == 0) Etape(74, [&] { HistoriqueCoupe(); });
    const bool echecRun = (tacheTrouvee_ && !demarree_) || coupe_ || borne_.Depassee() || refus_.Nombre() > 0;
    const int echecs = std::max(r_.FichiersEnEchec, echecRun ? 1 : 0);
    if (echecs == 0 && pris_ == 0 && r_.SameFileSize && r_.SameFileDate)
        Cadre(QStringLiteral("DL: ") + r_.NoDL + QStringLiteral(": No Download: Same File Date and Same File Size"));
    else
        Cadre(QStringLiteral("DL: ") + r_.NoDL + QStringLiteral(": ErrDL: ") +
              (echecs > 0 ? QStringLiteral("True |Failed: %1").arg(echecs) : QStringLiteral("False")) +
              // A failure that ended the file loop: the files after it were
              // neither fetched nor failed. A stop says itself.
              (echecs > 0 && !coupe_ && nonEssayes_ > 0 ? QStringLiteral(" |Not tried: %1").arg(nonEssayes_)
                                                         : QString()) +
              (coupe_ ? QStringLiteral(" |Stopped: the program was asked to end") : QString()));
    // The closing line is what a technician looks for first: it is on the
    // disk before anything else happens.
    EcrireTamponsLog(true);
    // A run that found its row tells the player what to do without a new
    // sound; a cut one brought nothing to judge: the next run does it.
    if (slotPris_ && !coupe_)
        Etape(75, [&] {
            LaunchDownloadReglesPlayer(r_, r_.SongId, r_.HistorySongId, r_.ModeFichier ? r_.ModeFichier : r_.Settings.Mode);
        });
}

}  // namespace

void LaunchDownload(const QString& NoDL, bool Auto) {
    if (MoteurTests()) {
        MoteurTests()(NoDL, Auto);
        return;
    }
    // Nothing starts once the program is asked to end.
    if (FermetureEnCours || ArretSystemeRecu.load() || AttenteReouvertureBase) return;
    ++Actifs();
    DownloadEnCours = true;
    // A run started by hand keeps its boxes for the user, even inside an
    // automatic run's wait; a scheduled one answers them itself.
    TravailAutomatique marque(Auto, QStringLiteral("download task ") + NoDL);
    Run run(NoDL, Auto);
    try {
        Guarded(kTag, 3, [&] {
            const QString jour = D2S(Maintenant());
            if (jour.compare(LastPurgeDate, Qt::CaseInsensitive) != 0) {
                LastPurgeDate = jour;
                TraceLog(NoBaseCourante, -1, -1, QStringLiteral("DL: Check to delete old downloaded files: Start"));
                PurgeOldDownload();
                TraceLog(NoBaseCourante, -1, -1, QStringLiteral("DL: Check to delete old downloaded files: End"));
            }
        });
        run.Executer();
    } catch (const IndexHorsLimite& e) {
        TraceLog(QStringLiteral("Err: 35600 (Index hors limite) |Sub: ") + kTag + QLatin1Char(':') + QString::number(e.position));
        run.Liberer();
    }
    // Whatever the way out, the slot and the flag are given back.
    if (run.Slot() >= 0) SlotDLPris[size_t(run.Slot())] = false;
    --Actifs();
    DownloadEnCours = Actifs() > 0;
    // A reopen of the base a run asked for waits for the last run.
    ReouvrirBaseSiDemandee();
    if (SlotResetCount >= 6) DemanderRelance(false, kTag);
}

void SetLaunchDownloadForTests(std::function<void(const QString&, bool)> Engine) {
    MoteurTests() = std::move(Engine);
}

void SetActiviteDLHook(std::function<void(int)> Hook) {
    CrochetActivite() = std::move(Hook);
}

int RunsDLActifs() {
    return Actifs();
}

}  // namespace dz
