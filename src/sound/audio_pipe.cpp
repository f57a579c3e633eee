/*
 * Brings up the sound card for an output pipe through one shared AudioEngine, made at the first
 * call that asks for it. InitDirectXOut does the set-up in order: it lists the devices, picks the
 * one named in the settings, starts the engine on it, then routes four players and sets their
 * levels, buffer and meters. What it finds goes to the shared PipesOut entry and to the
 * ControlesSortieOut model, and a hook tells the window to show that model again. Stopping and
 * closing rely on what the set-up stored: CloseSoundRessource does nothing until a pipe 0 set-up
 * has succeeded, then stops the players before it releases the engine. Engine calls run as
 * numbered Guarded steps, so a return inside a step's lambda leaves that step alone, not the
 * function around it.
 */
#include "sound/audio_pipe.h"

#include <QDateTime>
#include <cmath>
#include <memory>

#include "core/errors.h"
#include "core/log.h"
#include "core/settings_files.h"
#include "core/state.h"
#include "core/text.h"
#include "core/window_helpers.h"
#include "dialogs/msgbox.h"
#include "options/options_store.h"
#include "system/clock.h"
#include "system/ini.h"

namespace dz {

namespace {

const QString kInit = QStringLiteral("Lib_DirectX:InitDirectXOut");

// The engine lives in a function-local static, so it does not depend on the order in which globals
// are built. The pointer is empty until Amp3dj1 fills it, and again after ResetAudioPipeState.
std::unique_ptr<audio::AudioEngine>& Instance() {
    static std::unique_ptr<audio::AudioEngine> i;
    return i;
}

std::function<void()>& CrochetControles() {
    static std::function<void()> h;
    return h;
}
std::function<quintptr()>& CrochetVuMeter() {
    static std::function<quintptr()> h;
    return h;
}

// The hook is optional: without one the model is still filled, and nothing is drawn.
void MontrerControles() {
    if (CrochetControles()) CrochetControles()();
}

// The main window's address as a number, the form in which the engine takes its window argument;
// no window gives 0.
quintptr FenetreMain() {
    return quintptr(FenetrePrincipale());
}

// The device index as an index of the flags; outside 0 to 31 the statement
// fails, as any index out of range.
bool& Invalide(qint32 device) {
    if (device < 0 || device >= qint32(DeviceDriverInvalide.size()))
        Fail(ErrSubscript, QStringLiteral("Subscript out of range"));
    return DeviceDriverInvalide[size_t(device)];
}

// Gives a reference into the shared PipesOut, so writes through it are seen by the rest of the
// program. The negative test comes first because -1 cast to size_t would become a huge index.
TypePipeOut& Pipe(qint16 NoPipe) {
    if (NoPipe < 0 || size_t(NoPipe) >= PipesOut.size()) Fail(ErrSubscript, QStringLiteral("Subscript out of range"));
    return PipesOut[size_t(NoPipe)];
}

void Ligne(qint16 c2, qint16 c3, const QString& texte) {
    TraceLog(-1, c2, c3, texte);
}

}  // namespace

// Index has no effect: any value gives the same engine. The first call builds it, so even a caller
// that only wants to stop a sound can bring the engine into being.
audio::AudioEngine& Amp3dj1(int Index) {
    Q_UNUSED(Index);
    if (!Instance()) Instance() = std::make_unique<audio::AudioEngine>();
    return *Instance();
}

void SetControlesSortieHook(std::function<void()> hook) {
    CrochetControles() = std::move(hook);
}

void SetFenetreVuMeterHook(std::function<quintptr()> hook) {
    CrochetVuMeter() = std::move(hook);
}

void InitDirectXOut(qint16 NoPipe, const QString& Section) {
    // Tested before Amp3dj1, so a closing program does not create an engine here.
    if (FermetureEnCours) return;
    audio::AudioEngine& moteur = Amp3dj1(0);
    // The layer is the control: its version is its own.
    Guarded(kInit, 2, [&] { VersionOcxAudio = audio::kVersionMoteur; });
    Guarded(kInit, 3, [&] {
        TraceLog(QStringLiteral("File: SX3_Dozeror audio layer |ControlVersion: ") + QString::number(double(VersionOcxAudio)));
    });
    // A negative pipe asks for the engine version alone: VersionOcxAudio has been read and logged
    // by now, and no device is touched.
    if (NoPipe < 0) return;
    ControlesSortie& c = ControlesSortieOut;
    // The lists are emptied first, so a second set-up does not add the devices twice. Names and
    // indexes are appended together, which keeps an entry's position equal to its device index;
    // the code below uses the chosen number for both.
    Guarded(kInit, 5, [&] {
        c.Peripheriques.clear();
        c.Donnees.clear();
        c.Selection = -1;
        Pipe(NoPipe).NbDevices = moteur.OutputDeviceCount();
        for (qint16 i = 0; i < Pipe(NoPipe).NbDevices; ++i) {
            c.Peripheriques << moteur.OutputDeviceName(i);
            c.Donnees << i;
        }
        MontrerControles();
    });
    // Tests the list that was filled, not the device count. An empty list must end the set-up
    // here, since the clamp below needs an upper bound of at least 0.
    if (c.Peripheriques.isEmpty()) {
        Guarded(kInit, 6, [] {
            MsgBox(QStringLiteral("Aucune carte son trouvée |DirectX OUT"), vbOKOnly + vbCritical, CaptionPrincipale);
        });
        return;
    }
    // at() checks the index, and NaturePipeOut has a single entry: a pipe other than 0 makes this
    // step fail instead of writing past the array.
    Guarded(kInit, 7, [&] { NaturePipeOut.at(size_t(NoPipe)) = 1; });
    qint16 device = 0;
    Guarded(kInit, 8, [&] {
        const QString lu = LectureIni(NomFichierSettings(QString(), QStringLiteral(".Ini")),
                                      Section + N2S(0, 2, QStringLiteral("0")), QStringLiteral("Device"),
                                      QStringLiteral("0"));
        // The setting is rounded, then held within the list while still a double, so a huge value
        // cannot overflow qint16. With three devices, 7 becomes 2 and -1 becomes 0; a half goes to
        // the even neighbour in the default rounding mode, so 0.5 gives 0 and 1.5 gives 2.
        const double v = std::nearbyint(NombreEnTete(lu));
        device = qint16(std::clamp<double>(v, 0, double(c.Peripheriques.size() - 1)));
        // Kept in the pipe because CloseSoundRessource reads the device back from there.
        Pipe(NoPipe).SelectedDevice = device;
        c.Selection = device;
        MontrerControles();
    });
    // The flag is carried out of the step in a local, because a return inside the lambda could not
    // end the set-up. It is true when an earlier set-up found that the device has no valid driver;
    // such a device is not tried again until ResetAudioPipeState clears the flags.
    bool indisponible = false;
    Guarded(kInit, 9, [&] { indisponible = Invalide(device); });
    if (indisponible) {
        Guarded(kInit, 9, [&] {
            TraceLogEncadre(-1, NoPipe, -1, QStringLiteral("Device %1 unavailable").arg(device), QStringLiteral("="), false);
        });
        return;
    }
    // A pipe that is already running is taken down before it is set up again: the sound is stopped
    // while the engine still holds it, then the engine is released and made ready on the new
    // device. Initialised drops to 0 here, so it is the new start alone that can raise it again.
    Guarded(kInit, 10, [&] {
        if (Pipe(NoPipe).Initialised == 0) return;
        DirectXOutStopSound(NoPipe, 0, 0, kInit);
        moteur.ReleaseEngine();
        moteur.ReinitEngine(1, FenetreMain(), device, device, device, device);
        Pipe(NoPipe).Initialised = 0;
    });
    Guarded(kInit, 11, [&] {
        TraceLogEncadre(-1, NoPipe, -1, QStringLiteral("Init DirectX: Out"), QStringLiteral("="), false);
        Ligne(NoPipe, -1, QStringLiteral("ControlVersion: ") + moteur.ControlVersion());
        Ligne(NoPipe, -1, QStringLiteral("EngineVersion: ") + moteur.EngineVersion());
        Ligne(NoPipe, -1, QStringLiteral("Nb Devices: %1 Selected Device: %2").arg(Pipe(NoPipe).NbDevices).arg(device));
        for (int i = 0; i < c.Peripheriques.size(); ++i)
            Ligne(NoPipe, -1, QStringLiteral("Device #") + N2S(i, 2, QStringLiteral("0")) + QStringLiteral(": ") +
                                  c.Peripheriques[i]);
    });
    // Above 0 means the engine started. It begins at 0, so a call that gives no result counts as a
    // failure.
    qint16 r = 0;
    for (int essai = 0;;) {
        Guarded(kInit, 12, [&] {
            Ligne(NoPipe, -1, QStringLiteral("Call InitDJSystem: Device: %1").arg(device));
            r = moteur.InitDJSystem(4, FenetreMain(), device, device, device, device);
        });
        // Allows pipe 0 one retry and other pipes none. After the first failure essai becomes 1
        // and the loop goes on to the retry; after the second it becomes 2 and the loop ends. The
        // order of the tests matters, as essai is counted only for a failed start of pipe 0.
        if (r > 0 || NoPipe != 0 || ++essai != 1) break;
        // The engine is released and prepared afresh before the wait, so the second InitDJSystem
        // does not start from the state the failed one left.
        Guarded(kInit, 12, [&] {
            moteur.ReleaseEngine();
            moteur.ReinitEngine(4, FenetreMain(), device, device, device, device);
            Ligne(NoPipe, -1, QStringLiteral("Err: Init Sound Card |New try in few seconds: Selected Device: %1 |").arg(device) +
                                  moteur.OutputDeviceName(device));
            WaitOnDuration(6000);
            Ligne(NoPipe, -1, QStringLiteral("Err: Init Sound Card |New try ") +
                                  Maintenant().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        });
    }
    if (r > 0) {
        Guarded(kInit, 13, [&] {
            Ligne(NoPipe, -1, QStringLiteral("InitDJSystem: %1 Selected Device: %2").arg(r).arg(device));
            Ligne(NoPipe, -1, QStringLiteral("Device: ") + moteur.OutputDeviceName(device));
            // Any value but 0 means initialised, and the tests elsewhere compare with 0. It is set
            // before the routing, so a player that cannot be routed does not make the pipe count
            // as down.
            Pipe(NoPipe).Initialised = -1;
            c.Tag = QStringLiteral("O");
            MontrerControles();
        });
        // The four players all go to the same device. A result of 0 or more is logged as good, and
        // an ordinary error is reported and leaves the other players their turn.
        for (qint16 joueur = 0; joueur < 4; ++joueur) {
            qint32 res = 0;
            Guarded(kInit, 13, [&] {
                res = VersionOcxAudio >= 5 ? moteur.SetPlayerOutputDevice(joueur, device)
                                           : moteur.SetPlayerOutputDeviceLegacy(joueur, device);
            });
            if (res >= 0) {
                Guarded(kInit, 13, [&] { Ligne(NoPipe, joueur, QStringLiteral("SetPlayerOutputDevice: %1").arg(res)); });
                continue;
            }
            if (res != audio::kErrPiloteInvalide) {
                AfficherErreurDJStudio(res, NoPipe, joueur, QStringLiteral("SetPlayerOutputDevice"), kInit, true);
                continue;
            }
            Guarded(kInit, 13, [&] {
                // Marked before the messages, so the device is already known as unusable while the
                // boxes wait for an answer.
                Invalide(device) = true;
                // value() gives an empty name when Selection is outside the list, where an index
                // operator would not allow it.
                const QString texte = QStringLiteral("Le périphérique choisi (") + c.Peripheriques.value(c.Selection) +
                                      QStringLiteral(") ne possède pas de driver valide");
                TraceLog(QStringLiteral("Err: ") + texte);
                MsgBox(texte + QStringLiteral("\r\n\r\nVeuillez utiliser les drivers NP de Digigram"), vbOKOnly + vbCritical,
                       CaptionPrincipale);
                // The second button, No, is the default, so pressing Enter changes nothing. A Yes
                // is only written to the settings: NaturePipeOut keeps its value for this run,
                // which is why the user is told to restart.
                if (MsgBox(QStringLiteral("Voulez-vous changer le paramétrage pour utiliser les drivers NP de Digigram ?"),
                           vbYesNo + vbQuestion + vbDefaultButton2, CaptionPrincipale) == vbYes) {
                    EcritureIni(NomFichierSettings(QString(), QStringLiteral(".Ini")), QStringLiteral("General_Out"),
                                QStringLiteral("Pipe_") + N2S(NoPipe, 2, QStringLiteral("0")) + QStringLiteral("_Nature"),
                                QStringLiteral("2"));
                    MsgBox(QStringLiteral("Le paramétrage a été changé\r\n\r\nVeuillez relancer le programme"),
                           vbOKOnly + vbInformation, CaptionPrincipale);
                }
            });
            // The missing driver concerns the device, not the player, so the remaining players are
            // skipped and the user is asked once instead of up to four times. Only the routing
            // loop ends: levels, buffer and meters are still set below.
            break;
        }
        // The model shows 0 for both levels, matching the level that DirectXPipeSetLevelOut gives
        // the players next.
        Guarded(kInit, 13, [&] {
            c.NiveauNumerique = 0;
            c.NiveauAnalogique = 0;
            MontrerControles();
        });
        DirectXPipeSetLevelOut(NoPipe);
        Guarded(kInit, 13, [&] {
            moteur.SetBufferLength(NombreEnTete(c.TailleBuffer));
            Ligne(NoPipe, -1, QStringLiteral("Buffer Length set to ") + c.TailleBuffer + QStringLiteral(" ms"));
        });
        // Without a hook the meters are created with window handle 0.
        const quintptr vu = CrochetVuMeter() ? CrochetVuMeter()() : 0;
        for (qint16 joueur = 0; joueur < 4; ++joueur) {
            qint32 res = 0;
            Guarded(kInit, 13, [&] { res = moteur.VuMeter().Create(joueur, vu); });
            // A meter that could not be created is not shown; the next player still gets its own.
            if (res < 0) {
                AfficherErreurDJStudio(res, NoPipe, joueur, QStringLiteral("VuMeter.Create"), kInit, true);
                continue;
            }
            Guarded(kInit, 13, [&] {
                Ligne(NoPipe, joueur, QStringLiteral("VuMeter.Create: Ok"));
                res = moteur.VuMeter().Show(joueur, 0);
            });
            // Called whatever Show gave: the report function writes negative results, so a good
            // one leaves no line.
            AfficherErreurDJStudio(res, NoPipe, joueur, QStringLiteral("VuMeter.Show"), kInit, true);
        }
        Guarded(kInit, 13, [&] { moteur.OutputSetupFlag(0); });
    } else {
        // InitDJSystem's result only tells that the start failed; the reason is asked from the
        // engine. An invalid driver sets the same flag as in the routing above, so the next set-up
        // stops early for this device.
        Guarded(kInit, 14, [&] {
            Pipe(NoPipe).Initialised = 0;
            const qint32 code = moteur.LastErrorCode();
            if (NoPipe == 0)
                TraceLog(-1, NoPipe, -1,
                         QStringLiteral("Err: Init Sound Card: Selected Device: %1 |").arg(device) +
                             moteur.OutputDeviceName(device),
                         true);
            if (code != 0) AfficherErreurDJStudio(code, NoPipe, r, QStringLiteral("InitDJSystem"), kInit, false);
            if (code == audio::kErrPiloteInvalide) Invalide(device) = true;
        });
    }
    Ligne(NoPipe, -1, QStringLiteral("==============================="));
}

// Stops one player, with a fade when FadeOutDuration is above 0. The fade length must be given
// before StopSound, and if the engine refuses it the function returns false with the sound not
// stopped.
bool DirectXOutStopSound(qint16 NoPipe, qint16 NoStream, qint32 FadeOutDuration, const QString& SubAppelant) {
    const QString tag = QStringLiteral("Lib_DirectX:DirectXOutStopSound");
    audio::AudioEngine& moteur = Amp3dj1(0);
    if (FadeOutDuration > 0) {
        qint32 r = 0;
        Guarded(tag, 2, [&] { r = moteur.SetSmoothingTimeLength(NoStream, 0, FadeOutDuration); });
        if (r != 0) {
            AfficherErreurDJStudio(r, NoPipe, NoStream, QStringLiteral("SetSmoothingTimeLength"), tag, true);
            return false;
        }
        Guarded(tag, 2, [&] { Ligne(NoPipe, NoStream, QStringLiteral("FadeOutDuration: %1 ms").arg(FadeOutDuration)); });
    }
    qint32 r = 0;
    Guarded(tag, 3, [&] { r = moteur.StopSound(NoStream); });
    // -100 is accepted like 0: it is not reported and the stop counts as done.
    if (r != 0 && r != -100) {
        AfficherErreurDJStudio(r, NoPipe, NoStream, QStringLiteral("StopSound"), tag, true);
        return false;
    }
    // The state line is left out while the program closes; the stop itself has been done either
    // way.
    if (!FermetureEnCours)
        Guarded(tag, 4, [&] {
            Ligne(NoPipe, NoStream,
                  QStringLiteral("Sound stopped |FadeOutDuration: %1 ms |Sub: ").arg(FadeOutDuration) + SubAppelant);
        });
    // With a fade the close is left out, since the sound may still be running down. Both ways end
    // alike for now, as DirectXOutCloseSound just returns true.
    if (FadeOutDuration <= 0) DirectXOutCloseSound(NoPipe, NoStream, tag);
    return true;
}

bool DirectXOutCloseSound(qint16 NoPipe, qint16 NoStream, const QString& SubAppelant) {
    // The player keeps its sound: nothing here closes it.
    Q_UNUSED(NoPipe);
    Q_UNUSED(NoStream);
    Q_UNUSED(SubAppelant);
    return true;
}

// Gives the four players the same fixed level, 0, through the member that suits the engine
// version. A failing player is reported and does not hold back the others.
void DirectXPipeSetLevelOut(qint16 NoPipe) {
    const QString tag = QStringLiteral("Lib_DirectX:DirectXPipeSetLevelOut");
    audio::AudioEngine& moteur = Amp3dj1(0);
    const float niveau = 0;
    for (qint16 joueur = 0; joueur < 4; ++joueur) {
        qint32 r = 0;
        Guarded(tag, 1, [&] {
            r = VersionOcxAudio >= 5 ? moteur.SetPlayerVolumeEx(joueur, niveau, 1)
                                     : moteur.SetPlayerVolumeLegacy(joueur, niveau, 1);
        });
        // -114 is passed over without a report, yet it is not a success either: for player 0 it
        // also keeps the level line below from being written.
        if (r != 0 && r != -114) AfficherErreurDJStudio(r, NoPipe, joueur, QStringLiteral("SetPlayerVolumeEx"), tag, true);
        // One line stands for the whole pipe, written when the first player took the level.
        if (r == 0 && joueur == 0)
            Guarded(tag, 3, [&] { Ligne(NoPipe, -1, QStringLiteral("Analog  Level set to %1").arg(double(niveau))); });
    }
}

// Returns before asking for the engine when pipe 0 was not initialised, so closing does not create
// one for nothing. The stops use a duration of 0, as a fade would have no time to run before the
// release.
void CloseSoundRessource() {
    const QString tag = QStringLiteral("Lib_Public:CloseSoundRessource");
    if (PipesOut.at(0).Initialised == 0) return;
    audio::AudioEngine& moteur = Amp3dj1(0);
    for (qint16 joueur = 0; joueur < 4; ++joueur) DirectXOutStopSound(0, joueur, 0, tag + QStringLiteral(":B"));
    Guarded(tag, 2, [&] {
        moteur.ReleaseEngine();
        const qint16 d = PipesOut.at(0).SelectedDevice;
        moteur.ReinitEngine(4, FenetreMain(), d, d, d, d);
    });
}

void CheckStreamStatus(qint16 NoPipe, qint16 NoStream, qint16 Status, const QString& SubAppelant) {
    Guarded(SubAppelant + QStringLiteral(":Frm_Main:CheckStreamStatus"), 1, [&] {
        QString texte;
        switch (Status) {
            case 12: texte = QStringLiteral("Sound loaded |Sub: "); break;
            case 13: texte = QStringLiteral("Sound playing |Sub: "); break;
            case 15: texte = QStringLiteral("Sound paused |Sub: "); break;
            case 16: texte = QStringLiteral("Sound done |Sub: "); break;
            case 17: texte = QStringLiteral("Stream stopped |Sub: "); break;
            // Leaves before the log call, so an unlisted status writes no line.
            default: return;
        }
        TraceLog(-1, NoPipe, NoStream, texte + SubAppelant);
    });
}

void DirectXOutSoundDone(qint16 NoPipe, qint16 NoStream) {
    Guarded(QStringLiteral("Lib_DirectX:DirectXOutSoundDone"), 1, [&] {
        CheckStreamStatus(NoPipe, NoStream, 16, QStringLiteral("Lib_DirectX:DirectXOutSoundDone"));
    });
}

// Destroys the engine and puts this unit's state back to its start values, so the next Amp3dj1
// builds a new engine. The hooks are dropped too and must be set again before a set-up that should
// reach the window. PipesOut is not touched here.
void ResetAudioPipeState() {
    Instance().reset();
    VersionOcxAudio = 0;
    NaturePipeOut.fill(0);
    DeviceDriverInvalide.fill(false);
    ControlesSortieOut = ControlesSortie{};
    CrochetControles() = nullptr;
    CrochetVuMeter() = nullptr;
}

}  // namespace dz
