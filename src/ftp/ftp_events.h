// What the slots' clients tell while they work: the server's replies, the
// progress of a transfer (bytes, average speed, the bar), a cancel and a
// time-out, shown on the slot's panel and logged.
#pragma once

#include <QString>

namespace dz {

void FTPClientDL_OnCommand(qint16 Index, qint32 Code, const QString& Texte);
void FTPClientUL_OnCommand(qint16 Index, qint32 Code, const QString& Texte);
void FTPClientDL_OnProgress(qint16 Index, const QString& Fichier, qint64 Taille, qint64 Fait,
                            qint32 Pourcent);
void FTPClientUL_OnProgress(qint16 Index, const QString& Fichier, qint64 Taille, qint64 Fait,
                            qint32 Pourcent);
void FTPClientDL_OnCancel(qint16 Index);
void FTPClientUL_OnCancel(qint16 Index);
void FTPClientDL_OnTimeout(qint16 Index);
void FTPClientUL_OnTimeout(qint16 Index);
// A transfer starts on the slot: its figures start again from nothing.
void FTPClientDL_TransferStarted(qint16 Index);
void FTPClientUL_TransferStarted(qint16 Index);

}  // namespace dz
