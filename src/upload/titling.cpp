#include "upload/titling.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "core/errors.h"
#include "core/log.h"
#include "core/log_file.h"
#include "core/state.h"
#include "core/text.h"
#include "dialogs/msgbox.h"
#include "platform/cp1252/cp1252.h"
#include "platform/winapi/paths.h"
#include "core/system_stop.h"
#include "system/file_operation.h"
#include "system/files.h"
#include "system/processes.h"

namespace dz {

namespace {

// The action is a step of the upload run: its reports carry the run's name.
const QString kTag = QStringLiteral("LIB_UL:LaunchUpload");

constexpr qint32 kErrPermissionRefusee = 70;  // another program holds the file

struct Titreur {
    qint16 TypeServeur;
    const char16_t* Nom;
    const char16_t* Programme;
    // The metadata service also takes a sound task's path: the file type is
    // not looked at.
    bool TesteTypeFichier;
};

constexpr std::array<Titreur, 4> kTitreurs{{
    {2, u"Shoutcast", u"SX3_Titrage_Shoutcast", true},
    {3, u"Icecast", u"SX3_Titrage_Icecast", true},
    {4, u"Creacast", u"SX3_Titrage_Creacast", true},
    {5, u"Meta-Donn\u00e9es GIE", u"SX3_Titrage_LesIndes", false},
}};

const Titreur* TitreurDe(qint16 TypeServeur) {
    for (const Titreur& t : kTitreurs)
        if (t.TypeServeur == TypeServeur) return &t;
    return nullptr;
}

void Ligne(const QString& texte) {
    TraceLog(SurUneLigne(texte));
}

// A missing file or program: the timed run has failed, and is reported as
// any failed run is (an "Err:" line naming the task, in the journal and the
// report mail); by hand, the person who asked is told at once.
void Absent(const TitrageDemande& Demande, const QString& Ligne, const QString& Boite, const QString& Chemin) {
    if (Demande.Auto) {
        const QString tache = Demande.NoUL.trimmed().isEmpty()
                                  ? QString()
                                  : QStringLiteral(" (upload task ") + Demande.NoUL.trimmed() + QLatin1Char(')');
        Fail(ErrFileNotFound, SurUneLigne(Ligne + Chemin) + tache);
    }
    MsgBox(Boite + QStringLiteral("\n\n") + Chemin, vbCritical | vbOKOnly, CaptionPrincipale);
}

// The file number the read takes, given back whatever happens.
class FichierOuvert {
  public:
    explicit FichierOuvert(qint16 numero) : numero_(numero) { PrendreNumeroFichier(numero_); }
    ~FichierOuvert() { LibererNumeroFichier(numero_); }
    FichierOuvert(const FichierOuvert&) = delete;
    FichierOuvert& operator=(const FichierOuvert&) = delete;

