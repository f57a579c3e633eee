#include "upload/launch_upload.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <functional>

#include "core/errors.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/state.h"
#include "core/cut_runs.h"
#include "core/system_stop.h"
#include "core/text.h"
#include "core/unattended.h"
#include "database/btrieve_errors.h"
#include "database/reopen.h"
#include "dialogs/msgbox.h"
#include "download/title_sound.h"
#include "ftp/ftp_connexion.h"
#include "ftp/ftp_panels.h"
#include "ftp/ftp_text.h"
#include "options/options_store.h"
#include "platform/winapi/paths.h"
#include "sound/convert.h"
#include "sound/file_info.h"
#include "sound/sound_library.h"
#include "system/clock.h"
#include "system/file_operation.h"
#include "system/files.h"
#include "tasks/history_tables.h"
#include "tasks/tableur.h"
#include "tasks/task_history.h"
#include "upload/launch_popup.h"
#include "upload/podcast.h"
#include "upload/titling.h"
#include "upload/upload_run.h"

namespace dz {

namespace {

const QString kTag = QStringLiteral("LIB_UL:LaunchUpload");
const QString kSub = QStringLiteral("Sub: LIB_UL:LaunchUpload");
const QString kConnecter = QStringLiteral("Connecter");
const QString kDeconnecter = QStringLiteral("Déconnecter");


std::function<void(const QString&, bool)>& MoteurTests() {
    static std::function<void(const QString&, bool)> moteur;
    return moteur;
}
int& Actifs() {
    static int n = 0;
    return n;
}


class Run {
  public:
    Run(const QString& no, bool automatique) {
        r_.NoUL = no;
        r_.bAuto = automatique;
        r_.NoBase = NoBaseCourante;
    }
    void Executer();
    int Slot() const { return r_.Slot; }

  private:
    void Ligne(const QString& texte, bool incident = false, qint16 mail = -1) {
        TraceLog(r_.NoBase, -1, -1, texte, incident, mail);
    }
    void Cadre(const QString& texte) { TraceLogEncadre(r_.NoBase, -1, -1, texte, QStringLiteral("="), false); }
    bool Etape(qint32 position, const std::function<void()>& pas) { return Guarded(kTag, position, pas); }
    void Boite(const QString& texte) { MsgBox(texte, vbOKOnly + vbCritical, CaptionPrincipale); }

    // The search of free slots for the task's row; false when none was free.
    bool Slots(int ligne);
    // The action of the server type; false lets the search go on.
    bool Action(int ligne);
    void SourceEtNoms();
    void Ftp();
    void Transfert();
    void Resultat(qint32 resultat, const QString& texteErreur, qint64 avantPut, qint64 debutAction);
    // The put's history record.
    void Historique(qint32 resultat, const QString& texteErreur, qint64 avantPut, qint64 apresPut, qint64 taille);
    void Fermer(bool erreur);
    void Reinitialiser();
    // The run cut by the program's stop before its put: its line and its
    // record say so, once; the slot goes back.
    void Coupe();

