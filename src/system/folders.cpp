/*
 * Checks, creates, chooses and translates folders given in Windows form, reaching the disk through
 * the Linux path that MapPath gives. Creation is one walk over the path's levels, Parcourir, which
 * hands its effects on the program's lists and log to its caller, so the same walk serves the
 * calling thread and a disk worker. FolderFound keeps its own lists of found and missing folders,
 * checks them against the disk and falls back on creation; the folder dialog and the share
 * translation both end in it. The remembered lists are shared program state, changed on the
 * calling thread and emptied together by ResetDossiersState.
 */
#include "system/folders.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "core/unattended.h"
#include "platform/winapi/app_folder.h"
#include "platform/winapi/installation.h"
#include "platform/winapi/paths.h"
#include "system/file_operation.h"
#include "system/sysinfo.h"

namespace dz {

namespace {

const QString kTagVerif = QStringLiteral("Lib_Systeme:VerificationEtCreationRepertoire");

// Holds the replacement for the folder dialog. It is empty until SetFolderBrowserForTests fills
// it, and FolderSelect tests it before opening a window.
std::function<QString(QWidget*, const QString&, const QString&)>& Browser() {
    static std::function<QString(QWidget*, const QString&, const QString&)> browser;
    return browser;
}

// A folder as the lists compare it: whole, without its final "\", any case.
QString Norm(const QString& folder) {
    // "C:\Music\" and "c:\music" both become "c:\music"; a drive root "C:\" becomes "c:".
    QString f = folder.trimmed();
    while (f.endsWith(QLatin1Char('\\'))) f.chop(1);
    return f.toCaseFolded();
}

// Both sides are normalised at each comparison, so the lists may keep folders in whatever spelling
// they came in.
bool Listed(const QStringList& list, const QString& folder) {
    const QString n = Norm(folder);
    for (const QString& e : list)
        if (Norm(e) == n) return true;
    return false;
}

// A folder already listed keeps its place and its first spelling; a new one goes to the front,
// where Listed meets it first.
void Remember(QStringList& list, const QString& folder) {
    if (!Listed(list, folder)) list.prepend(folder);
}

void Forget(QStringList& list, const QString& folder) {
    const QString n = Norm(folder);
    list.removeIf([&](const QString& e) { return Norm(e) == n; });
}

// stat of the mapped path: 0 when it exists, else the errno.
int Stat(const QString& windowsPath, struct stat& st) {
    // errno is read within the same expression, before the temporary path is freed or another call
    // can change it.
    return ::stat(QFile::encodeName(platform::MapPath(windowsPath)).constData(), &st) == 0 ? 0
                                                                                           : errno;
}

// stat follows symbolic links, so a link to a folder counts as one. A failed stat gives false,
// whatever its reason.
bool IsFolder(const QString& windowsPath) {
    struct stat st {};
    return Stat(windowsPath, st) == 0 && S_ISDIR(st.st_mode);
}

// The error number the folder calls raised for an errno: 52 bad file name,
// 75 path or file access error, 76 path not found; 0 for the others.
qint32 FolderErrorNumber(int err) {
    // EEXIST comes from mkdir when something already bears the name. For a result of 0 the walk
    // says nothing after a failed stat, but makes a full error report after a failed mkdir.
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
        case EEXIST:
            return ErrPathAccess;
        case ENOENT:
        case ENOTDIR:
            return ErrPathNotFound;
        case ENAMETOOLONG:
        case EINVAL:
        case EILSEQ:
            return 52;
        default:
            return 0;
    }
}

}  // namespace

