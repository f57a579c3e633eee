// Files of module Lib_Systeme: existence, sizes, free space, the read-only
// attribute, and the copy, delete and rename every subsystem goes through.
// Paths are in the system's Windows form.
#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace dz {

// True when a file or folder matches the path ("*" and "?" allowed in the
// last name). With CheckSize a file of zero length counts as missing.
// Appelant only names the caller in error reports.
bool File_Exist(const QString& Chemin, const QString& Appelant, bool CheckSize);

// File_Exist for a thread of its own (a worker looking at a share that may
// hang): the same answer, never a log line nor an error report.
bool FichierPresent(const QString& Chemin, bool CheckSize);

// FichierPresent on a worker while the event loop turns, for a run's file
// that may lie on a share that hangs. False as well when the look was given
// up on the program's stop (the caller tells it by the stop).
bool FichierPresentWhileTheLoopTurns(const QString& Chemin, bool CheckSize);

// Length in bytes (64 bits), -1 when the file cannot be opened (missing, a
// folder, no right to read it).
qint64 TailleDuFichier(const QString& Chemin);

// Free bytes of the drive ("C:\"); 0 when it cannot be read.
double EspaceLibreDisque(const QString& Racine);

// "12,50 Go" with the separators of the user's regional settings; the empty
// text from 1024 Yo on.
QString LibSize(double Octets);

// Takes the attributes off the file; the only one a Linux file has is
// read-only (bit 1), held by its owner's write permission.
void File_RemoveFlag(const QString& Chemin, qint32 Attributs);
// Its read-only mark off a file given by its Linux name, silently: no log,
// so the disk's workers may call it.
void RetirerLectureSeule(const QString& CheminLinux);

// Shell file-operation flags the callers combine.
constexpr qint32 FOF_SILENT = 0x0004;
constexpr qint32 FOF_NOCONFIRMATION = 0x0010;
constexpr qint32 FOF_FILESONLY = 0x0080;
constexpr qint32 FOF_NOCONFIRMMKDIR = 0x0200;
constexpr qint32 FOF_NOERRORUI = 0x0400;
constexpr qint32 FOF_NORECURSION = 0x1000;

// True when the file is in place. Flags get FOF_NOCONFIRMATION added: an
// existing target is replaced.
// A copy cut by the program's end returns false without a line: the caller
// records it.
bool File_Copy(const QString& Source, const QString& Cible, qint32 Flags, QWidget* Proprietaire);

// The same, its bytes moving while the event loop turns: for a run's copies
// (a download from a folder, an upload's or an exchange's copy), where a
// transfer turns the loop too. Code, when given, gets the request's result
// (kSourceChangee, kSourceEffacee: the source was written to or deleted
// while it was copied, and no copy was made).
bool File_CopyWhileTheLoopTurns(const QString& Source, const QString& Cible, qint32 Flags, qint32* Code = nullptr);

// True when deleted. Flags 0 stand for the usual set (no confirmation, files
// only, no error window).
bool File_Delete(const QString& Chemin, const QString& Appelant, qint32 Flags,
                 QWidget* Proprietaire);

// True when renamed; an existing target is never replaced.
bool File_Rename(const QString& Source, const QString& Cible, qint32 Flags, QWidget* Proprietaire,
                 const QString& Appelant, bool CheckSize);

// The same, its look and the renaming made on a worker while the event loop
// turns: for a run's file in a folder that may lie on a share that hangs.
bool File_RenameWhileTheLoopTurns(const QString& Source, const QString& Cible, qint32 Flags, const QString& Appelant,
                                  bool CheckSize);

// The same, the request carried out on a worker while the event loop turns:
// for a run's deletion in a folder that may lie on a share that hangs.
bool File_DeleteWhileTheLoopTurns(const QString& Chemin, const QString& Appelant, qint32 Flags);

// Restarts the program through its launcher (after a fault that only a
// fresh start mends). The shell registers the restart; without it the
// request is logged and the program goes on.
void SetRelanceHook(std::function<void(bool ModeTest, const QString& SubAppelant)> hook);
void DemanderRelance(bool ModeTest, const QString& SubAppelant);

}  // namespace dz
