// The exchange between stations: the titles of the exchange categories that
// changed since they last went out are sent with their sound and picture,
// their records go into the exchange base, the journal keeps what was sent;
// then consistent copies of the exchange base and the journal go out.
#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <vector>

#include "core/errors.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/site.h"
#include "core/state.h"
#include "core/system_stop.h"
#include "core/text.h"
#include "core/window_helpers.h"
#include "database/base_open.h"
#include "database/btrieve_call.h"
#include "database/btrieve_errors.h"
#include "database/btrieve_files.h"
#include "database/record_buffers.h"
#include "database/reopen.h"
#include "database/typed_table.h"
#include "platform/btrieve/btrieve.h"
#include "dialogs/msgbox.h"
#include "download/title_records.h"
#include "ftp/ftp_connexion.h"
#include "ftp/ftp_panels.h"
#include "ftp/ftp_slots.h"
#include "ftp/ftp_text.h"
#include "platform/winapi/paths.h"
#include "sound/file_info.h"
#include "sound/sound_library.h"
#include "system/clock.h"
#include "system/file_operation.h"
#include "system/files.h"
#include "system/folders.h"
#include "tasks/record_image.h"
#include "upload/exchange_base.h"
#include "upload/exchange_journal.h"
#include "upload/launch_popup.h"
#include "upload/launch_upload.h"
#include "upload/upload_run.h"