namespace {

using Effet = std::function<void()>;

// The look at the folder and the making of its missing levels. What it
// changes of the program (the lists, the lines, the error reports) goes
// through `dire`, so that the walk may run on a worker and its effects on
// the loop's thread afterwards. `signales` is DossiersSignales as it stood;
// the walk only adds to it as its last step. True when the walk was needed.
bool Parcourir(const QString& folder, bool LogErreur, const QStringList& existants, const QStringList& signales,
               const QString& dernier, const std::function<void(Effet)>& dire) {
    // Being remembered is not enough: the disk must still show the folder, so one deleted since
    // the last call goes through the walk and is made again.
    if ((Listed(existants, folder) || Norm(dernier) == Norm(folder)) && IsFolder(folder)) return false;

    // The effect owns copies of the folder and the numbers, because it may run after the walk has
    // returned. The line names the whole folder asked for, not the level that failed.
    auto errorLine = [&dire, folder](qint32 number, qint32 line) {
        dire([folder, number, line] {
            ErrLigne = line;
            TraceLog(QStringLiteral("Err: ") + QString::number(number) + QStringLiteral(": Folder not found: ") +
                     folder + QStringLiteral(" |Source: ") + kTagVerif + QLatin1Char(':') + QString::number(line));
        });
    };

    QString soFar;
    int level = 0;
    bool previousFailed = false;
    // The path grows one character at a time and is examined at each "\" past the third character.
    // "C:\Music\Live\" skips "C:\", then looks at "C:\Music\" and "C:\Music\Live\". A last part
    // without its closing "\" would not be looked at.
    for (const QChar c : folder) {
        soFar += c;
        if (c != QLatin1Char('\\') || soFar.size() <= 3) continue;
        ++level;
        // The server of a network path is no folder anyone could make.
        if (level == 1 && soFar.startsWith(QStringLiteral("\\\\"))) continue;

        const bool reported = Listed(signales, soFar);
        // A level already reported, or a path with a "$" so far, fails without a line. Such a
        // failure does not end the walk by itself either: the next level is still tried.
        const bool quiet = reported || soFar.contains(QLatin1Char('$'));
        struct stat st {};
        const int statErr = Stat(soFar, st);
        if (statErr == 0 && S_ISDIR(st.st_mode)) {
            // Only levels that were there beforehand are remembered here; one that mkdir makes
            // below is not added.
            dire([soFar] { Remember(DossiersExistants, soFar); });
            previousFailed = false;
            continue;
        }
        // ENOENT and ENOTDIR merely mean that the level has to be made. Another error is reported,
        // and mkdir is tried all the same.
        if (statErr != 0 && statErr != ENOENT && statErr != ENOTDIR && !quiet) {
            if (const qint32 n = FolderErrorNumber(statErr)) errorLine(n, 61);
        }

        const QByteArray mapped = QFile::encodeName(platform::MapPath(soFar));
        int mkErr = ::mkdir(mapped.constData(), 0777) == 0 ? 0 : errno;
        // A failed mkdir is accepted when the folder is there after all, for instance when another
        // process made it between the stat and the mkdir.
        if (mkErr == 0 || IsFolder(soFar)) {
            previousFailed = false;
            continue;
        }
        // Below a level that could not be made nothing can be: that
        // level has already told its story.
        if (previousFailed && (mkErr == ENOENT || mkErr == ENOTDIR)) break;
        if (!quiet) {
            const qint32 n = FolderErrorNumber(mkErr);
            if (n) {
                errorLine(n, 62);
            } else {
                // An errno outside the table, such as ENOSPC for a full disk, is reported with the
                // system's own text. The text is taken now, while the shared error fields are
                // filled inside the effect, so that a walk on a worker never touches them.
                const QString texte = QString::fromLocal8Bit(std::strerror(mkErr));
                dire([texte] {
                    ErrNumero = 1117;
                    ErrDescription = texte;
                    ErrSource.clear();
                    ErrLigne = 62;
                    GestionDesErreurs(kTagVerif);
                });
            }
        }
        previousFailed = true;
        if (!quiet) {
            dire([soFar, LogErreur] {
                if (LogErreur) TraceLog(QStringLiteral("Folder '") + soFar + QStringLiteral("' not found"));
                // Once listed, this level is quiet in later walks, so its failure is told once
                // until the list is reset.
                DossiersSignales.prepend(soFar);
            });
            break;
        }
    }
    return true;
}

// Both creation functions start here, on the calling thread. An empty result, from a blank name or
// one that cleaning left blank, makes them return without touching the disk.
QString DossierAVerifier(const QString& Dossier) {
    QString folder;
    Guarded(kTagVerif, 1, [&] { folder = NettoieNomDeDossier(Dossier); });
    if (folder.trimmed().isEmpty()) return QString();
    return CheckRep(folder);
}

}  // namespace

