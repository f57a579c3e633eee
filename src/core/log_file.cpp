/*
 * Prepares what goes into the daily log file, offers a log to open, and hands out file numbers.
 * TraceLogForce gathers the header, the encoded lines and the purge limit into one MorceauLog and
 * passes it to the log writer. The date of the last header is shared state: when it differs from
 * today, a header is added and the machine's uptime is checked. The folder published for other
 * threads sits behind a mutex; the other state here has no lock of its own.
 */
#include "core/log_file.h"

#include "dialogs/cm_dialog.h"
#include "core/options_state.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QFileDialog>
#include <bitset>
#include <cmath>

#include "core/dates.h"
#include "core/errors.h"
#include "core/folders.h"
#include "core/identity.h"
#include "core/log_writer.h"
#include "core/state.h"
#include "core/text.h"
#include "core/text_list.h"
#include "core/unattended.h"
#include "core/window_helpers.h"
#include "dialogs/msgbox.h"
#include "platform/cp1252/cp1252.h"
#include "platform/power/power.h"
#include "platform/winapi/paths.h"
#include "platform/winapi/registry.h"
#include "platform/winapi/replace_file.h"
#include "system/clock.h"
#include "system/files.h"
#include "system/folders.h"
#include "system/ini.h"
#include "system/sysinfo.h"
#include "system/version.h"

