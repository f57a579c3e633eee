/*
 * Carries the outer steps of an upload run: a row's cells become typed settings, a slot's panel
 * takes the server's part of them and connects with retries, and the slot is handed back at the
 * end. In between, small helpers work out the dated local name, the remote name and the source
 * path, test whether a file is held, translate the client's put code and log the result. Panels,
 * error flags and transfer figures are globals indexed by slot number, so a caller must hold its
 * slot from ConnecterSlotUL to RendreSlotUL.
 */
#include "upload/upload_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QLocale>
#include <functional>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/system_stop.h"
#include "dialogs/msgbox.h"
#include "ftp/ftp_connexion.h"
#include "ftp/ftp_errors.h"
#include "ftp/ftp_panels.h"
#include "sound/file_info.h"
#include "core/text.h"
#include "download/date_template.h"
#include "system/clock.h"

namespace dz {

namespace {

const QString kTag = QStringLiteral("LIB_UL:LaunchUpload");

}  // namespace

UploadRunSettings UploadRunSettings::Lire(const FpSpread& g, int l, const QString& NoUL) {
    UploadRunSettings s;
    auto t = [&](int c) { return g.GetText(c, l); };
    auto coche = [&](int c) { return t(c) == QStringLiteral("1"); };
    // Each cell on its own: one that cannot be read keeps its default.
    auto pas = [](const std::function<void()>& f) { Guarded(kTag, 5, f); };
    pas([&] {
        s.Libelle = t(3);
        if (s.Libelle.trimmed().isEmpty()) s.Libelle = QStringLiteral("UL: ") + NoUL;
    });
    pas([&] { s.Serveur = t(25); });
    pas([&] { s.Port = NombreCellule<qint32>(t(26)); });
    pas([&] { s.Utilisateur = t(27); });
    pas([&] { s.MotDePasse = t(28); });
    pas([&] { s.Active = coche(29); });
    pas([&] { s.Essais = NombreCellule<qint16>(t(30)); });
    pas([&] { s.TimeOut = NombreCellule<qint32>(t(31)); });
    pas([&] { s.SSL = NombreCellule<qint32>(t(32)); });
    pas([&] { s.SSH = NombreCellule<qint32>(t(33)); });
    pas([&] { s.Convertir = coche(34); });
    pas([&] { s.DossierFTP = t(35); });
    pas([&] { s.FichierFTP = t(36); });
    pas([&] { s.Conversion = NombreCellule<qint16>(t(37)); });
    pas([&] { s.IdTitre = t(38); });
    pas([&] { s.TypeServeur = NombreCellule<qint16>(t(51)); });
    pas([&] { s.TypeFichier = NombreCellule<qint16>(t(52)); });
    pas([&] { s.DossierLocal = t(77); });
    pas([&] { s.NomLocal = t(78); });
    pas([&] { s.Extension = t(79); });
    // The filter is at least 1, which means no dated name: a cell that reads 0 or less becomes 1.
    pas([&] { s.Filtre = std::max<qint16>(1, NombreCellule<qint16>(t(80))); });
    return s;
}

bool ConnecterSlotUL(int Slot, const ServeurUL& S, const QString& NoUL, bool bAuto, qint16 NoBase, bool AbandonSurRefus,
                     const QString& Tag) {
    const size_t slot = size_t(Slot);
    // ConnexionUL is given just the slot and the folder, so the server, login and options have to
    // be in the panel first.
    Guarded(Tag, 20, [&] {
        PanneauFtp& p = PanneauUL[slot];
        p.Serveur = S.Serveur;
        p.NoPort = QString::number(S.Port);
        p.Timeout = QString::number(S.TimeOut);
        p.Utilisateur = S.Utilisateur;
        p.MotDePasse = S.MotDePasse;
        p.SecureSSL = S.SSL != 0;
        p.SecureSSH = S.SSH != 0;
        SignalPanneaux().Signaler(true, Slot);
    });
    // One text for two endings: the retries used up, and a refusal when AbandonSurRefus is set,
    // which logs it without any retry.
    const QString aborted = QStringLiteral("UL: %1 |%2 tries: TimeOut |Aborted").arg(NoUL).arg(S.Essais);
    // Essais counts the retries, not the tries: with 2, the connection is attempted at most three
    // times, essai going 0, 1, 2 before the abort; with 0, once.
    for (int essai = 0;;) {
        // No connection begins once the stop is asked, and one the stop cut
        // (a cancelled command sets no error of its own) ends the tries.
        if (ArretSystemeRecu.load()) return false;
        // The flags of the previous try are wiped first, or its time-out would be read again after
        // a connection that went.
        Guarded(Tag, 21, [&] { FtpErrorFlagsUL.Effacer(Slot); });
        Guarded(Tag, 22, [&] { ConnexionUL(qint16(Slot), false, S.DossierFTP); });
        if (ArretSystemeRecu.load()) return false;
        const FtpErrorFlags& e = FtpErrorFlagsUL;
        // The first flag set, in this order, decides. Only a time-out leads to another try.
        if (e.ErrGenerale[slot]) return false;
        if (e.ErrEnCours[slot]) {
            if (bAuto)
                TraceLogEncadre(NoBase, -1, -1, QStringLiteral("FTP transfert processing, please wait"), QStringLiteral("="),
                                false);
            else
                MsgBox(QStringLiteral("Il y a déjà un transfert FTP en cours, veuillez patienter"), vbOKOnly + vbCritical,
                       CaptionPrincipale);
            return false;
        }
        if (e.ErrTimeOut[slot]) {
            if (essai < S.Essais) {
                ++essai;
                TraceLog(NoBase, -1, -1, QStringLiteral("UL: %1 |%2 tries: TimeOut |New try").arg(NoUL).arg(S.Essais));
                continue;
            }
            TraceLog(NoBase, -1, -1, aborted);
            return false;
        }
        if (e.ErrRefus[slot]) {
            if (AbandonSurRefus) TraceLog(NoBase, -1, -1, aborted);
            return false;
        }
        return !(e.ErrAcces[slot] || e.Err12258[slot] || e.Err12230[slot]);
    }
}

void RendreSlotUL(int Slot, const QString& Tag) {
    Guarded(Tag, 61, [&] {
        if (PanneauUL[size_t(Slot)].CaptionConnect == QStringLiteral("Déconnecter"))
            ConnexionUL(qint16(Slot), false, QString());
    });
    // A guard of its own: the task number leaves the panel even when the disconnection above
    // failed.
    Guarded(Tag, 62, [&] {
        PanneauUL[size_t(Slot)].IdTache.clear();
        PanneauUL[size_t(Slot)].IdVisible = false;
        SignalPanneaux().Signaler(true, Slot);
    });
}

qint32 ResultatPutUL(qint32 CodeClient) {
    // Negative codes pass through unchanged, so a caller tests for 0 or less, not for 0 alone.
    if (CodeClient <= 0) return CodeClient;
    return CodeClient == FtpClient::kErrServeur ? kPutRefuse : kPutEchoue;
}

qint64 LignesPutReussi(int Slot, qint16 NoBase, const QString& NoUL, const QString& Envoye, const QString& SubAppelant,
                       qint64 Taille) {
    const float vitesse = FtpTransferStatsUL[size_t(Slot)].VitesseKo;
    QString ligne = QStringLiteral("UL: ") + NoUL + QStringLiteral(": Upload closed");
    if (vitesse > 0)
        ligne += QStringLiteral(" |Average speed: ") + QLocale().toString(double(vitesse), 'f', 2) + QStringLiteral(" Kbytes/s");
    TraceLog(NoBase, -1, -1, ligne);
    // A size of 0 is a known size and is kept; a negative one has the file measured now, which can
    // differ from what was sent if the file is still growing.
    if (Taille < 0) {
        FileInfoRecord info;
        InformationsFichier(Envoye, info, false, true, SubAppelant);
        Taille = info.Taille;
    }
    // The path is appended after arg(), so a "%1" inside a file name stays as it is.
    TraceLog(NoBase, -1, -1, QStringLiteral("UL: ") + NoUL + QStringLiteral(": |Size Uploaded: %1 |File: ").arg(Taille) + Envoye);
    return Taille;
}

QString NomLocalFiltre(qint16 Filtre, const QString& Nom, const QString& Extension) {
    if (Filtre != 2 && Filtre != 3) return Nom;
    // Calendar arithmetic crosses months: on 1 March 2023, filter 3 with extension "mp3" gives
    // "20230228.mp3". A blank extension adds no dot.
    const QDate jour = Maintenant().date().addDays(Filtre == 3 ? -1 : 0);
    QString n = jour.toString(QStringLiteral("yyyyMMdd"));
    if (!Extension.trimmed().isEmpty()) n += QLatin1Char('.') + Extension;
    return n;
}

QString ModeleDateDistant(const QString& Nom, const QDateTime& Moment) {
    const qsizetype p = Nom.indexOf(QLatin1Char('<'));
    if (p < 0) return Nom;
    const qsizetype q = Nom.indexOf(QLatin1Char('>'), p + 1);
    if (q < 0) return Nom;
    const QString modele = Nom.mid(p + 1, q - p - 1);
    // A download's tokens; "HH" and a number is just the hour and the
    // number here.
    QString n = Nom;
    // Each further copy of the same template is filled too, whatever its case; a different one
    // stays, so "<yyyy>_<mm>" keeps its "<mm>".
    n.replace(QLatin1Char('<') + modele + QLatin1Char('>'), RemplirJetonsDate(modele, Moment), Qt::CaseInsensitive);
    return n;
}

QString CheminSource(const QString& Dossier, const QString& Nom) {
    // "\\srv\a.wav" and "C:\a.wav" are returned as they are; "C:a.wav" lacks the backslash and
    // joins the folder.
    if (Nom.startsWith(QLatin1Char('\\')) || Nom.mid(1, 2) == QStringLiteral(":\\")) return Nom;
    return CheckRep(Dossier) + Nom;
}

bool FichierEnUsage(const QString& CheminLinux) {
    const int fd = ::open(QFile::encodeName(CheminLinux).constData(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened counts as not held: false does not prove that it exists or can
    // be read.
    if (fd < 0) return false;
    bool pris = false;
    struct flock verrou {};
    verrou.l_type = F_RDLCK;
    verrou.l_whence = SEEK_SET;
    // Start and length are zero, so the lock asked for covers the whole file. Any failure counts
    // as held, and so does a write lock taken through another descriptor of this same program.
    if (::fcntl(fd, F_OFD_SETLK, &verrou) != 0) pris = true;
    // Record locks and flock() locks are separate families on a local Linux disk, so both are
    // tried, neither one waiting. The answer holds for this moment only.
    if (!pris && ::flock(fd, LOCK_SH | LOCK_NB) != 0) pris = true;
    ::close(fd);  // lets go of both locks
    return pris;
}

}  // namespace dz
