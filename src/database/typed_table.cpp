/*
 * Converts the 980-byte records of file 21 to text fields and back, and reads or writes the
 * sub-fields packed in their data area. FromImage cuts by offset and ToImage joins the fields in
 * the same order, so both must keep one layout. The sub-field methods go through DataAt and
 * SetDataAt and do not check Type: the caller must hold the right kind of record.
 */
#include "database/typed_table.h"

#include "core/errors.h"
#include "core/text.h"
#include "platform/cp1252/cp1252.h"

namespace dz {

namespace {

const QString kTag = QStringLiteral("Lib_Data_BTrieve:TypedTableRecord");

// Positions count from 1 and Data starts at byte 40 of the image, so position 637 is byte 40 + 636
// = 676.
constexpr int kPositionNbTitres = 637;
constexpr int kPositionDuree = 641;
constexpr int kPositionEchange = 849;

QString Champ(const QByteArray& image, int offset, int longueur) {
    return cp1252::Decode(image.mid(offset, longueur));
}

// Exactly `longueur` bytes: a character the code page lacks is one "?".
QByteArray Octets(const QString& texte, int longueur) {
    QByteArray b = cp1252::Encode(Calibre(texte, QStringLiteral(" "), longueur));
    b.resize(longueur, ' ');
    return b;
}

}  // namespace

TypedTableRecord TypedTableRecord::FromImage(const QByteArray& Image) {
    QByteArray image = Image;
    // A short image reads as blank where it ends early; bytes past 980 are ignored.
    if (image.size() < kLongueurTypedTable) image.resize(kLongueurTypedTable, ' ');
    TypedTableRecord r;
    r.Type = Champ(image, 0, kLongueurTypeTT);
    r.Code = Champ(image, 5, kLongueurCodeTT);
    r.Label = Champ(image, 10, kLongueurLabelTT);
    r.Data = Champ(image, 40, kLongueurDataTT);
    return r;
}

QByteArray TypedTableRecord::ToImage() const {
    QByteArray image;
    image.reserve(kLongueurTypedTable);
    image += Octets(Type, kLongueurTypeTT);
    image += Octets(Code, kLongueurCodeTT);
    image += Octets(Label, kLongueurLabelTT);
    image += Octets(Data, kLongueurDataTT);
    return image;
}

QString TypedTableRecord::DataAt(int Position, int Longueur) const {
    if (Position < 1 || Longueur < 0) return QString();
    return Calibre(Data, QStringLiteral(" "), kLongueurDataTT).mid(Position - 1, Longueur);
}

void TypedTableRecord::SetDataAt(int Position, const QString& Texte) {
    Guarded(kTag, 1, [&] {
        // Text may end on position 940 but not pass it: 4 characters fit at 937 and fail at 938.
        if (Position < 1 || Position - 1 + Texte.size() > kLongueurDataTT)
            Fail(ErrInvalidCall, QStringLiteral("Invalid procedure call or argument"));
        Data = Calibre(Data, QStringLiteral(" "), kLongueurDataTT);
        Data.replace(Position - 1, Texte.size(), Texte);
    });
}

bool TypedTableRecord::HeureExclue(int Jour, int Heure) const {
    if (Jour < 1 || Jour > 7 || Heure < 0 || Heure > 23) return false;
    // One character per hour, 24 per day: Tuesday at 13 is (2 - 1) * 24 + 13 + 1 = 38, and Sunday
    // at 23 is the last, 168.
    const QString c = DataAt((Jour - 1) * 24 + Heure + 1, 1);
    return c.compare(QStringLiteral("O"), Qt::CaseInsensitive) == 0 ||
           c.compare(QStringLiteral("Y"), Qt::CaseInsensitive) == 0;
}

CategoryTotals TypedTableRecord::Totaux() const {
    CategoryTotals t;
    // Blank or non-numeric text converts to 0.
    t.NbTitres = DataAt(kPositionNbTitres, 4).trimmed().toInt();
    t.DureeSecondes = DataAt(kPositionDuree, 8).trimmed().toLongLong();
    return t;
}

void TypedTableRecord::SetTotaux(const CategoryTotals& Totaux) {
    const QString zero = QStringLiteral("0");
    SetDataAt(kPositionNbTitres, N2S(double(Totaux.NbTitres), 4, zero));
    SetDataAt(kPositionDuree, N2S(double(Totaux.DureeSecondes), 8, zero));
}

bool TypedTableRecord::CategorieEchangee() const {
    return DataAt(kPositionEchange, 1) == QStringLiteral("O");
}

QString CleTypedTable(const QString& Type, const QString& Code) {
    const QString blanc = QStringLiteral(" ");
    return Calibre(Type, blanc, kLongueurTypeTT) + Calibre(Code, blanc, kLongueurCodeTT);
}

}  // namespace dz
