// The level of a whole sound, measured in one decode: its sample peak, its
// integrated loudness (EBU R128) and where its sound starts and ends.
#pragma once

#include <QString>
#include <QtGlobal>
#include <limits>
#include <optional>

namespace dz::converter {

struct MesureSon {
    bool ok = false;
    // Why the sound could not be measured.
    QString error;
    // -infinity for a silent sound.
    double peakDb = -std::numeric_limits<double>::infinity();
    double loudnessLufs = -std::numeric_limits<double>::infinity();
    // Sample frames at the rate asked.
    qint64 frames = 0;
    // First and last frame where a sample goes above the silence level;
    // -1 when none does or no level was given.
    qint64 firstSound = -1;
    qint64 lastSound = -1;
    // How many decoders shared the sound.
    int parts = 0;
};

// silenceLevel is a linear amplitude (0: only exact zeros are silence). With
// it, the sound is decoded in one piece from its start so that frame numbers
// are exact. Without it, one decoder feeds the measure, and a long sound is
// cut into parts decoded side by side when cores are idle (maxParts 0) or
// into at most maxParts parts; its frame count may then be off by a few
// frames.
MesureSon MesurerSon(const QString& linuxPath, int rate = 48000, int channels = 2,
                     std::optional<float> silenceLevel = std::nullopt, int maxParts = 0);

}  // namespace dz::converter
