// Small text and number helpers with which every subsystem builds the fixed
// widths of record fields and keys, paths, setting names and log texts.
#pragma once

#include <QString>
#include <limits>
#include <initializer_list>
#include <optional>

namespace dz {

// Result of the last EclateRepFicExt call. Any later call overwrites it, also
// one made by code running nested in a wait: copy the fields right away.
struct TypeCheminEclate {
    QString Rep;  // folder up to and including the last "\", empty without one
    QString Fic;  // name without folder and extension
    QString Ext;  // extension with its dot, empty when the name has no "."
};
inline TypeCheminEclate CheminEclate;

// The number rounded to a whole number (halves of the sum value + 0.005 go to
// the even one), right-aligned in exactly Longueur characters with the first
// character of Remplissage (a blank when empty); longer numbers keep their last
// digits. A negative value takes a "-" in place of the last blank or of the
// first fill character, or in front when the digits fill the whole width.
// Decimales is accepted from callers that pass it and plays no part.
// A negative width is reported and gives the empty text.
QString N2S(double Valeur, qint16 Longueur, const QString& Remplissage, qint16 Decimales = 0);

// The text cut or filled on the right (first character of Remplissage, a blank
// when empty) to exactly Longueur characters. A negative length is reported and
// gives the empty text.
QString Calibre(const QString& Texte, const QString& Remplissage, qint32 Longueur);

// The text without the blanks around it; other white space (tabs, NUL) stays.
QString TrimBlancs(const QString& Texte);

// The folder with a final "\" (only "\" counts); the empty text stays empty.
QString CheckRep(const QString& Dossier);

// Splits the path (blanks trimmed) into CheminEclate; only "\" separates folders.
void EclateRepFicExt(const QString& Chemin);

// The folder name without the characters Windows refuses in names, commas,
// "%", runs of dots, ":" after the drive and blanks before a "\".
QString NettoieNomDeDossier(const QString& NomDossier);

// False when the path holds "*", "?", a double quotation mark or "|".
bool NomFichierCorrect(const QString& NomFichier);

// Printable for a log line: every character whose Windows-1252 code is below 32
// or above 250 becomes a blank, except the French letters the logs carry.
// Cleans the caller's text in place and returns it.
QString ClearChaine(QString& Texte);

// Overwrites characters of the text from Position (1-based) with those of
// Remplacement, at most Longueur of them and never beyond the end. A position
// of 0 or below gives the empty text, one beyond the end the text unchanged; a
// negative length is reported and the text comes back unchanged.
QString RemplaceChaine(const QString& Texte, const QString& Remplacement, qint32 Position,
                       qint32 Longueur);

// A new random GUID as 36 characters, upper-case hexadecimal, no braces.
QString GetGUID();

// Raises Valeur to Minimum when it is below.
void CheckValiditeValeurMin(qint32& Valeur, const qint32& Minimum);

// The number a text starts with, as the system reads numbers back from cells
// and settings: blanks around it skipped, a sign, digits and one decimal
// point; anything after it ignored; 0 when the text starts with no number.
double NombreEnTete(const QString& Texte);

// A port box's or tag's number: the number the text begins with, rounded
// halves to even, held to -1 … 65536 so that a huge or negative text stays a
// port that is refused (ports are 1 to 65535) instead of overflowing.
qint32 NombrePort(const QString& Texte);
// A port a peer names: whole digits (blanks around them allowed), 1 to
// 65535; anything else (a sign, a decimal, an exponent, a word after the
// digits) is 0, refused.
qint32 PortEntier(const QString& Texte);

// A grid cell's number: a decimal written with the user's separator reads
// whole, anything else by NombreEnTete; rounded halves to even. A value
// beyond T's range fails with error 6 (overflow).
qint64 NombreCelluleEntier(const QString& Texte, double Minimum, double Maximum);
template <class T>
T NombreCellule(const QString& Texte) {
    return T(NombreCelluleEntier(Texte, double(std::numeric_limits<T>::min()), double(std::numeric_limits<T>::max())));
}

// A text from outside (a remote name, a server's reply, a station's file)
// made one log line: its line breaks become blanks.
QString SurUneLigne(QString Texte);

// A text received from outside as it may be shown in a log line, an incident
// or a mail: its control characters written out ("\r", "\n", "\t", "\xNN"),
// so that it stays one line and can forge none.
QString TexteVisible(const QString& Texte);

// The greatest or smallest of the values in their order. An absent value only
// becomes the result when nothing came before it, and never displaces a
// present one; no values (or only absent ones) give an absent result.
std::optional<qint64> Max(std::initializer_list<std::optional<qint64>> Valeurs);
std::optional<qint64> Min(std::initializer_list<std::optional<qint64>> Valeurs);

template <class... T>
std::optional<qint64> Max(const T&... Valeurs) {
    return Max({std::optional<qint64>(Valeurs)...});
}
template <class... T>
std::optional<qint64> Min(const T&... Valeurs) {
    return Min({std::optional<qint64>(Valeurs)...});
}

void ResetTextState();

}  // namespace dz
