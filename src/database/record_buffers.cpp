/*
 * Gives each listed file a blank-filled record buffer. The sizes come from a table of its own
 * because the catalogue has a record length of 0 for many of these files, such as file 1 with 300
 * bytes here. Unlisted numbers get size 0 and an empty buffer.
 */
#include "database/record_buffers.h"

namespace dz {

namespace {

struct Taille {
    int numero;
    int octets;
};

constexpr Taille kTailles[] = {
    {0, 1000},  {1, 300},   {2, 100},   {3, 904},   {4, 104},  {5, 148},   {6, 404},  {7, 108},
    {17, 1012}, {19, 1004}, {20, 300},  {21, 980},  {22, 900}, {23, 100},  {24, 100}, {25, 250},
    {26, 152},  {27, 50},   {28, 150},  {29, 100},  {30, 250}, {31, 50},   {32, 250}, {33, 100},
    {34, 200},  {35, 408},  {36, 795},  {37, 508},  {38, 900}, {39, 308},  {40, 900}, {41, 900},
    {42, 901},  {43, 4000}, {44, 4008}, {45, 3994}, {46, 500}, {47, 4086}, {48, 100}, {49, 440},
    {50, 400},  {53, 512},  {65, 500},
};

}  // namespace

qint32 TailleTamponBTR(qint16 NoFic) {
    for (const Taille& t : kTailles)
        if (t.numero == NoFic) return t.octets;
    return 0;
}

std::array<QByteArray, kNbFichiersBTR> TamponsVierges() {
    std::array<QByteArray, kNbFichiersBTR> tampons;
    // The index is not checked, so a number added to the table must stay below kNbFichiersBTR.
    for (const Taille& t : kTailles) tampons[size_t(t.numero)] = QByteArray(t.octets, ' ');
    return tampons;
}

void ResetTamponsBTR() {
    TamponsBTR = TamponsVierges();
}

}  // namespace dz
