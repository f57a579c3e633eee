#include "sound/converter_detect.h"

#include "core/errors.h"
#include "core/log.h"

namespace dz {

namespace {
std::function<bool(bool&, QString&, bool)>& DetectionDeTest() {
    static std::function<bool(bool&, QString&, bool)> f;
    return f;
}
}  // namespace

bool ConvertSonDetermineVersion(bool& Version13, QString& Chemin, bool AfficherMessage) {
    bool trouve = false;
    Guarded(QStringLiteral("Lib_Convert:ConvertSonDetermineVersion"), 1, [&] {
        if (DetectionDeTest()) {
            trouve = DetectionDeTest()(Version13, Chemin, AfficherMessage);
            return;
        }
        // The converter program does not exist yet: no converter is found,
        // and the caller that asked to be told gets one line.
        if (AfficherMessage) TraceLog(QStringLiteral("Convert: No converter detected yet"));
    });
    return trouve;
}

void SetConverterDetectionForTests(std::function<bool(bool&, QString&, bool)> detection) {
    DetectionDeTest() = std::move(detection);
}

}  // namespace dz
