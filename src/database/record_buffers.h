// The record buffer of each database file: the record's one-byte image,
// blank-padded, exactly as it travels to and from the engine. Callers that can
// be interrupted by a nested run keep their own copy and hand it to BTRieve.
#pragma once

#include <QByteArray>
#include <array>

#include "database/catalogue.h"

namespace dz {

// Size of the image of file NoFic's buffer, 0 for the numbers without one.
qint32 TailleTamponBTR(qint16 NoFic);

// Every buffer blank, at its image size.
std::array<QByteArray, kNbFichiersBTR> TamponsVierges();

// Indexed by file number; empty for the numbers without a buffer.
inline std::array<QByteArray, kNbFichiersBTR> TamponsBTR = TamponsVierges();

inline QByteArray& EnrVUVE000 = TamponsBTR[0];
inline QByteArray& EnrVUVE001 = TamponsBTR[1];
inline QByteArray& EnrVUVE002 = TamponsBTR[2];
inline QByteArray& EnrVUVE003 = TamponsBTR[3];
inline QByteArray& EnrVUVE004 = TamponsBTR[4];
inline QByteArray& EnrVUVE005 = TamponsBTR[5];
inline QByteArray& EnrVUVE006 = TamponsBTR[6];
inline QByteArray& EnrVUVE007 = TamponsBTR[7];
inline QByteArray& EnrVUVE017 = TamponsBTR[17];
inline QByteArray& EnrVUVE019 = TamponsBTR[19];
inline QByteArray& EnrVUVE020 = TamponsBTR[20];
inline QByteArray& EnrVUVE021 = TamponsBTR[21];
inline QByteArray& EnrVUVE022 = TamponsBTR[22];
inline QByteArray& EnrVUVE023 = TamponsBTR[23];
inline QByteArray& EnrVUVE024 = TamponsBTR[24];
inline QByteArray& EnrVUVE025 = TamponsBTR[25];
inline QByteArray& EnrVUVE026 = TamponsBTR[26];
inline QByteArray& EnrVUVE027 = TamponsBTR[27];
inline QByteArray& EnrVUVE028 = TamponsBTR[28];
inline QByteArray& EnrVUVE029 = TamponsBTR[29];
inline QByteArray& EnrVUVE030 = TamponsBTR[30];
inline QByteArray& EnrVUVE031 = TamponsBTR[31];
inline QByteArray& EnrVUVE032 = TamponsBTR[32];
inline QByteArray& EnrVUVE033 = TamponsBTR[33];
inline QByteArray& EnrVUVE034 = TamponsBTR[34];
inline QByteArray& EnrVUVE035 = TamponsBTR[35];
inline QByteArray& EnrVUVE036 = TamponsBTR[36];
inline QByteArray& EnrVUVE037 = TamponsBTR[37];
inline QByteArray& EnrVUVE038 = TamponsBTR[38];
inline QByteArray& EnrVUVE039 = TamponsBTR[39];
inline QByteArray& EnrVUVE040 = TamponsBTR[40];
inline QByteArray& EnrVUVE041 = TamponsBTR[41];
inline QByteArray& EnrVUVE042 = TamponsBTR[42];
inline QByteArray& EnrVUVE043 = TamponsBTR[43];
inline QByteArray& EnrVUVE044 = TamponsBTR[44];
inline QByteArray& EnrVUVE045 = TamponsBTR[45];
inline QByteArray& EnrVUVE046 = TamponsBTR[46];
inline QByteArray& EnrVUVE047 = TamponsBTR[47];
inline QByteArray& EnrVUVE048 = TamponsBTR[48];
inline QByteArray& EnrVUVE049 = TamponsBTR[49];
inline QByteArray& EnrVUVE050 = TamponsBTR[50];
inline QByteArray& EnrVUVE053 = TamponsBTR[53];
inline QByteArray& EnrVUVE065 = TamponsBTR[65];

void ResetTamponsBTR();

}  // namespace dz