// Effects run at once, in the middle of the walk, and the live lists are passed by reference. That
// works because Parcourir reads DossiersExistants only before its first effect and adds to
// DossiersSignales only as it leaves.
void VerificationEtCreationRepertoire(const QString& Dossier, bool LogErreur) {
    const QString folder = DossierAVerifier(Dossier);
    if (folder.isEmpty()) return;
    bool parcouru = true;
    Guarded(kTagVerif, 4, [&] {
        parcouru = Parcourir(folder, LogErreur, DossiersExistants, DossiersSignales, DernierDossierVerifie,
                             [](const Effet& e) { e(); });
    });
    // The folder is recorded even when a level could not be made; the next call still asks the
    // disk before it takes the short way out.
    if (parcouru) DernierDossierVerifie = folder;
}

void VerificationEtCreationRepertoireWhileTheLoopTurns(const QString& Dossier, bool LogErreur) {
    const QString folder = DossierAVerifier(Dossier);
    if (folder.isEmpty()) return;
    // What the worker brings back: the effects in the order they arose, whether the walk was
    // needed, and the exception that cut it short, if one did.
    struct Walk {
        QList<Effet> effets;
        bool parcouru = true;
        std::exception_ptr echec;
    };
    // The lists are captured by value: the turning loop may change the originals meanwhile, and a
    // worker given up may go on reading after this function has returned.
    const std::optional<Walk> w = ValueWhileTheLoopTurns<Walk>(
        [folder, LogErreur, existants = DossiersExistants, signales = DossiersSignales, dernier = DernierDossierVerifie] {
            Walk w;
            try {
                w.parcouru = Parcourir(folder, LogErreur, existants, signales, dernier,
                                       [&w](Effet e) { w.effets.append(std::move(e)); });
            } catch (...) {
                w.echec = std::current_exception();
            }
            return w;
        });
    // Given up on the program's stop: the worker may still be at it, and
    // nothing it learnt is taken.
    if (!w) return;
    // The effects run here on the calling thread, each under its own guard. Those gathered before
    // an exception are applied first, then the exception is raised again so that it is handled as
    // in the direct form.
    for (const Effet& e : w->effets) Guarded(kTagVerif, 4, e);
    if (w->echec) Guarded(kTagVerif, 4, [&] { std::rethrow_exception(w->echec); });
    if (w->parcouru) DernierDossierVerifie = folder;
}

// Only an answer of 1 means absent. A look that was given up returns ECANCELED or ETIMEDOUT, so a
// folder that did not answer gives false and is not taken for a missing one. A plain file of that
// name does count as absent.
bool DossierAbsentWhileTheLoopTurns(const QString& Dossier) {
    return WhileTheLoopTurns([Dossier] { return QFileInfo(platform::MapPath(Dossier)).isDir() ? 0 : 1; }) == 1;
}

