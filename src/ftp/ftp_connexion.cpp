/*
 * Connects, cancels, disconnects, lists and walks the remote folders of an FTP slot, with one body
 * of code for both directions: a Cote supplies the arrays, log words and letter-case rule.
 * Connexion takes the connect button's caption as the slot's state, sets up the client, then has
 * ListDir or Parcourir fill the entry list. EntrerDossier changes folder from the selected row and
 * calls ListDir again. Panels, clients and lists are shared globals indexed by slot, so a call
 * made while another is still running works on the same state.
 */
#include "ftp/ftp_connexion.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cmath>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "core/window_helpers.h"
#include "dialogs/msgbox.h"
#include "ftp/ftp_panels.h"
#include "ftp/ftp_text.h"
#include "platform/ftp/ftp_listing.h"

namespace dz {

namespace {

// Says which direction a call works for. The accessors look up the shared arrays at the moment of
// the call, so nothing is cached here; i is used as an index unchecked and must be 0 to
// kNbSlotsFtp - 1.
struct Cote {
    bool upload;
    QString sens;   // "DL" / "UL"
    QString no;     // "NoDL" / "NoUL"
    QString module; // "Lib_DL" / "LIB_UL"
    PanneauFtp& panneau(int i) const { return (upload ? PanneauUL : PanneauDL)[size_t(i)]; }
    FtpClient& client(int i) const { return upload ? FtpClientUL(i) : FtpClientDL(i); }
    ListeFichiersFtp& liste(int i) const { return (upload ? ListeULFTPFiles : ListeDLFTPFiles)[size_t(i)]; }
    QString& dernier(int i) const { return (upload ? DernierDossierFtpUL : DernierDossierFtpDL)[size_t(i)]; }
    TriListe& tri(int i) const { return (upload ? TriListeFtpUL : TriListeFtpDL)[size_t(i)]; }
    bool analyse(int i) const { return (upload ? ListingAnalyseUL : ListingAnalyseDL)[size_t(i)]; }
    // Download captions match in either case, upload ones only exactly: "connecter" starts a
    // connection on a download slot, but on an upload slot it matches neither test in Connexion
    // and ends in the disconnect branch.
    bool caption(int i, const QString& c) const {
        return panneau(i).CaptionConnect.compare(c, upload ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
    }
};

const Cote kDL{false, QStringLiteral("DL"), QStringLiteral("NoDL"), QStringLiteral("Lib_DL")};
const Cote kUL{true, QStringLiteral("UL"), QStringLiteral("NoUL"), QStringLiteral("LIB_UL")};

void Signaler(const Cote& c, int i) {
    SignalPanneaux().Signaler(c.upload, i);
}

QString Vrai(bool b) {
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

// Rounds before the range test, half to even in the default rounding mode: 2.5 gives 2, 3.5 gives
// 4, and 2147483647.4 still fits while 2147483648 raises the overflow error.
qint32 Entier(const QString& texte) {
    const double v = std::nearbyint(NombreEnTete(texte));
    if (v > 2147483647.0 || v < -2147483648.0) Fail(ErrOverflow, QStringLiteral("Overflow"));
    return qint32(v);
}

// Fills the slot's list from the folder the client is in, then brings the panel in line with it.
// If the folder cannot be opened it returns early and leaves the former rows, selection and
// DossierDistant as they were; a failing GetDirectory is only logged.
void ListDir(const Cote& c, int i) {
    const QString tag = c.module + QStringLiteral(":ListDir");
    FtpClient& client = c.client(i);
    PanneauFtp& p = c.panneau(i);
    QString dossier;
    Guarded(tag, 1, [&] {
        if (client.GetDirectory(dossier) != 0)
            TraceLog(QStringLiteral("Err: %1: GetDirectory |%2: %3 : %4%5")
                         .arg(c.sens, c.no)
                         .arg(i)
                         .arg(client.FtpErrorCode)
                         .arg(client.FtpErrorText));
    });
    Guarded(tag, 2, [&] {
        TraceLog(QStringLiteral("%1: OpenDirectory |%2: %3 |Parameters: %4").arg(c.sens, c.no).arg(i).arg(Vrai(c.analyse(i))));
    });
    if (client.OpenDirectory(QString()) != 0) {
        Guarded(tag, 3, [&] {
            TraceLog(QStringLiteral("Err:  %1: FTP: OpenDirectory error: ").arg(c.sens) + client.FtpErrorText);
            p.Statut = QStringLiteral("OpenDirectory error: Err: ") + client.FtpErrorText;
            Signaler(c, i);
        });
        return;
    }
    ListeFichiersFtp& liste = c.liste(i);
    // The previous listing's rows go now, memory and all, before the new
    // ones come.
    ViderLignes(liste);
    const QString ligneLecture =
        QStringLiteral("%1: ReadDirectory |%2: %3 |Parameters: ").arg(c.sens, c.no).arg(i);
    // A row shares the texts it has in common with the row before it (size,
    // permissions, date, owner, group): entries of one folder mostly have
    // the same owner and rights, often the same second, so a long listing's
    // rows stay small and each date is written once per run of equal ones.
    struct Precedente {
        qint64 taille = 0;
        qint32 droits = 0;
        bool dossier = false;
        QDateTime date;
    } precedente;
    // Kept outside the loop so that the trace line before each read carries the name of the entry
    // read just before; the first one carries none.
    QString nom;
    for (;;) {
        Guarded(tag, 5, [&] { TraceLog(ligneLecture + nom); });
        qint64 taille = 0;
        QDateTime date;
        QString proprietaire, groupe;
        qint32 droits = 0;
        bool estDossier = false;
        const qint32 code = client.ReadDirectory(nom, taille, date, proprietaire, groupe, droits, estDossier);
        if (code != 0) {
            // Codes 12263 and kFinListe end the loop without a message. Another nonzero code is
            // reported, but the rows read so far stay and are still sorted and shown below.
            if (code != 12263 && code != FtpClient::kFinListe)
                Guarded(tag, 5, [&] {
                    TraceLog(-1, -1, -1,
                             QStringLiteral("Err:  %1: FTP: Reading Folder: ").arg(c.sens) + client.FtpErrorText,
                             true);
                    p.Statut = QStringLiteral("Reading Folder: Err: ") + client.FtpErrorText;
                });
            break;
        }
        Guarded(tag, 5, [&] {
            // The new row is built in full before push_back adds it, so this pointer is no longer
            // needed once the rows may move in memory.
            const QStringList* avant = !liste.Lignes.empty() && liste.Lignes.back().size() == 7
                                           ? &liste.Lignes.back()
                                           : nullptr;
            const bool memeTaille = avant && precedente.taille == taille;
            // The permissions text is made from both values, so a folder must not take over the
            // text of a file with equal droits.
            const bool memesDroits =
                avant && precedente.droits == droits && precedente.dossier == estDossier;
            const bool memeDate = avant && precedente.date == date;
            // Assigning an equal text looks idle, but QString shares its data on assignment: the
            // new row then refers to the former row's buffer instead of keeping its own copy.
            if (avant && proprietaire == avant->at(4)) proprietaire = avant->at(4);
            if (avant && groupe == avant->at(5)) groupe = avant->at(5);
            liste.Lignes.push_back({nom, memeTaille ? avant->at(1) : LeftPad(taille, 9),
                                    memesDroits ? avant->at(2) : LibFTPPerms(droits, estDossier),
                                    memeDate ? avant->at(3) : ftp::TexteDateListe(date),
                                    proprietaire, groupe, QString()});
            precedente = {taille, droits, estDossier, date};
        });
    }
    Guarded(tag, 6, [&] {
        // Once per listing: lines of a form the reader does not know are
        // files the run will not see.
        if (client.LignesIncomprises() > 0)
            TraceLog(QStringLiteral("%1: Warning: %2 listed lines not understood, left out |%3: %4")
                         .arg(c.sens)
                         .arg(client.LignesIncomprises())
                         .arg(c.no)
                         .arg(i));
        TraceLog(QStringLiteral("%1: CloseDirectory |%2: %3").arg(c.sens, c.no).arg(i));
        client.CloseDirectory();
    });
    Guarded(tag, 7, [&] {
        // Sorting waits until now because the sharing above needs the row read last to be at the
        // end. The selection is dropped below, as its index was meant for the old rows.
        if (liste.Trie) TrierListe(liste, c.tri(i));
        p.DossierDistant = dossier;
        p.LigneSelectionnee = -1;
        c.dernier(i) = p.DossierDistant;
        Signaler(c, i);
    });
}

// Takes its target from LigneSelectionnee, so callers set that first, as Parcourir does. When the
// row is no folder or the server refuses, the rows stay and Statut tells why; after a successful
// change ListDir replaces them.
void EntrerDossier(const Cote& c, int i) {
    const QString tag = QStringLiteral("Frm_Main:") + (c.upload ? QStringLiteral("ULDbleClick") : QStringLiteral("DLDbleClick"));
    PanneauFtp& p = c.panneau(i);
    ListeFichiersFtp& liste = c.liste(i);
    const int ligne = p.LigneSelectionnee;
    // ListDir leaves -1 after a full listing, so this catches "nothing selected" as well as an
    // index past the end of a list emptied since. Uploads raise an error for it, downloads return
    // silently.
    if (ligne < 0 || size_t(ligne) >= liste.Lignes.size()) {
        if (c.upload)
            Guarded(tag, 1, [] { Fail(ErrInvalidCall, QStringLiteral("No row is selected")); });
        return;
    }
    const QStringList& r = liste.Lignes[size_t(ligne)];
    const QString nom = r.value(0);
    if (!r.value(2).startsWith(QLatin1Char('d'))) {
        Guarded(tag, 2, [&] {
            TraceLog(QStringLiteral("Err: %1: FTP: ").arg(c.sens) + nom + QStringLiteral(" is not a directory"));
            p.Statut = QStringLiteral("Err: ") + nom + QStringLiteral(" n'est pas un dossier");
            Signaler(c, i);
        });
        return;
    }
    Guarded(tag, 3, [] { SablierPrincipal(true); });
    Guarded(tag, 4, [&] {
        TraceLog(QStringLiteral("%1: ChangeDirectory |%2: %3 |Folder: ").arg(c.sens, c.no).arg(i) + nom);
    });
    qint32 code = 0;
    Guarded(tag, 5, [&] { code = c.client(i).ChangeDirectory(nom); });
    Guarded(tag, 6, [] { SablierPrincipal(false); });
    if (code != 0) {
        Guarded(tag, 7, [&] {
            TraceLog(QStringLiteral("Err:  %1: FTP: ChangeDirectory error: ").arg(c.sens) + c.client(i).FtpErrorText);
            p.Statut = QStringLiteral("Impossible de changer de dossier. Err: ") + c.client(i).FtpErrorText;
            Signaler(c, i);
        });
        return;
    }
    ListDir(c, i);
}

// The levels of a start folder: the names after its first "/", empty ones
// left out ("/a//b/" gives a and b; "a/b" gives b; "a" gives none).
QStringList NomsDuDepart(const QString& depart) {
    // A lone "/" gives no levels either, and Connexion then lists the folder reached at login
    // instead of walking.
    const qsizetype p1 = depart.indexOf(QLatin1Char('/'));
    if (p1 < 0) return {};
    return depart.mid(p1 + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Each level is first entered by its name: the server says whether it is a
// folder this user may enter, and no folder above the task's own is listed
// for it (a login folder of thousands of entries would be read whole by
// every run). Only a level the server refuses is looked for in the listing
// of the folder reached, as the panes show it: there a name written in
// another case is found on the download side, and a missing level or a
// file of that name is passed over. The folder reached is listed once.
void Parcourir(const Cote& c, int i, const QStringList& noms) {
    const QString tag = c.module + QStringLiteral(":Connexion") + c.sens;
    // The list shows the folder the client is in.
    bool listee = false;
    for (const QString& nom : noms) {
        // "." and ".." would move elsewhere than into a level; a "\" would
        // be read as a separator: such names are only looked up.
        qint32 code = -1;
        // The code stays at -1 for a name not tried, and also when EssayerDossier raises an error,
        // so both cases go on to the lookup.
        if (nom != QLatin1String(".") && nom != QLatin1String("..") &&
            !nom.contains(QLatin1Char('\\')))
            Guarded(tag, 50, [&] {
                TraceLog(QStringLiteral("%1: ChangeDirectory |%2: %3 |Folder: ")
                             .arg(c.sens, c.no)
                             .arg(i) +
                         nom);
                code = c.client(i).EssayerDossier(nom);
            });
        if (code == 0) {
            listee = false;
            QCoreApplication::processEvents();
            continue;
        }
        if (!listee) {
            ListDir(c, i);
            listee = true;
        }
        const Qt::CaseSensitivity casse = c.upload ? Qt::CaseSensitive : Qt::CaseInsensitive;
        const auto& lignes = c.liste(i).Lignes;
        const size_t n = lignes.size();
        for (size_t k = 0; k < n; ++k) {
            const QString perm = lignes[k].value(2);
            if (lignes[k].value(0).compare(nom, casse) == 0 &&
                perm.left(1).compare(QStringLiteral("d"), casse) == 0) {
                c.panneau(i).LigneSelectionnee = int(k);
                // No change to listee is needed: on success EntrerDossier lists the new folder, on
                // refusal the rows still belong to the folder the client is in.
                EntrerDossier(c, i);
                QCoreApplication::processEvents();
                // The rows may have been replaced by now, so going on with the old n could read
                // past the new list. It also makes the first matching row win when a download
                // folder holds both Data and data.
                break;
            }
        }
    }
    if (!listee) ListDir(c, i);
}

// The caption decides the action and moves on with it: Connecter becomes Annuler during the
// attempt, then Déconnecter on success or Connecter again on failure. Annuler cancels, and another
// caption disconnects. A slot out of range gives -1; start levels that could not be entered do not
// change the result.
qint32 Connexion(const Cote& c, int i, bool message, const QString& depart) {
    const QString tag = c.module + QStringLiteral(":Connexion") + c.sens;
    if (i < 0 || i >= kNbSlotsFtp) return -1;
    const QStringList noms = NomsDuDepart(depart);
    PanneauFtp& p = c.panneau(i);
    FtpClient& client = c.client(i);
    qint32 resultat = 0;
    qint32 port = 0;
    const bool portLu = Guarded(tag, 2, [&] {
        port = Entier(p.NoPort);
        // A port of 0 asks for the usual one: 22 with SecureSSH, 21 otherwise.
        if (port == 0) port = p.SecureSSH ? 22 : 21;
    });
    // Tested only when about to connect: a wrong port such as 70000 must not keep a slot from
    // cancelling or disconnecting.
    if (c.caption(i, QStringLiteral("Connecter")) && (!portLu || port < 1 || port > 65535)) {
        // Never a connection to some other port than the one asked for.
        Guarded(tag, 3, [&] {
            TraceLog(QStringLiteral("Err: %1: FTP: Port '%2' is no port (1 to 65535): no connection |Server: %3")
                         .arg(c.sens, p.NoPort.trimmed(), p.Serveur.trimmed()));
            p.Statut = QStringLiteral("Echec de la connexion: Err: Port invalide: ") + p.NoPort.trimmed();
            p.ConnectActif = true;
            Signaler(c, i);
        });
        // Leaving here skips the end of the method, which empties Statut, so the port message
        // stays.
        return FtpClient::kErrConnexion;
    }
    auto ligneCaption = [&](const char* lettre) {
        if (c.upload)
            TraceLog(QStringLiteral("CommandULFTPConnect.Caption: %1 |NoUL: %2 |%3").arg(p.CaptionConnect).arg(i).arg(QLatin1String(lettre)));
    };
    if (c.caption(i, QStringLiteral("Connecter"))) {
        if (!c.upload) Guarded(tag, 4, [&] { client.ResetSession(); });
        Guarded(tag, 5, [&] {
            client.ServerHost = p.Serveur.trimmed();
            client.ServerPort = port;
            client.TimeoutSeconds = Entier(p.Timeout);
            client.LoginUser = p.Utilisateur.trimmed();
            client.LoginPassword = p.MotDePasse.trimmed();
        });
        Guarded(tag, 6, [&] {
            if (p.SecureSSL) {
                client.SecureSession = true;
                client.SecurityFlags = FtpClient::kSecuriteSsl;
            } else if (p.SecureSSH) {
                client.SecureSession = true;
                client.SecurityFlags = FtpClient::kSecuriteSsh;
            } else {
                client.SecureSession = false;
            }
        });
        Guarded(tag, 7, [&] {
            SablierPrincipal(true);
            // Set before Connect so that a click handled during the attempt comes back into
            // Connexion, finds Annuler and cancels instead of starting a second connection.
            p.CaptionConnect = QStringLiteral("Annuler");
            Signaler(c, i);
            ligneCaption("A");
        });
        // The password never reaches the log.
        const QString ligne = QStringLiteral("%1: Connect |%2: %3 |Parameters: %4:%5 / %6:****")
                                  .arg(c.sens, c.no)
                                  .arg(i)
                                  .arg(client.ServerHost)
                                  .arg(client.ServerPort)
                                  .arg(client.LoginUser) +
                              (c.upload ? QString() : QStringLiteral(" |Secure: ") + Vrai(client.SecureSession));
        Guarded(tag, 8, [&] { TraceLog(ligne); });
        resultat = client.Connect();
        Guarded(tag, 10, [] { SablierPrincipal(false); });
        if (resultat == 0) {
            Guarded(tag, 11, [&] {
                p.CaptionConnect = QStringLiteral("Déconnecter");
                ligneCaption("C");
                Signaler(c, i);
            });
            // With a start folder, the walk lists the folder it reaches.
            if (noms.isEmpty()) ListDir(c, i);
            Guarded(tag, 11, [&] {
                p.ParentActif = true;
                Signaler(c, i);
            });
        } else {
            Guarded(tag, 12, [&] {
                if (message)
                    MsgBox(QStringLiteral("Echec de la connexion:\r\n\r\n") + client.FtpErrorText, vbInformation,
                           CaptionPrincipale);
            });
            Guarded(tag, 13, [&] {
                TraceLog(QStringLiteral("Err: %1: FTP: Fail to connect: %2: ").arg(c.sens).arg(resultat) +
                         client.FtpErrorText + QStringLiteral(" |Server: ") + client.ServerHost);
            });
            Guarded(tag, 14, [&] {
                p.Statut = QStringLiteral("Echec de la connexion: Err: ") + client.FtpErrorText;
                p.CaptionConnect = QStringLiteral("Connecter");
                ligneCaption("B");
                p.ConnectActif = true;
                Signaler(c, i);
            });
            if (!c.upload) Guarded(tag, 16, [&] { resultat = client.Disconnect(); });
        }
    } else if (c.caption(i, QStringLiteral("Annuler"))) {
        Guarded(tag, 20, [&] {
            TraceLog(QStringLiteral("%1: Cancel |%2: %3").arg(c.sens, c.no).arg(i));
            client.Cancel();
            SablierPrincipal(false);
            // Keeps the button off while the cancelled attempt winds down; the failure branch of
            // the call that is connecting turns it on again and resets the caption.
            p.ConnectActif = false;
            Signaler(c, i);
        });
    } else {
        Guarded(tag, 30, [&] {
            SablierPrincipal(false);
            TraceLog(QStringLiteral("%1: Disconnect |%2: %3").arg(c.sens, c.no).arg(i));
            resultat = client.Disconnect();
        });
        if (resultat != 0)
            Guarded(tag, 31, [&] {
                if (message)
                    MsgBox(QStringLiteral("Echec de la déconnexion:\r\n\r\n") + client.FtpErrorText,
                           vbInformation, CaptionPrincipale);
                TraceLog(QStringLiteral("Err: %1: FTP: Fail to disconnect: %2: ").arg(c.sens).arg(resultat) +
                         client.FtpErrorText + QStringLiteral(" |Server: ") + client.ServerHost);
                p.Statut = QStringLiteral("Echec de la déconnexion: Err: ") + client.FtpErrorText;
            });
        // Runs whatever Disconnect returned, so the slot goes back to Connecter with an empty list
        // even after a failed disconnect.
        Guarded(tag, 32, [&] {
            p.CaptionConnect = QStringLiteral("Connecter");
            ligneCaption("D");
            ViderLignes(c.liste(i));
            p.ParentActif = false;
            Signaler(c, i);
        });
    }
    // Counted from 1 with at least two digits: slot 0 shows 01, slot 9 shows 10.
    const QString numero = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    // Goes by the caption as it is now, not by resultat: a cancel also returns 0, yet its slot is
    // not connected and gets the bare number.
    if (c.caption(i, QStringLiteral("Déconnecter"))) {
        Guarded(tag, 40, [&] {
            p.TexteOnglet = numero + QStringLiteral(": Connecté");
            Signaler(c, i);
        });
        if (!noms.isEmpty()) Parcourir(c, i, noms);
    } else {
        Guarded(tag, 41, [&] {
            p.TexteOnglet = numero;
            p.Statut.clear();
            p.Progression = p.ProgressionMin;
            Signaler(c, i);
        });
    }
    return resultat;
}

}  // namespace

qint32 ConnexionDL(qint16 NoDL, bool AfficherMessage, const QString& DossierDepart) {
    return Connexion(kDL, NoDL, AfficherMessage, DossierDepart);
}
qint32 ConnexionUL(qint16 NoUL, bool AfficherMessage, const QString& DossierDepart) {
    return Connexion(kUL, NoUL, AfficherMessage, DossierDepart);
}
// The slot is not checked on this path: it must be 0 to kNbSlotsFtp - 1.
void ListDirDL(qint16 NoDL) {
    ListDir(kDL, NoDL);
}
void ListDirUL(qint16 NoUL) {
    ListDir(kUL, NoUL);
}
// Acts on the row already held in LigneSelectionnee; the slot must be in range, as for ListDirDL.
void DLDbleClick(qint16 NoDL) {
    EntrerDossier(kDL, NoDL);
}
void ULDbleClick(qint16 NoUL) {
    EntrerDossier(kUL, NoUL);
}

}  // namespace dz
