/*
 * Sorts the FTP clients' error codes into per-slot flags, one set for each direction. Both
 * handlers go through Classer, which logs first and then only sets flags, so errors add up until
 * Effacer or ResetFtpErrorsState clears them.
 */
#include "ftp/ftp_errors.h"

#include "core/errors.h"
#include "core/log.h"

namespace dz {

void FtpErrorFlags::Effacer(int Slot) {
    if (Slot < 0 || Slot >= kNbSlotsFtp) return;
    // A flag missing from this list would keep its value from the attempt before, so a new member
    // must be added here too.
    for (auto* m : {&ErrGenerale, &ErrEnCours, &ErrTimeOut, &ErrRefus, &ErrAcces, &Err12230, &Err12258})
        (*m)[size_t(Slot)] = false;
}

namespace {

void Classer(bool upload, qint16 index, qint32 code, const QString& texte) {
    const QString tag = upload ? QStringLiteral("Frm_Main:FTPClientUL_OnError")
                               : QStringLiteral("Frm_Main:FTPClientDL_OnError");
    // The end of a listing is no error.
    if (code == 12269) return;
    // Logged before the index is checked, so an error from a slot out of range still leaves its
    // line.
    Guarded(tag, 1, [&] {
        TraceLog(-1, -1, -1,
                 (upload ? QStringLiteral("UL: NoUL: ") : QStringLiteral("DL: NoDL: ")) +
                     QString::number(index) + QStringLiteral(" |Err: ") + QString::number(code) +
                     QStringLiteral(": ") + texte);
    });
    Guarded(tag, 2, [&] {
        if (index < 0 || index >= kNbSlotsFtp) Fail(ErrSubscript, QStringLiteral("Subscript out of range"));
        FtpErrorFlags& f = upload ? FtpErrorFlagsUL : FtpErrorFlagsDL;
        const auto i = size_t(index);
        switch (code) {
            // These two codes are logged but set no flag.
            case 10019:
            case 10056:
                break;
            case 10013:
                (upload ? f.ErrAcces : f.ErrGenerale)[i] = true;
                break;
            case 10036:
                f.ErrEnCours[i] = true;
                break;
            case 10060:
                f.ErrTimeOut[i] = true;
                break;
            case 10061:
                f.ErrRefus[i] = true;
                // A refused upload counts as a general error too; a refused download sets ErrRefus
                // alone.
                if (upload) f.ErrGenerale[i] = true;
                break;
            case 12230:
                f.Err12230[i] = true;
                break;
            case 12258:
                f.Err12258[i] = true;
                break;
            default:
                f.ErrGenerale[i] = true;
        }
    });
}

}  // namespace

void FTPClientDL_OnError(qint16 Index, qint32 Code, const QString& Texte) {
    Classer(false, Index, Code, Texte);
}

void FTPClientUL_OnError(qint16 Index, qint32 Code, const QString& Texte) {
    Classer(true, Index, Code, Texte);
}

// Assigning fresh objects puts every flag of every slot back to false, in both directions.
void ResetFtpErrorsState() {
    FtpErrorFlagsDL = FtpErrorFlags{};
    FtpErrorFlagsUL = FtpErrorFlags{};
}

}  // namespace dz
