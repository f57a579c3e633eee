#include "tasks/record_image.h"

#include <QtEndian>
#include <cstring>

#include "platform/cp1252/cp1252.h"

namespace dz::image {

namespace {
// Reads past the end of a short image see blanks, as the engine pads it.
QByteArray Octets(const QByteArray& image, int offset, int largeur) {
    QByteArray b = image.mid(offset, largeur);
    if (b.size() < largeur) b.resize(largeur, ' ');
    return b;
}

void Place(QByteArray& image, int offset, const QByteArray& octets) {
    if (image.size() < offset + octets.size()) image.resize(offset + octets.size(), ' ');
    std::memcpy(image.data() + offset, octets.constData(), size_t(octets.size()));
}
}  // namespace

QString Texte(const QByteArray& Image, int Offset, int Largeur) {
    // A field inside the image is decoded where it lies: a listing reads
    // thousands of them.
    if (Offset >= 0 && Largeur >= 0 && qsizetype(Offset) + Largeur <= Image.size())
        return cp1252::Decode(QByteArray::fromRawData(Image.constData() + Offset, Largeur));
    return cp1252::Decode(Octets(Image, Offset, Largeur));
}

QString TexteRogne(const QByteArray& Image, int Offset, int Largeur) {
    // The blanks are cut before decoding: in this code page a blank is one
    // byte and one character, and most fields are mostly blanks.
    if (Offset >= 0 && Largeur >= 0 && qsizetype(Offset) + Largeur <= Image.size()) {
        const char* octets = Image.constData() + Offset;
        int n = Largeur;
        while (n > 0 && octets[n - 1] == ' ') --n;
        return Texte(Image, Offset, n);
    }
    QString t = Texte(Image, Offset, Largeur);
    qsizetype n = t.size();
    while (n > 0 && t[n - 1] == QLatin1Char(' ')) --n;
    return t.left(n);
}

void SetTexte(QByteArray& Image, int Offset, int Largeur, const QString& Valeur) {
    QByteArray b = cp1252::Encode(Valeur.left(Largeur));
    b.resize(Largeur, ' ');
    Place(Image, Offset, b);
}

qint16 Entier(const QByteArray& Image, int Offset) {
    return qFromLittleEndian<qint16>(Octets(Image, Offset, 2).constData());
}

void SetEntier(QByteArray& Image, int Offset, qint16 Valeur) {
    QByteArray b(2, '\0');
    qToLittleEndian<qint16>(Valeur, b.data());
    Place(Image, Offset, b);
}

qint32 Long(const QByteArray& Image, int Offset) {
    return qFromLittleEndian<qint32>(Octets(Image, Offset, 4).constData());
}

void SetLong(QByteArray& Image, int Offset, qint32 Valeur) {
    QByteArray b(4, '\0');
    qToLittleEndian<qint32>(Valeur, b.data());
    Place(Image, Offset, b);
}

float Simple(const QByteArray& Image, int Offset) {
    const quint32 bits = qFromLittleEndian<quint32>(Octets(Image, Offset, 4).constData());
    float v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void SetSimple(QByteArray& Image, int Offset, float Valeur) {
    quint32 bits = 0;
    std::memcpy(&bits, &Valeur, sizeof bits);
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(bits, b.data());
    Place(Image, Offset, b);
}

bool Blanc(const QByteArray& Image, int Offset, int Largeur) {
    const QByteArray b = Octets(Image, Offset, Largeur);
    return b == QByteArray(Largeur, ' ');
}

}  // namespace dz::image
