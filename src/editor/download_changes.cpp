// What a change in the download grid does: the value goes into the task
// being edited, the rows and categories that depend on it show or hide, and
// the task counts as modified.
#include "core/errors.h"
#include "core/state.h"
#include "dialogs/msgbox.h"
#include "editor/grid_rows.h"
#include "editor/property_editor.h"
#include "tasks/edit_records.h"
#include "tasks/task_save.h"

namespace dz {

namespace {

using Item = PropertyGridItem;

qint16 Drapeau(const QVariant& v) {
    return v.toBool() ? qint16(-1) : qint16(0);
}

// Stores a value of the row's kind into its field; rows given their value
// by a button store nothing here.
void Stocker(qint32 id, const QVariant& v) {
    DownloadEditRecord& r = CurrentDownloadRecord;
    const qint16 n16 = qint16(v.toInt());
    switch (id) {
        case 101: r.Libelle = editeur::LibelleSaisi(v.toString()); return;
        case 102: r.Actif = Drapeau(v); return;
        case 103: r.ActifPermanent = Drapeau(v); return;
        case 104: r.DateDebut = v.toDateTime(); return;
        case 105: r.DateFin = v.toDateTime(); return;
        case 106: r.NomPoste = v.toString(); return;
        case 108: r.Frequence = n16; return;
        case 109: r.Annee = qint16(v.toInt() + 2011); return;
        case 110: r.Mois = n16; return;
        case 111: r.JourSemaine = n16; return;
        case 112: r.JourMois = n16; return;
        case 113: r.Heure = n16; return;
        case 114: r.Minute = n16; return;
        case 115: r.Priorite = n16; return;
        case 118: r.DateMinimale = v.toDateTime(); return;
        case 119: r.Analyse = n16; return;
        case 120: r.Nature = n16; return;
        case 125: r.FichierSon = TexteFixe(v.toString(), 200); return;
        case 132: r.Serveur = v.toString(); return;
        case 133: r.Port = v.toInt(); return;
        case 134: r.Utilisateur = v.toString(); return;
        case 135: r.MotDePasse = v.toString(); return;
        case 136: r.ConnexionActive = Drapeau(v); return;
        case 138: r.NbEssais = n16; return;
        case 139: r.TimeOut = n16; return;
        case 140: r.SecuriteSSL = Drapeau(v); return;
        case 141: r.SecuriteSSH = Drapeau(v); return;
        case 142: r.Convertir = Drapeau(v); return;
        case 143: r.ConvertirS48 = Drapeau(v); return;
        case 144: r.Normaliser = Drapeau(v); return;
        case 145: r.NormalisationAuto = Drapeau(v); return;
        case 146: r.NormalisationFixe = v.toFloat(); return;
        case 147: r.FadeIn = v.toInt(); return;
        case 148: r.StartNext = v.toInt(); return;
        case 149: r.BlocNoteFTP = Drapeau(v); return;
        case 150: r.BlocNoteMaster = Drapeau(v); return;
        case 151: r.FicheMorceau = n16; return;
        case 157: r.DupliquerSiNouveau = Drapeau(v); return;
        case 158: r.Dossier = v.toString(); return;
        case 159: r.Fichier = v.toString(); return;
        case 161: r.GererParties = Drapeau(v); return;
        case 180: r.Regles[0] = n16; return;
        case 181: r.Regles[1] = n16; return;
        case 190: r.SupprimerDuPlayer = Drapeau(v); return;
        case 191: r.SupprimerDuPlayerMemes = Drapeau(v); return;
        case 192: r.SupprimerFichier = Drapeau(v); return;
        case 193: r.SupprimerFichierMemes = Drapeau(v); return;
        case 194: r.SupprimerDuPlayerAbsent = Drapeau(v); return;
        case 195: r.SupprimerFichierAbsent = Drapeau(v); return;
        case 196: r.RemplacerSon = Drapeau(v); return;
        case 199: r.PositionStartNext = n16; return;
        default:
            if (id >= 162 && id <= 171) {
                r.Parties[size_t(id - 162)] = Drapeau(v);
                return;
            }
    }
}

editeur::MarqueAvantSaisie& Marque() {
    static editeur::MarqueAvantSaisie m;
    return m;
}

}  // namespace

void PropertyGridDL_ValueChanged(Item* item) {
    const QString tag = QStringLiteral("Frm_Main:PropertyGridDL_ValueChanged");
    qint32 id = 0;
    Guarded(tag, 1, [&] { id = item->id(); });
    Marque().Valeur();
    editeur::Confirmes(false).insert(id);
    Guarded(tag, 2, [&] {
        if (id == 101 && editeur::LibelleSaisi(item->value().toString()) != item->value().toString())
            item->setValue(editeur::LibelleSaisi(item->value().toString()));
        Stocker(id, item->value());
    });
    Guarded(tag, 3, [&] { editeur::VisibiliteDL(PropertyGridDL()); });
    Guarded(tag, 4, [&] {
        // Said once, when the password is committed, not at each key.
        if (id == 135 && CurrentDownloadRecord.MotDePasse.size() > kLongueurMotDePasseTache)
            MsgBox(kTexteMotDePasseTropLong,
                   vbOKOnly | vbCritical, CaptionPrincipale);
    });
    CurrentDownloadRecord.Modifie = -1;
}

void PropertyGridDL_EditChanged(Item* item, const QString& Texte) {
    const QString tag = QStringLiteral("Frm_Main:PropertyGridDL_EditChanged");
    Guarded(tag, 1, [&] {
        // Text that is not yet a value of the row (a lone "-", an emptied
        // number) waits for more typing: nothing stored, nothing reported.
        QVariant v;
        if (item->accepte(Texte, v)) {
            Stocker(item->id(), v);
            editeur::VisibiliteDL(PropertyGridDL());
        }
    });
    Marque().Frappe(item, CurrentDownloadRecord.Modifie);
}

void PropertyGridDL_EditRefused(Item* item, const QString& Raison) {
    const QString tag = QStringLiteral("Frm_Main:PropertyGridDL_EditRefused");
    // The keystrokes stored the prefixes the row took ("240" of "2400"):
    // the task goes back to what the row shows.
    Guarded(tag, 1, [&] {
        Stocker(item->id(), item->value());
        editeur::VisibiliteDL(PropertyGridDL());
    });
    Marque().Refus(item, CurrentDownloadRecord.Modifie);
    Guarded(tag, 2, [&] { MsgBox(Raison, vbOKOnly | vbCritical, CaptionPrincipale); });
}

}  // namespace dz
