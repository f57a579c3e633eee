// Sound conversion through the converter program: to MP2 for downloads, to
// MP3 for uploads, with the silence trim and normalisation effects of the
// options.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace dz {

// The converter program's file name (the command-line generation).
inline const QString kNomConvertisseur = QStringLiteral("SX3_Dozeror_Converter");

// Converts the source to the target, MP2 at the rate (stereo, 256 kb/s).
// The task's normalisation, when asked (Normaliser), wins over the options'.
// True only when a converter was found, ended well and left a target that is
// not empty.
bool ConvertSon(qint32 Frequence, const QString& Source, const QString& Cible, bool Attendre, bool& Normaliser,
                bool& NormalisationAuto, float& ValeurNormalisation);
// The same to MP3 at the rate and bit rate (kb/s).
bool ConvertSonMP3(qint32 Frequence, qint16 BitRate, const QString& Source, const QString& Cible, bool Attendre,
                   bool& Normaliser, bool& NormalisationAuto, float& ValeurNormalisation);

// The command-line generation: builds the command, starts the converter and
// waits for it (the error file is kept only when it has content). True when
// the converter ended with 0 and the target is there, not empty.
bool ConvertSonV1314(const QString& CheminConvertisseur, qint32 Frequence, const QString& Source,
                     const QString& Cible, bool Attendre, bool& Normaliser, bool& NormalisationAuto,
                     float& ValeurNormalisation);
bool ConvertSonV1314MP3(const QString& CheminConvertisseur, qint32 Frequence, qint16 BitRate, const QString& Source,
                        const QString& Cible, bool Attendre, bool& Normaliser, bool& NormalisationAuto,
                        float& ValeurNormalisation);

// Why the conversion into Cible failed when the sound was not at fault ("the
// program starter was lost: the conversion was stopped"): told once, empty
// otherwise. For the run that asked for it, whatever ran in its waits.
QString RaisonConversionArretee(const QString& Cible);
void NoterRaisonConversionArretee(const QString& Cible, const QString& Raison);

// How long the converter may run before it is stopped (900000 ms).
inline qint32 LimiteConvertisseurMs = 900000;

// The older, automation generation of converter, behind an interface: no
// Linux converter offers it, so the program never takes this route; tests
// give a backend of their own.
class ConvertisseurAutomation {
  public:
    virtual ~ConvertisseurAutomation() = default;
    virtual void SetVolumeNormalize(bool v) = 0;
    virtual void SetPreserveTags(bool v) = 0;
    virtual void SetDeleteSourceFiles(bool v) = 0;
    virtual void SetConvertToFolder(bool v) = 0;
    virtual void SetToFolder(const QString& v) = 0;
    virtual void AddFromFile(const QString& Source) = 0;
    virtual void GoConversion(const QString& Compression, bool a, bool b, bool c, bool d) = 0;
    virtual bool WasConvError() = 0;
    // The error text of that index; blank past the last.
    virtual QString GetConversionError(qint16 Index) = 0;
    // The compression of that index; blank past the last.
    virtual QString GetCompressions(qint16 Index) = 0;
    // The MP3 settings object's Set.
    virtual void Mp3Set(qint32 BitRate, qint32 Frequence) = 0;
};
// Makes the backend of one call; none (the program's case) fails the call
// as an object that cannot be created.
void SetConvertisseurAutomationForTests(std::function<std::unique_ptr<ConvertisseurAutomation>()> fabrique);

// Folders the automation route has already looked at, each followed by ",".
inline QString DossiersConvertisCrees;

// On return Sortie is the file the converter wrote (beside the target, named
// after the source) when it reported no error, else unchanged.
void ConvertSonV09(qint32 Frequence, const QString& Source, QString& Sortie, bool Attendre);
void ConvertSonV09MP3(qint32 Frequence, qint16 BitRate, const QString& Source, QString& Sortie, bool Attendre);

void ResetConvertState();

}  // namespace dz
