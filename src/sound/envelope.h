// The energy envelope beside a sound: "<name>.gpx", one level byte (0 to 100)
// per 768-byte block of the sound, in 4096-byte records.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace dz {

// One record of a ".gpx" file.
struct GpxRecord {
    static constexpr int kTaille = 4096;
    static constexpr int kPointsMax = 4000;
    static constexpr int kTailleBourrage = 66;
    qint32 DureeReference = 0;        // ms the envelope was built for
    qint32 NbPointsTotal = 0;         // points of the whole envelope
    qint32 NbPointsEnregistrement = 0;  // points of this record
    QByteArray Points;                // up to 4000 levels
    QByteArray Bourrage;              // 66 bytes, never set by this program

    // The record's bytes: three ten-digit zero-filled numbers, the points
    // padded with blanks, the filler (zero bytes when empty).
    QByteArray Image() const;
    // Reads a record; bytes a short image lacks read as 0.
    static GpxRecord Lire(const QByteArray& Image);
};

// Size of a sound block and the bytes of its two peak values.
inline constexpr int kTailleBlocSon = 768;

// The level of a block from its two 16-bit values (most significant byte
// first at bytes 763-764 and 766-767).
quint8 NiveauBloc(quint16 Valeur1, quint16 Valeur2);

// Makes sure the ".gpx" of the sound matches the duration (rebuilt when the
// one on disk was made for a duration more than 48 ms away), then reads its
// levels into Niveaux[1..NbPoints] (none is 0; Niveaux[0] stays 0). Nothing
// is created for a missing or empty sound. The files are read and written
// on a worker while the event loop turns (the sound may lie on a share that
// hangs), and the lines said once it is done; a stop heard meanwhile keeps
// the former file and gives no level.
void EnergieLit(qint32& NbPoints, const QString& FichierSon, qint32 Duree, std::vector<quint8>& Niveaux,
                const QString& SubAppelant);

}  // namespace dz
