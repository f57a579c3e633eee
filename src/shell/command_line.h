// The switches of the program's command line.
#pragma once

#include <QString>
#include <optional>

namespace dz {

// Position just after the first occurrence of the switch (letter case
// ignored, wherever it stands), or -1 when absent.
qsizetype FinSwitch(const QString& Ligne, const QString& Switch);

// The value after a switch: the rest of the line without its outer blanks,
// taken as long as each character is a digit (or a dot with Points).
QString ValeurSwitch(const QString& Ligne, qsizetype Debut, bool Points);

// The digits as a number of the given width; empty digits give 0, and a
// number too large for the width gives nothing.
std::optional<qint64> NombreSwitch(const QString& Chiffres, int Bits);

// Waits the milliseconds, letting events run, until the tick has moved that
// far or the program is closing.
void AttenteLancement(qint32 DureeMs);

}  // namespace dz
