// The main window's side of the sound engine: its hidden meter picture and
// the lines its players' events leave in the log.
#include <QLabel>

#include "core/errors.h"
#include "core/log.h"
#include "shell/frm_main.h"

namespace dz {

namespace {

// The player checks shared by the handlers that have them; false stops the
// handler (a negative player writes nothing).
bool DansLesLimites(qint16 pipe, qint16 player, const QString& sub, bool limites) {
    // The sign is tested before limites, so a negative player is refused in silence even for the
    // handlers that ask for no range check.
    if (player < 0) return false;
    if (!limites) return true;
    // With limites, only pipe 0 and players 0 to 3 pass. Player 4 on pipe 0 is logged as "NoStream
    // Out of range: 4"; on pipe 1 the pipe line is written instead, since the pipe is tested
    // first.
    if (pipe != 0) {
        TraceLog(-1, pipe, player, QStringLiteral("Err: NoPipe Out of range: %1 |Sub: ").arg(pipe) + sub);
        return false;
    }
    if (player > 3) {
        TraceLog(-1, pipe, player, QStringLiteral("Err: NoStream Out of range: %1 |Sub: ").arg(player) + sub);
        return false;
    }
    return true;
}

// The handler's name is built once and serves the guard, the refusal line and the action. The
// check runs inside the guard, just before the action.
void Evenement(const char* nom, qint16 pipe, qint16 player, bool limites, const std::function<void(const QString&)>& action) {
    const QString sub = QStringLiteral("Frm_Main:") + QLatin1String(nom);
    Guarded(sub, 1, [&] {
        if (DansLesLimites(pipe, player, sub, limites)) action(sub);
    });
}

}  // namespace

void Frm_Main::BrancherAudio() {
    // The meters are never drawn: the picture only gives them a window.
    PictureAmpDJuMeter[0] = new QLabel(this);
    PictureAmpDJuMeter[0]->setObjectName(QStringLiteral("PictureAmpDJuMeter0"));
    PictureAmpDJuMeter[0]->hide();
    QLabel* picture = PictureAmpDJuMeter[0];
    // The hook copies the label's pointer and gives out that address as a number, not a native
    // window id. The label is a child of this window, so the hook has to be cleared before the
    // children are deleted; the destructor's body does it.
    SetFenetreVuMeterHook([picture] { return quintptr(picture); });
    audio::AudioEngine* e = &Amp3dj1(0);
    connect(e, &audio::AudioEngine::SoundClosed, this, &Frm_Main::Amp3dj1_SoundClosed);
    connect(e, &audio::AudioEngine::SoundLoaded, this, &Frm_Main::Amp3dj1_SoundLoaded);
    connect(e, &audio::AudioEngine::SoundDone, this, &Frm_Main::Amp3dj1_SoundDone);
    connect(e, &audio::AudioEngine::SoundPaused, this, &Frm_Main::Amp3dj1_SoundPaused);
    connect(e, &audio::AudioEngine::SoundPlaying, this, &Frm_Main::Amp3dj1_SoundPlaying);
    connect(e, &audio::AudioEngine::SoundPlayingBis, this, &Frm_Main::Amp3dj1_SoundPlayingBis);
    connect(e, &audio::AudioEngine::TriggerReached, this, &Frm_Main::Amp3dj1_TriggerReached);
}

void Frm_Main::Amp3dj1_SoundClosed(qint16 Index, qint16 Player) {
    // Closed, loaded, playing and paused all end in CheckStreamStatus, told apart by the number
    // passed: 11, 12, 13 and 15.
    Evenement("Amp3dj1_SoundClosed", Index, Player, true,
              [&](const QString& sub) { CheckStreamStatus(Index, Player, 11, sub); });
}
void Frm_Main::Amp3dj1_SoundLoaded(qint16 Index, qint16 Player, qint32) {
    Evenement("Amp3dj1_SoundLoaded", Index, Player, true,
              [&](const QString& sub) { CheckStreamStatus(Index, Player, 12, sub); });
}
void Frm_Main::Amp3dj1_SoundDone(qint16 Index, qint16 Player) {
    // The end of a sound goes to DirectXOutSoundDone instead of CheckStreamStatus.
    Evenement("Amp3dj1_SoundDone", Index, Player, true, [&](const QString&) { DirectXOutSoundDone(Index, Player); });
}
void Frm_Main::Amp3dj1_SoundPaused(qint16 Index, qint16 Player) {
    // Without limites, player 5 or pipe 1 still gets through; only a negative player stops here.
    Evenement("Amp3dj1_SoundPaused", Index, Player, false,
              [&](const QString& sub) { CheckStreamStatus(Index, Player, 15, sub); });
}
void Frm_Main::Amp3dj1_SoundPlaying(qint16 Index, qint16 Player) {
    Evenement("Amp3dj1_SoundPlaying", Index, Player, false,
              [&](const QString& sub) { CheckStreamStatus(Index, Player, 13, sub); });
}
void Frm_Main::Amp3dj1_SoundPlayingBis(qint16 Index, qint16 Player) {
    Amp3dj1_SoundPlaying(Index, Player);
}
void Frm_Main::Amp3dj1_TriggerReached(qint16 Index, qint16 Player, qint32) {
    // Index picks the engine that follows up, and the signal's third value is not used.
    Evenement("Amp3dj1_TriggerReached", Index, Player, false,
              [&](const QString&) { Amp3dj1(Index).TriggerFollowUp(Player); });
}

}  // namespace dz