// Creation is tried for a folder on neither list, or for one believed found that has vanished. A
// folder already listed as missing is only looked at again, never made here.
bool FolderFound(const QString& Dossier, bool Option) {
    Q_UNUSED(Option);
    if (Dossier.trimmed().isEmpty()) return false;
    const QString tag = QStringLiteral("Lib_Systeme:FolderFound");
    bool result = false;
    bool done = false;

    // The disk has the last word over what the lists remember.
    auto exists = [&](int line) {
        struct stat st {};
        const int err = Stat(Dossier, st);
        if (err == 0) return true;
        if (err != ENOENT && err != ENOTDIR) {
            TraceLog(QStringLiteral("Err: Folder not found: ") + Dossier +
                     QStringLiteral(" |Source: ") + tag + QLatin1Char(':') + QString::number(line) +
                     QStringLiteral(" |Dossier: False"));
            // An error such as EACCES does not prove the folder missing, so setting done keeps the
            // first pass from going on to creation.
            done = true;
        }
        return false;
    };

    Guarded(tag, 2, [&] {
        if (Listed(DossiersTrouves, Dossier)) {
            if (exists(2)) {
                result = true;
                done = true;
            } else {
                // done stays false after a plain absence, so a known folder that was deleted goes
                // on to be made again below.
                Forget(DossiersTrouves, Dossier);
            }
        } else if (Listed(DossiersNonTrouves, Dossier)) {
            if (exists(3)) {
                Forget(DossiersNonTrouves, Dossier);
                Remember(DossiersTrouves, Dossier);
                result = true;
            }
            // Set whether or not the folder came back: one that could not be had before costs one
            // stat per call and no new attempt to make it.
            done = true;
        } else if (exists(4)) {
            Remember(DossiersTrouves, Dossier);
            result = true;
            done = true;
        }
    });
    if (done) return result;

    Guarded(tag, 5, [&] {
        VerificationEtCreationRepertoire(Dossier, true);
        if (exists(5)) {
            Remember(DossiersTrouves, Dossier);
            result = true;
        } else {
            Remember(DossiersNonTrouves, Dossier);
        }
    });
    return result;
}

// Returns "*" when nothing was chosen, when the dialog was cancelled, or when the choice lies
// under no drive. Otherwise the result is the folder in Windows form, made if it is missing.
QString FolderSelect(QWidget* Proprietaire, const QString& CheminDepart, const QString& Titre) {
    const QString tag = QStringLiteral("Lib_Systeme:FolderSelect");
    QString result = QStringLiteral("*");
    Guarded(tag, 1, [&] {
        EclateRepFicExt(CheminDepart);
        DossierDepartSelection = CheminEclate.Rep;
        if (DossierDepartSelection.isEmpty()) DossierDepartSelection = DossierApplication;
    });
    QString chosen;
    Guarded(tag, 2, [&] {
        QString start = DossierDepartSelection;
        if (start.endsWith(QLatin1Char('\\'))) start.chop(1);
        const QString startLinux = platform::MapPath(start);
        const QString title =
            Titre.isEmpty() ? QStringLiteral("S\u00e9lectionnez un dossier: ") : Titre;
        if (Browser()) {
            chosen = Browser()(Proprietaire, title, startLinux);
            return;
        }
        // 0 opens no window and reports the box as answered by "Annuler"; a positive value is the
        // dialog's time limit in milliseconds; a negative one lets it wait without limit.
        const qint32 delai = DelaiReponseSansOperateur();
        if (delai == 0) {
            SignalerBoiteSansOperateur(title + QStringLiteral(" (") + startLinux + QLatin1Char(')'),
                                       QStringLiteral("Annuler"));
            return;
        }
        QFileDialog dialogue(Proprietaire, title, startLinux);
        dialogue.setFileMode(QFileDialog::Directory);
        dialogue.setOption(QFileDialog::ShowDirsOnly, true);
        // Raised by automatic work, it gives up as nobody came.
        QTimer abandon;
        // The timer is declared after the dialog and so destroyed before it. It can fire because
        // exec runs an event loop of its own.
        if (delai > 0) {
            abandon.setSingleShot(true);
            QObject::connect(&abandon, &QTimer::timeout, &dialogue, [&dialogue, title] {
                TraceLog(QStringLiteral("FolderSelect: \"%1\" cancelled by itself: nobody at the screen")
                             .arg(title));
                dialogue.reject();
            });
            abandon.start(delai);
        }
        if (dialogue.exec() == QDialog::Accepted && !dialogue.selectedFiles().isEmpty())
            chosen = dialogue.selectedFiles().first();
    });
    Guarded(tag, 3, [&] {
        if (chosen.isEmpty()) return;
        // The dialog and the test browser both answer with a Linux path; an empty conversion
        // leaves "*" in place.
        const QString windowsForm = WindowsFormOf(chosen);
        if (!windowsForm.isEmpty()) result = CheckRep(windowsForm);
    });
    if (result != QLatin1String("*")) {
        Guarded(tag, 4, [&] {
            // FolderFound already tries to make an unknown folder. The second call serves a choice
            // on the missing list, for which FolderFound returns false without trying.
            if (!FolderFound(result, false)) VerificationEtCreationRepertoire(result, true);
        });
    }
    return result;
}