  private:
    qint16 numero_;
};

// The task whose file is read, named by every failure of the read.
QString& Tache() {
    static QString t;
    return t;
}

QString DeLaTache() {
    return Tache().isEmpty() ? QString() : QStringLiteral(" (upload task ") + Tache() + QLatin1Char(')');
}

// What a worker read of the station's text file: the errno of its open or
// of its read, or the line's bytes up to the first CR (CRLF ends the line, a
// lone LF belongs to it). Only what the line needs is read, however large the
// file. The file may lie on a share whose server froze: the read never runs
// on the loop's thread, and says nothing itself.
struct LigneLue {
    int ouverture = 0;
    int lecture = 0;
    QByteArray octets;
};

LigneLue LireLigne(const QString& Chemin) {
    LigneLue l;
    // Non-blocking: a named pipe with no writer must not hold the run.
    const int fd = ::open(QFile::encodeName(platform::MapPath(Chemin)).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        l.ouverture = errno;
        return l;
    }
    char tampon[65536];
    for (;;) {
        const ssize_t n = ::read(fd, tampon, sizeof tampon);
        if (n < 0) {
            if (errno == EINTR) continue;
            l.lecture = errno;
            break;
        }
        if (n == 0) break;
        const void* cr = std::memchr(tampon, '\r', size_t(n));
        if (cr) {
            l.octets.append(tampon, static_cast<const char*>(cr) - tampon);
            break;
        }
        l.octets.append(tampon, n);
    }
    ::close(fd);
    return l;
}

// A file that cannot be opened or read: held or refused is an incident the
// operator can act on, no report; any other failure is the run's error.
void DireEchec(const LigneLue& l, const QString& Chemin) {
    const int e = l.ouverture;
    if (e == EACCES || e == EPERM) {
        ErrNumero = kErrPermissionRefusee;
        ErrSource = kTag;
        ErrDescription = QStringLiteral("Permission denied");
        ErrLigne = 4;
        TraceLog(-1, -1, -1,
                 SurUneLigne(QStringLiteral("Err: Fichier en cours d'utilisation (Permission d'acc\u00e8s refus\u00e9e): ") +
                             Chemin + DeLaTache()),
                 true, -1);
        return;
    }
    Fail(ErrPathAccess, QStringLiteral("Path/File access error: ") + Chemin + QStringLiteral(": ") +
                            QString::fromLocal8Bit(std::strerror(e ? e : l.lecture)) + DeLaTache());
}

// The first line of the file, read on a worker while the loop turns; empty
// when the read failed (said), nothing when it was given up on the program's
// stop.
std::optional<QString> PremiereLigne(const QString& Chemin) {
    qint16 numero = 0;
    Guarded(kTag, 4, [&] { numero = CheckFreeFile(kTag, true); });
    FichierOuvert f(numero);
    const std::optional<LigneLue> lue = ValueWhileTheLoopTurns<LigneLue>([Chemin] { return LireLigne(Chemin); });
    if (!lue) return std::nullopt;
    // A failed read is said, and the run goes on with an empty line.
    if (lue->ouverture || lue->lecture) {
        Guarded(kTag, 4, [&] { DireEchec(*lue, Chemin); });
        return QString();
    }
    return cp1252::Decode(lue->octets);
}

}  // namespace

void LaunchUploadTitrage(const TitrageDemande& Demande) {
    const Titreur* t = nullptr;
    Guarded(kTag, 1, [&] { t = TitreurDe(Demande.TypeServeur); });
    if (!t) return;
    const QString nom = QString::fromUtf16(t->Nom);

    bool suite = true;
    Guarded(kTag, 1, [&] {
        if (!t->TesteTypeFichier || Demande.TypeFichier == 2) return;
        suite = false;
        if (Demande.TypeFichier == 0 || Demande.TypeFichier == 1)
            Ligne(QStringLiteral("UL: ") + nom + QStringLiteral(": Launch: You have to Set .xml, .html, ... file"));
    });
    if (!suite) return;

    // The folder always goes in front, even of a name that is itself a path.
    QString fichier;
    Guarded(kTag, 2, [&] { fichier = CheckRep(Demande.DossierLocal) + Demande.NomLocal; });

    // A test that fails counts as met: the read then says what went wrong.
    // The station's text file may lie on a share whose server froze: it is
    // looked at and read on workers while the loop turns, and a stop heard
    // meanwhile ends the action without a word.
    bool fichierPresent = true;
    Guarded(kTag, 3, [&] { fichierPresent = FichierPresentWhileTheLoopTurns(fichier, true); });
    // A folder the run gave up on is no missing file: the run's end says it.
    if (ArretSystemeRecu.load() || RequetesDuRunAbandonnees()) return;
    if (!fichierPresent) {
        Guarded(kTag, 3, [&] {
            Absent(Demande, QStringLiteral("UL: ") + nom + QStringLiteral(": File not found: "),
                   QStringLiteral("Fichier non trouv\u00e9:"), fichier);
        });
        return;
    }

    Tache() = Demande.NoUL;
    const std::optional<QString> ligne = PremiereLigne(fichier);
    Tache().clear();
    if (!ligne) return;
    const QString& donnees = *ligne;

    QString programme;
    Guarded(kTag, 5, [&] { programme = DossierApplication + QString::fromUtf16(t->Programme); });

    // Looked at on a worker as the station's file was, its folder told to
    // the run's bound: a folder that does not answer is no missing program.
    bool programmePresent = true;
    bool vu = true;
    Guarded(kTag, 6, [&] {
        const std::optional<bool> present = ValeurRegardProgramme<bool>(
            {DossierApplication}, QString(), [programme] { return FichierPresent(programme, true); });
        vu = present.has_value();
        programmePresent = present.value_or(false);
    });
    if (ArretSystemeRecu.load() || RequetesDuRunAbandonnees()) return;
    if (!vu) {
        Guarded(kTag, 6, [&] {
            Ligne(QStringLiteral("Err: UL: ") + nom + QStringLiteral(": ") +
                  TexteRegardAbandonne({DossierApplication}, QString()) + QStringLiteral(": ") + programme);
        });
        return;
    }
    if (!programmePresent) {
        Guarded(kTag, 6, [&] {
            Absent(Demande, QStringLiteral("UL: ") + nom + QStringLiteral(": Application not found: "),
                   QStringLiteral("Application non trouv\u00e9e:"), programme);
        });
        return;
    }

    bool vide = false;
    Guarded(kTag, 7, [&] {
        vide = TrimBlancs(donnees).isEmpty();
        if (vide) Ligne(QStringLiteral("UL: ") + nom + QStringLiteral(": Launch: Data String empty"));
    });
    if (vide) return;

    // One argument, the line as read: whatever the station's file holds
    // reaches the program as data, never as a command. A start that fails is
    // reported by the starter; the line below still says what was asked.
    Guarded(kTag, 8, [&] { LancerProgrammeExterne(programme, QStringList{donnees}); });
    Guarded(kTag, 8, [&] {
        Ligne(QStringLiteral("UL: ") + nom + QStringLiteral(": Launch: ") + programme + QLatin1Char(' ') + donnees);
    });
}

}  // namespace dz