namespace dz {

namespace {

const QString kTag = QStringLiteral("LIB_UL:LaunchUpload_EchangeSX");
// A panel's button caption doubles as its state: a slot showing kConnecter may be taken, one
// showing kDeconnecter is connected.
const QString kConnecter = QStringLiteral("Connecter");
const QString kDeconnecter = QStringLiteral("Déconnecter");


// A list kept in ascending order without regard to case, duplicates kept
// (each new item after its equals).
void InsererTrie(std::vector<QString>& liste, const QString& item) {
    const auto ou = std::upper_bound(liste.begin(), liste.end(), item, [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    liste.insert(ou, item);
}

// One run of the exchange: its settings, its working lists and the slot it holds. The order of
// calls is Categories, Titres, Connecter, Titre for each listed code, FichiersBase, then Fin.
// Envoyer and Fin index the panels with Slot, which is -1 until Connecter has returned true, so
// neither may run before that.
struct Echange {
    QString NoUL;
    bool bAuto = true;
    qint16 NoBase = 0;
    ServeurUL Ftp;
    int Slot = -1;
    // Once set, no further title is started and the base files stay behind, but Fin still runs to
    // disconnect and give the slot back.
    bool Abandon = false;
    // The two working lists: the exchange categories, then their titles.
    std::array<std::vector<QString>, 2> ListeEchangeSX;
    // Ends with a backslash, since file names are appended to it directly.
    QString DossierTravail;

    void Ligne(const QString& t, bool incident = false, qint16 mail = -1) const {
        TraceLog(NoBase, -1, -1, t, incident, mail);
    }
    bool Etape(qint32 position, const std::function<void()>& f) const { return Guarded(kTag, position, f); }

    void Categories();
    void Titres();
    bool Connecter();
    void Titre(const QString& code);
    // The work copy put on the server; true when it went.
    bool Envoyer(const QString& copie, const QString& suffixe);
    void FichiersBase();
    void Fin();
};

// Fills the first list by walking index 1 of file 21 over the keys that begin with CAT_2. The
// prefix followed by ten 0x00 characters is the lower bound, the prefix followed by ten 0xFF
// characters the upper one. A read error is reported and keeps the categories found so far.
void Echange::Categories() {
    const QString haut = QStringLiteral("CAT_2") + QString(10, QChar(0xFF));
    QString cle = QStringLiteral("CAT_2") + QString(10, QChar(0));
    qint16 op = qint16(btr::op::kGetGreaterOrEqual);
    for (;;) {
        QByteArray e(TailleTamponBTR(21), ' ');
        const qint16 st = BTRieve(NoBase, op, cle, 1, 21, 1, kTag, e);
        if (st == btrstatus::kFinDeFichier) break;
        if (st != btrstatus::kOk) {
            ErreurBTrieve(NoBase, 21, cle, QString());
            break;
        }
        // The read puts the key it found into cle, which is what lets this test see the end of the
        // range.
        if (cle.compare(haut) > 0) break;
        const TypedTableRecord t = TypedTableRecord::FromImage(e);
        // The key ignores case; the type does not.
        if (t.Type == QLatin1String("CAT_2") && t.CategorieEchangee()) InsererTrie(ListeEchangeSX[0], t.Code);
        QCoreApplication::processEvents();
        // Only the first read seeks by key; the later ones go on from the position the previous
        // read left.
        op = qint16(btr::op::kGetNext);
    }
}

// Fills the second list: for each category, index 4 of file 22 is read from the first key at or
// after it until a greater key turns up. An error ends that category only, and the next one is
// still read. Codes are kept with their padding, because Titre uses them as record keys.
void Echange::Titres() {
    for (const QString& categorie : ListeEchangeSX[0]) {
        QString cle = categorie;
        qint16 op = qint16(btr::op::kGetGreaterOrEqual);
        for (;;) {
            QByteArray e(TailleTamponBTR(22), ' ');
            const qint16 st = BTRieve(NoBase, op, cle, 4, 22, 1, kTag, e);
            if (st == btrstatus::kFinDeFichier) break;
            if (st != btrstatus::kOk) {
                ErreurBTrieve(NoBase, 22, cle, kTag);
                break;
            }
            if (cle.compare(categorie) > 0) break;
            InsererTrie(ListeEchangeSX[1], image::Texte(e, song::kCode, 8));
            op = qint16(btr::op::kGetNext);
        }
    }
}

// Takes the first slot whose panel shows kConnecter and that is not reserved. The reservation is
// made before the attempt and dropped on each path that does not end connected; after a success it
// stays until Fin releases it.
bool Echange::Connecter() {
    for (int slot = 0; slot < kNbSlotsFtp; ++slot) {
        Ligne(QStringLiteral("Sub: LIB_UL:LaunchUpload_EchangeSX: NoUL: %1/%2").arg(slot + 1).arg(kNbSlotsFtp));
        if (PanneauUL[size_t(slot)].CaptionConnect != kConnecter || SlotULPris[size_t(slot)]) continue;
        SlotULPris[size_t(slot)] = true;
        // A false result ends the search at once; the remaining slots are not tried.
        if (!ConnecterSlotUL(slot, Ftp, NoUL, bAuto, NoBase, true, kTag)) {
            SlotULPris[size_t(slot)] = false;
            return false;
        }
        // The call can return true and still leave the panel unconnected, so the caption decides.
        // If it did not change, the slot is given back and the next one tried.
        if (PanneauUL[size_t(slot)].CaptionConnect == kDeconnecter) {
            Slot = slot;
            return true;
        }
        SlotULPris[size_t(slot)] = false;
    }
    return false;
}

bool Echange::Envoyer(const QString& copie, const QString& suffixe) {
    FtpClient& client = FtpClientUL(Slot);
    // The split leaves its parts in the shared CheminEclate, so the name is taken from it at once,
    // before another split overwrites it.
    EclateRepFicExt(copie);
    const QString nom = CheminEclate.Fic + CheminEclate.Ext;
    const QString distant = ConcateneDossierEtFichier(PanneauUL[size_t(Slot)].DossierDistant, nom);
    // Starts as a failure, so that a put which breaks off inside step 40 without giving a result
    // is not taken for a success.
    qint32 resultat = kPutEchoue;
    QString texte;
    Etape(40, [&] {
        resultat = client.PutFile(copie, distant);
        texte = client.FtpErrorText;
    });
    // Cut by the program's end: said in its own words, not mailed, and the
    // exchange goes no further.
    const bool coupe = resultat == FtpClient::kErrAnnule && ArretSystemeRecu.load();
    if (coupe) {
        texte = QString::fromLatin1(kTexteArretSysteme);
        Abandon = true;
    } else {
        resultat = ResultatPutUL(resultat);
    }
    // Only a positive result counts as a failure from here on. The line is mailed unless the
    // program's end caused it: mail is 0 for a real failure and -1 for a cut.
    if (resultat > 0) {
        Ligne(QStringLiteral("Err: UL: ") + NoUL + QStringLiteral(" |File: ") + nom +
                  QStringLiteral(" |Err: %1: ").arg(resultat) + SurUneLigne(texte),
              false, coupe ? -1 : 0);
        return false;
    }
    Etape(41, [&] { LignesPutReussi(Slot, NoBase, NoUL, copie, kTag + suffixe); });
    return true;
}

// Sends one title if it differs from its journal line: read the song, find its sound and picture,
// compare, copy to the work folder, put on the server, copy the records, and write the journal
// last. A return before that last write leaves the journal as it was, so a changed title still
// counts as changed at the next run.
void Echange::Titre(const QString& code) {
    QByteArray chanson(TailleTamponBTR(22), ' ');
    QString cle = code;
    if (BTRieve(NoBase, qint16(btr::op::kGetEqual), cle, 0, 22, 1, kTag, chanson) != btrstatus::kOk) return;
    // Both stamps are 12 characters long to match the journal's fields. The import field holds no
    // time, so "0000" fills it up: "20240315" becomes "202403150000". The change stamp joins its 8
    // and 4 character fields.
    const QString importe = image::Texte(chanson, song::kDernierImport, 8) + QStringLiteral("0000");
    const QString change = image::Texte(chanson, song::kDateChangement, 8) + image::Texte(chanson, song::kHeureChangement, 4);
    const QString son = DetermineFichierSonServeur(code, kTag);
    // File names use the trimmed code, while the record keys keep the code as it was read.
    const QString nomCode = code.trimmed();
    const QString copieSon = DossierTravail + nomCode + QStringLiteral(".s48");
    // The library and the shared pictures may lie on a share whose server
    // froze: they are looked at on workers while the loop turns, and a stop
    // heard meanwhile ends the run.
    const auto present = [&](const QString& f) {
        const bool oui = FichierPresentWhileTheLoopTurns(f, true);
        // A folder the run gave up on ends the exchange: the run's end says it.
        if (ArretSystemeRecu.load() || RequetesDuRunAbandonnees()) Abandon = true;
        // After a stop the answer is false even for a file that exists, so callers look at Abandon
        // to tell a stop from a missing file.
        return oui && !Abandon;
    };
    // The sound is required: without it neither the picture nor the records go. A missing picture,
    // in contrast, does not hold the title back.
    if (son.isEmpty() || !present(son)) return;

    QString image;
    QString copieImage;
    // The song's own picture comes first, and the picture of the artist code in the song's record
    // is the fallback.
    Etape(30, [&] {
        const QString morceau = CheckRep(BaseRecord.at(size_t(NoBase)).Shared) + QStringLiteral("Image\\Morceau\\") + nomCode +
                                QStringLiteral(".jpg");
        if (present(morceau)) {
            image = morceau;
        } else {
            const QString artiste = CheckRep(DossierPartage.at(size_t(NoBase))) + QStringLiteral("Image\\Artiste\\") +
                                    image::Texte(chanson, song::kArtistes, 5).trimmed() + QStringLiteral(".jpg");
            if (!Abandon && present(artiste)) image = artiste;
        }
        // Whichever picture was found, the copy bears the song's code, so an artist's picture also
        // arrives under the name of the title.
        if (!image.isEmpty()) copieImage = DossierTravail + nomCode + QStringLiteral(".jpg");
    });
    if (Abandon) return;
    FileInfoRecord info;
    Etape(31, [&] { InformationsFichierWhileTheLoopTurns(son, info, false, kTag + QStringLiteral(":H")); });
    if (ArretSystemeRecu.load() || RequetesDuRunAbandonnees()) {
        Abandon = true;
        return;
    }
    const qint64 taille = info.Taille;

    QByteArray ligne(journal::kLongueur, ' ');
    QString cleJournal = code;
    const qint16 st = BTRieve(NoBase, qint16(btr::op::kGetEqual), cleJournal, 0, 50, 1, kTag, ligne);
    bool nouvelle = false;
    if (st == btrstatus::kOk) {
        // Starts as true, so a comparison that fails midway sends the title again instead of
        // skipping it.
        bool different = true;
        Etape(32, [&] {
            // The stamps are compared as text, but the size as a number, so the padding of its
            // ten-character field plays no part.
            different = image::Texte(ligne, journal::kImportStamp, 12) != importe ||
                        image::Texte(ligne, journal::kChangeStamp, 12) != change ||
                        NombreEnTete(image::Texte(ligne, journal::kFileSize, 10)) != double(taille);
        });
        if (!different) return;
    } else if (st == btrstatus::kCleNonTrouvee) {
        // Remembered for the journal write at the end: a title with no line yet is inserted, a
        // known one updated.
        nouvelle = true;
    } else {
        // With any other status nothing tells whether the title was already sent, so the whole run
        // stops rather than this title alone.
        ErreurBTrieve(NoBase, 50, code, kTag);
        Abandon = true;
        return;
    }

    // The records and the journal follow only what went out whole: a title
    // whose sound or picture did not go goes again at the next run.
    // A copy the program's end cut is said as a cut put is, and ends the run.
    const auto copier = [&](const QString& de, const QString& vers) {
        // This code is the result of the copy; inside the lambda it hides the title's code.
        qint32 code = 0;
        if (File_CopyWhileTheLoopTurns(de, vers, 1024, &code)) return true;
        // Written to or deleted while it was copied: that copy would be no
        // version of it. The title goes at the next run.
        if (code == kSourceChangee || code == kSourceEffacee) {
            EclateRepFicExt(vers);
            Ligne(QStringLiteral("Err: UL: ") + NoUL + QStringLiteral(" |File: ") + CheminEclate.Fic + CheminEclate.Ext +
                      QStringLiteral(" |Err: %1: ").arg(kPutEchoue) +
                      (code == kSourceChangee ? FtpClient::TexteSourceChangee(de) : FtpClient::TexteSourceEffacee(de)),
                  false, 0);
            return false;
        }
        if (ArretSystemeRecu.load()) {
            EclateRepFicExt(vers);
            Ligne(QStringLiteral("Err: UL: ") + NoUL + QStringLiteral(" |File: ") + CheminEclate.Fic + CheminEclate.Ext +
                      QStringLiteral(" |Err: %1: ").arg(FtpClient::kErrAnnule) + QLatin1String(kTexteArretSysteme),
                  false, -1);
            Abandon = true;
        }
        if (RequetesDuRunAbandonnees()) Abandon = true;
        return false;
    };
    // True at the end only when everything the title has went out. The sound goes first, and the
    // picture is not even copied if the sound failed.
    bool envoye = false;
    if (copier(son, copieSon)) envoye = Envoyer(copieSon, QStringLiteral(":I"));
    if (envoye && !image.isEmpty()) envoye = copier(image, copieImage) && Envoyer(copieImage, QStringLiteral(":J"));
    // The work copies are removed whether or not they were sent. The copy's name is empty when
    // there is no picture, and the file may be absent when its copy failed.
    for (const QString& copie : {copieSon, copieImage})
        if (!copie.isEmpty() && QFileInfo::exists(platform::MapPath(copie))) Etape(33, [&] { File_Delete(copie, kTag, 0, nullptr); });
    if (!envoye) return;

    // The records go into the exchange base before the journal line is written, so the journal
    // does not announce a title whose records are missing there. A failure here ends the run.
    if (!CopierTitreEchange(NoBase, chanson, kTag)) {
        Abandon = true;
        return;
    }
    // The line is rebuilt from blanks with the stamps and the size read before the copy, the same
    // values the next run compares. The sending time is kept too, but plays no part in that
    // comparison.
    QByteArray nouvelleLigne(journal::kLongueur, ' ');
    image::SetTexte(nouvelleLigne, journal::kSongId, 8, code);
    image::SetTexte(nouvelleLigne, journal::kImportStamp, 12, importe);
    image::SetTexte(nouvelleLigne, journal::kChangeStamp, 12, change);
    image::SetTexte(nouvelleLigne, journal::kFileSize, 10, N2S(double(taille), 10, QStringLiteral("0")));
    image::SetTexte(nouvelleLigne, journal::kSentAt, 14, Maintenant().toString(QStringLiteral("yyyyMMddHHmmss")));
    // An update replaces the current record, the one the journal read above positioned on, so no
    // other read of file 50 should come between the two. An insert needs no such position and
    // starts from a blank key.
    QString cleEcriture = nouvelle ? QString(8, QLatin1Char(' ')) : code;
    if (BTRieve(NoBase, nouvelle ? qint16(btr::op::kInsert) : qint16(btr::op::kUpdate), cleEcriture, 0, 50, 1, kTag, nouvelleLigne) != btrstatus::kOk)
        ErreurBTrieve(NoBase, 50, code, kTag);
}

// The five exchange base files that go with the journal.
std::vector<QString> NomsBaseEchange() {
    std::vector<QString> noms;
    for (const qint16 f : kFichiersBaseEchange) noms.push_back(NomFichierBTR(f, qint16(kStationEchange - 1)));
    return noms;
}

// Runs after the exchange base has been closed. Each file is first copied into the work folder by
// the record engine, and that copy is what gets sent, under the same name.
void Echange::FichiersBase() {
    const QString source = CheckRep(DossierData.at(size_t(NoBase)));
    // A consistent copy made by the record engine, then sent; false when
    // either failed (said).
    auto envoyerFichier = [&](const QString& nom) {
        const QString copie = DossierTravail + nom;
        const qint16 st = InstantaneFichierBTR(source + nom, copie);
        if (st != 0) {
            Ligne(QStringLiteral("Err: UL: ") + NoUL + QStringLiteral(": Copy of the database file failed (status %1): ").arg(st) +
                      source + nom + QStringLiteral(" |Not sent"),
                  true);
            return false;
        }
        return Envoyer(copie, QStringLiteral(":K"));
    };
    // The journal goes last, and only after the whole exchange base: a
    // station that reads it finds every file it names.
    bool baseEntiere = true;
    // One file that fails does not stop the others from being tried; it only holds the journal
    // back.
    for (const QString& nom : NomsBaseEchange())
        if (!envoyerFichier(nom)) baseEntiere = false;
    const QString journal = NomFichierBTR(50, 0);
    if (!baseEntiere) {
        Ligne(QStringLiteral("Err: UL: ") + NoUL + QStringLiteral(": ") + journal +
                  QStringLiteral(" not sent: the exchange base did not all go |Not sent"),
              true);
        return;
    }
    envoyerFichier(journal);
}

// Ends the connection and frees the slot, after an abandoned exchange as well as a complete one. A
// failed disconnect is reported, but the panel is still reset, since Connecter would otherwise
// never find this slot again.
void Echange::Fin() {
    const int slot = Slot;
    FtpClient& client = FtpClientUL(slot);
    SablierPrincipal(false);
    TraceLog(QStringLiteral("UL: Disconnect |NoUL: %1").arg(slot));
    qint32 r = 0;
    Etape(50, [&] { r = client.Disconnect(); });
    if (r == 0) {
        TraceLog(QStringLiteral("CommandULFTPConnect.Caption: ") + PanneauUL[size_t(slot)].CaptionConnect +
                 QStringLiteral(" |NoUL: %1").arg(slot));
    } else {
        const QString texte = SurUneLigne(client.FtpErrorText);
        // The message box waits for an answer, so only a run started by hand shows it; the log
        // line is written in both cases.
        if (!bAuto)
            MsgBox(QStringLiteral("Echec de la déconnexion:\n\n") + texte, vbOKOnly + vbInformation, CaptionPrincipale);
        TraceLog(QStringLiteral("Err: UL: FTP: Fail to disconnect: %1: ").arg(r) + texte + QStringLiteral(" |Server: ") +
                 client.ServerHost);
        PanneauUL[size_t(slot)].Statut = QStringLiteral("Echec de la déconnexion: Err: ") + texte;
    }
    Etape(51, [&] {
        PanneauFtp& p = PanneauUL[size_t(slot)];
        p.CaptionConnect = kConnecter;
        p.ParentActif = false;
        ListeULFTPFiles[size_t(slot)].Lignes.clear();
        SignalPanneaux().Signaler(true, slot);
    });
    Etape(52, [&] { LaunchUploadPopup(QStringLiteral("Upload terminé"), QStringLiteral("Upload Echanges SX"), false); });
    RendreSlotUL(slot, kTag);
    // Released only after the panel has been reset and the slot handed back, because Connecter
    // takes a slot once both its caption and this flag are clear.
    SlotULPris[size_t(slot)] = false;
    // Two seconds pass here with events still handled, before the caller asks for the base to be
    // reopened.
    const qint64 debut = TickCountMs();
    while (TickCountMs() - debut <= 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

}  // namespace

void LaunchUpload_EchangeSX(const QString& NoUL, bool Auto, const QString& Serveur, qint32 Port,
                            const QString& Utilisateur, const QString& MotDePasse, bool, qint16 Essais,
                            qint32 TimeOut, qint32 SSL, qint32 SSH, const QString& DossierFTP) {
    if (!PbBVUVEA050Present) {
        TraceLog(QStringLiteral("UL: PbBVUVEA050Present = False"));
        return;
    }
    Echange x;
    x.NoUL = NoUL;
    x.bAuto = Auto;
    // Taken once: events are handled during the run, and every later step must keep to the same
    // base even if the current one changes.
    x.NoBase = NoBaseCourante;
    x.Ftp = {Serveur, Port, TimeOut, Utilisateur, MotDePasse, SSL, SSH, Essais, DossierFTP};
    x.DossierTravail = CheckRep(DossierApplication) + QStringLiteral("Local\\SX3_Dozeror\\Echange_SX\\");
    OuvrirBaseEchange(x.NoBase);
    // Whatever the way out, the exchange base is closed again.
    struct Fermeture {
        qint16 base;
        ~Fermeture() { FermerBaseEchange(base); }
    } fermeture{x.NoBase};
    x.Etape(3, [&] { VerificationEtCreationRepertoire(x.DossierTravail, true); });
    x.Etape(4, [&] { x.Categories(); });
    x.Etape(5, [&] { x.Titres(); });
    // With no title in an exchanged category nothing is connected, and the base files and the
    // journal are not sent either.
    if (x.ListeEchangeSX[1].empty()) return;
    // Without its exchange base files a run would send sounds, stop on the
    // first record and send them again next time: said once, nothing sent.
    QStringList absents;
    x.Etape(9, [&] {
        const QString source = CheckRep(DossierData.at(size_t(x.NoBase)));
        for (const QString& nom : NomsBaseEchange())
            if (!QFileInfo::exists(platform::MapPath(source + nom))) absents << nom;
        if (!absents.isEmpty())
            x.Ligne(QStringLiteral("Err: UL: ") + NoUL + QStringLiteral(": the exchange base files are missing: ") +
                        absents.join(QStringLiteral(", ")) + QStringLiteral(" (in ") + platform::MapPath(source) +
                        QStringLiteral(") |Nothing sent"),
                    true);
    });
    if (!absents.isEmpty()) return;
    // No slot is held at this point, so the run leaves without calling Fin.
    if (!x.Connecter()) return;
    x.Etape(6, [&] {
        PanneauUL[size_t(x.Slot)].IdTache = NoUL;
        PanneauUL[size_t(x.Slot)].IdVisible = true;
        SignalPanneaux().Signaler(true, x.Slot);
    });
    const std::vector<QString> titres = x.ListeEchangeSX[1];
    for (const QString& code : titres) {
        // Each title has its own guarded step: one that breaks off is left behind and the next is
        // tried, while Abandon ends the loop.
        x.Etape(7, [&] { x.Titre(code); });
        if (x.Abandon) break;
    }
    // Closed before FichiersBase copies the files. The destructor above calls FermerBaseEchange
    // once more on the way out, so that function must accept a second call.
    FermerBaseEchange(x.NoBase);
    if (!x.Abandon) x.Etape(8, [&] { x.FichiersBase(); });
    x.Fin();
    DemanderReouvertureBase(x.NoBase, kTag);
}

}  // namespace dz
