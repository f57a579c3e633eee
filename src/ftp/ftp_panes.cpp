/*
 * Carries out the operator's actions on a slot's panel. Going up and typing a folder both pass
 * through ChangerDossier: a refused change is reported and the folder box gets its last listed
 * folder back, while an accepted one lists the new folder. Stopping a slot goes through Arreter,
 * which asks first, then disconnects and stops the direction's launch queue. Panels are changed in
 * the shared arrays first and signalled afterwards, so the window reads the new state.
 */
#include "ftp/ftp_panes.h"

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/window_helpers.h"
#include "dialogs/msgbox.h"
#include "ftp/ftp_connexion.h"
#include "ftp/ftp_panels.h"
#include "tasks/launch_queues.h"

namespace dz {

namespace {

// One direction's panels, clients and last folders. The accessors don't check the slot, so
// SlotValide has to pass before they are used.
struct Sens {
    bool upload;
    QString sens;  // "DL" / "UL"
    PanneauFtp& panneau(int i) const { return (upload ? PanneauUL : PanneauDL)[size_t(i)]; }
    FtpClient& client(int i) const { return upload ? FtpClientUL(i) : FtpClientDL(i); }
    QString& dernier(int i) const { return (upload ? DernierDossierFtpUL : DernierDossierFtpDL)[size_t(i)]; }
    // "CommandXXFTPUp_Click" becomes "Frm_Main:CommandDLFTPUp_Click" for downloads, so one text
    // serves both directions.
    QString tag(const char* procedure) const {
        return QStringLiteral("Frm_Main:") + QString::fromLatin1(procedure).replace(QStringLiteral("XX"), sens);
    }
};

const Sens kDL{false, QStringLiteral("DL")};
const Sens kUL{true, QStringLiteral("UL")};

bool SlotValide(int i) {
    return i >= 0 && i < kNbSlotsFtp;
}

// The folder box shows the last listed folder again, undoing what was typed.
void RemettreDernierDossier(const Sens& s, int i) {
    s.panneau(i).DossierDistant = s.dernier(i);
    SignalPanneaux().Signaler(s.upload, i);
}

// affiche is what the log shows and chemin what the client gets: a typed folder is logged as typed
// but sent trimmed. code receives the client's result, 0 meaning accepted.
void ChangerDossier(const Sens& s, int i, const QString& tag, const QString& affiche, const QString& chemin,
                    qint32& code) {
    Guarded(tag, 5, [] { SablierPrincipal(true); });
    Guarded(tag, 5, [&] {
        // %1 stands twice and one arg fills both, giving "DL: ChangeDirectory |NoDL: 2 |Folder: "
        // for slot 2. The folder is appended afterwards, so a percent sign in it is not taken for
        // a place marker.
        TraceLog(QStringLiteral("%1: ChangeDirectory |No%1: %2 |Folder: ").arg(s.sens).arg(i) + affiche);
    });
    Guarded(tag, 5, [&] { code = s.client(i).ChangeDirectory(chemin); });
    Guarded(tag, 5, [] { SablierPrincipal(false); });
}

void DossierParent(const Sens& s, int i) {
    if (!SlotValide(i)) return;
    const QString tag = s.tag("CommandXXFTPUp_Click");
    QString chemin;
    Guarded(tag, 1, [&] {
        chemin = s.panneau(i).DossierDistant.trimmed();
        // One "/" anywhere selects "/", otherwise "\" is used. "/pub/a" gives "/pub/a/..",
        // "/pub/a/" gives the same without doubling the separator, and an empty box gives "\..".
        const QChar sep = chemin.contains(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
        if (!chemin.endsWith(sep)) chemin += sep;
        chemin += QStringLiteral("..");
    });
    qint32 code = 0;
    ChangerDossier(s, i, tag, chemin, chemin, code);
    // The return keeps a refused change from being followed by a listing.
    if (code != 0) {
        Guarded(tag, 6, [&] {
            MsgBox(QStringLiteral("Change Directory failed\r\n\r\n") + s.client(i).FtpErrorText, vbOKOnly,
                   kTitreParDefaut);
        });
        Guarded(tag, 6, [&] { RemettreDernierDossier(s, i); });
        return;
    }
    s.upload ? ListDirUL(qint16(i)) : ListDirDL(qint16(i));
}

void Arreter(const Sens& s, int i) {
    if (!SlotValide(i)) return;
    const QString tag = s.tag("CommandXXFTPConnect_Click");
    const QString quoi = s.upload ? QStringLiteral("Upload") : QStringLiteral("Download");
    // Compared exactly: only a connected slot has something to stop.
    if (s.panneau(i).CaptionConnect != QStringLiteral("Déconnecter")) {
        Guarded(tag, 10, [&] {
            MsgBox(QStringLiteral("Aucun ") + quoi + QStringLiteral(" en cours"), vbOKOnly + vbCritical,
                   CaptionPrincipale);
        });
        return;
    }
    // Starts as no, so the transfer goes on unless the answer is an explicit yes. The second
    // button, No, is the default one.
    qint32 reponse = vbNo;
    Guarded(tag, 1, [&] {
        reponse = MsgBox(s.upload ? QStringLiteral("Voulez-vous arrêter l'upload en cours ?")
                                  : QStringLiteral("Voulez-vous arrêter le download en cours ?"),
                         vbYesNo + vbCritical + vbDefaultButton2, CaptionPrincipale);
    });
    if (reponse != vbYes) return;
    // A failed disconnect has its own box and line; the queue stops anyway.
    Guarded(tag, 2, [&] { s.upload ? ConnexionUL(qint16(i), true, QString()) : ConnexionDL(qint16(i), true, QString()); });
    Guarded(tag, 3, [&] { (s.upload ? FileUL() : FileDL()).SetStoppe(true); });
    Guarded(tag, 4, [&] {
        MsgBox(quoi + QStringLiteral("s stoppés. Pour les réactiver, veuillez décocher la case ''Stoppé'' en haut à "
                                     "droite"),
               vbOKOnly + vbInformation, CaptionPrincipale);
    });
}

}  // namespace

void CommandDLFTPUp_Click(qint16 Index) {
    DossierParent(kDL, Index);
}
void CommandULFTPUp_Click(qint16 Index) {
    DossierParent(kUL, Index);
}

void TexteDLFTPRemoteFolder_KeyPress(qint16 Index, qint16 KeyAscii) {
    if (KeyAscii != 13 || !SlotValide(Index)) return;
    const QString tag = kDL.tag("TexteXXFTPRemoteFolder_KeyPress");
    // A copy, so the log and the client work from the same text even if the panel changes
    // meanwhile.
    const QString tape = kDL.panneau(Index).DossierDistant;
    qint32 code = 0;
    // Unlike the parent button, a refusal here opens no box: it goes to the log.
    ChangerDossier(kDL, Index, tag, tape, tape.trimmed(), code);
    if (code != 0) {
        Guarded(tag, 6, [&] {
            TraceLog(-1, -1, -1, QStringLiteral("Err: Change Directory failed: ") + FtpClientDL(Index).FtpErrorText,
                     true);
        });
        Guarded(tag, 6, [&] { RemettreDernierDossier(kDL, Index); });
        return;
    }
    ListDirDL(Index);
}

void ListeDLFTPFiles_ColumnClick(qint16 Index, qint32 Position) {
    if (!SlotValide(Index) || Position < 1 || Position > 7) return;
    Guarded(kDL.tag("ListeXXFTPFiles_ColumnClick"), 1, [&] {
        TriListe& tri = TriListeFtpDL[size_t(Index)];
        // Position counts from 1, Colonne from 0. From column 0, a click at 2 gives column 1
        // ascending, and a second click there turns it descending. A newly prepared slot is
        // already at column 0 ascending, so a first click at 1 sorts the names descending.
        if (Position - 1 == tri.Colonne) {
            tri.Ordre = tri.Ordre == 0 ? 1 : 0;
        } else {
            tri.Colonne = Position - 1;
            tri.Ordre = 0;
        }
        ListeFichiersFtp& liste = ListeDLFTPFiles[size_t(Index)];
        // Set for good measure before sorting, as later listings look at it to come in sorted too.
        liste.Trie = true;
        TrierListe(liste, tri);
        // The selection follows the list, not the row number.
        PanneauDL[size_t(Index)].LigneSelectionnee = -1;
        // Comes after the sort and the cleared selection, since the window shows the panel again
        // on this signal.
        SignalPanneaux().Signaler(false, Index);
    });
}

void ListeDLFTPFiles_DblClick(qint16 Index) {
    if (!SlotValide(Index)) return;
    DLDbleClick(Index);
}

// Here the connect button serves to stop: on a slot that isn't connected, Arreter just says that
// nothing is running.
void CommandDLFTPConnect_Click(qint16 Index) {
    Arreter(kDL, Index);
}
void CommandULFTPConnect_Click(qint16 Index) {
    Arreter(kUL, Index);
}

}  // namespace dz
