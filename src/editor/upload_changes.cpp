// What a change in the upload grid does: the value goes into the task being
// edited, the rows and categories that depend on it show or hide, and the
// task counts as modified.
#include "core/errors.h"
#include "core/state.h"
#include "dialogs/msgbox.h"
#include "editor/grid_rows.h"
#include "editor/property_editor.h"
#include "system/clock.h"
#include "tasks/edit_records.h"
#include "tasks/task_save.h"

namespace dz {

namespace {

using Item = PropertyGridItem;

// The task's flags hold -1 for true, unlike the podcast switches.
qint16 Drapeau(const QVariant& v) {
    return v.toBool() ? qint16(-1) : qint16(0);
}

// The podcast switches hold 1 and 0.
qint16 Interrupteur(const QVariant& v) {
    // The podcast tests in VisibiliteUL and in the build compare with 1, so a -1 from Drapeau
    // would read as off.
    return v.toBool() ? qint16(1) : qint16(0);
}

// Removes all leading dots and no others: "..xml" gives "xml", "tar.gz" stays whole, and a text of
// dots alone ends up empty.
QString SansPointsDevant(QString extension) {
    while (extension.startsWith(QLatin1Char('.'))) extension.remove(0, 1);
    return extension;
}

// Copies one row's value into the field its Id stands for. It serves committed values, accepted
// typing and the return to the old value after a refusal, so it must stay free of messages and of
// any marking. Ids without a case, such as 131, 172 or 254, change nothing.
void Stocker(qint32 id, const QVariant& v) {
    UploadEditRecord& r = CurrentUploadRecord;
    const qint16 n16 = qint16(v.toInt());
    const QString t = v.toString();
    switch (id) {
        case 101: r.Libelle = editeur::LibelleSaisi(t); break;
        case 102: r.Actif = Drapeau(v); break;
        case 103: r.ActifPermanent = Drapeau(v); break;
        case 104: r.DateDebut = v.toDateTime(); break;
        case 105: r.DateFin = v.toDateTime(); break;
        case 106: r.NomPoste = t; break;
        case 110: r.Declenchement = n16; break;
        case 111: r.TypeServeur = n16; break;
        case 112: r.TypeFichier = n16; break;
        case 121: r.Frequence = n16; break;
        // The row holds the year less 2011: 14 in the row is stored as 2025.
        case 122: r.Annee = qint16(v.toInt() + 2011); break;
        case 123: r.Mois = n16; break;
        case 124: r.JourSemaine = n16; break;
        case 125: r.JourMois = n16; break;
        case 126: r.Heure = n16; break;
        case 127: r.Minute = n16; break;
        case 128: r.Priorite = n16; break;
        case 136: r.CommandeAttendue = t; break;
        case 142: r.Serveur = t; break;
        // Ports do not go through n16, as 65535 would turn into -1 in a qint16.
        case 143: r.Port = v.toInt(); break;
        case 144: r.Utilisateur = t; break;
        case 145: r.MotDePasse = t; break;
        case 146: r.ConnexionActive = Drapeau(v); break;
        case 148: r.NbEssais = n16; break;
        case 149: r.TimeOut = n16; break;
        case 150: r.SecuriteSSL = Drapeau(v); break;
        case 151: r.SecuriteSSH = Drapeau(v); break;
        case 161: r.DossierFTP = t; break;
        case 162: r.FichierFTP = t; break;
        case 173: r.Convertir = Drapeau(v); break;
        case 174: r.TypeConversion = n16; break;
        case 181: r.DossierSource = t; break;
        case 182: r.FiltreLocal = n16; break;
        case 183: r.FichierLocal = t; break;
        case 184: r.ExtensionLocale = SansPointsDevant(t); break;
        case 201: r.ShoutcastServeur = t; break;
        case 202: r.ShoutcastPort = v.toInt(); break;
        case 203: r.ShoutcastMotDePasse = t; break;
        case 204: r.ShoutcastFichier = t; break;
        case 221: r.IcecastServeur = t; break;
        case 222: r.IcecastPort = v.toInt(); break;
        case 223: r.IcecastUtilisateur = t; break;
        case 224: r.IcecastMotDePasse = t; break;
        case 225: r.IcecastMountPoint = t; break;
        case 226: r.IcecastFichier = t; break;
        case 241: r.CreacastServeur = t; break;
        case 242: r.CreacastPort = v.toInt(); break;
        case 243: r.CreacastUtilisateur = t; break;
        case 244: r.CreacastMotDePasse = t; break;
        case 245: r.CreacastFichier = t; break;
        case 251: r.GIEServeur = t; break;
        case 252: r.GIEIdRadio = t; break;
        case 253: r.GIEXml = t; break;
        case 254: r.GIEUrl = t; break;
        case 301: r.PodcastServeur = t; break;
        case 302: r.PodcastPort = v.toInt(); break;
        case 303: r.PodcastIdEmission = t; break;
        case 304: r.PodcastIdArticle = t; break;
        case 305: r.PodcastIdMorceau = t; break;
        case 306: r.PodcastRAZXml = Interrupteur(v); break;
        case 307: r.PodcastForcerEnvoi = Interrupteur(v); break;
        case 308: r.PodcastForcerDate = Interrupteur(v); break;
        case 309: r.PodcastForcerHeure = Interrupteur(v); break;
        case 310: r.PodcastDate = v.toDateTime(); break;
        case 311: r.PodcastHeure = n16; break;
        case 312: r.PodcastMinute = n16; break;
        default: break;
    }
}

// One mark shared by the three handlers below, so that a commit, a keystroke and a refusal act on
// the same state.
editeur::MarqueAvantSaisie& Marque() {
    static editeur::MarqueAvantSaisie m;
    return m;
}

}  // namespace

// Handles a committed value. The order matters: the field is stored first, then the forced date is
// completed, and only then is visibility worked out, because VisibiliteUL reads the record and not
// the rows.
void PropertyGridUL_ValueChanged(Item* item) {
    const QString tag = QStringLiteral("Frm_Main:PropertyGridUL_ValueChanged");
    qint32 id = 0;
    Guarded(tag, 1, [&] { id = item->id(); });
    Marque().Valeur();
    editeur::Confirmes(true).insert(id);
    Guarded(tag, 2, [&] {
        // The row is rewritten only if LibelleSaisi alters the text, so the grid shows the same
        // label that Stocker puts in the record.
        if (id == 101 && editeur::LibelleSaisi(item->value().toString()) != item->value().toString())
            item->setValue(editeur::LibelleSaisi(item->value().toString()));
        Stocker(id, item->value());
    });
    Guarded(tag, 2, [&] {
        // A forced date needs a day: a task that kept none takes today's,
        // shown in its row from now on.
        UploadEditRecord& r = CurrentUploadRecord;
        if (id == 308 && r.PodcastForcerDate == 1 && !r.PodcastDate.isValid()) {
            // The record takes the date directly, so it is set even when the grid holds no row
            // 310.
            r.PodcastDate = QDateTime(Maintenant().date(), QTime(0, 0));
            if (Item* date = PropertyGridUL().findItem(310)) date->setValue(r.PodcastDate);
        }
    });
    Guarded(tag, 3, [&] { editeur::VisibiliteUL(PropertyGridUL()); });
    Guarded(tag, 4, [&] {
        // The FTP password only, said once when committed.
        if (id == 145 && CurrentUploadRecord.MotDePasse.size() > kLongueurMotDePasseTache)
            MsgBox(kTexteMotDePasseTropLong, vbOKOnly | vbCritical, CaptionPrincipale);
    });
    CurrentUploadRecord.Modifie = -1;
}

// Runs while the user types. Accepted text goes into the record at once, converted to the row's
// kind, so dependent rows follow the typing. Text not accepted yet leaves the last stored value
// and raises no box. The row is not added to Confirmes here; that waits for the commit.
void PropertyGridUL_EditChanged(Item* item, const QString& Texte) {
    Guarded(QStringLiteral("Frm_Main:PropertyGridUL_EditChanged"), 1, [&] {
        QVariant v;
        if (item->accepte(Texte, v)) {
            Stocker(item->id(), v);
            editeur::VisibiliteUL(PropertyGridUL());
        }
    });
    Marque().Frappe(item, CurrentUploadRecord.Modifie);
}

// Typing may already have stored part of the refused text. With a port row at 8000, typing 70000
// can leave 7000 in the record before the last digit is refused, so the row's own value is stored
// again and visibility follows it.
void PropertyGridUL_EditRefused(Item* item, const QString& Raison) {
    const QString tag = QStringLiteral("Frm_Main:PropertyGridUL_EditRefused");
    Guarded(tag, 1, [&] {
        Stocker(item->id(), item->value());
        editeur::VisibiliteUL(PropertyGridUL());
    });
    Marque().Refus(item, CurrentUploadRecord.Modifie);
    // The box comes last, so the record and the visible rows already agree while it is open.
    Guarded(tag, 2, [&] { MsgBox(Raison, vbOKOnly | vbCritical, CaptionPrincipale); });
}

}  // namespace dz
