/*
 * Reads the duration and comment tag of sound files and keeps, for each player, its output device
 * and what is known of its loaded sound. Files starting like MPEG audio go to mpg123, others to
 * libsndfile, with a separate parser for FLAC comments. LireSon gathers the result in a SonLu
 * without touching the engine, and LoadSoundFast copies it into a player. InitDJSystem must
 * succeed before a device can be changed or a sound loaded. No output is opened here: stop, volume
 * and follow-up calls only check the player number.
 */
#include "platform/audio/audio_engine.h"

#include <mpg123.h>
#include <sndfile.h>

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <cmath>

#include "platform/winapi/paths.h"

namespace dz::audio {

namespace {

// The list is asked of Qt at each call, so an index is only meaningful against the devices present
// at that moment.
class FournisseurQt : public FournisseurPeripheriques {
  public:
    QStringList Noms() override {
        QStringList n;
        for (const QAudioDevice& d : QMediaDevices::audioOutputs()) n << d.description();
        return n;
    }
    bool Ouvrable(int Index) override {
        const QList<QAudioDevice> d = QMediaDevices::audioOutputs();
        return Index >= 0 && Index < d.size() && !d[Index].isNull() &&
               d[Index].isFormatSupported(d[Index].preferredFormat());
    }
};

// Creates the Qt provider on first use, or again after a null one was set, so callers can use the
// result without a test.
std::shared_ptr<FournisseurPeripheriques>& Fournisseur() {
    static std::shared_ptr<FournisseurPeripheriques> f;
    if (!f) f = std::make_shared<FournisseurQt>();
    return f;
}

// MPEG audio by its first bytes: an ID3 tag or a frame sync.
bool EstMpeg(const QString& linuxPath) {
    QFile f(linuxPath);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // Two bytes are enough for a frame sync, three for "ID3". The sync is eleven set bits: FF FB
    // passes since FB & E0 is E0, while FF 1F does not.
    const QByteArray d = f.read(3);
    if (d.size() < 2) return false;
    if (d.startsWith("ID3")) return true;
    return uchar(d[0]) == 0xFF && (uchar(d[1]) & 0xE0) == 0xE0;
}

// One open mpg123 handle, closed on every way out.
struct Mpg {
    // Null when the handle could not be made or the file not opened; users of Mpg must test it
    // before any mpg123 call.
    mpg123_handle* h = nullptr;
    explicit Mpg(const QString& linuxPath) {
        int err = 0;
        h = mpg123_new(nullptr, &err);
        if (!h) return;
        mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        if (mpg123_open(h, QFile::encodeName(linuxPath).constData()) != MPG123_OK) {
            mpg123_delete(h);
            h = nullptr;
        }
    }
    ~Mpg() {
        if (h) {
            mpg123_close(h);
            mpg123_delete(h);
        }
    }
    Mpg(const Mpg&) = delete;
    Mpg& operator=(const Mpg&) = delete;
};

struct Snd {
    SNDFILE* f = nullptr;
    // Zeroed because libsndfile expects a format of 0 when it opens an ordinary file for reading;
    // sf_open then fills it in.
    SF_INFO info{};
    explicit Snd(const QString& linuxPath) { f = sf_open(QFile::encodeName(linuxPath).constData(), SFM_READ, &info); }
    ~Snd() {
        if (f) sf_close(f);
    }
    Snd(const Snd&) = delete;
    Snd& operator=(const Snd&) = delete;
};

// The "COMMENT" of a FLAC file's Vorbis comment block, which libsndfile
// does not hand out. Every length is checked against what was read.
bool CommentaireFlac(const QString& linuxPath, QString& commentaire) {
    QFile f(linuxPath);
    if (!f.open(QIODevice::ReadOnly) || f.read(4) != "fLaC") return false;
    for (bool dernier = false; !dernier;) {
        const QByteArray h = f.read(4);
        if (h.size() < 4) return false;
        // A block header is one byte of flag and type, then a 24-bit big-endian length: 84 00 01
        // 00 is the last block, type 4, of 256 bytes.
        dernier = (uchar(h[0]) & 0x80) != 0;
        const int type = uchar(h[0]) & 0x7F;
        const qint64 longueur = (qint64(uchar(h[1])) << 16) | (qint64(uchar(h[2])) << 8) | uchar(h[3]);
        // Type 4 is the Vorbis comment block; the others are jumped over without being read.
        if (type != 4) {
            if (!f.seek(f.pos() + longueur)) return false;
            continue;
        }
        const QByteArray b = f.read(longueur);
        if (b.size() < longueur) return false;
        qint64 p = 0;
        // Lengths inside the block are little-endian, unlike the block header's: 2A 00 00 00 is
        // 42. p advances only when four bytes were there.
        auto u32 = [&](quint32& v) {
            if (p + 4 > b.size()) return false;
            v = quint32(uchar(b[p])) | quint32(uchar(b[p + 1])) << 8 | quint32(uchar(b[p + 2])) << 16 |
                quint32(uchar(b[p + 3])) << 24;
            p += 4;
            return true;
        };
        quint32 n = 0;
        // This first string names the encoder and is skipped. p is 64 bits wide, so p + n cannot
        // wrap even with n near 2^32.
        if (!u32(n) || p + n > b.size()) return false;
        p += n;
        quint32 nb = 0;
        if (!u32(nb)) return false;
        // nb comes from the file and may be far too large; the loop ends at the first entry that
        // does not fit in the block.
        for (quint32 i = 0; i < nb; ++i) {
            if (!u32(n) || p + n > b.size()) return false;
            const QString entree = QString::fromUtf8(b.constData() + p, int(n));
            p += n;
            // Encoders write the comment under either name.
            for (const QString& cle : {QStringLiteral("COMMENT="), QStringLiteral("DESCRIPTION=")})
                if (entree.startsWith(cle, Qt::CaseInsensitive) && entree.size() > cle.size()) {
                    // Reached only with text after the "=", so an empty COMMENT= does not hide a
                    // filled DESCRIPTION= further on.
                    commentaire = entree.mid(cle.size());
                    return true;
                }
        }
        return false;
    }
    return false;
}

QString Texte(const mpg123_string* s) {
    // The fill may count more than one terminating zero.
    return s && s->p && s->fill > 0 ? QString::fromUtf8(s->p, int(qstrnlen(s->p, s->fill))) : QString();
}

}  // namespace

// Takes effect at the next device query; a null pointer brings the Qt provider back.
void SetFournisseurPeripheriquesForTests(std::shared_ptr<FournisseurPeripheriques> fournisseur) {
    Fournisseur() = std::move(fournisseur);
}

namespace {
// A header may claim any length (2^60 frames): a duration that no qint32 of
// milliseconds holds (24 days) is no sound of a station.
qint32 Millisecondes(double echantillons, double rate) {
    // Rounds to the nearest millisecond: 441000 samples at 44100 Hz give 10000. The test below is
    // written as a negation so that a NaN is refused too.
    const double ms = std::nearbyint(echantillons * 1000.0 / rate);
    if (!(ms >= 0.0) || ms > 2147483647.0) return kErrFichierInvalide;
    return qint32(ms);
}
}  // namespace

// Returns milliseconds, or kErrFichierInvalide for a file that cannot be read, is empty or is too
// long. Callers tell the two apart by the sign.
qint32 DureeFichier(const QString& linuxPath) {
    if (EstMpeg(linuxPath)) {
        Mpg m(linuxPath);
        if (!m.h) return kErrFichierInvalide;
        long rate = 0;
        int canaux = 0, encodage = 0;
        if (mpg123_getformat(m.h, &rate, &canaux, &encodage) != MPG123_OK || rate <= 0) return kErrFichierInvalide;
        // The whole stream is walked: a variable bit rate has no other
        // exact length.
        if (mpg123_scan(m.h) != MPG123_OK) return kErrFichierInvalide;
        // Counted per channel, like libsndfile's frames, so the channel count plays no part in the
        // duration.
        const off_t echantillons = mpg123_length(m.h);
        if (echantillons <= 0) return kErrFichierInvalide;
        return Millisecondes(double(echantillons), double(rate));
    }
    Snd s(linuxPath);
    if (!s.f || s.info.samplerate <= 0 || s.info.frames <= 0) return kErrFichierInvalide;
    return Millisecondes(double(s.info.frames), double(s.info.samplerate));
}

// Returns true only with a non-empty comment. Id3v1 is also set when an ID3v1 tag exists but its
// comment is blank, in which case the result is false.
bool CommentaireFichier(const QString& linuxPath, QString& Commentaire, bool& Id3v1) {
    Commentaire.clear();
    Id3v1 = false;
    if (EstMpeg(linuxPath)) {
        Mpg m(linuxPath);
        if (!m.h) return false;
        // The tags are parsed with the first frame.
        long rate = 0;
        int canaux = 0, encodage = 0;
        mpg123_getformat(m.h, &rate, &canaux, &encodage);
        mpg123_id3v1* v1 = nullptr;
        mpg123_id3v2* v2 = nullptr;
        if (mpg123_id3(m.h, &v1, &v2) != MPG123_OK) return false;
        if (v2) {
            // A comment frame, else a user text frame named "comment" (the
            // form some encoders write).
            Commentaire = Texte(v2->comment);
            // Both loops stop at the first text that is not empty, so comment frames win over user
            // text frames.
            for (size_t i = 0; Commentaire.isEmpty() && i < v2->comments; ++i) Commentaire = Texte(&v2->comment_list[i].text);
            for (size_t i = 0; Commentaire.isEmpty() && i < v2->extras; ++i)
                if (Texte(&v2->extra[i].description).compare(QStringLiteral("comment"), Qt::CaseInsensitive) == 0)
                    Commentaire = Texte(&v2->extra[i].text);
            if (!Commentaire.isEmpty()) return true;
        }
        if (v1) {
            // The ID3v1 comment is a fixed-size field that may fill up without a terminating zero,
            // hence the length bound.
            Commentaire = QString::fromLatin1(v1->comment, int(qstrnlen(v1->comment, sizeof v1->comment))).trimmed();
            Id3v1 = true;
            return !Commentaire.isEmpty();
        }
        return false;
    }
    if (CommentaireFlac(linuxPath, Commentaire)) return true;
    Snd s(linuxPath);
    if (!s.f) return false;
    // The string belongs to the open handle; it is copied into Commentaire before Snd closes the
    // file.
    const char* c = sf_get_string(s.f, SF_STR_COMMENT);
    if (!c || !*c) return false;
    Commentaire = QString::fromUtf8(c);
    return true;
}

qint32 VuMeterEngine::Create(qint16 Player, quintptr) {
    return Player >= 0 && Player < AudioEngine::kJoueurs ? 0 : kErrJoueurInvalide;
}
qint32 VuMeterEngine::Show(qint16 Player, qint16) {
    return Player >= 0 && Player < AudioEngine::kJoueurs ? 0 : kErrJoueurInvalide;
}

// Records the code and hands it back, so a method can fail with a single return.
qint32 AudioEngine::Echec(qint32 Code) {
    derniereErreur_ = Code;
    return Code;
}

// Records the error itself; callers only have to return kErrJoueurInvalide.
bool AudioEngine::JoueurValide(qint16 Player) {
    if (Player >= 0 && Player < kJoueurs) return true;
    Echec(kErrJoueurInvalide);
    return false;
}

// Returns 1 on success and 0 on failure, with the reason in derniereErreur_. Every requested
// device is checked before any player changes, so a refused call leaves the previous routing in
// place.
qint16 AudioEngine::InitDJSystem(qint16 NbJoueurs, quintptr, qint16 P0, qint16 P1, qint16 P2, qint16 P3) {
    if (NbJoueurs < 1 || NbJoueurs > kJoueurs) {
        Echec(kErrParametre);
        return 0;
    }
    const qint16 voulus[] = {P0, P1, P2, P3};
    const QStringList noms = Fournisseur()->Noms();
    for (int j = 0; j < NbJoueurs; ++j) {
        if (voulus[j] < 0 || voulus[j] >= noms.size()) {
            Echec(kErrCarteIncompatible);
            return 0;
        }
        if (!Fournisseur()->Ouvrable(voulus[j])) {
            Echec(kErrPiloteInvalide);
            return 0;
        }
    }
    for (int j = 0; j < kJoueurs; ++j) {
        joueurs_[size_t(j)] = Joueur{};
        // With NbJoueurs at 2, players 0 and 1 get P0 and P1, and the others get -1, no device.
        joueurs_[size_t(j)].peripherique = j < NbJoueurs ? voulus[j] : qint16(-1);
    }
    initialise_ = true;
    derniereErreur_ = 0;
    return 1;
}

// Goes through CloseSound so that SoundClosed is emitted for each loaded player; empty ones are
// skipped, as closing them would record kErrAucunSon.
void AudioEngine::ReleaseEngine() {
    for (qint16 j = 0; j < kJoueurs; ++j)
        if (joueurs_[size_t(j)].charge) CloseSound(j);
    initialise_ = false;
}

// Unlike ReleaseEngine, drops loaded sounds without emitting SoundClosed and forgets the devices
// as well.
void AudioEngine::ReinitEngine(qint16, quintptr, qint16, qint16, qint16, qint16) {
    // Made ready for a new InitDJSystem; nothing is routed until then.
    joueurs_.fill(Joueur{});
    initialise_ = false;
}

qint16 AudioEngine::OutputDeviceCount() {
    return qint16(Fournisseur()->Noms().size());
}

// An index outside the list gives an empty string.
QString AudioEngine::OutputDeviceName(qint16 Index) {
    return Fournisseur()->Noms().value(Index);
}

QString AudioEngine::ControlVersion() const {
    return QStringLiteral("%1 (SX3_Dozeror audio layer)").arg(double(kVersionMoteur), 0, 'f', 1);
}

QString AudioEngine::EngineVersion() const {
    return QStringLiteral("mpg123 API %1, %2").arg(MPG123_API_VERSION).arg(QString::fromLatin1(sf_version_string()));
}

// The device is replaced only once all checks pass; a sound already loaded in the player stays
// there.
qint32 AudioEngine::SetPlayerOutputDevice(qint16 Player, qint16 Device) {
    if (!JoueurValide(Player)) return kErrJoueurInvalide;
    if (!initialise_) return Echec(kErrNonInitialise);
    if (Device < 0 || Device >= OutputDeviceCount()) return Echec(kErrParametre);
    if (!Fournisseur()->Ouvrable(Device)) return Echec(kErrPiloteInvalide);
    joueurs_[size_t(Player)].peripherique = Device;
    return 0;
}

qint32 AudioEngine::SetPlayerOutputDeviceLegacy(qint16 Player, qint16 Device) {
    return SetPlayerOutputDevice(Player, Device);
}

void AudioEngine::SetBufferLength(double Ms) {
    bufferMs_ = Ms;
}

void AudioEngine::OutputSetupFlag(qint32) {}

qint32 AudioEngine::SetSmoothingTimeLength(qint16 Player, qint32, qint32 Ms) {
    if (!JoueurValide(Player)) return kErrJoueurInvalide;
    return Ms < 0 ? Echec(kErrParametre) : 0;
}

qint32 AudioEngine::StopSound(qint16 Player) {
    if (!JoueurValide(Player)) return kErrJoueurInvalide;
    return 0;
}

qint32 AudioEngine::SetPlayerVolumeEx(qint16 Player, float, qint32) {
    return JoueurValide(Player) ? 0 : kErrJoueurInvalide;
}

qint32 AudioEngine::SetPlayerVolumeLegacy(qint16 Player, float Volume, qint32 Echelle) {
    return SetPlayerVolumeEx(Player, Volume, Echelle);
}

qint32 AudioEngine::TriggerFollowUp(qint16 Player) {
    return JoueurValide(Player) ? 0 : kErrJoueurInvalide;
}

// Uses no engine state, so a file can be read first and the result given later to the SonLu
// overloads. Tags are looked for only when the duration is valid.
SonLu LireSon(const QString& Fichier, bool AvecTag) {
    SonLu lu;
    const QString chemin = platform::MapPath(Fichier);
    lu.duree = DureeFichier(chemin);
    if (AvecTag && lu.duree >= 0) lu.tag = CommentaireFichier(chemin, lu.commentaire, lu.id3v1);
    return lu;
}

qint32 AudioEngine::GetSoundFileDuration(const QString& Fichier) {
    return GetSoundFileDuration(LireSon(Fichier, false));
}

qint32 AudioEngine::GetSoundFileDuration(const SonLu& Lu) {
    return Lu.duree < 0 ? Echec(Lu.duree) : Lu.duree;
}

// The player and engine are checked before the file is read, which spares a full scan for a call
// that would be refused.
qint32 AudioEngine::LoadSoundFast(qint16 Player, const QString& Fichier) {
    if (!JoueurValide(Player)) return kErrJoueurInvalide;
    if (!initialise_) return Echec(kErrJoueurInvalide);
    return LoadSoundFast(Player, LireSon(Fichier, true));
}

qint32 AudioEngine::LoadSoundFast(qint16 Player, const SonLu& Lu) {
    if (!JoueurValide(Player)) return kErrJoueurInvalide;
    if (!initialise_) return Echec(kErrJoueurInvalide);
    // A file that could not be read leaves the player's previous sound untouched.
    if (Lu.duree < 0) return Echec(Lu.duree);
    Joueur& j = joueurs_[size_t(Player)];
    j.charge = true;
    j.duree = Lu.duree;
    j.tag = Lu.tag;
    j.commentaire = Lu.commentaire;
    j.id3v1 = Lu.id3v1;
    // Emitted once the player is filled in, so a directly connected slot already sees the new
    // sound.
    emit SoundLoaded(0, Player, 0);
    return 0;
}

qint32 AudioEngine::SoundDuration(qint16 Player) {
    if (!JoueurValide(Player)) return kErrJoueurInvalide;
    const Joueur& j = joueurs_[size_t(Player)];
    return j.charge ? j.duree : Echec(kErrAucunSon);
}

qint32 AudioEngine::CloseSound(qint16 Player) {
    if (!JoueurValide(Player)) return kErrJoueurInvalide;
    Joueur& j = joueurs_[size_t(Player)];
    if (!j.charge) return Echec(kErrAucunSon);
    // The device outlives the sound: it is put back after the reset, so the next load needs no new
    // routing.
    const qint16 peripherique = j.peripherique;
    j = Joueur{};
    j.peripherique = peripherique;
    emit SoundClosed(0, Player);
    return 0;
}

qint32 AudioEngine::IsTagAvailable(qint16 Player, qint16& Genre) {
    if (!JoueurValide(Player)) return kErrJoueurInvalide;
    const Joueur& j = joueurs_[size_t(Player)];
    if (!j.charge) return Echec(kErrAucunSon);
    // 3 means no comment was found, 0 an ID3v1 tag, 1 any other source. Genre is left unchanged
    // when the call fails.
    Genre = !j.tag ? 3 : (j.id3v1 ? 0 : 1);
    return 0;
}

qint32 AudioEngine::TagSkipQuery(qint16 Player) {
    return JoueurValide(Player) ? 0 : kErrJoueurInvalide;
}

qint32 AudioEngine::TagFlags(qint16 Player) {
    if (!JoueurValide(Player)) return kErrJoueurInvalide;
    return joueurs_[size_t(Player)].tag ? 0 : 64;
}

// Field 4, the comment, is the only one served; another field or a bad player gives an empty
// string and records no error.
QString AudioEngine::TagTextField(qint16 Player, qint16 Champ) {
    if (Player < 0 || Player >= kJoueurs || Champ != 4) return QString();
    return joueurs_[size_t(Player)].commentaire;
}

// -1 stands both for a player number out of range and for a player InitDJSystem left without a
// device.
qint16 AudioEngine::PeripheriqueJoueur(qint16 Player) const {
    return Player >= 0 && Player < kJoueurs ? joueurs_[size_t(Player)].peripherique : qint16(-1);
}

}  // namespace dz::audio
