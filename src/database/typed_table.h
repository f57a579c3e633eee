// A record of the typed tables (database file 21): many small lists of the
// suite in one file, each record named by its list's type and its code.
#pragma once

#include <QByteArray>
#include <QString>

namespace dz {

inline constexpr int kLongueurTypedTable = 980;
inline constexpr int kLongueurTypeTT = 5;
inline constexpr int kLongueurCodeTT = 5;
inline constexpr int kLongueurLabelTT = 30;
inline constexpr int kLongueurDataTT = 940;

// Number of titles filed under a category and the sum of their durations.
struct CategoryTotals {
    qint32 NbTitres = 0;
    qint64 DureeSecondes = 0;
};

// Text fields, blank-padded to their widths in the record image.
struct TypedTableRecord {
    QString Type;  // "EXCLU", "CATEG", "CAT_2", "VOIX " ...
    QString Code;
    QString Label;
    QString Data;  // positions 1 to 940

    static TypedTableRecord FromImage(const QByteArray& Image);
    QByteArray ToImage() const;

    // Characters of the data area from a 1-based position.
    QString DataAt(int Position, int Longueur) const;
    void SetDataAt(int Position, const QString& Texte);

    // "EXCLU": hour Heure (0-23) of weekday Jour (1 = Monday) is excluded.
    bool HeureExclue(int Jour, int Heure) const;
    // "CATEG": data positions 637-640 and 641-648.
    CategoryTotals Totaux() const;
    void SetTotaux(const CategoryTotals& Totaux);
    // "CAT_2": the category takes part in the exchange between stations.
    bool CategorieEchangee() const;
};

// Key 0 of file 21: the type and the code, 10 characters.
QString CleTypedTable(const QString& Type, const QString& Code);

}  // namespace dz
