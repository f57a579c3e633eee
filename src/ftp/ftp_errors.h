// The classes of the FTP clients' errors, per slot: the slots' error
// handlers log each error and record its class; the engines clear a slot's
// flags before a connection attempt and read them right after it.
#pragma once

#include <QString>
#include <array>

#include "ftp/ftp_slots.h"

namespace dz {

struct FtpErrorFlags {
    std::array<bool, kNbSlotsFtp> ErrGenerale{};
    std::array<bool, kNbSlotsFtp> ErrEnCours{};
    std::array<bool, kNbSlotsFtp> ErrTimeOut{};
    std::array<bool, kNbSlotsFtp> ErrRefus{};
    // Upload slots only.
    std::array<bool, kNbSlotsFtp> ErrAcces{};
    std::array<bool, kNbSlotsFtp> Err12230{};
    std::array<bool, kNbSlotsFtp> Err12258{};

    // Every member of the slot back to False (the engines, before connecting).
    void Effacer(int Slot);
};

inline FtpErrorFlags FtpErrorFlagsDL;
inline FtpErrorFlags FtpErrorFlagsUL;

// The OnError handlers of the download and upload slots' clients: one log
// line "DL: NoDL: <slot> |Err: <code>: <text>" (upload "UL: NoUL: ...")
// unless the code is 12269, then the class's member set.
void FTPClientDL_OnError(qint16 Index, qint32 Code, const QString& Texte);
void FTPClientUL_OnError(qint16 Index, qint32 Code, const QString& Texte);

void ResetFtpErrorsState();

}  // namespace dz
