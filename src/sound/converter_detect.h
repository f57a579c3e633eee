// Which outside converter this computer has.
#pragma once

#include <QString>
#include <functional>

namespace dz {

// True when a converter is installed: Version13 tells the command-line
// converter (True) from the older one, Chemin is the converter's file.
// AfficherMessage says whether a missing converter is told to the operator.
bool ConvertSonDetermineVersion(bool& Version13, QString& Chemin, bool AfficherMessage);

// Tests stand in for the detection (nullptr: the real one).
void SetConverterDetectionForTests(
    std::function<bool(bool& Version13, QString& Chemin, bool AfficherMessage)> detection);

}  // namespace dz
