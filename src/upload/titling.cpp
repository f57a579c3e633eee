#include "upload/titling.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <array>
#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "core/log.h"
#include "core/log_file.h"
#include "core/state.h"
#include "core/text.h"
#include "dialogs/msgbox.h"
#include "platform/cp1252/cp1252.h"
#include "platform/winapi/paths.h"
#include "system/files.h"
#include "system/processes.h"

namespace dz {

namespace {

// The action is a step of the upload run: its reports carry the run's name.
const QString kTag = QStringLiteral("LIB_UL:LaunchUpload");

constexpr qint32 kErrNumeroFichier = 52;     // bad file name or number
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

// The open file behind a file number, given back whatever happens.
class FichierOuvert {
  public:
    explicit FichierOuvert(qint16 numero) : numero_(numero) { PrendreNumeroFichier(numero_); }
    ~FichierOuvert() {
        Fermer();
        LibererNumeroFichier(numero_);
    }
    FichierOuvert(const FichierOuvert&) = delete;
    FichierOuvert& operator=(const FichierOuvert&) = delete;

    int fd = -1;

    void Fermer() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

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

// A file that cannot be opened leaves the descriptor closed; the read that
// follows then fails and says so, as the run's other steps do.
void Ouvrir(FichierOuvert& f, const QString& Chemin) {
    // Non-blocking: a named pipe with no writer must not hold the run.
    f.fd = ::open(QFile::encodeName(platform::MapPath(Chemin)).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f.fd >= 0) return;
    const int e = errno;
    if (e == EACCES || e == EPERM) {
        // Held or refused: an incident the operator can act on, no report.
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
                            QString::fromLocal8Bit(std::strerror(e)) + DeLaTache());
}

// Up to the first CR: CRLF ends the line, a lone LF belongs to it. Only what
// the line needs is read, however large the file.
QString LireJusquAuRetour(int fd, const QString& Chemin) {
    if (fd < 0) Fail(kErrNumeroFichier, QStringLiteral("Bad file name or number: ") + Chemin + DeLaTache());
    QByteArray octets;
    char tampon[65536];
    for (;;) {
        const ssize_t n = ::read(fd, tampon, sizeof tampon);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(ErrPathAccess, QStringLiteral("Path/File access error: ") + Chemin + QStringLiteral(": ") +
                                    QString::fromLocal8Bit(std::strerror(errno)) + DeLaTache());
        }
        if (n == 0) break;
        const void* cr = std::memchr(tampon, '\r', size_t(n));
        if (cr) {
            octets.append(tampon, static_cast<const char*>(cr) - tampon);
            break;
        }
        octets.append(tampon, n);
    }
    return cp1252::Decode(octets);
}

QString PremiereLigne(const QString& Chemin) {
    qint16 numero = 0;
    Guarded(kTag, 4, [&] { numero = CheckFreeFile(kTag, true); });
    FichierOuvert f(numero);
    QString ligne;
    Guarded(kTag, 4, [&] { Ouvrir(f, Chemin); });
    Guarded(kTag, 4, [&] { ligne = LireJusquAuRetour(f.fd, Chemin); });
    Guarded(kTag, 4, [&] { f.Fermer(); });
    return ligne;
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
    bool fichierPresent = true;
    Guarded(kTag, 3, [&] { fichierPresent = File_Exist(fichier, kTag, true); });
    if (!fichierPresent) {
        Guarded(kTag, 3, [&] {
            Absent(Demande, QStringLiteral("UL: ") + nom + QStringLiteral(": File not found: "),
                   QStringLiteral("Fichier non trouv\u00e9:"), fichier);
        });
        return;
    }

    Tache() = Demande.NoUL;
    const QString donnees = PremiereLigne(fichier);
    Tache().clear();

    QString programme;
    Guarded(kTag, 5, [&] { programme = DossierApplication + QString::fromUtf16(t->Programme); });

    bool programmePresent = true;
    Guarded(kTag, 6, [&] { programmePresent = File_Exist(programme, kTag, true); });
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
