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

// A number's bytes where they lie when the image holds them all, else
// copied out and padded: a listing reads thousands of them.
template <typename T>
T Nombre(const QByteArray& image, int offset) {
    if (offset >= 0 && qsizetype(offset) + qsizetype(sizeof(T)) <= image.size())
        return qFromLittleEndian<T>(image.constData() + offset);
    return qFromLittleEndian<T>(Octets(image, offset, int(sizeof(T))).constData());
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
    return Nombre<qint16>(Image, Offset);
}

void SetEntier(QByteArray& Image, int Offset, qint16 Valeur) {
    QByteArray b(2, '\0');
    qToLittleEndian<qint16>(Valeur, b.data());
    Place(Image, Offset, b);
}

qint32 Long(const QByteArray& Image, int Offset) {
    return Nombre<qint32>(Image, Offset);
}

void SetLong(QByteArray& Image, int Offset, qint32 Valeur) {
    QByteArray b(4, '\0');
    qToLittleEndian<qint32>(Valeur, b.data());
    Place(Image, Offset, b);
}

float Simple(const QByteArray& Image, int Offset) {
    const quint32 bits = Nombre<quint32>(Image, Offset);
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
    if (Offset >= 0 && Largeur >= 0 && qsizetype(Offset) + Largeur <= Image.size()) {
        const char* octets = Image.constData() + Offset;
        for (int i = 0; i < Largeur; ++i)
            if (octets[i] != ' ') return false;
        return true;
    }
    const QByteArray b = Octets(Image, Offset, Largeur);
    return b == QByteArray(Largeur, ' ');
}

}  // namespace dz::image
