// The sound engine of the output pipe: four players on one output device,
// file durations, sound loading and the text tags of a loaded sound. It plays
// nothing; what the program needs of it is measuring, routing and its events.
// Results are 0 or more for success, a negative engine code otherwise.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

namespace dz::audio {

// The version this layer answers as its control version.
inline constexpr float kVersionMoteur = 5.0f;

// Engine codes the callers test.
inline constexpr qint32 kErrJoueurInvalide = -1;
inline constexpr qint32 kErrParametre = -3;
inline constexpr qint32 kErrCarteIncompatible = -5;
inline constexpr qint32 kErrFichierInvalide = -6;
inline constexpr qint32 kErrAucunSon = -20;
inline constexpr qint32 kErrPiloteInvalide = -22;
inline constexpr qint32 kErrNonInitialise = -49;

// Where the output devices come from: Qt Multimedia in the program, a list
// of the test's own where there is no sound card.
class FournisseurPeripheriques {
  public:
    virtual ~FournisseurPeripheriques() = default;
    virtual QStringList Noms() = 0;
    // False for a device that cannot be opened for output.
    virtual bool Ouvrable(int Index) = 0;
};
void SetFournisseurPeripheriquesForTests(std::shared_ptr<FournisseurPeripheriques> fournisseur);

// A sound file's duration in ms from its content: MPEG audio (MP1/2/3,
// ".s48") through mpg123, the others through libsndfile; negative (an engine
// code) when it cannot be read. The path is a Linux path.
qint32 DureeFichier(const QString& linuxPath);

// The comment tag of a sound file (ID3 for MPEG audio, the file's strings
// otherwise); false when none can be read.
bool CommentaireFichier(const QString& linuxPath, QString& Commentaire, bool& Id3v1);

// What loading a sound reads of its file (Windows form), read apart from the
// engine: on a worker, where the file may lie on a share that hangs. Needs
// nothing of the engine and touches nothing of it. The tag is read only
// when asked for.
struct SonLu {
    qint32 duree = kErrFichierInvalide;  // as DureeFichier
    bool tag = false;
    bool id3v1 = false;
    QString commentaire;
};
SonLu LireSon(const QString& Fichier, bool AvecTag);

class AudioEngine;

// The level meters: accepted and never drawn.
class VuMeterEngine {
  public:
    qint32 Create(qint16 Player, quintptr Fenetre);
    qint32 Show(qint16 Player, qint16 Mode);
};

class AudioEngine : public QObject {
    Q_OBJECT
  public:
    static constexpr int kJoueurs = 4;

    qint16 InitDJSystem(qint16 NbJoueurs, quintptr Fenetre, qint16 P0, qint16 P1, qint16 P2, qint16 P3);
    void ReleaseEngine();
    void ReinitEngine(qint16 NbJoueurs, quintptr Fenetre, qint16 P0, qint16 P1, qint16 P2, qint16 P3);
    qint16 OutputDeviceCount();
    QString OutputDeviceName(qint16 Index);
    QString ControlVersion() const;
    QString EngineVersion() const;
    qint32 SetPlayerOutputDevice(qint16 Player, qint16 Device);
    qint32 SetPlayerOutputDeviceLegacy(qint16 Player, qint16 Device);
    void SetBufferLength(double Ms);
    double BufferLength() const { return bufferMs_; }
    VuMeterEngine& VuMeter() { return vuMeter_; }
    void OutputSetupFlag(qint32 Flag);
    qint32 LastErrorCode() const { return derniereErreur_; }
    qint32 SetSmoothingTimeLength(qint16 Player, qint32 Zero, qint32 Ms);
    qint32 StopSound(qint16 Player);
    qint32 SetPlayerVolumeEx(qint16 Player, float Volume, qint32 Echelle);
    qint32 SetPlayerVolumeLegacy(qint16 Player, float Volume, qint32 Echelle);
    qint32 TriggerFollowUp(qint16 Player);
    // Paths in the system's Windows form.
    qint32 GetSoundFileDuration(const QString& Fichier);
    qint32 LoadSoundFast(qint16 Player, const QString& Fichier);
    // The same two from what LireSon read of the file (with its tag for a
    // load).
    qint32 GetSoundFileDuration(const SonLu& Lu);
    qint32 LoadSoundFast(qint16 Player, const SonLu& Lu);
    qint32 SoundDuration(qint16 Player);
    qint32 CloseSound(qint16 Player);
    // The tags of the loaded sound: kind 0 (ID3 v1) or 1 (ID3 v2 or the
    // file's strings) when a comment can be read, 3 otherwise.
    qint32 IsTagAvailable(qint16 Player, qint16& Genre);
    // Whether tag reading is to be skipped for the player (never).
    qint32 TagSkipQuery(qint16 Player);
    // Flags of the loaded sound's tag: 64 marks an unusable one.
    qint32 TagFlags(qint16 Player);
    // Text field of the loaded sound's tag: 4 the comment.
    QString TagTextField(qint16 Player, qint16 Champ);

    bool Initialise() const { return initialise_; }
    qint16 PeripheriqueJoueur(qint16 Player) const;

  signals:
    void SoundDone(qint16 Index, qint16 Player);
    void SoundPlaying(qint16 Index, qint16 Player);
    void SoundPaused(qint16 Index, qint16 Player);
    void SoundPlayingBis(qint16 Index, qint16 Player);
    void SoundLoaded(qint16 Index, qint16 Player, qint32 Valeur);
    void SoundClosed(qint16 Index, qint16 Player);
    void TriggerReached(qint16 Index, qint16 Player, qint32 Valeur);

  private:
    struct Joueur {
        qint16 peripherique = -1;
        bool charge = false;
        qint32 duree = 0;
        bool tag = false;
        bool id3v1 = false;
        QString commentaire;
    };
    bool JoueurValide(qint16 Player);
    qint32 Echec(qint32 Code);
    bool initialise_ = false;
    qint32 derniereErreur_ = 0;
    double bufferMs_ = 500;
    std::array<Joueur, kJoueurs> joueurs_{};
    VuMeterEngine vuMeter_;
};

}  // namespace dz::audio
