/*
 * Turns what a slot's FTP client reports into panel texts, transfer figures and log lines. Both
 * directions run the same code, Commande and Progres, with kDL or kUL choosing the arrays and
 * labels. A transfer's events build on each other: its start clears the figures, a 213 reply
 * stores the size and the start tick, progress derives the speed from them, and a 226 reply
 * empties the status and puts the bar back. Cancel and time-out are just logged, so they need no
 * slot check.
 */
#include "ftp/ftp_events.h"

#include <QCoreApplication>
#include <QLocale>
#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "core/log.h"
#include "core/text.h"
#include "ftp/ftp_panels.h"
#include "system/clock.h"

namespace dz {

namespace {

// One direction's access to the shared arrays. panneau and stats index without a check, so Valide
// has to pass first.
struct Cote {
    bool upload;
    QString sens;
    QString no;
    PanneauFtp& panneau(int i) const { return (upload ? PanneauUL : PanneauDL)[size_t(i)]; }
    FtpTransferStats& stats(int i) const {
        return (upload ? FtpTransferStatsUL : FtpTransferStatsDL)[size_t(i)];
    }
    QString tag(const char* evenement) const {
        return QStringLiteral("Frm_Main:FTPClient%1_%2").arg(sens, QLatin1String(evenement));
    }
};

const Cote kDL{false, QStringLiteral("DL"), QStringLiteral("NoDL")};
const Cote kUL{true, QStringLiteral("UL"), QStringLiteral("NoUL")};

bool Valide(int i) {
    return i >= 0 && i < kNbSlotsFtp;
}

void Commande(const Cote& c, int i, qint32 code, const QString& texte) {
    if (!Valide(i)) return;
    const QString tag = c.tag("OnCommand");
    // A 226 goes on to the log line at the end, whereas a 213 has its own line and returns.
    if (code == 226)
        Guarded(tag, 2, [&] {
            PanneauFtp& p = c.panneau(i);
            p.Statut.clear();
            p.Progression = p.ProgressionMin;
            SignalPanneaux().Signaler(c.upload, i);
        });
    if (code == 213) {
        Guarded(tag, 3, [&] {
            // The server's text is appended after arg has run, so a "%1" inside it stays as it is.
            TraceLog(QStringLiteral("%1: %2: %3 |Size to download: ").arg(c.sens, c.no).arg(i) + texte +
                     QStringLiteral(" bytes"));
        });
        // Sizes are 64-bit: a file of 2 GiB or more keeps its size.
        Guarded(tag, 3, [&] { c.stats(i).TailleATransferer = qint64(std::nearbyint(NombreEnTete(texte))); });
        Guarded(tag, 3, [&] { c.stats(i).TickDebut = TickCountMs(); });
        return;
    }
    Guarded(tag, 4, [&] {
        TraceLog(QStringLiteral("%1: %2: %3 |OnCommand: %4: ").arg(c.sens, c.no).arg(i).arg(code) + texte);
    });
}

void Progres(const Cote& c, int i, const QString& fichier, qint64 taille, qint64 fait, qint32 pourcent) {
    if (!Valide(i)) return;
    const QString tag = c.tag("OnProgress");
    QString statut = fichier + QStringLiteral(": ") + QString::number(fait) + QStringLiteral(" octets");
    Guarded(tag, 2, [&] {
        FtpTransferStats& s = c.stats(i);
        // Without a size from a 213 there is no start tick either: the text stays at the byte
        // count.
        if (s.TailleATransferer <= 0) return;
        // Average since the 213, in whole seconds: 3,145,728 bytes after 2,400 ms give 3072 Ko
        // over 2 s, so 1536 Ko/s. Less than half a second rounds to 0, which would divide by zero
        // below.
        const qint64 secondes = qint64(std::nearbyint((TickCountMs() - s.TickDebut) / 1000.0));
        if (secondes <= 0) return;
        const qint64 ko = qint64(std::nearbyint(double(fait) / 1024.0));
        s.VitesseKo = float(double(ko) / double(secondes));
        statut += QStringLiteral("      Vitesse: ") + QLocale().toString(double(s.VitesseKo), 'f', 2) +
                  QStringLiteral(" Ko/s");
    });
    Guarded(tag, 3, [&] {
        // A size of 0 or less leaves the bar where it was; the text still changes.
        PanneauFtp& p = c.panneau(i);
        p.Statut = statut;
        // The client's percentage, kept within the bar.
        if (taille > 0) p.Progression = std::clamp<qint32>(pourcent, p.ProgressionMin, p.ProgressionMax);
        SignalPanneaux().Signaler(c.upload, i);
    });
    // Pending events run inside this call, other handlers possibly among them, so it comes last,
    // once the panel is written and signalled.
    Guarded(tag, 5, [] { QCoreApplication::processEvents(); });
}

}  // namespace

void FTPClientDL_OnCommand(qint16 Index, qint32 Code, const QString& Texte) {
    Commande(kDL, Index, Code, Texte);
}
void FTPClientUL_OnCommand(qint16 Index, qint32 Code, const QString& Texte) {
    Commande(kUL, Index, Code, Texte);
}
void FTPClientDL_OnProgress(qint16 Index, const QString& Fichier, qint64 Taille, qint64 Fait, qint32 Pourcent) {
    Progres(kDL, Index, Fichier, Taille, Fait, Pourcent);
}
void FTPClientUL_OnProgress(qint16 Index, const QString& Fichier, qint64 Taille, qint64 Fait, qint32 Pourcent) {
    Progres(kUL, Index, Fichier, Taille, Fait, Pourcent);
}
void FTPClientDL_OnCancel(qint16 Index) {
    TraceLog(QStringLiteral("DL: OnCancel |NoDL: %1").arg(Index));
}
void FTPClientUL_OnCancel(qint16 Index) {
    TraceLog(QStringLiteral("UL: OnCancel |NoUL: %1").arg(Index));
}
void FTPClientDL_OnTimeout(qint16 Index) {
    TraceLog(QStringLiteral("DL: TimeOut |NoDL: %1").arg(Index));
}
void FTPClientUL_OnTimeout(qint16 Index) {
    TraceLog(QStringLiteral("UL: TimeOut |NoUL: %1").arg(Index));
}
// Has to come before the transfer's 213 reply, whose size and tick it would wipe.
void FTPClientDL_TransferStarted(qint16 Index) {
    if (Valide(Index)) FtpTransferStatsDL[size_t(Index)] = FtpTransferStats{};
}
void FTPClientUL_TransferStarted(qint16 Index) {
    if (Valide(Index)) FtpTransferStatsUL[size_t(Index)] = FtpTransferStats{};
}

}  // namespace dz
