// The sound output pipe 0: its engine instance, the set-up of the station's
// sound card (devices, routing, levels, buffer, meters), stopping players,
// the engine's result texts and state lines, and the release at shut-down.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <functional>

#include "platform/audio/audio_engine.h"

namespace dz {

// The engine instance of pipe 0 (the main window names it Amp3dj1).
audio::AudioEngine& Amp3dj1(int Index = 0);

// Version of the engine layer; 0 until InitDirectXOut read it. From 5 on the
// newer routing and volume members are used.
inline float VersionOcxAudio = 0;
// Engine of each pipe: 0 none, 1 "DirectX" (set once a device is found).
inline std::array<qint32, 1> NaturePipeOut{};
// Devices the engine said have no valid driver (-22); kept for the run.
inline std::array<bool, 32> DeviceDriverInvalide{};

// The options window's output controls of pipe 0, as a model it shows.
struct ControlesSortie {
    QStringList Peripheriques;   // the device box's entries
    QList<int> Donnees;          // their item data: the device index
    int Selection = -1;
    QString Tag;                 // "O" once the engine is initialised
    int NiveauAnalogique = 0;
    int NiveauNumerique = 0;
    QString TailleBuffer = QStringLiteral("500");  // ms, "de 100 à 5000"
};
inline ControlesSortie ControlesSortieOut;
// The options window shows the model again when it changed.
void SetControlesSortieHook(std::function<void()> hook);
// The window handle the level meters are drawn in (the main window's hidden
// picture box).
void SetFenetreVuMeterHook(std::function<quintptr()> hook);

// Logs a negative engine result in words, framed with "+" and as an incident
// when Important, framed with "-" otherwise.
void AfficherErreurDJStudio(const qint32& Code, qint16 NoPipe, qint16 NoStream, const QString& Methode,
                            const QString& SubAppelant, const bool& Important);
// The text of an engine code; its number for the codes without one.
QString TexteErreurDJStudio(qint32 Code);

void InitDirectXOut(qint16 NoPipe, const QString& Section);
bool DirectXOutStopSound(qint16 NoPipe, qint16 NoStream, qint32 FadeOutDuration, const QString& SubAppelant);
bool DirectXOutCloseSound(qint16 NoPipe, qint16 NoStream, const QString& SubAppelant);
void DirectXPipeSetLevelOut(qint16 NoPipe);
// At shut-down: stops the players and releases the engine.
void CloseSoundRessource();

// The state line of a player (12 loaded, 13 playing, 15 paused, 16 done,
// 17 stopped; 11 and 14 write nothing).
void CheckStreamStatus(qint16 NoPipe, qint16 NoStream, qint16 Status, const QString& SubAppelant);
void DirectXOutSoundDone(qint16 NoPipe, qint16 NoStream);

void ResetAudioPipeState();

}  // namespace dz