    UploadRun r_;
    bool sansSlot_ = false;
    bool resetFait_ = false;
    bool tacheTrouvee_ = false;
    // The program's stop cut the run: its closing line says so.
    bool coupe_ = false;
    // A folder of the run's source that stops answering ends the run as
    // failed; the next run in the queue starts.
    BorneRequetesRun borne_;
};

void Run::Executer() {
    Ligne(kSub + QStringLiteral(": Start"));
    FpSpread& g = fpSpreadUL();
    Etape(1, [&] { g.SetSheet(1); });
    const int lignes = g.MaxRows();
    for (int ligne = 1; ligne <= lignes; ++ligne) {
        Ligne(kSub + QStringLiteral(": Row: %1/%2").arg(ligne).arg(lignes));
        const QString cellule = g.GetText(1, ligne);
        if (cellule == r_.NoUL) {
            tacheTrouvee_ = true;
            Ligne(kSub + QStringLiteral(": .Text: ") + cellule + QLatin1Char(':') + r_.NoUL);
            sansSlot_ = true;
            resetFait_ = false;
            if (!Slots(ligne) && !resetFait_ && !ArretSystemeRecu.load()) {
                resetFait_ = true;
                Reinitialiser();
                Slots(ligne);
            }
            if (r_.NoUL == NoULAffiche) Etape(90, [&] { AfficherDetailUL(NoULAffiche); });
            break;
        }
        if (FermetureEnCours) break;
    }
    if (borne_.Depassee())
        Ligne(QStringLiteral("Err: UL: ") + r_.NoUL + QStringLiteral(" |") + borne_.Retenue() +
                  QStringLiteral(": the run gives it up and ends as failed"),
              false, 0);
    Ligne(kSub + QStringLiteral(": End") +
          (coupe_ ? QStringLiteral(" |Stopped: the program was asked to end") : QString()));
}

void Run::Coupe() {
    if (coupe_) return;
    coupe_ = true;
    Ligne(QStringLiteral("Err: UL: ") + r_.NoUL + QStringLiteral(" |File: ") + SurUneLigne(r_.NomDistant) +
              QStringLiteral(" |Err: %1: ").arg(FtpClient::kErrAnnule) + QLatin1String(kTexteArretSysteme),
          false, -1);
    const qint64 maintenant = TickCountMs();
    Etape(53, [&] {
        Historique(FtpClient::kErrAnnule, QString::fromLatin1(kTexteArretSysteme), maintenant, maintenant, 0);
    });
    if (r_.Slot >= 0) RendreSlotUL(r_.Slot, kTag);
}

bool Run::Slots(int ligne) {
    for (int slot = 0; slot < kNbSlotsFtp; ++slot) {
        // Once the stop is asked no slot is taken: the run is cut.
        if (ArretSystemeRecu.load()) {
            coupe_ = true;
            return true;
        }
        Ligne(kSub + QStringLiteral(": NoUL: %1/%2").arg(slot + 1).arg(kNbSlotsFtp));
        const QString caption = PanneauUL[size_t(slot)].CaptionConnect;
        // A slot another run holds is busy, whatever its button says.
        if (caption != kConnecter || SlotULPris[size_t(slot)]) {
            Ligne(QStringLiteral("Warning: Caption Button: ") + caption + QStringLiteral(" |Expected: ") + kConnecter);
            continue;
        }
        sansSlot_ = false;
        r_.Slot = slot;
        SlotULPris[size_t(slot)] = true;
        Ligne(QStringLiteral("UL: %1 |NoUL found: %2").arg(r_.NoUL).arg(slot));
        const bool fin = Action(ligne);
        SlotULPris[size_t(slot)] = false;
        // A step the stop cut never passes the run to another slot.
        if (fin || ArretSystemeRecu.load()) return true;
        r_.Slot = -1;
    }
    return !sansSlot_;
}

void Run::Reinitialiser() {
    Ligne(QString(41, QLatin1Char('-')));
    Ligne(QStringLiteral("Err: Try to disconnect all buttons: Start"));
    for (int slot = 0; slot < kNbSlotsFtp; ++slot) {
        // A slot a run holds is that run's, even connected.
        if (PanneauUL[size_t(slot)].CaptionConnect != kDeconnecter || SlotULPris[size_t(slot)]) continue;
        Ligne(QStringLiteral("Err: Try to disconnect button: %1/%2").arg(slot + 1).arg(kNbSlotsFtp));
        Etape(80, [&] { ConnexionUL(qint16(slot), false, QString()); });
    }
    Ligne(QStringLiteral("Err: Try to disconnect all buttons: End"));
    Ligne(QString(39, QLatin1Char('-')));
}

void Run::SourceEtNoms() {
    UploadRunSettings& s = r_.Settings;
    if (s.TypeFichier == 1) {
        // A sound: its file in the library, whatever the row's local columns.
        s.Filtre = 1;
        s.DossierLocal.clear();
        s.NomLocal.clear();
        if (!s.IdTitre.trimmed().isEmpty())
            Etape(6, [&] {
                QString chemin;
                // Named only: its folder is seen to once the run's bound
                // knows it.
                if (CheminSonTitre(r_.NoBase, Calibre(s.IdTitre, QStringLiteral(" "), 8), kTag, false, chemin, false) ==
                    0) {
                    EclateRepFicExt(chemin);
                    s.DossierLocal = CheminEclate.Rep;
                    s.NomLocal = chemin;
                }
            });
    } else {
        Etape(7, [&] { s.NomLocal = NomLocalFiltre(s.Filtre, s.NomLocal, s.Extension); });
    }
}

bool Run::Action(int ligne) {
    UploadRunSettings& s = r_.Settings;
    Etape(5, [&] { s = UploadRunSettings::Lire(fpSpreadUL(), ligne, r_.NoUL); });
    SourceEtNoms();
    Etape(9, [&] {
        // The run gives up on its source's folder when it stops answering;
        // the task's time-out when it is longer.
        borne_.Limite(qint64(s.TimeOut) * 1000);
        borne_.Dossier(s.DossierLocal);
    });
    if (s.TypeFichier == 1 && !s.DossierLocal.isEmpty()) Etape(6, [&] { VoirDossierSon(s.DossierLocal); });
    switch (s.TypeServeur) {
        case 1:
            Ftp();
            return true;
        case 2:
        case 3:
        case 4:
        case 5: {
            TitrageDemande d;
            d.TypeServeur = s.TypeServeur;
            d.TypeFichier = s.TypeFichier;
            d.DossierLocal = s.DossierLocal;
            d.NomLocal = s.NomLocal;
            d.NoBase = r_.NoBase;
            d.NoUL = r_.NoUL;
            d.Auto = r_.bAuto;
            Etape(30, [&] { LaunchUploadTitrage(d); });
            return true;
        }
        case 7:
            // The exchange takes its slot itself, this one first.
            SlotULPris[size_t(r_.Slot)] = false;
            Etape(31, [&] {
                LaunchUpload_EchangeSX(r_.NoUL, r_.bAuto, s.Serveur, s.Port, s.Utilisateur, s.MotDePasse, s.Active,
                                       s.Essais, s.TimeOut, s.SSL, s.SSH, s.DossierFTP);
            });
            return true;
        case 8: {
            // A task without an identifier leaves the slot to the next one.
            bool envoye = true;
            Etape(32, [&] { envoye = LaunchUploadPodcast(fpSpreadUL(), ligne, r_.NoUL, r_.NoBase); });
            return envoye;
        }
        default:
            // Nothing to do on this slot: the search goes on.
            return false;
    }
}

void Run::Ftp() {
    UploadRunSettings& s = r_.Settings;
    // A sound without a remote name of its own goes under its file's name,
    // never its folder's.
    QString distant = s.FichierFTP;
    if (distant.trimmed().isEmpty()) {
        distant = s.NomLocal;
        if (s.TypeFichier == 1) {
            EclateRepFicExt(distant);
            distant = CheminEclate.Fic + CheminEclate.Ext;
        }
    }
    Etape(8, [&] { r_.NomDistant = ModeleDateDistant(distant, Maintenant()); });
    if (s.TypeFichier != 1 && s.TypeFichier != 2) return;
    r_.CheminLocal = CheminSource(s.DossierLocal, s.NomLocal);
    Etape(9, [&] {
        EclateRepFicExt(r_.CheminLocal);
        borne_.Dossier(CheminEclate.Rep);
    });
    // The source may lie on a share whose server froze: it is looked at on
    // workers while the loop turns, and a stop heard meanwhile ends the run
    // before anything was sent, without a word. A folder that gave no
    // answer within the run's bound is no missing file: the run's end says it.
    const bool present = FichierPresentWhileTheLoopTurns(r_.CheminLocal, true);
    if (borne_.Depassee()) return;
    if (ArretSystemeRecu.load()) return Coupe();
    if (!present) {
        Cadre(QStringLiteral("UL: File to upload not found: ") + r_.CheminLocal);
        if (!r_.bAuto) Boite(QStringLiteral("Fichier à uploader non trouvé:\n\n") + r_.CheminLocal);
        return;
    }
    const int slot = r_.Slot;
    const QString caption = PanneauUL[size_t(slot)].CaptionConnect;
    if (caption != kConnecter) {
        Ligne(QStringLiteral("Warning: Caption Button: ") + caption + QStringLiteral(" |Expected: ") + kConnecter);
        return;
    }
    Ligne(QStringLiteral("UL: %1 |NoUL found: %2").arg(r_.NoUL).arg(slot));
    const ServeurUL serveur{s.Serveur, s.Port, s.TimeOut, s.Utilisateur, s.MotDePasse, s.SSL, s.SSH, s.Essais, s.DossierFTP};
    const bool connecte = ConnecterSlotUL(slot, serveur, r_.NoUL, r_.bAuto, r_.NoBase, false, kTag);
    // Cut in its connection, the login or the listing: nothing is sent.
    if (ArretSystemeRecu.load()) return Coupe();
    if (!connecte) return;
    if (PanneauUL[size_t(slot)].CaptionConnect != kDeconnecter) return;
    Transfert();
}

void Run::Transfert() {
    const UploadRunSettings& s = r_.Settings;
    const int slot = r_.Slot;
    qint64 debutAction = TickCountMs();
    Etape(40, [&] {
        PanneauFtp& p = PanneauUL[size_t(slot)];
        p.IdTache = r_.NoUL;
        p.IdVisible = true;
        SignalPanneaux().Signaler(true, slot);
        QCoreApplication::processEvents();
    });
    Etape(41, [&] { LaunchUploadPopup(QStringLiteral("Upload lancé"), s.Libelle, false); });
    Cadre(QStringLiteral("UL: ") + r_.NoUL + QStringLiteral(": File: ") + SurUneLigne(r_.NomDistant) + QStringLiteral(": Start"));
    debutAction = TickCountMs();
    QString distant;
    Etape(42, [&] {
        distant = ConcateneDossierEtFichier(PanneauUL[size_t(slot)].DossierDistant, r_.NomDistant);
        Ligne(QStringLiteral("UL: ") + r_.NoUL + QStringLiteral(": Try to Upload: FTP: ") + SurUneLigne(distant) +
              QStringLiteral(" from Local: ") + r_.CheminLocal);
    });
    FtpClient& client = FtpClientUL(slot);
    bool trace = false;
    Etape(43, [&] {
        if (StockOptions.General.Questions[0] != 1) return;
        // Beside the base's log, never with the password in it.
        EclateRepFicExt(r_.CheminLocal);
        // A source named by a date would name a day's log: the trace is never
        // written into one.
        static const QRegularExpression date(QStringLiteral("^\\d{8}$"));
        const QString nom = date.match(CheminEclate.Fic).hasMatch() ? CheminEclate.Fic + QStringLiteral("_FTP")
                                                                    : CheminEclate.Fic;
        client.TraceFile = ConcateneDossierEtFichier(DossierLog, nom + QStringLiteral(".log"));
        client.TraceEnabled = true;
        trace = true;
    });
    // Another program writing the file: nothing is sent, the slot goes back.
    r_.EnUsage = false;
    Etape(44, [&] {
        if (WhileTheLoopTurns([chemin = r_.CheminLocal] {
                return FichierEnUsage(platform::MapPath(chemin)) ? 1 : 0;
            }) == 1) {
            r_.EnUsage = true;
            TraceLog(-1, -1, -1,
                     QStringLiteral("Err: Fichier en cours d'utilisation (Permission d'accès refusée): ") + r_.CheminLocal,
                     true);
        }
    });
    if ((r_.EnUsage || ArretSystemeRecu.load()) && !borne_.Depassee()) {
        if (trace) client.TraceEnabled = false;
        if (ArretSystemeRecu.load()) return Coupe();
        Fermer(false);
        return;
    }
    r_.CheminEnvoye = r_.CheminLocal;
    if (s.TypeFichier == 1 && s.Convertir && !borne_.Depassee())
        Etape(45, [&] {
            EclateRepFicExt(r_.CheminLocal);
            const QString base = CheminEclate.Rep + CheminEclate.Fic;
            r_.NomCopie = base + QStringLiteral("_ToConvert.mp2");
            // A copy the program's end cut leaves the put to say so: it does
            // not start.
            if (!File_CopyWhileTheLoopTurns(r_.CheminLocal, r_.NomCopie, 1024)) return;
            r_.NomConverti = base + QStringLiteral("_Converted.mp3");
            if (s.Conversion == 1 || s.Conversion == 2) {
                bool normaliser = false;
                bool auto_ = false;
                float valeur = 0;
                if (ConvertSonMP3(44100, s.Conversion == 1 ? 128 : 256, r_.NomCopie, r_.NomConverti, true, normaliser,
                                  auto_, valeur))
                    r_.CheminEnvoye = r_.NomConverti;
                // Given up on its folder (the converter held there): the
                // run says so, and nothing is sent.
                else if (!ArretSystemeRecu.load() && !borne_.Depassee()) {
                    // A converter that could not be started says why.
                    const QString pourquoi = RaisonConversionArretee(r_.NomConverti);
                    Ligne(QStringLiteral("Warning: UL: ") + r_.NoUL + QStringLiteral(": Conversion failed") +
                          (pourquoi.isEmpty() ? QString() : QStringLiteral(" (") + pourquoi + QLatin1Char(')')) +
                          QStringLiteral(": the file is sent as it is: ") + r_.CheminLocal);
                }
            } else {
                Ligne(QStringLiteral("Warning: UL: ") + r_.NoUL + QStringLiteral(": Conversion %1 not made: the file is sent as it is: ")
                                                                      .arg(s.Conversion) +
                      r_.CheminLocal);
            }
        });
    TraceLog(QStringLiteral("UL: PutFile |NoUL: %1 |File to upload: ").arg(slot) + r_.CheminEnvoye);
    TraceLog(QStringLiteral("UL: PutFile |NoUL: %1 |Parameters: ").arg(slot) + r_.CheminEnvoye + QStringLiteral(" / ") +
             SurUneLigne(distant));
    // The figures the history keeps, as the put finds them.
    Etape(47, [&] {
        if (borne_.Depassee()) return;
        FileInfoRecord envoye;
        InformationsFichierWhileTheLoopTurns(r_.CheminEnvoye, envoye, false, kTag + QStringLiteral(":T"));
        r_.TailleEnvoyee = envoye.Taille;
        if (r_.Settings.NomLocal.trimmed().isEmpty()) return;
        FileInfoRecord source;
        InformationsFichierWhileTheLoopTurns(r_.CheminLocal, source, true, kTag + QStringLiteral(":M"));
        r_.DateSource = source.DateModification;
    });
    const qint64 avantPut = TickCountMs();
    qint32 resultat = 0;
    QString texteErreur;
    {
        // The process ended under the put, where the run cannot unwind: its
        // line and record say so all the same.
        const qint32 coupe = FtpClient::kErrAnnule;
        const QString ligneCoupure = QStringLiteral("Err: UL: ") + r_.NoUL + QStringLiteral(" |File: ") +
                                     SurUneLigne(r_.NomDistant) + QStringLiteral(" |Err: %1: ").arg(coupe);
        SiFinImmediate coupure([&](const QString& raison) { Historique(coupe, raison, avantPut, TickCountMs(), 0); },
                               ligneCoupure, [&](const QString& raison) { Ligne(ligneCoupure + raison, false, -1); });
        // Asked to end before the put (a conversion or its copy cut): no
        // put starts. Nor after a request of the run its source's folder
        // left unanswered: the run fails with its words.
        if (ArretSystemeRecu.load()) {
            resultat = FtpClient::kErrAnnule;
        } else if (borne_.Depassee()) {
            resultat = kPutEchoue;
            texteErreur = borne_.Retenue();
        } else if (!Etape(46, [&] {
                       // The put's requests to its source have the run's bound.
                       client.BorneSourceMs = borne_.LimiteMs();
                       resultat = client.PutFile(r_.CheminEnvoye, distant);
                       client.BorneSourceMs = 0;
                       texteErreur = client.FtpErrorText;
                       // A request the source left unanswered: the run gives
                       // its folder up, and says it by its names.
                       if (const auto& muette = client.SourceRetenue()) {
                           borne_.Noter(muette->appel, muette->muetMs);
                           if (resultat > 0) texteErreur = borne_.Retenue();
                       }
                   })) {
            client.BorneSourceMs = 0;
            resultat = kPutEchoue;
        }
    }
    if (trace) client.TraceEnabled = false;
    // A put the program's end cut is a cut run, not a failure of the put:
    // its own code and words, no mail.
    if (resultat == FtpClient::kErrAnnule && ArretSystemeRecu.load()) {
        texteErreur = QString::fromLatin1(kTexteArretSysteme);
    } else {
        // Both failures end the action on the error notice, the slot given back.
        resultat = ResultatPutUL(resultat);
    }
    Resultat(resultat, texteErreur, avantPut, debutAction);
}

void Run::Resultat(qint32 resultat, const QString& texteErreur, qint64 avantPut, qint64 debutAction) {
    const qint64 apresPut = TickCountMs();
    const int slot = r_.Slot;
    const bool coupe = resultat == FtpClient::kErrAnnule;
    if (resultat > 0)
        Ligne(QStringLiteral("Err: UL: ") + r_.NoUL + QStringLiteral(" |File: ") + SurUneLigne(r_.NomDistant) +
                  QStringLiteral(" |Err: %1: ").arg(resultat) + SurUneLigne(texteErreur),
              false, resultat != 10004 && !coupe && !borne_.Depassee() ? 0 : -1);
    qint64 taille = 0;
    if (resultat <= 0)
        Etape(50, [&] {
            taille = LignesPutReussi(slot, r_.NoBase, r_.NoUL, r_.CheminEnvoye, kTag + QStringLiteral(":L"), r_.TailleEnvoyee);
        });
    // The work files of a conversion go, empty or not.
    for (const QString& f : {r_.NomCopie, r_.NomConverti})
        if (!f.isEmpty() && FichierPresentWhileTheLoopTurns(f, false))
            Etape(51, [&] { File_DeleteWhileTheLoopTurns(f, kTag, 0); });
    Etape(52, [&] { Historique(resultat, texteErreur, avantPut, apresPut, taille); });
    Cadre(QStringLiteral("UL: ") + r_.NoUL + QStringLiteral(": File: ") + SurUneLigne(r_.NomDistant) +
          QStringLiteral(": End |Upload Duration: %1 ms").arg(TickCountMs() - debutAction));
    if (resultat == 0) {
        Ligne(QStringLiteral("UL: ") + r_.NoUL + QStringLiteral(": End of action"));
        Fermer(false);
    } else if (resultat == kPutEchoue || resultat == kPutRefuse) {
        Fermer(true);
    } else if (coupe) {
        // The program ends: the slot is given back, nobody is shown a notice.
        coupe_ = true;
        RendreSlotUL(slot, kTag);
    }
}

void Run::Historique(qint32 resultat, const QString& texteErreur, qint64 avantPut, qint64 apresPut, qint64 taille) {
    TaskHistoryRecord h;
    h.TypeTache = QStringLiteral("UL");
    h.No = r_.NoUL;
    h.Fichier = r_.Settings.NomLocal;
    // The end of the transfer, in one reading.
    h.SetMomentTransfert(Maintenant());
    h.Duree = qint32(std::lround(double(apresPut - avantPut) / 1000.0));
    // The source's date when the put began, also for a put that failed:
    // the history tells which version of the file the attempt was about.
    h.SetMomentFichier(r_.DateSource.isValid() ? r_.DateSource : Maintenant());
    h.SetTaille(resultat > 0 ? 0 : taille);
    h.Mode = r_.bAuto ? QStringLiteral("O") : QStringLiteral("N");
    h.SetStatus(resultat);
    h.Message = resultat <= 0 ? QStringLiteral("Ok") : (QStringLiteral("Err: ") + SurUneLigne(texteErreur)).left(60);
    h.CodeMorceau = QString(8, QLatin1Char(' '));
    EcrireHistorique(r_.NoBase, h, kTag);
}

void Run::Fermer(bool erreur) {
    const int slot = r_.Slot;
    Etape(60, [&] { LaunchUploadPopup(QStringLiteral("Upload terminé"), r_.Settings.Libelle, erreur); });
    RendreSlotUL(slot, kTag);
}

}  // namespace

void LaunchUpload(const QString& NoUL, bool Auto) {
    if (MoteurTests()) {
        MoteurTests()(NoUL, Auto);
        return;
    }
    // Nothing starts once the program is asked to end.
    if (FermetureEnCours || ArretSystemeRecu.load() || AttenteReouvertureBase) return;
    ++Actifs();
    UploadEnCours = true;
    TravailAutomatique marque(Auto, QStringLiteral("upload task ") + NoUL);
    Run run(NoUL, Auto);
    run.Executer();
    // Whatever the way out, the slot and the flag are given back.
    if (run.Slot() >= 0) SlotULPris[size_t(run.Slot())] = false;
    --Actifs();
    UploadEnCours = Actifs() > 0;
    // A reopen of the base one of them asked for waits for the last run.
    ReouvrirBaseSiDemandee();
}


void SetLaunchUploadForTests(std::function<void(const QString&, bool)> Engine) {
    MoteurTests() = std::move(Engine);
}

int RunsULActifs() {
    return Actifs();
}

}  // namespace dz
