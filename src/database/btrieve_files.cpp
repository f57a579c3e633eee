/*
 * Opens, closes and creates the database files of the bases, and keeps one state entry per base,
 * station and file number. FichierPervasiveOuvrir prepares the Create structure, builds each
 * station's path, creates a missing optional file, then goes through OuvertureFichierBTrieve to
 * OuvrirCopie, which calls the engine and stores the position block. FichierPervasiveFermer goes
 * down to FermerCopie in the same way, for the copies flagged open. The outcome of a call travels
 * in BtrStatus, set before a failure is reported because the report reads it.
 * InitStructureFichierBTR must run before CreationStructureVide, since the two share
 * StructureFichierBTR.
 */
#include "database/btrieve_files.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/errors.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/site.h"
#include "core/text.h"
#include "database/btrieve_call.h"
#include "database/btrieve_errors.h"
#include "database/catalogue.h"
#include "database/network_status.h"
#include "database/record_buffers.h"
#include "platform/btrieve/btrieve.h"
#include "platform/cp1252/cp1252.h"
#include "platform/winapi/paths.h"
#include "system/files.h"

namespace dz {

namespace {

const QString kModule = QStringLiteral("Lib_Data_BTrieve:");
const QString kTagNom = kModule + QStringLiteral("NomFichierBTR");
const QString kTagOuvrir = kModule + QStringLiteral("FichierPervasiveOuvrir");
const QString kTagFermer = kModule + QStringLiteral("FichierPervasiveFermer");
const QString kTagOuverture = kModule + QStringLiteral("OuvertureFichierBTrieve");
const QString kTagOuverture0049 = kModule + QStringLiteral("OuvertureFichierBTrieve_0049");
const QString kTagOuverture5099 = kModule + QStringLiteral("OuvertureFichierBTrieve_5099");
const QString kTagFermeture = kModule + QStringLiteral("FermetureFichierBTrieve");
const QString kTagFermeture0049 = kModule + QStringLiteral("FermetureFichierBTrieve_0049");
const QString kTagFermeture5099 = kModule + QStringLiteral("FermetureFichierBTrieve_5099");
const QString kTagStructure = kModule + QStringLiteral("InitStructureFichierBTR");
const QString kTagCreation = kModule + QStringLiteral("CreationStructureVide");
const QString kTagRacines = kModule + QStringLiteral("AppliquerRacinesDonnees");

constexpr int kTailleTamponChemin = 255;
// Goes into the word at byte 10 of the Create structure; 0 there leaves compression off.
constexpr uint16_t kCompression = 8;

// The path is filled in before the file is looked for, so a path here does not mean an open file:
// only ouvert tells that.
struct Copie {
    bool ouvert = false;
    BlocPositionBTR bloc{};
    QString chemin;
};

// One flat table, sized at its first use and not resized afterwards, so the references handed out
// by CopieDe stay valid.
std::vector<Copie>& Copies() {
    // One more station's place: the exchange base's.
    static std::vector<Copie> copies(size_t(kNbBasesBTR) * (kNbStationsMax + 1) * kNbFichiersBTR);
    return copies;
}

// One length per file number, not per station: the last successful open of any copy sets it for
// all of them.
std::array<qint16, kNbFichiersBTR>& Longueurs() {
    static std::array<qint16, kNbFichiersBTR> longueurs{};
    return longueurs;
}

// Finds a copy's entry, or throws before any index is computed. Station 26 passes only with one of
// the exchange files; with another file number it is out of range like station 21.
Copie& CopieDe(qint16 NoBase, qint32 NoStation, qint16 NoFic) {
    const bool echange = NoStation == kStationEchange && FichierDeLaBaseEchange(NoFic);
    if (NoBase < 0 || NoBase >= kNbBasesBTR || NoStation < 1 || (NoStation > kNbStationsMax && !echange) ||
        NoFic < 0 || NoFic >= kNbFichiersBTR)
        throw std::out_of_range("Subscript out of range");
    const size_t station = echange ? size_t(kNbStationsMax) : size_t(NoStation - 1);
    // With 20 stations and 71 files, base 1, station 2, file 38 gives (1 * 21 + 1) * 71 + 38 =
    // 1600. The exchange base takes station slot 20, after the slots 0 to 19 of the ordinary
    // stations.
    return Copies()[(size_t(NoBase) * (kNbStationsMax + 1) + station) * kNbFichiersBTR + size_t(NoFic)];
}

void BlocVide(BlocPositionBTR& bloc) {
    bloc.fill(' ');
}

// The files with a record buffer, which the open and close routines serve.
bool FamilleOuverture0049(qint16 NoFic) {
    // Numbers 8 to 16 and 18 fall in the 0 to 49 range but are left out, so OuvrirCopie and
    // FermerCopie refuse them.
    return (NoFic >= 0 && NoFic <= 7) || NoFic == 17 || (NoFic >= 19 && NoFic <= 49);
}
bool FamilleOuverture5099(qint16 NoFic) {
    return NoFic == 50 || NoFic == 53 || NoFic == 65;
}

// FichierPervasiveOuvrir creates these empty when they are missing; the absence of another file is
// only logged and its station skipped.
bool Optionnel(qint16 NoFic) {
    return NoFic == 37 || (NoFic >= 40 && NoFic <= 49);
}

// Writes the low 16 bits, low byte first: 300 (0x012C) becomes 2C 01. LongueurDeLaStructure reads
// them back as 0x2C + 0x01 * 256 = 300.
void PutWord(uint8_t* p, qint32 v) {
    const auto w = uint16_t(qint16(v));
    p[0] = uint8_t(w & 0xFF);
    p[1] = uint8_t(w >> 8);
}

// The record length is the first word of the structure, so this is the length of the file last
// prepared by InitStructureFichierBTR.
qint32 LongueurDeLaStructure() {
    return qint32(StructureFichierBTR[0] | (StructureFichierBTR[1] << 8));
}

// An engine call that names a file: the engine takes the Linux path, in the
// file system's own bytes, followed by a zero byte.
qint16 AppelChemin(uint16_t OP, BlocPositionBTR& Bloc, void* Donnees, uint32_t& Longueur,
                   const QString& Chemin, bool LongueurDuChemin, int NoCle) {
    const QByteArray chemin = QFile::encodeName(platform::MapPath(Chemin));
    // At most 254 bytes, so that the zero-filled buffer of 255 keeps a zero after the path. The
    // limit counts encoded bytes, not characters: an accented letter may take two.
    if (chemin.isEmpty() || chemin.size() >= kTailleTamponChemin)
        return btr::status::kInvalidFileName;
    std::array<uint8_t, kTailleTamponChemin> cle{};
    std::memcpy(cle.data(), chemin.constData(), size_t(chemin.size()));
    // The engine refuses paths outside its data folders, so they are brought up to date before
    // each call that names a file.
    AppliquerRacinesDonnees();
    // Create is given the path's own length, open and close the whole buffer's. Both fit the
    // single byte, whose limit is 255.
    const auto longueurCle = uint8_t(LongueurDuChemin ? chemin.size() : kTailleTamponChemin);
    return btr::BTRCALL(OP, Bloc.data(), Donnees, &Longueur, cle.data(), longueurCle, NoCle);
}

// The file's buffer, long enough for the data length the engine is told.
QByteArray TamponPourMoteur(qint16 NoFic, uint32_t Longueur) {
    // Returned by value, so what the engine writes during an open or close stays out of the file's
    // shared record buffer.
    QByteArray tampon = TamponsBTR.at(size_t(NoFic));
    if (tampon.size() < qsizetype(Longueur)) tampon.resize(qsizetype(Longueur), ' ');
    return tampon;
}

bool Present(const QString& Chemin) {
    // A path opened earlier counts as present without a look at the disk. The empty path is kept
    // out because every string contains it.
    if (!Chemin.isEmpty() && ListeFichiersOuverts.contains(Chemin, Qt::CaseInsensitive))
        return true;
    return File_Exist(Chemin, kTagOuvrir, true);
}

void Log(qint16 NoBase, const QString& Texte) {
    TraceLog(NoBase, -1, -1, Texte);
}

// A copy with no place in the tables, or a number without a buffer, is
// refused before the engine opens anything it could not close again.
bool PlaceDansTables(const QString& tag, bool famille, qint16 NoBase, qint16 NoFic,
                     qint32 NoStation) {
    // Turns true only as the last step, so a failure of either check leaves the refusal standing.
    bool place = false;
    Guarded(tag, 1, [&] {
        if (!famille)
            Fail(ErrInvalidCall, QStringLiteral("No record buffer for file %1").arg(NoFic));
        // Called for its range check alone; the entry it returns is not used here.
        CopieDe(NoBase, NoStation, NoFic);
        place = true;
    });
    return place;
}

// Opens one copy. LongueurDonnees goes in as the buffer length offered and comes back as the
// length the engine gave, only on success. BtrStatus holds the outcome, unless the copy was
// refused before the engine call.
bool OuvrirCopie(const QString& tag, bool famille, qint16 NoBase, qint16 NoFic,
                 const QString& Chemin, qint32& LongueurDonnees, qint32 NoStation,
                 qint16 ModeOuverture) {
    if (!PlaceDansTables(tag, famille, NoBase, NoFic, NoStation)) return false;

    // The engine fills a local block, copied to the table only on status 0: a failed open leaves
    // the copy's earlier block as it was.
    BlocPositionBTR bloc;
    BlocVide(bloc);
    // A negative length would turn into a huge unsigned one, and the buffer would be resized to
    // match.
    auto longueur = uint32_t(std::max(LongueurDonnees, 0));
    // Stands if the step below fails before the engine answers, so that such a failure is not
    // taken for success.
    qint16 statut = btr::status::kIoError;
    Guarded(tag, 2, [&] {
        QByteArray tampon = TamponPourMoteur(NoFic, longueur);
        // The open mode travels in the key number argument, which an open does not need for a key.
        statut = AppelChemin(btr::op::kOpen, bloc, tampon.data(), longueur, Chemin, false,
                             ModeOuverture);
    });
    // A step of its own: if it fails, the engine's status is kept.
    Guarded(tag, 2, [&] { statut = StatutReseauFichier(statut, Chemin); });
    // Must come before ErreurBTrieve, which takes the status from here and not from an argument.
    BtrStatus = statut;
    if (statut == btr::status::kOk) {
        Guarded(tag, 3, [&] {
            CopieDe(NoBase, NoStation, NoFic).bloc = bloc;
            LongueurDonnees = qint32(longueur);
            Longueurs()[size_t(NoFic)] = qint16(longueur);
        });
        return true;
    }
    // The history entry is added before the report below, which includes the base's call history.
    Guarded(tag, 4, [&] {
        const QString zero = QStringLiteral("0");
        QString entree = QStringLiteral("File:") + N2S(NoFic, 2, zero);
        if (statut == btr::status::kFileNotFound)
            entree += QStringLiteral(" (") + Chemin + QLatin1Char(')');
        QString propre = Chemin;
        entree += QStringLiteral(" Station:") + QString::number(NoStation) +
                  QStringLiteral(" OP:00 K:00 [") + ClearChaine(propre) + QLatin1Char(']');
        AjouterHistoriqueBTR(NoBase, entree);
    });
    // A full disk is no fault of the file: the base waits for room, said in
    // one line for all its files, with no box and nothing to restore.
    bool sansPlace = false;
    if (statut == btr::status::kDiskFull)
        Guarded(tag, 5, [&] { sansPlace = DossierDonneesSansPlace(NoBase, Chemin); });
    if (sansPlace) return false;
    Guarded(tag, 5, [&] { ErreurBTrieve(NoBase, NoFic, Chemin, tag); });
    return false;
}

// The counterpart of OuvrirCopie. The call names the file by its path and passes a fresh blank
// block; the copy's own block is blanked only on status 0. A failure is reported directly, with no
// network or full disk step.
bool FermerCopie(const QString& tag, bool famille, qint16 NoBase, qint16 NoFic,
                 const QString& Chemin, qint32& LongueurDonnees, qint32 NoStation) {
    if (!PlaceDansTables(tag, famille, NoBase, NoFic, NoStation)) return false;

    BlocPositionBTR bloc;
    BlocVide(bloc);
    auto longueur = uint32_t(std::max(LongueurDonnees, 0));
    qint16 statut = btr::status::kIoError;
    Guarded(tag, 2, [&] {
        QByteArray tampon = TamponPourMoteur(NoFic, longueur);
        statut = AppelChemin(btr::op::kStop, bloc, tampon.data(), longueur, Chemin, false, 0);
    });
    BtrStatus = statut;
    if (statut == btr::status::kOk) {
        Guarded(tag, 3, [&] { BlocVide(CopieDe(NoBase, NoStation, NoFic).bloc); });
        return true;
    }
    Guarded(tag, 4, [&] { ErreurBTrieve(NoBase, NoFic, Chemin, tag); });
    return false;
}

}  // namespace

qint16 InstantaneFichierBTR(const QString& Source, const QString& Cible) {
    // This engine call does not go through AppelChemin, so it refreshes the data folders itself.
    AppliquerRacinesDonnees();
    return btr::SnapshotFile(platform::MapPath(Source), platform::MapPath(Cible));
}

bool FichierDeLaBaseEchange(qint16 NoFic) {
    return NoFic == 20 || NoFic == 21 || NoFic == 22 || NoFic == 31 || NoFic == 32;
}

// This accessor and the two below return references into the table: assigning to one changes the
// copy's state. They throw on a bad number, so callers here wrap them in Guarded.
bool& FichierOuvert(qint16 NoBase, qint32 NoStation, qint16 NoFic) {
    return CopieDe(NoBase, NoStation, NoFic).ouvert;
}

BlocPositionBTR& BlocPosition(qint16 NoBase, qint32 NoStation, qint16 NoFic) {
    return CopieDe(NoBase, NoStation, NoFic).bloc;
}

QString& CheminFichier(qint16 NoBase, qint16 NoFic, qint32 NoStation) {
    return CopieDe(NoBase, NoStation, NoFic).chemin;
}

qint16& LongueurEnreg(qint16 NoFic) {
    return Longueurs().at(size_t(NoFic));
}

// An unknown file number gives an empty name. If the station letter cannot be placed, the name
// comes back with its fifth character unchanged.
QString NomFichierBTR(qint16 NoFic, qint16 IndexStation) {
    QString nom;
    bool parStation = false;
    Guarded(kTagNom, 1, [&] {
        const DescriptionFichier& d = DescriptionFichierBTR.at(size_t(NoFic));
        nom = d.Nom.trimmed() + QStringLiteral(".bt6");
        parStation = d.ParStation == QStringLiteral("O");
    });
    if (!parStation) return nom;
    Guarded(kTagNom, 2, [&] {
        // IndexStation 0 gives A, 2 gives C and 25, for station 26, gives Z. A per-station name
        // VUVE038.bt6 with index 2 would become VUVEC38.bt6.
        const int code = 65 + IndexStation;
        if (code < 0 || code > 255 || nom.size() < 5)
            Fail(ErrInvalidCall, QStringLiteral("Invalid procedure call or argument"));
        nom[4] = cp1252::DecodeByte(uint8_t(code));
    });
    return nom;
}

// Opens a file for each station of the range, both ends included. A station that fails is logged
// and does not stop the next ones; FichierOuvert tells afterwards which copies are open.
void FichierPervasiveOuvrir(qint16 NoBase, qint32 NoStationInf, qint32 NoStationSup, qint16 NoFic,
                            qint16 ModeOuverture) {
    // Needed before the loop: it supplies both the record length of the open and the structure
    // from which a missing optional file is created.
    Guarded(kTagOuvrir, 1, [&] { InitStructureFichierBTR(NoFic, true); });
    QString dossier;
    if (!Guarded(kTagOuvrir, 2, [&] {
            if (NoFic < 0 || NoFic >= kNbFichiersBTR)
                throw std::out_of_range("Subscript out of range");
            dossier = CheckRep(DossierData.at(size_t(NoBase)));
        }))
        return;

    for (qint32 s = NoStationInf; s <= NoStationSup; ++s) {
        QString chemin;
        // A station outside the tables names no copy: reported, and nothing
        // reaches the engine for it.
        if (!Guarded(kTagOuvrir, 3, [&] {
                chemin = dossier + NomFichierBTR(NoFic, qint16(s - 1));
                // The path is stored and the flag cleared before any test, so a copy skipped
                // further down is never left marked open from an earlier call.
                CheminFichier(NoBase, NoFic, s) = chemin;
                FichierOuvert(NoBase, s, NoFic) = false;
            }))
            continue;
        const QString ou = QStringLiteral(" |Base: ") + QString::number(NoBase) +
                           QStringLiteral(" |Station: ") + QString::number(s);
        Guarded(kTagOuvrir, 4,
                [&] { Log(NoBase, QStringLiteral("File to Open: ") + chemin + ou); });

        bool present = false;
        // An optional file is asked of the disk alone: one deleted since its
        // last open is still on the list of opened files.
        Guarded(kTagOuvrir, 5, [&] {
            present = Optionnel(NoFic) ? File_Exist(chemin, kTagOuvrir, true) : Present(chemin);
        });
        if (!present && Optionnel(NoFic)) {
            Guarded(kTagOuvrir, 6, [&] {
                Log(NoBase, QStringLiteral("File: ") + chemin +
                                QStringLiteral(" not found |Create empty structure"));
                CreationStructureVide(chemin);
            });
        }
        // Asked again because the optional file may just have been created; if that failed, the
        // station is normally skipped here.
        Guarded(kTagOuvrir, 7, [&] { present = Present(chemin); });
        if (!present) {
            Guarded(kTagOuvrir, 8,
                    [&] { Log(NoBase, QStringLiteral("File not found: ") + chemin + ou); });
            continue;
        }

        // Read afresh for each station, since a successful open overwrites it with the engine's
        // length.
        qint32 longueur = LongueurDeLaStructure();
        bool ouvert = false;
        Guarded(kTagOuvrir, 9, [&] {
            ouvert = OuvertureFichierBTrieve(NoBase, NoFic, chemin, longueur, s, ModeOuverture);
        });
        Guarded(kTagOuvrir, 10, [&] {
            if (ouvert) {
                FichierOuvert(NoBase, s, NoFic) = true;
                // The separator follows each path, and reopening a path adds it again. Present
                // searches this text.
                ListeFichiersOuverts += chemin + QStringLiteral("::");
            } else if (BtrStatus != btr::status::kDiskFull || !DossierDonneesAttenduPlace(NoBase)) {
                Log(NoBase, QStringLiteral("File not opened: ") + chemin + ou);
            }
        });
    }
}

// Closes only the copies flagged open, so calling it twice does no harm. The paths stay in
// ListeFichiersOuverts.
void FichierPervasiveFermer(qint16 NoBase, qint32 NoStationInf, qint32 NoStationSup, qint16 NoFic) {
    for (qint32 s = NoStationInf; s <= NoStationSup; ++s) {
        bool ouvert = false;
        QString chemin;
        if (!Guarded(kTagFermer, 1, [&] {
                ouvert = FichierOuvert(NoBase, s, NoFic);
                chemin = CheminFichier(NoBase, NoFic, s);
            }))
            continue;
        if (!ouvert) continue;
        qint32 longueur = LongueurDeLaStructure();
        bool ferme = false;
        Guarded(kTagFermer, 2,
                [&] { ferme = FermetureFichierBTrieve(NoBase, NoFic, chemin, longueur, s); });
        Guarded(kTagFermer, 3, [&] {
            // After a failed close the flag stays set, so a later call tries this copy again.
            if (ferme)
                FichierOuvert(NoBase, s, NoFic) = false;
            else
                Log(NoBase, QStringLiteral("Unable to close: ") + chemin);
        });
    }
}

// Checks the disk itself, because Present may have answered from the list for a file deleted
// since. A missing file sets BtrStatus without the report that an engine failure gets.
bool OuvertureFichierBTrieve(qint16 NoBase, qint16 NoFic, const QString& Chemin,
                             qint32& LongueurDonnees, qint32 NoStation, qint16 ModeOuverture) {
    bool existe = false;
    Guarded(kTagOuverture, 1, [&] { existe = QFileInfo(platform::MapPath(Chemin)).isFile(); });
    if (!existe) {
        BtrStatus = btr::status::kFileNotFound;
        return false;
    }
    // The range only picks the routine; the routine then applies its own list. File 8 goes to the
    // 0049 one, which refuses it for want of a record buffer.
    if (NoFic >= 0 && NoFic <= 49)
        return OuvertureFichierBTrieve_0049(NoBase, NoFic, Chemin, LongueurDonnees, NoStation,
                                            ModeOuverture);
    if (NoFic >= 50 && NoFic <= 99)
        return OuvertureFichierBTrieve_5099(NoBase, NoFic, Chemin, LongueurDonnees, NoStation,
                                            ModeOuverture);
    return false;
}

bool OuvertureFichierBTrieve_0049(qint16 NoBase, qint16 NoFic, const QString& Chemin,
                                  qint32& LongueurDonnees, qint32 NoStation, qint16 ModeOuverture) {
    return OuvrirCopie(kTagOuverture0049, FamilleOuverture0049(NoFic), NoBase, NoFic, Chemin,
                       LongueurDonnees, NoStation, ModeOuverture);
}

bool OuvertureFichierBTrieve_5099(qint16 NoBase, qint16 NoFic, const QString& Chemin,
                                  qint32& LongueurDonnees, qint32 NoStation, qint16 ModeOuverture) {
    return OuvrirCopie(kTagOuverture5099, FamilleOuverture5099(NoFic), NoBase, NoFic, Chemin,
                       LongueurDonnees, NoStation, ModeOuverture);
}

bool FermetureFichierBTrieve(qint16 NoBase, qint16 NoFic, QString& Chemin, qint32& LongueurDonnees,
                             qint32 NoStation) {
    if (NoFic >= 0 && NoFic <= 49)
        return FermerCopie(kTagFermeture0049, FamilleOuverture0049(NoFic), NoBase, NoFic, Chemin,
                           LongueurDonnees, NoStation);
    if (NoFic >= 50 && NoFic <= 99)
        return FermerCopie(kTagFermeture5099, FamilleOuverture5099(NoFic), NoBase, NoFic, Chemin,
                           LongueurDonnees, NoStation);
    // A number outside 0 to 99 is reported as an error here, whereas the open routine just returns
    // false.
    Guarded(kTagFermeture, 1, [&] {
        Fail(ErrSubscript, QStringLiteral("Subscript out of range |NoFic: %1").arg(NoFic));
    });
    return false;
}

// Fills the shared structure for one file; each call replaces the previous file's values, so the
// calls that use it must follow before another file is prepared.
void InitStructureFichierBTR(qint16 NoFic, bool Compression) {
    Guarded(kTagStructure, 1, [&] {
        const DescriptionFichier& d = DescriptionFichierBTR.at(size_t(NoFic));
        uint8_t* s = StructureFichierBTR.data();
        PutWord(s + 0, d.LongueurEnregistrement);
        PutWord(s + 2, d.TaillePage);
        PutWord(s + 4, d.NbCles);
        PutWord(s + 10, Compression ? kCompression : 0);
        for (size_t k = 0; k < d.Segments.size(); ++k) {
            // The file part takes 16 bytes, then each segment 16: segment 0 starts at 16, segment
            // 2 at 48. The 160 bytes hold nine, the last from 144 to 159.
            uint8_t* cle = s + 16 + 16 * k;
            PutWord(cle + 0, d.Segments[k].Position);
            PutWord(cle + 2, d.Segments[k].Longueur);
            PutWord(cle + 4, d.Segments[k].Attributs);
            cle[10] = 0;
        }
    });
}

// Creates from whatever file InitStructureFichierBTR last prepared; the path does not choose the
// layout. The status is returned and also left in BtrStatus, without a report.
qint16 CreationStructureVide(const QString& Chemin) {
    qint16 statut = btr::status::kIoError;
    Guarded(kTagCreation, 1, [&] {
        BlocPositionBTR bloc;
        BlocVide(bloc);
        // The engine gets a copy, so the shared structure stays intact for the next station's
        // file.
        std::array<uint8_t, kTailleStructureFichier> structure = StructureFichierBTR;
        uint32_t longueur = kTailleStructureFichier;
        statut = AppelChemin(btr::op::kCreate, bloc, structure.data(), longueur, Chemin, true, 0);
    });
    BtrStatus = statut;
    return statut;
}

// Rebuilds the list from all the bases, since a call on one base must not shut the others out.
// Blank folders are skipped.
void AppliquerRacinesDonnees() {
    Guarded(kTagRacines, 1, [&] {
        QStringList racines;
        for (const QString& dossier : DossierData)
            if (!dossier.trimmed().isEmpty())
                racines.append(platform::MapPath(CheckRep(dossier.trimmed())));
        // This runs before every call that names a file, so the engine is told only when the list
        // has changed.
        if (racines != btr::DataRoots()) btr::SetDataRoots(racines);
    });
}

// Forgets the state without calling the engine. FichierPervasiveFermer skips copies whose flag is
// cleared, so files must be closed before this.
void ResetFichiersBTRState() {
    for (Copie& c : Copies()) c = Copie{};
    Longueurs() = {};
    ListeFichiersOuverts.clear();
    StructureFichierBTR = {};
}

// Returns 0 when the base number is out of range or its folder is blank, and also when the rights
// are already removed.
int RetirerDroitsAutresFichierTaches(qint16 NoBase) {
    int changes = 0;
    Guarded(QStringLiteral("Lib_Btrieve:RetirerDroitsAutresFichierTaches"), 1, [&] {
        if (NoBase < 0 || size_t(NoBase) >= DossierData.size()) return;
        const QString data = DossierData.at(size_t(NoBase));
        if (data.trimmed().isEmpty()) return;
        const QString fichier = platform::MapPath(CheckRep(data) + NomFichierBTR(38, 0));
        // The database's side files can hold the same records as the main file, so each is
        // checked; those that do not exist are skipped.
        for (const QString& suffixe : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
                                       QStringLiteral("-journal")}) {
            const QByteArray chemin = QFile::encodeName(fichier + suffixe);
            struct stat st {};
            if (::stat(chemin.constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if ((st.st_mode & S_IRWXO) == 0) continue;
            // Clears only the rights of others and keeps those of owner and group: 0644 becomes
            // 0640. The mask 07777 drops the file type bits that stat puts in st_mode.
            if (::chmod(chemin.constData(), st.st_mode & ~mode_t(S_IRWXO) & 07777) != 0) {
                TraceLog(QStringLiteral("Err: Task file: the rights of other users could not be removed (%1): %2")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)), fichier + suffixe));
                // A failure is logged and not counted, and the remaining files are still handled.
                continue;
            }
            TraceLog(QStringLiteral("Task file: other users may no longer read it (it holds FTP passwords): ") +
                     fichier + suffixe);
            ++changes;
        }
    });
    return changes;
}

}  // namespace dz
