// The buttons inside the editors' rows: run the task now, clear or choose
// its exclusion, copy a server preset of the options, test the connection,
// the filter help, choose a title, a folder or a file.
#include <algorithm>
#include <cmath>

#include <QFileInfo>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "core/window_helpers.h"
#include "dialogs/cm_dialog.h"
#include "dialogs/frm_filtre.h"
#include "dialogs/frm_select_data.h"
#include "dialogs/msgbox.h"
#include "editor/grid_rows.h"
#include "editor/property_editor.h"
#include "options/frm_setup_ftp_test.h"
#include "options/options_store.h"
#include "platform/winapi/paths.h"
#include "system/folders.h"
#include "tasks/edit_records.h"
#include "tasks/launch_queues.h"
#include "tasks/task_save.h"

namespace dz {

namespace {

using Item = PropertyGridItem;

// The rows a button reads or writes, by direction.
struct Lignes {
    // Chooses between the two edited records, queues and message texts; editeur::Proposer takes
    // the opposite flag (Upload), hence the !l.dl in the calls below.
    bool dl;
    QString tag;
    // Filled by position from the two tables below, so a member added or moved here must move in
    // both, or a button would silently work on another row.
    qint32 immediat, priorite, idExclusion, exclusion, prereglages, tester, serveur, port, utilisateur, motDePasse,
        active, essais, delai, ssl, ssh, dossierFtp;
};

// The FTP ids follow LignesServeurFtp with Premier = 131: presets 131, server 132, test button 131
// + 6 = 137, SSH 131 + 10 = 141. The FTP folder, 158, lies outside that block.
const Lignes kDL{true, QStringLiteral("Frm_Main:PropertyGridDL_InplaceButtonDown"), 107, 115, 116, 117, 131, 137,
                 132, 133, 134, 135, 136, 138, 139, 140, 141, 158};
// The same layout with Premier = 141. Ids belong to one grid: 131 is the exclusion row here but
// the presets row for downloads, so an id must not be used with the other grid.
const Lignes kUL{false, QStringLiteral("Frm_Main:PropertyGridUL_InplaceButtonDown"), 107, 128, 130, 131, 141, 147,
                 142, 143, 144, 145, 146, 148, 149, 150, 151, 161};

// Task flags hold -1 for true; Vrai, which fills the tick rows, reads any value but 0 as true.
qint16 Drapeau(bool v) {
    return v ? qint16(-1) : qint16(0);
}

void Boite(const QString& texte, qint32 icone) {
    MsgBox(texte, vbOKOnly | icone, CaptionPrincipale);
}

void MarquerModifie(bool dl) {
    if (dl)
        CurrentDownloadRecord.Modifie = -1;
    else
        CurrentUploadRecord.Modifie = -1;
}

// Sets the row when the grid holds it; its field follows only then.
bool Poser(PropertyGrid& g, qint32 id, const QVariant& v) {
    // The value is set directly, without the accepte test that Proposer's callers rely on; it
    // serves for cleared rows and for values picked in the chooser.
    Item* i = g.findItem(id);
    if (!i) return false;
    i->setValue(v);
    return true;
}

// A row the grid does not hold and a blank row both give an empty text, so callers cannot tell one
// from the other.
QString Valeur(PropertyGrid& g, qint32 id) {
    Item* i = g.findItem(id);
    return i ? i->value().toString() : QString();
}

void Immediat(PropertyGrid& g, const Lignes& l) {
    // The immediate batch holds back downloads only; an upload goes on to the checks below.
    if (l.dl && PbBInModeBatchImmediat) {
        Boite(QStringLiteral("Veuillez patienter : Mode Batch immédiat en cours"), vbExclamation);
        return;
    }
    // Row 100 holds the task's number. It is blank in a fresh duplicate and missing from the
    // multi-row grid, and both cases end in the box below.
    const QString no = Valeur(g, 100).trimmed();
    if (no.isEmpty()) {
        Boite(l.dl ? QStringLiteral("Vous devez d'abord sélectionner un Download dans la liste")
                   : QStringLiteral("Vous devez d'abord sélectionner un Upload dans la liste"),
              vbCritical);
        return;
    }
    FileLancement& file = l.dl ? FileDL() : FileUL();
    // A number already in the queue for its direction is refused, so pressing the button twice
    // does not queue the task twice.
    if (TacheEnFile(file, no)) {
        Boite(QStringLiteral("Il y a déjà un transfert FTP en cours ou en attente pour cet Id, demande abandonnée"),
              vbCritical);
        return;
    }
    int indice = 0;
    if (Item* p = g.findItem(l.priorite)) indice = p->value().toInt() - 1;
    // The row's list counts from 1 and indice from 0. A row value of 2 gives 1, queued as "2"; a
    // value of 0 gives -1, brought back to 0 and queued as "1". A missing row also counts as high
    // priority.
    indice = std::clamp(indice, 0, 1);
    static const Producteur manuel{QStringLiteral(" |Auto: False |Priority: Hight"),
                                   QStringLiteral(" |Auto: False |Priority: Low"), true,
                                   QStringLiteral("by hand")};
    // The queue reads a priority (1 high, 2 low).
    AjouterALaFile(file, no, QString::number(indice + 1), manuel);
}

void RazExclusion(PropertyGrid& g, const Lignes& l) {
    const QString question = l.dl ? QStringLiteral("Voulez-vous supprimer l'exclusion pour ce download ?")
                                  : QStringLiteral("Voulez-vous supprimer l'exclusion pour cet Upload ?");
    // The second button, No, is the default, and any answer but Yes leaves the rows and the task
    // as they were.
    if (MsgBox(question, vbYesNo | vbQuestion | vbDefaultButton2, CaptionPrincipale) != vbYes) return;
    Poser(g, l.idExclusion, QString());
    Poser(g, l.exclusion, QString());
    // The fields are cleared whether or not the grid holds the two rows; in ChoixExclusion each
    // field follows its own row instead.
    if (l.dl) {
        CurrentDownloadRecord.IdExclusion = TexteFixe(QString(), 5);
        CurrentDownloadRecord.LibExclusion.clear();
    } else {
        CurrentUploadRecord.IdExclusion = TexteFixe(QString(), 5);
        CurrentUploadRecord.LibExclusion.clear();
    }
    MarquerModifie(l.dl);
}

// Shows the chooser as prepared; true when the user confirmed a row.
bool Choisir(FrmSelectData& f) {
    // The caller must have run one of the chooser's Init functions first. The answer is read as
    // soon as Show returns, so Show has to hold the caller until the user is done.
    f.Show(FenetrePrincipale());
    return f.PbIUserResponse == 1;
}

void ChoixExclusion(PropertyGrid& g, const Lignes& l) {
    FrmSelectData& f = SelectDataWindow();
    f.InitExclusion(Valeur(g, l.idExclusion));
    if (!Choisir(f)) return;
    // References to the fields of the chosen direction, so the two assignments below write
    // straight into the edited record.
    QString& id = l.dl ? CurrentDownloadRecord.IdExclusion : CurrentUploadRecord.IdExclusion;
    QString& libelle = l.dl ? CurrentDownloadRecord.LibExclusion : CurrentUploadRecord.LibExclusion;
    if (Poser(g, l.idExclusion, f.PbSIdSelectionne)) id = TexteFixe(f.PbSIdSelectionne, 5);
    if (Poser(g, l.exclusion, f.PbSLibSelectionne)) libelle = f.PbSLibSelectionne;
    MarquerModifie(l.dl);
}

// Each value goes into its row as a typed one would: a value the row
// refuses is said in the row's box and leaves the row and the task as they
// were; the field follows only a row that took its value.
template <class T>
bool Prendre(const Lignes& l, qint32 id, const QVariant& valeur, T& champ) {
    QVariant v;
    if (!editeur::Proposer(!l.dl, id, valeur, &v)) return false;
    // The text or number stored is the one Proposer converted to the row's kind, not the one
    // handed in. A tick is stored through Drapeau: true becomes -1, where a plain conversion would
    // give 1.
    if constexpr (std::is_same_v<T, QString>)
        champ = v.toString();
    else if (v.typeId() == QMetaType::Bool)
        champ = Drapeau(v.toBool());
    else
        champ = T(v.toInt());
    return true;
}

// A port as the options or the test window hold it, as a text; when it is
// blank, the port the test window connects to: 22 for SSH, else 21.
QString TextePort(const QString& port, bool ssh) {
    // The port row takes 1 to 65535, so a blank needs a real port before it is proposed. Blanks
    // with SSH give "22", " 2121 " gives "2121".
    const QString t = port.trimmed();
    if (!t.isEmpty()) return t;
    return ssh ? QStringLiteral("22") : QStringLiteral("21");
}

template <class R>
void CopierPrereglage(PropertyGrid&, const Lignes& l, R& r) {
    FrmSelectData& f = SelectDataWindow();
    f.InitServeurFTP(QString());
    if (!Choisir(f)) return;
    // The chosen line's id begins with the preset's index, counted from 0: with three presets, 0
    // to 2 pass and 3 is logged and dropped before the list is read.
    const int n = int(NombreEnTete(f.PbSIdSelectionne));
    if (n < 0 || size_t(n) >= StockOptions.ServeursFTP.size()) {
        TraceLog(QStringLiteral("Warning: ") + l.tag + QStringLiteral(": no FTP preset %1").arg(n));
        return;
    }
    const ModeleServeurFTP& p = StockOptions.ServeursFTP[size_t(n)];
    // Each call stands alone: a refused value keeps the task's own setting and the following ones
    // are still copied, so the task can end up with part of the preset.
    Prendre(l, l.serveur, p.Serveur, r.Serveur);
    Prendre(l, l.port, TextePort(p.NoPort, p.SSH == 1), r.Port);
    Prendre(l, l.utilisateur, p.User, r.Utilisateur);
    // The length is checked once the password is in the row and the field, so the box warns
    // without undoing anything. A password the row refused skips this test and does not bring a
    // second box.
    if (Prendre(l, l.motDePasse, p.PW, r.MotDePasse) && r.MotDePasse.size() > kLongueurMotDePasseTache)
        Boite(kTexteMotDePasseTropLong, vbCritical);
    // The preset's sense is reversed: Cnx 0 is an active connection and ticks the row, any other
    // value clears it.
    Prendre(l, l.active, p.Cnx == 0, r.ConnexionActive);
    // The preset holds a yes or no, the task a count: 1 gives three tries, anything else one, both
    // within the row's 1 to 10.
    Prendre(l, l.essais, qint32(p.Retry == 1 ? 3 : 1), r.NbEssais);
    // The folder field has a different name in each record. The branch not taken is not compiled
    // for R, so each record needs only its own field.
    if constexpr (std::is_same_v<R, DownloadEditRecord>)
        Prendre(l, l.dossierFtp, p.Dossier, r.Dossier);
    else
        Prendre(l, l.dossierFtp, p.Dossier, r.DossierFTP);
    // The time-out does not come from the preset: it goes back to 60, the lowest value its row
    // takes.
    Prendre(l, l.delai, 60, r.TimeOut);
    Prendre(l, l.ssl, p.SSL == 1, r.SecuriteSSL);
    Prendre(l, l.ssh, p.SSH == 1, r.SecuriteSSH);
    MarquerModifie(l.dl);
}

// The test uses what the rows show now, not the record, and changes neither. A port, SSL or SSH
// row the grid does not hold leaves that parameter at its initial value.
void Tester(PropertyGrid& g, const Lignes& l) {
    ParametresTestFtp p;
    p.Serveur = Valeur(g, l.serveur);
    if (Item* i = g.findItem(l.port)) p.NoPort = i->value().toInt();
    p.User = Valeur(g, l.utilisateur);
    p.PW = Valeur(g, l.motDePasse);
    p.Dossier = Valeur(g, l.dossierFtp);
    p.Index = l.dl ? -2 : -3;
    if (Item* i = g.findItem(l.ssl)) p.SecuriteSSL = i->value().toBool();
    if (Item* i = g.findItem(l.ssh)) p.SecuriteSSH = i->value().toBool();
    // The test starts after Show returns, so unlike the chooser this window must stay open without
    // holding the caller. The parameters were gathered before, from the rows as they stood at the
    // click.
    SetupFTPTestWindow().Show(FenetrePrincipale());
    SetupFTPTestWindow().TesterCnx(p);
}

// The way back from the test window, by the same rules as a preset, except that the active
// connection and the number of tries are not touched.
template <class R>
void Recuperer(const Lignes& l, R& r, const ParametresFtpRecuperes& v) {
    Prendre(l, l.serveur, v.Serveur, r.Serveur);
    Prendre(l, l.port, TextePort(v.Port, v.SecuriteSSH), r.Port);
    Prendre(l, l.utilisateur, v.User, r.Utilisateur);
    Prendre(l, l.motDePasse, v.PW, r.MotDePasse);
    if constexpr (std::is_same_v<R, DownloadEditRecord>)
        Prendre(l, l.dossierFtp, v.Dossier, r.Dossier);
    else
        Prendre(l, l.dossierFtp, v.Dossier, r.DossierFTP);
    // The time-out arrives as a text and the row converts it: " 90 " is stored as 90, while "30"
    // is refused, being under the row's minimum of 60, and the task keeps its own.
    Prendre(l, l.delai, v.TimeOut.trimmed(), r.TimeOut);
    Prendre(l, l.ssl, v.SecuriteSSL, r.SecuriteSSL);
    Prendre(l, l.ssh, v.SecuriteSSH, r.SecuriteSSH);
    MarquerModifie(l.dl);
}

// One choice fills two rows, the code and the title, and the two fields behind them. Nothing
// checks that rows and fields match, so each call must pass the right four together, as 152 and
// 153 with the title to overwrite.
void ChoixTitre(PropertyGrid& g, bool dl, qint32 ligneCode, qint32 ligneTitre, QString& code, QString& titre) {
    FrmSelectData& f = SelectDataWindow();
    f.InitMorceau(Valeur(g, ligneCode), QString());
    if (!Choisir(f)) return;
    // The row shows the whole title; the field keeps its 40 first characters.
    if (Poser(g, ligneCode, f.PbSIdSelectionne)) code = TexteFixe(f.PbSIdSelectionne, 8);
    if (Poser(g, ligneTitre, f.PbSLibSelectionne)) titre = TexteFixe(f.PbSLibSelectionne, 40);
    MarquerModifie(dl);
}

// The open-file dialog; 0 and the chosen Windows-form path, or why not.
bool ChoisirFichierWindows(const QString& dossier, const QString& nom, QString& choisi) {
    const qint32 r = CMDialogOuvrir(FenetrePrincipale(), dossier, nom, QStringLiteral("Tous|*.*"), choisi);
    // Cancelling is silent, while an invalid name is logged and shown; callers stop on false in
    // both cases without touching the task.
    if (r == kCMDialogAnnule) return false;
    if (r == kCMDialogNomInvalide) {
        TraceLog(QStringLiteral("Invalid FileName: ") + choisi);
        Boite(QStringLiteral("Nom de fichier non valide:\r\n\r\n") + choisi, vbCritical);
        return false;
    }
    return true;
}

void Dossier(PropertyGrid& g, bool dl) {
    const qint32 ligne = dl ? 156 : 181;
    QString depart = Valeur(g, ligne);
    if (!dl) depart = CheckRep(depart);
    const QString choisi = FolderSelect(FenetrePrincipale(), depart, QString());
    // The text "*" stands for no folder chosen; it has to be caught before CheckRep treats it as a
    // path.
    if (choisi == QLatin1String("*")) return;
    const QString dossier = CheckRep(choisi);
    // A download's folder is cut to 200 characters before it is proposed, so the row and the field
    // hold the same text. An upload's folder goes in whole.
    if (!editeur::Proposer(!dl, ligne, dl ? TexteFixe(dossier, 200) : dossier)) return;
    // A download has one field for both its folder row (156) and its file row (125): choosing
    // either replaces what the other stored.
    if (dl)
        CurrentDownloadRecord.FichierSon = TexteFixe(dossier, 200);
    else
        CurrentUploadRecord.DossierSource = dossier;
    MarquerModifie(dl);
}

void FichierDL(PropertyGrid& g) {
    QString depart = Valeur(g, 125).trimmed();
    if (!depart.isEmpty()) {
        // The split path is left in the shared CheminEclate, which the next call overwrites, so
        // its parts are read at once.
        EclateRepFicExt(depart);
        // The folder is tested through MapPath because the row holds a Windows-form path. If it
        // does not exist, the dialog opens with neither folder nor name.
        if (!QFileInfo(platform::MapPath(CheminEclate.Rep)).isDir()) depart.clear();
    }
    QString dossier;
    if (!depart.isEmpty()) {
        EclateRepFicExt(depart);
        dossier = CheminEclate.Rep;
    }
    QString choisi;
    if (!ChoisirFichierWindows(dossier, depart, choisi)) return;
    if (!editeur::Proposer(false, 125, choisi)) return;
    CurrentDownloadRecord.FichierSon = TexteFixe(choisi, 200);
    MarquerModifie(true);
}

void FichierUL(PropertyGrid& g) {
    const QString dossier = CheckRep(Valeur(g, 181).trimmed());
    QString nom = Valeur(g, 183);
    if (nom.trimmed().isEmpty()) nom = QStringLiteral("Upload");
    QString choisi;
    // Folder and name are joined with nothing between them, so this counts on CheckRep to end the
    // folder with its separator. A blank name is offered as "Upload".
    if (!ChoisirFichierWindows(dossier, dossier + nom, choisi)) return;
    EclateRepFicExt(choisi);
    const QString dossierChoisi = CheckRep(CheminEclate.Rep);
    const QString nomChoisi = CheminEclate.Fic + CheminEclate.Ext;
    // Folder and name go together: either row refusing leaves both.
    PropertyGridItem* d = g.findItem(181);
    PropertyGridItem* n = g.findItem(183);
    QVariant v;
    // accepte only tests the value, and both rows are tested before either is set. Proposer is
    // then called on the refused row for the sake of its box.
    if (d && !d->accepte(dossierChoisi, v)) {
        editeur::Proposer(true, 181, dossierChoisi);
        return;
    }
    if (n && !n->accepte(nomChoisi, v)) {
        editeur::Proposer(true, 183, nomChoisi);
        return;
    }
    // Both values have passed by now; the result still matters when the grid lacks a row, whose
    // field then stays as it was.
    if (editeur::Proposer(true, 181, dossierChoisi)) CurrentUploadRecord.DossierSource = dossierChoisi;
    if (editeur::Proposer(true, 183, nomChoisi)) CurrentUploadRecord.FichierLocal = nomChoisi;
    MarquerModifie(false);
}

}  // namespace

void PropertyGridDL_InplaceButtonDown(qint32 Bouton, Item* item) {
    // Nothing is started or changed once the application is closing.
    if (FermetureEnCours) return;
    PropertyGrid& g = PropertyGridDL();
    DownloadEditRecord& r = CurrentDownloadRecord;
    Guarded(kDL.tag, 1, [&] {
        switch (item->id()) {
            case 107: Immediat(g, kDL); break;
            case 117:
                // This row carries two buttons: 1 clears the exclusion after a question, 2 opens
                // the chooser.
                if (Bouton == 1) RazExclusion(g, kDL);
                if (Bouton == 2) ChoixExclusion(g, kDL);
                break;
            case 131:
                if (Bouton == 1) CopierPrereglage(g, kDL, r);
                break;
            case 137: Tester(g, kDL); break;
            // Two rows open the same filter window.
            case 126:
            case 160: AfficherFrmFiltreDL(FenetrePrincipale()); break;
            case 153: ChoixTitre(g, true, 152, 153, r.IdMorceauEcraser, r.TitreEcraser); break;
            case 155: ChoixTitre(g, true, 154, 155, r.IdMorceauDupliquer, r.TitreDupliquer); break;
            case 198: ChoixTitre(g, true, 197, 198, r.IdMorceauRemplacement, r.TitreRemplacement); break;
            case 156: Dossier(g, true); break;
            case 125: FichierDL(g); break;
            case 199: r.PositionStartNext = qint16(item->value().toInt()); break;
            default: break;
        }
    });
}

void PropertyGridUL_InplaceButtonDown(qint32 Bouton, Item* item) {
    if (FermetureEnCours) return;
    PropertyGrid& g = PropertyGridUL();
    UploadEditRecord& r = CurrentUploadRecord;
    Guarded(kUL.tag, 1, [&] {
        // These ids are the upload grid's own: 131 clears or chooses the exclusion here, and the
        // presets are on 141.
        switch (item->id()) {
            case 107: Immediat(g, kUL); break;
            case 131:
                if (Bouton == 1) RazExclusion(g, kUL);
                if (Bouton == 2) ChoixExclusion(g, kUL);
                break;
            case 141:
                if (Bouton == 1) CopierPrereglage(g, kUL, r);
                break;
            case 147: Tester(g, kUL); break;
            case 163: AfficherFrmFiltreUL(FenetrePrincipale()); break;
            case 172: ChoixTitre(g, false, 171, 172, r.IdMorceau, r.TitreMorceau); break;
            case 181: Dossier(g, false); break;
            case 183: FichierUL(g); break;
            default: break;
        }
    });
}

// Called with the values of the test window that Tester opened. They go into the record being
// edited at the time of this call, and Download must name the direction the test was started from.
void RecupererParametresFtp(bool Download, const ParametresFtpRecuperes& P) {
    Guarded(QStringLiteral("FrmSetupFTPTest:CommandTransferer_Click"), 3, [&] {
        if (Download)
            Recuperer(kDL, CurrentDownloadRecord, P);
        else
            Recuperer(kUL, CurrentUploadRecord, P);
    });
}

}  // namespace dz