namespace {

// Tries the 26 drive letters and keeps the one with the longest root holding the path. With C: at
// /srv/c and D: at /srv/c/music, "/srv/c/music/live/a.wav" gives "D:\live\a.wav". On equal roots
// the earlier letter wins; a relative path, or one under no drive, gives the empty text. regarder
// selects which of the two mapping functions supplies the roots.
QString FormeWindows(const QString& linuxPath, bool regarder) {
    if (!QDir::isAbsolutePath(linuxPath)) return QString();
    const QString path = QDir::cleanPath(linuxPath);
    QString bestRoot;
    QChar bestLetter;
    for (char l = 'A'; l <= 'Z'; ++l) {
        const QChar letter = QLatin1Char(l);
        const QString racine = QString(letter) + QStringLiteral(":\\");
        const QString root =
            QDir::cleanPath(regarder ? platform::MapPath(racine) : platform::MapPathAsWritten(racine));
        // The added "/" keeps "/srv/cd" from passing as part of "/srv/c". The root "/" already
        // ends in one, hence its own test.
        const bool inside =
            path == root || root == QLatin1String("/") || path.startsWith(root + QLatin1Char('/'));
        if (inside && root.size() > bestRoot.size()) {
            bestRoot = root;
            bestLetter = letter;
        }
    }
    if (bestRoot.isEmpty()) return QString();
    // One more character than the root is dropped, the separator, except for "/", which is its own
    // separator. A path equal to the root leaves nothing, and the result is the bare "D:\".
    QString rest = path.mid(bestRoot == QLatin1String("/") ? 1 : bestRoot.size() + 1);
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QString(bestLetter) + QStringLiteral(":\\") + rest;
}

}  // namespace

QString WindowsFormOf(const QString& linuxPath) {
    return FormeWindows(linuxPath, true);
}

QString WindowsFormAsWritten(const QString& linuxPath) {
    return FormeWindows(linuxPath, false);
}

// Returns the number of shares. Liste is replaced only once the new list is complete: another
// computer's name, or an exception on the way, gives 0 and leaves the caller's list as it was.
qint32 ListeDesPartages(QList<PartageReseau>& Liste, const QString& NomOrdinateur) {
    qint32 count = 0;
    try {
        const QString name = NomOrdinateur.trimmed();
        // Only this computer's own shares are known here.
        if (!name.isEmpty() && name.compare(ComputerName(), Qt::CaseInsensitive) != 0 &&
            name.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0)
            return 0;
        QList<PartageReseau> list;
        for (const auto& [key, value] : platform::Installation().shares) {
            const QString shareName = key.trimmed();
            if (shareName.isEmpty() || shareName.startsWith(QStringLiteral("\\\\"))) continue;
            PartageReseau p;
            p.Nom = shareName;
            const QString v = value.trimmed();
            // A Linux path that no drive holds becomes an empty Chemin. The share still counts,
            // and ChangeUNCFolder2LocalFolder passes over it.
            p.Chemin = v.startsWith(QLatin1Char('/')) ? WindowsFormOf(v) : v;
            list.append(p);
        }
        Liste = list;
        count = qint32(list.size());
    } catch (...) {
        count = 0;
    }
    return count;
}

