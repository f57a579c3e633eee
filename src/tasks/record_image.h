// Fixed-layout record images of the task files: text one byte a character in
// Windows-1252, left-justified, blank-filled and cut to its width; numbers
// little-endian. Shared by the task and the history records.
#pragma once

#include <QByteArray>
#include <QString>

namespace dz::image {

QString Texte(const QByteArray& Image, int Offset, int Largeur);
// Readers trim the blanks a field was filled with.
QString TexteRogne(const QByteArray& Image, int Offset, int Largeur);
void SetTexte(QByteArray& Image, int Offset, int Largeur, const QString& Valeur);

qint16 Entier(const QByteArray& Image, int Offset);
void SetEntier(QByteArray& Image, int Offset, qint16 Valeur);
qint32 Long(const QByteArray& Image, int Offset);
void SetLong(QByteArray& Image, int Offset, qint32 Valeur);
float Simple(const QByteArray& Image, int Offset);
void SetSimple(QByteArray& Image, int Offset, float Valeur);

// True when the bytes are all blanks (a field older records never wrote).
bool Blanc(const QByteArray& Image, int Offset, int Largeur);

}  // namespace dz::image
