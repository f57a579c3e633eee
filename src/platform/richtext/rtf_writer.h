// A plain text as a rich-text document: what the hidden rich-text box of the
// main window hands out for a note once its plain text is set.
#pragma once

#include <QByteArray>
#include <QString>

namespace dz::richtext {

// The text in Arial 14.25 pt, which the box rounds to half-point 28 (halves
// go to even). Each line break (CR LF, CR or LF) ends a paragraph, a tab is
// \tab, "\", "{" and "}" are escaped, so nothing of the text can act as a
// control word. Characters of Windows-1252 beyond ASCII are written \'hh,
// the others \uN? (UTF-16 units, "?" for readers without Unicode); a NUL is
// left out. The document is plain ASCII and ends with its closing brace.
QByteArray DocumentRTF(const QString& TextePlain);

}  // namespace dz::richtext