qint32 ListeDesPartagesNT(QList<PartageReseau>& Liste, const QString& NomOrdinateur) {
    // Linux stands for the NT family here.
    return ListeDesPartages(Liste, NomOrdinateur);
}

// With a share Music on "D:\Audio" and the computer PC1, "\\PC1\Music\Live\" becomes
// "D:\Audio\Live\". The shares listed are this computer's own; NomOrdinateur only serves to build
// the prefix. When no share matches, or the local folder is not found, Chemin comes back
// unchanged.
QString ChangeUNCFolder2LocalFolder(const QString& Chemin, const QString& NomOrdinateur) {
    const QString tag = QStringLiteral("Lib_Systeme:ChangeUNCFolder2LocalFolder");
    QString result = Chemin;
    Guarded(tag, 1, [&] {
        QList<PartageReseau> shares;
        if (ListeDesPartagesNT(shares, QString()) <= 0) return;
        TraceLogEncadre(-1, -1, -1,
                        QStringLiteral("Shared Paths List |UNC Path to Change: ") + Chemin,
                        QStringLiteral("="), false);
        for (qsizetype i = 0; i < shares.size(); ++i) {
            const PartageReseau& s = shares[i];
            if (s.Type != 0 || s.Chemin.isEmpty()) continue;
            const QString unc = QStringLiteral("\\\\") + NomOrdinateur + QLatin1Char('\\') + s.Nom;
            // The closing "\" keeps a share "Music" from matching "\\PC1\Music2\". A path that
            // stops at the share's name without it is not translated.
            if (!Chemin.startsWith(unc + QLatin1Char('\\'), Qt::CaseInsensitive)) continue;
            QString local = Chemin;
            local.replace(unc, s.Chemin, Qt::CaseInsensitive);
            // A share on a drive's root, "D:\", would otherwise give "D:\\Live\".
            local.replace(QStringLiteral(":\\\\"), QStringLiteral(":\\"));
            const QString index = N2S(double(i), 2, QStringLiteral("0"));
            TraceLog(index + QStringLiteral(": UNC: Local Path found: ") + local);
            // This look may make the folder when it is missing, since FolderFound falls back on
            // creation.
            if (FolderFound(local, false)) {
                TraceLog(index + QStringLiteral(": UNC: Path change from: ") + Chemin +
                         QStringLiteral(" to: ") + local);
                result = local;
            }
            // The first share that matches settles the matter, even when its folder was not found.
            return;
        }
    });
    return result;
}

QString GetWinDir() {
    return QStringLiteral("C:\\Windows");
}

QString GetWinSysDir() {
    return QStringLiteral("C:\\Windows\\System32");
}

// Fixed names, without a look at the disk; a Csidl other than these two gives the empty text.
QString GetSpecialFolderLocation(qint32 Csidl) {
    switch (Csidl) {
        case 38:  // program files
            return QStringLiteral("C:\\Program Files");
        case 42:  // program files (x86)
            return QStringLiteral("C:\\Program Files (x86)");
        default:
            return QString();
    }
}

// The browser receives the start folder as a Linux path and must answer with one; an empty answer
// counts as a cancel. Passing an empty function brings the real dialog back.
void SetFolderBrowserForTests(
    std::function<QString(QWidget* owner, const QString& title, const QString& startFolder)>
        browser) {
    Browser() = std::move(browser);
}

// Clears both groups of lists and the browser, so the next calls depend on the disk alone:
// failures are told again, and folders known as missing may be made again.
void ResetDossiersState() {
    DossiersTrouves.clear();
    DossiersNonTrouves.clear();
    DossiersExistants.clear();
    DossiersSignales.clear();
    DernierDossierVerifie.clear();
    DossierDepartSelection.clear();
    Browser() = nullptr;
}

}  // namespace dz
