// State of the sound output pipes. Only pipe 0 exists.
#pragma once

#include <QtGlobal>
#include <array>

namespace dz {

struct TypePipeOut {
    // -1 once the audio engine is set up on the pipe, 0 otherwise.
    qint16 Initialised = 0;
    qint16 NbDevices = 0;
    // Position of the pipe's output device in the engine's device list; the
    // general options save it as [DirectX_Player_00] Device.
    qint16 SelectedDevice = 0;
};

inline std::array<TypePipeOut, 1> PipesOut{};

void ResetPipesState();

}  // namespace dz