namespace dz {

namespace {

const QString kTagForce = QStringLiteral("Lib_Public:TraceLogForce");
const QString kPrefixeEntete = QStringLiteral("==:==:==:====:=:=:=:");
const QString kNomExecutable = QStringLiteral("SX3_Dozeror");
const QString kNomProduit = QStringLiteral("Vididav: Dozeror");
const QString kCleTheme =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager");
constexpr qint32 kErrTropDeFichiers = 67;
constexpr qint64 kMsParJour = 86400000;

// Bit n stands for file number n; number 0 is not handed out and means that none was found.
std::bitset<256>& NumerosPris() {
    static std::bitset<256> pris;
    return pris;
}

QString TexteTheme() {
    QString valeur;
    Reg_GetValue(reg::HKEY_CURRENT_USER, kCleTheme, QStringLiteral("ThemeActive"), valeur);
    return NombreEnTete(valeur) == 0.0 ? QStringLiteral("WinClassic") : QStringLiteral("WinXP");
}

// Each line is stored in code page 1252 with a Windows line ending, whatever the system the
// program runs on.
QByteArray LigneFichier(const QString& ligne) {
    return cp1252::Encode(ligne) + QByteArrayLiteral("\r\n");
}

// The prefix of equals signs and colons fills the place of the time and column fields, so header
// text lines up with the messages below it.
QList<QByteArray> Entete() {
    const QString cadre = kPrefixeEntete + QString(43, QLatin1Char('='));
    const QStringList lignes{
        cadre,
        kPrefixeEntete + QStringLiteral("System started since ") +
            TexteDureeDemarrage(TickCountMs()),
        kPrefixeEntete + QStringLiteral("App.Version: ") + VersionApplication(),
        kPrefixeEntete + QStringLiteral("App.ExeName: ") + DossierApplication + kNomExecutable,
        kPrefixeEntete + QStringLiteral("App.ProductName: ") + kNomProduit,
        kPrefixeEntete + QStringLiteral("Computer.Name: ") + ComputerName(),
        kPrefixeEntete + QStringLiteral("ActiveTheme: ") + TexteTheme(),
        kPrefixeEntete + QStringLiteral("Operating System: ") + GetOSDisplayString(),
        kPrefixeEntete + QStringLiteral("IdRadio: ") + QString::number(IdRadio) +
            QStringLiteral(": ") + NomRadioAffiche(),
        cadre,
    };
    QList<QByteArray> out;
    for (const QString& l : lignes) out << LigneFichier(l);
    return out;
}

// An incident without mail, never a write of its own: the notice reaches the
// file at the end of the write that gave it.
void AvisReboot(const QString& texte) {
    // TraceLog needs a variable for the mail text; nothing reads it here, since MailReboot writes
    // its own.
    QString mail;
    TraceLog(-1, -1, -1, texte, true, -1, mail, false);
}

void MailReboot(qint32 caseMail, qint64 jours) {
    if (!OptionsGenerales.Email.at(size_t(caseMail))) return;
    EnvoiMail(
        false, OptionsGenerales.EmailsAdresses, QStringLiteral("Reboot du poste"),
        QStringLiteral("Reboot nécessaire du poste. Poste démarré depuis %1 jours").arg(jours),
        false);
}

// The uptime notices are tested only with a header: once per run and per day.
void VerifierDureeDemarrage() {
    // Until the options have loaded, no entry of the list is chosen.
    const qint32 index = OptionsGenerales.IndexNbJourPoste;
    if (index <= 0) return;
    // Index 1 means 14 days, index 2 means 21, and so on by weeks.
    const qint64 limite = qint64(index + 1) * 7;
    const qint64 jours = TickCountMs() / kMsParJour;
    // With a limit of 14, days 14 and 15 give the first notice and day 16 onward the second. Each
    // has its own flag, so a long run can give both, once each, and a run that starts on day 16
    // gives only the second.
    if ((jours == limite || jours == limite + 1) && !RebootSouhaiteSignale) {
        AvisReboot(QStringLiteral("Reboot needed because computer started for more than %1 days")
                       .arg(limite));
        MailReboot(4, jours);
        RebootSouhaiteSignale = true;
    }
    if (jours > limite + 1 && !RebootForceSignale) {
        AvisReboot(
            QStringLiteral("Reboot needed because computer started since %1 days").arg(jours));
        MailReboot(5, jours);
        RebootForceSignale = true;
    }
}

}  // namespace

// Larger units appear only when reached, but hours always follow days: 90061000 ms is 1501 whole
// minutes and 1 second, which becomes 1 D 1 H 1 Min 1 Sec, while exactly one day reads 1 D 0 H 0
// Min 0 Sec.
QString TexteDureeDemarrage(qint64 Millisecondes) {
    const double secondes = std::round(double(Millisecondes) / 1000.0 * 10000.0) / 10000.0;
    qint64 minutes = qint64(std::floor(secondes / 60.0));
    const qint64 resteSecondes = qint64(std::nearbyint(secondes)) % 60;
    qint64 heures = 0;
    qint64 jours = 0;
    if (minutes >= 60) {
        heures = minutes / 60;
        minutes %= 60;
    }
    if (heures >= 24) {
        jours = heures / 24;
        heures %= 24;
    }
    QString texte;
    if (jours > 0)
        texte = QStringLiteral("%1 D %2 H ").arg(jours).arg(heures);
    else if (heures > 0)
        texte = QStringLiteral("%1 H ").arg(heures);
    return texte + QStringLiteral("%1 Min %2 Sec").arg(minutes).arg(resteSecondes);
}

namespace {
// Before the base's folders are known, the day's file goes to the program's
// folder, where the system's relative name would have put it.
QString DossierDuLog() {
    return DossierLog.trimmed().isEmpty() ? DossierApplication : DossierLog;
}
}  // namespace

namespace {
QMutex& VerrouDossierPublie() {
    static QMutex m;
    return m;
}
QString& DossierPublie() {
    static QString d;
    return d;
}
}  // namespace

// Returns a copy made under the lock, so the caller can use it while another thread publishes a
// new folder.
QString DossierLogPublie() {
    QMutexLocker verrou(&VerrouDossierPublie());
    return DossierPublie();
}

void PublierDossierLog(const QString& DossierLinux) {
    QMutexLocker verrou(&VerrouDossierPublie());
    if (DossierPublie() != DossierLinux) DossierPublie() = DossierLinux;
}

// TraceLogForce builds the same name from the same parts, without MapPath. The two must stay in
// step, or this path would no longer be that of the file being written.
QString FichierLogDuJour(const QDateTime& Moment) {
    return platform::MapPath(DossierDuLog() + D2S(Moment) + QStringLiteral(".Log"));
}

void TraceLogForce(ListeTexte& Liste, bool Synchroniser) {
    if (EcritureLogSuspendue) return;
    // One reading of the clock serves the header, the file name and the purge, so a write that
    // runs across midnight stays within one day.
    QDateTime maintenant = Maintenant();
    QString dateTexte;
    // Starts true so that a failure while formatting the date leaves the lines in the list. An
    // empty list still goes on when the day has changed, to write the new header.
    bool rien = true;
    Guarded(kTagForce, 1, [&] {
        dateTexte = Date2StringEx(maintenant, FormatDate);
        rien = Liste.ListCount() == 0 && dateTexte == DateDernierEntete;
    });
    if (rien) return;

    // Made here, written by the log's own thread: the loop never waits on
    // the disk, and the lines of a file that cannot be written wait there.
    MorceauLog morceau;
    morceau.Dossier = DossierDuLog();
    morceau.Fichier = morceau.Dossier + D2S(maintenant) + QStringLiteral(".Log");
    morceau.Synchroniser = Synchroniser;

    if (dateTexte != DateDernierEntete) {
        Guarded(kTagForce, 31, [&] { morceau.Lignes << Entete(); });
        // Set before the uptime check, because a notice or mail can log lines and lead back here;
        // that inner call must find today's header already made.
        DateDernierEntete = dateTexte;
        // Its notices go into the list, and so into this same write.
        Guarded(kTagForce, 33, [&] { VerifierDureeDemarrage(); });
    }
    for (const QString& ligne : Liste.Items()) morceau.Lignes << LigneFichier(ligne);
    // From here the lines exist only in morceau, so nothing may leave the function before
    // ConfierAuLog. The returns in the purge step leave only their lambda.
    Liste.Clear();

    Guarded(kTagForce, 6, [&] {
        if (Date2StringEx(maintenant, FormatDate) == DateDernierePurge) return;
        // Without a log folder there is nothing of ours to purge; it stays due.
        if (DossierLog.trimmed().isEmpty()) return;
        // The limit is a day in the same D2S form as the file names. The date is noted when the
        // purge is requested, so later writes of that day carry no limit.
        morceau.LimitePurge = D2S(maintenant.date().addDays(-kJoursConservationLog));
        DateDernierePurge = Date2StringEx(maintenant, FormatDate);
    });
    ConfierAuLog(std::move(morceau));
}

// Writes out the pending lines, lets the user pick a log with today's file proposed, and opens it.
// A failed opening is logged as an incident before the message box, so a trace exists even while
// the box waits.
void LectureLog(const QString& DossierLogs, const QString& PrefixeFichier) {
    if (FermetureEnCours) return;
    try {
        if (OptionsChargees) TraceLogForce(ListeLog);
        // The viewer shows what was logged up to the click, if the folder
        // answers in time.
        AttendreLogEcrit(2000);
        const QString depart = platform::MapPath(DossierLogs);
        const QString propose = platform::MapPath(DossierLogs + PrefixeFichier + D2S(Maintenant()) +
                                                  QStringLiteral(".Log"));
        AfficherMessageBoxOuInputBox(true);
        const QString choisi =
            ChoisirFichier(FenetrePrincipale(), depart, propose, QStringLiteral("Logs|*.log;*.Log;*.LOG"),
                           QStringLiteral("Log: no file can be chosen without a screen (") + propose +
                               QLatin1Char(')'));
        // Cancelled or not, the windows lowered for the dialog go back on top.
        AfficherMessageBoxOuInputBox(false);
        if (choisi.isEmpty()) return;
        const QString chemin = QFileInfo(choisi).absoluteFilePath();
        // 32 and below is the shell's failure, as the Windows program read it.
        if (power::OpenDocument(chemin) > 32) return;
        TraceLog(-1, -1, -1,
                 QStringLiteral("Err: Log: the file could not be opened (no program opens text "
                                "files on this computer): ") +
                     chemin,
                 true);
        MsgBox(QStringLiteral("Le fichier log n'a pas pu être ouvert:\r\n\r\n") + chemin +
                   QStringLiteral("\r\n\r\nAucun programme de ce poste n'ouvre les fichiers texte."),
               vbOKOnly + vbExclamation, CaptionPrincipale);
    } catch (...) {
    }
}

// Finds the lowest free number but does not reserve it: until PrendreNumeroFichier is called, a
// second call gives the same one. When all 255 are taken the search fails with numero still 0.
qint16 CheckFreeFile(const QString& Appelant, bool Tracer) {
    const QString tag = QStringLiteral("Lib_Public:CheckFreeFile");
    qint16 numero = 0;
    Guarded(tag, 1, [&] {
        for (qint16 n = 1; n <= 255; ++n) {
            if (!NumerosPris().test(size_t(n))) {
                numero = n;
                return;
            }
        }
        Fail(kErrTropDeFichiers, QStringLiteral("Too many files"));
    });
    Guarded(tag, 2, [&] {
        // Logged from number 3 on, that is when at least two numbers are already taken.
        if (Tracer && numero > 2)
            TraceLog(QStringLiteral("FreeFile #%1 |Sub: %2").arg(numero).arg(Appelant));
    });
    return numero;
}

// Numbers outside 1 to 255 are ignored, so the 0 of a failed search marks nothing.
void PrendreNumeroFichier(qint16 Numero) {
    if (Numero >= 1 && Numero <= 255) NumerosPris().set(size_t(Numero));
}

void LibererNumeroFichier(qint16 Numero) {
    if (Numero >= 1 && Numero <= 255) NumerosPris().reset(size_t(Numero));
}

// With both dates cleared, the next TraceLogForce writes a header even for an empty list, and the
// purge is due again. Clearing the two flags lets the uptime notices be given once more.
void ResetLogFileState() {
    DateDernierEntete.clear();
    DateDernierePurge.clear();
    ResetLogWriterState();
    RebootSouhaiteSignale = false;
    RebootForceSignale = false;
    NumerosPris().reset();
    SetCMDialogForTests(nullptr);
}

}  // namespace dz
