#include "database/btrieve_call.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/errors.h"
#include "core/log.h"
#include "core/options_state.h"
#include "core/site.h"
#include "core/text.h"
#include "database/base_open.h"
#include "database/btrieve_errors.h"
#include "database/btrieve_files.h"
#include "database/catalogue.h"
#include "database/network_status.h"
#include "database/new_code.h"
#include "database/record_buffers.h"
#include "database/reopen.h"
#include "database/synchro_journal.h"
#include "platform/btrieve/btrieve.h"
#include "platform/cp1252/cp1252.h"

namespace dz {

namespace {

const QString kTagBTRieve = QStringLiteral("Lib_Data_BTrieve:BTRieve");
const QString kTagReel = QStringLiteral("Lib_Data_BTrieve:BTRieve_Reel");
const QString kTagReel0049 = QStringLiteral("Lib_Data_BTrieve:BTRieve_Reel_0049");
const QString kTagReel5099 = QStringLiteral("Lib_Data_BTrieve:BTRieve_Reel_5099");

constexpr qint16 kInsert = 2;
constexpr qint16 kUpdate = 3;
constexpr qint16 kDelete = 4;
constexpr qint16 kGetEqual = 5;
constexpr qint16 kGetNext = 6;
constexpr qint16 kGetPrevious = 7;
constexpr qint16 kGetLess = 10;
constexpr qint16 kGetLessOrEqual = 11;

constexpr qint16 kConflit = 80;
constexpr qint16 kCleChangee = 7;
constexpr qint16 kPartieVariableAbimee = 54;

constexpr qint32 kPauseConflitMs = 500;
constexpr qint32 kPauseVerrouMs = 1000;
constexpr int kTailleTamponCle = 255;
constexpr int kLongueurCleVide = 100;

// The title's duration in file 22: its first two digits.
constexpr qsizetype kOffsetDuree22 = 465;

std::function<void(qint16, qint32)>& AvantEcritureDeTest() {
    static std::function<void(qint16, qint32)> avant;
    return avant;
}

std::function<void(qint32)>& PauseDeTest() {
    static std::function<void(qint32)> pause;
    return pause;
}

// A plain pause: no event may run between two tries, or a nested call could
// move the file's position under the one being repeated.
void Pause(qint32 ms) {
    if (PauseDeTest()) {
        PauseDeTest()(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Lock and transaction statuses: another program holds what we need. A
// Begin inside this file's own transaction, or an End or Abort without one,
// is this program's doing: no wait changes it.
bool EstVerrou(qint16 OP, qint16 s) {
    if ((OP == btr::op::kBeginTransaction && s == btr::status::kTransactionActive) ||
        ((OP == btr::op::kEndTransaction || OP == btr::op::kAbortTransaction) &&
         s == btr::status::kNoTransaction))
        return false;
    return s == 81 || s == 84 || s == 85 || (s >= 36 && s <= 39) || s == 83 || s == 92;
}

QString Nettoye(QString texte) {
    return ClearChaine(texte);
}

// The text cleaned as ClearChaine cleans it: a character whose code is below
// 32 or above 250 becomes a blank, unless it is one of the French accents.
QChar Nettoyee(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 32 && u < 127) return c;
    const QStringView gardes(u"\u00E9\u00E8\u00E0\u00E7\u00FB\u00F4\u00E2\u00EB\u00F9");
    if (gardes.contains(c)) return c;
    const auto code = cp1252::EncodeChar(c);
    return (code && (*code < 32 || *code > 250)) ? QChar(QLatin1Char(' ')) : c;
}

// Every call goes through the three loops below with its key (and the history
// with its caller's name): they take eight characters at a time where the
// processor can.

// Whether every character is printable ASCII (32 to 126): such a key needs no
// cleaning and holds no code 0.
bool Imprimable(const char16_t* t, qsizetype n) {
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i bas = _mm_set1_epi16(32);
    const __m128i plage = _mm_set1_epi16(126 - 32);
    __m128i hors = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        // Below 32 wraps round to a large number: both ends in one test.
        hors = _mm_or_si128(hors, _mm_subs_epu16(_mm_sub_epi16(v, bas), plage));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(hors, _mm_setzero_si128())) != 0xFFFF) return false;
#endif
    bool ok = true;
    for (; i < n; ++i) ok &= t[i] >= 32 && t[i] < 127;
    return ok;
}

// Copies characters into bytes (their low byte) and answers the OR of all the
// characters: below 0x80, the text was ASCII and the bytes are its code page
// bytes.
char16_t VersOctets(uint8_t* d, const char16_t* t, size_t n) {
    size_t i = 0;
    char16_t tous = 0;
#if defined(__SSE2__)
    __m128i ou = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        ou = _mm_or_si128(ou, v);
        const __m128i bas = _mm_and_si128(v, _mm_set1_epi16(0xFF));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(bas, bas));
    }
    alignas(16) char16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), ou);
    for (char16_t l : lanes) tous |= l;
#endif
    for (; i < n; ++i) {
        tous |= t[i];
        d[i] = uint8_t(t[i]);
    }
    return tous;
}

// Bytes below 0x80 back into characters; false (and nothing written) when one
// is not.
bool DepuisAscii(char16_t* d, const uint8_t* o, size_t n) {
    uint8_t tous = 0;
    for (size_t i = 0; i < n; ++i) tous |= o[i];
    if (tous >= 0x80) return false;
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(o + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_unpacklo_epi8(v, _mm_setzero_si128()));
    }
#endif
    for (; i < n; ++i) d[i] = o[i];
    return true;
}

template <size_t N>
char16_t* Copier(char16_t* d, const char16_t (&texte)[N]) {
    std::memcpy(d, texte, (N - 1) * sizeof(char16_t));
    return d + (N - 1);
}

// The last two digits of a number, as N2S(v, 2, "0") writes those of a number
// that is not negative.
char16_t* DeuxChiffres(char16_t* d, int v) {
    d[0] = char16_t(u'0' + (v / 10) % 10);
    d[1] = char16_t(u'0' + v % 10);
    return d + 2;
}

// The call as the new entry 0 of its base's history:
// "File:38 Station:1 OP:05 K:00 [key] [caller]". The entry is written in
// place over the one that falls off the end, in the room it already has: once
// the history is warm, a call asks for no memory to keep its entry.
// `imprimable`: the key is printable ASCII, so its cleaning changes nothing.
void NoterAppel(qint16 NoBase, qint16 NoFic, qint32 NoStation, qint16 OP, qint16 NoCle,
                const QString& Cle, bool imprimable, const QString& SubAppelant) {
    auto& h = HistoriqueBTR.at(size_t(NoBase));
    std::rotate(h.begin(), h.end() - 1, h.end());
    QString& e = h[0];
    if (NoFic < 0 || OP < 0 || NoCle < 0) {
        const QString zero = QStringLiteral("0");
        e = QStringLiteral("File:") + N2S(NoFic, 2, zero) + QStringLiteral(" Station:") +
            QString::number(NoStation) + QStringLiteral(" OP:") + N2S(OP, 2, zero) +
            QStringLiteral(" K:") + N2S(NoCle, 2, zero) + QStringLiteral(" [") + Nettoye(Cle) +
            QStringLiteral("] [") + SubAppelant + QLatin1Char(']');
        return;
    }
    char16_t chiffresStation[12];
    char16_t* station = chiffresStation + 12;
    qint64 reste = NoStation < 0 ? -qint64(NoStation) : qint64(NoStation);
    do {
        *--station = char16_t(u'0' + reste % 10);
        reste /= 10;
    } while (reste > 0);
    if (NoStation < 0) *--station = u'-';
    const qsizetype chiffres = chiffresStation + 12 - station;
    // "File:" 2 " Station:" n " OP:" 2 " K:" 2 " [" key "] [" caller "]"
    const qsizetype longueur =
        5 + 2 + 9 + chiffres + 4 + 2 + 3 + 2 + 2 + Cle.size() + 3 + SubAppelant.size() + 1;
    // Room for the status that the end of the call puts in front.
    if (e.capacity() < longueur + 8) e.reserve(longueur + 8);
    e.resize(longueur);
    char16_t* d = reinterpret_cast<char16_t*>(e.data());
    d = Copier(d, u"File:");
    d = DeuxChiffres(d, NoFic);
    d = Copier(d, u" Station:");
    std::memcpy(d, station, size_t(chiffres) * sizeof(char16_t));
    d += chiffres;
    d = Copier(d, u" OP:");
    d = DeuxChiffres(d, OP);
    d = Copier(d, u" K:");
    d = DeuxChiffres(d, NoCle);
    d = Copier(d, u" [");
    std::memcpy(d, Cle.constData(), size_t(Cle.size()) * sizeof(char16_t));
    if (!imprimable)
        for (qsizetype i = 0; i < Cle.size(); ++i) d[i] = Nettoyee(QChar(d[i])).unicode();
    d += Cle.size();
    d = Copier(d, u"] [");
    std::memcpy(d, SubAppelant.constData(), size_t(SubAppelant.size()) * sizeof(char16_t));
    d += SubAppelant.size();
    *d = u']';
}

// What QString::trimmed() would leave is not empty.
bool NonBlanc(const QString& texte) {
    return std::any_of(texte.cbegin(), texte.cend(), [](QChar c) { return !c.isSpace(); });
}

// Whether file NoFic has a record buffer; the sizes never change.
bool ABuffer(qint16 NoFic) {
    static const std::array<bool, kNbFichiersBTR> avec = [] {
        std::array<bool, kNbFichiersBTR> a{};
        for (int f = 0; f < kNbFichiersBTR; ++f) a[size_t(f)] = TailleTamponBTR(qint16(f)) > 0;
        return a;
    }();
    if (NoFic >= 0 && NoFic < kNbFichiersBTR) return avec[size_t(NoFic)];
    return TailleTamponBTR(NoFic) > 0;
}

// The engine call on the record buffer. A buffer shorter than the record
// (the layout ends before the record does) travels padded; the buffer keeps
// its own length.
qint16 AppelAvecEnreg(qint16 OP, BlocPositionBTR& Bloc, uint32_t& Longueur,
                      std::array<uint8_t, kTailleTamponCle>& tampon, qint16 NoCle,
                      QByteArray& Enreg) {
    if (Enreg.size() >= qsizetype(Longueur))
        return btr::BTRCALL(uint16_t(OP), Bloc.data(), Enreg.data(), &Longueur, tampon.data(),
                            uint8_t(kTailleTamponCle), NoCle);
    QByteArray agrandi = Enreg;
    agrandi.resize(qsizetype(Longueur), ' ');
    const qint16 statut = btr::BTRCALL(uint16_t(OP), Bloc.data(), agrandi.data(), &Longueur,
                                       tampon.data(), uint8_t(kTailleTamponCle), NoCle);
    std::memcpy(Enreg.data(), agrandi.constData(), size_t(Enreg.size()));
    return statut;
}

// A key text with surrogate pairs: each pair goes as one '?', so its bytes
// and its characters no longer match one for one.
qint16 AppelMoteurGeneral(qint16 OP, BlocPositionBTR& Bloc, uint32_t& Longueur, QString& Cle,
                          qint16 NoCle, QByteArray& Enreg) {
    std::array<uint8_t, kTailleTamponCle> tampon;
    tampon.fill(' ');
    const QByteArray octets = cp1252::Encode(Cle);
    const size_t n = std::min<size_t>(size_t(octets.size()), tampon.size());
    std::memcpy(tampon.data(), octets.constData(), n);

    const qint16 statut = AppelAvecEnreg(OP, Bloc, Longueur, tampon, NoCle, Enreg);

    const qsizetype retour = std::min<qsizetype>(Cle.size(), kTailleTamponCle);
    if (retour > 0 && (qsizetype(n) < retour ||
                       std::memcmp(tampon.data(), octets.constData(), size_t(retour)) != 0)) {
        Cle.replace(
            0, retour,
            cp1252::Decode(QByteArray(reinterpret_cast<const char*>(tampon.data()), retour)));
    }
    return statut;
}

// The engine call. The key text goes in as its code-page bytes, blank-padded
// to the key buffer, so a key shorter than its field matches the field's own
// blank padding; only as many characters as the text had come back.
qint16 AppelMoteur(qint16 OP, BlocPositionBTR& Bloc, uint32_t& Longueur, QString& Cle, qint16 NoCle,
                   QByteArray& Enreg) {
    // While the text holds no surrogate pair (the only characters that share a
    // byte) each character is one byte, encoded straight into the key buffer.
    const char16_t* texte = reinterpret_cast<const char16_t*>(Cle.constData());
    const qsizetype taille = Cle.size();
    const size_t n = std::min<size_t>(size_t(taille), kTailleTamponCle);
    std::array<uint8_t, kTailleTamponCle> tampon;
    // ASCII text (the usual key) is its own bytes.
    char16_t tous = VersOctets(tampon.data(), texte, n);
    for (qsizetype i = qsizetype(n); i < taille; ++i) tous |= texte[i];
    if (tous >= 0x80) {
        for (qsizetype i = 0; i < taille; ++i)
            if (QChar::isSurrogate(texte[i]))
                return AppelMoteurGeneral(OP, Bloc, Longueur, Cle, NoCle, Enreg);
        for (size_t i = 0; i < n; ++i) {
            const auto b = cp1252::EncodeChar(QChar(texte[i]));
            tampon[i] = b ? *b : uint8_t('?');
        }
    }
    std::fill(tampon.begin() + qsizetype(n), tampon.end(), uint8_t(' '));
    std::array<uint8_t, kTailleTamponCle> envoye;
    std::memcpy(envoye.data(), tampon.data(), n);

    const qint16 statut = AppelAvecEnreg(OP, Bloc, Longueur, tampon, NoCle, Enreg);

    // What the engine wrote back replaces the text's characters one for one.
    if (n > 0 && std::memcmp(tampon.data(), envoye.data(), n) != 0) {
        char16_t* d = reinterpret_cast<char16_t*>(Cle.data());
        if (!DepuisAscii(d, tampon.data(), n))
            for (size_t i = 0; i < n; ++i) d[i] = cp1252::DecodeByte(tampon[i]).unicode();
    }
    return statut;
}

qint16 Reel(const QString& tag, qint16 NoFic, qint16 OP, BlocPositionBTR& Bloc, uint32_t& Longueur,
            QString& Cle, qint16 NoCle, QByteArray& Enreg) {
    // A number without a buffer is never opened; should one arrive, it is
    // refused rather than answered as done.
    qint16 statut = btrstatus::kFichierNonOuvert;
    Guarded(tag, 1, [&] {
        if (!ABuffer(NoFic)) return;
        statut = AppelMoteur(OP, Bloc, Longueur, Cle, NoCle, Enreg);
    });
    return statut;
}

qint16 BTRieve_Reel(qint16 NoFic, qint16 OP, BlocPositionBTR& Bloc, uint32_t& Longueur,
                    QString& Cle, qint16 NoCle, QByteArray& Enreg) {
    if (NoFic >= 0 && NoFic <= 49)
        return Reel(kTagReel0049, NoFic, OP, Bloc, Longueur, Cle, NoCle, Enreg);
    if (NoFic >= 50 && NoFic <= 99)
        return Reel(kTagReel5099, NoFic, OP, Bloc, Longueur, Cle, NoCle, Enreg);
    Guarded(kTagReel, 1, [&] {
        Fail(ErrSubscript, QStringLiteral("Subscript out of range |NoFic: %1").arg(NoFic));
    });
    return btrstatus::kFichierNonOuvert;
}

// Reads the record again by the call's key, through a copy of the position
// block the failed call left: the engine then counts the record as seen by
// this open file.
qint16 Relire(qint16 NoBase, qint32 NoStation, qint16 NoFic, uint32_t LongueurAppel, QString& Cle,
              qint16 NoCle, QByteArray& Enreg) {
    qint16 statut = btrstatus::kFichierNonOuvert;
    Guarded(kTagBTRieve, 9, [&] {
        BlocPositionBTR copie = BlocPosition(NoBase, NoStation, NoFic);
        uint32_t longueur = LongueurAppel;
        statut = BTRieve_Reel(NoFic, kGetEqual, copie, longueur, Cle, NoCle, Enreg);
    });
    return statut;
}

// The duration's first digits are read as a number; a blank field becomes
// "00", as the readers of the title expect.
void CorrigerDuree22(QByteArray& Enreg) {
    if (Enreg.size() < kOffsetDuree22 + 2) return;
    // The field without its blanks, tabs and line feeds.
    char champ[2];
    int n = 0;
    for (qsizetype i = kOffsetDuree22; i < kOffsetDuree22 + 2; ++i) {
        const char c = Enreg.at(i);
        if (c != ' ' && c != '\t' && c != '\n') champ[n++] = c;
    }
    int i = 0;
    if (i < n && (champ[i] == '+' || champ[i] == '-')) ++i;
    int valeur = 0;
    for (; i < n && champ[i] >= '0' && champ[i] <= '9'; ++i)
        valeur = valeur * 10 + (champ[i] - '0');
    if (valeur == 0) {
        Enreg[kOffsetDuree22] = '0';
        Enreg[kOffsetDuree22 + 1] = '0';
    }
}

QString Contexte(qint16 OP, qint16 NoFic, qint32 NoStation, const QString& SubAppelant) {
    return QStringLiteral(" |OP: %1 |NoFic: %2 |Station: %3 |Sub: %4")
        .arg(OP)
        .arg(NoFic)
        .arg(NoStation)
        .arg(SubAppelant);
}

}  // namespace

void AjouterHistoriqueBTR(qint16 NoBase, const QString& Entree) {
    auto& h = HistoriqueBTR.at(size_t(NoBase));
    for (size_t i = h.size() - 1; i > 0; --i) h[i] = std::move(h[i - 1]);
    h[0] = Entree;
}

void MarquerStatutHistoriqueBTR(qint16 NoBase, qint16 Status) {
    QString& e = HistoriqueBTR.at(size_t(NoBase))[0];
    if (e.size() >= 2 && e.at(0) == u'S' && e.at(1) == u':') return;
    if (Status < 0) {
        e.prepend(QStringLiteral("S:") + N2S(Status, 5, QStringLiteral("0")) + QLatin1Char(' '));
        return;
    }
    // In the room the entry was given for it: the entry moves up by eight.
    const qsizetype avant = e.size();
    e.resize(avant + 8);
    char16_t* d = reinterpret_cast<char16_t*>(e.data());
    std::memmove(d + 8, d, size_t(avant) * sizeof(char16_t));
    d[0] = u'S';
    d[1] = u':';
    int v = Status;
    for (int i = 6; i >= 2; --i) {
        d[i] = char16_t(u'0' + v % 10);
        v /= 10;
    }
    d[7] = u' ';
}

qint16 BTRieve(qint16 NoBase, qint16 OP, QString& Cle, qint16 NoCle, qint16 NoFic, qint32 NoStation,
               const QString& SubAppelant, QByteArray& Enreg) {
    qint16 statut = btrstatus::kFichierNonOuvert;
    // Every table below is indexed by these two; a call outside them has no
    // file to reach and is refused at once.
    if (NoBase < 0 || NoBase >= kNbBasesBTR || NoFic < 0 || NoFic >= kNbFichiersBTR) {
        Guarded(kTagBTRieve, 0, [&] {
            Fail(ErrSubscript, QStringLiteral("Subscript out of range |NoBase: %1 |NoFic: %2")
                                   .arg(NoBase)
                                   .arg(NoFic));
        });
        BtrStatus = statut;
        return statut;
    }
    DernierRefusRecueilli = false;
    if ((OP == kInsert || OP == kUpdate || OP == kDelete) && AvantEcritureDeTest())
        AvantEcritureDeTest()(NoFic, NoStation < 1 ? 1 : NoStation);
    // A refused write of a run that gathers them is said by the run, once.
    RefusEcritures* recueil = (OP == kInsert || OP == kUpdate || OP == kDelete) ? RecueilRefusOuvert() : nullptr;
    int erreurSysteme = 0;
    auto rapporter = [&](qint16 s) {
        BtrStatus = s;
        if (recueil) return;
        Guarded(kTagBTRieve, 9, [&] { ErreurBTrieve(NoBase, NoFic, Cle, kTagBTRieve); });
    };

    if (AttenteReouvertureBase) {
        Guarded(kTagBTRieve, 1, [&] {
            TraceLog(NoBase, -1, -1,
                     QStringLiteral("Waiting Opening DataBase: OP: ") + QString::number(OP) +
                         QStringLiteral(" Key: ") + Nettoye(Cle) + QStringLiteral(" NoKey: ") +
                         QString::number(NoCle) + QStringLiteral(" NoFic: ") +
                         QString::number(NoFic) + QStringLiteral(" NoStation: ") +
                         QString::number(NoStation) + QStringLiteral(" Sub: ") + SubAppelant);
        });
        // A write that waited is carried out on the reopened base like any
        // other call; what the base can no longer do comes back as a status.
        Guarded(kTagBTRieve, 1, [&] { AttendreReouvertureBase(); });
    }

    if (OP == kGetLess || OP == kGetLessOrEqual) Cle.replace(QChar(0xFF), QLatin1Char('z'));
    if (NoStation < 1) NoStation = 1;

    if (NonBlanc(SubAppelant)) {
        // The key is cleaned for its history entry in place: padding of code
        // 0 reaches the engine as the blanks the entry shows.
        const bool imprimable =
            Imprimable(reinterpret_cast<const char16_t*>(Cle.constData()), Cle.size());
        if (!imprimable) Cle.replace(QChar(0), QLatin1Char(' '));
        Guarded(kTagBTRieve, 4, [&] {
            NoterAppel(NoBase, NoFic, NoStation, OP, NoCle, Cle, imprimable, SubAppelant);
        });
    }

    if (NoStation > kNbStationsMax && !(NoStation == kStationEchange && FichierDeLaBaseEchange(NoFic))) {
        Guarded(kTagBTRieve, 5, [&] {
            GestErr(9, QString::number(NoStation),
                    QStringLiteral("BTrieve (Source:") + SubAppelant + QLatin1Char(')'), false,
                    QString());
        });
        statut = OP == kGetEqual ? btrstatus::kCleNonTrouvee : btrstatus::kFinDeFichier;
        if (NoFic == 22 && (OP < 0 || OP > 4)) CorrigerDuree22(Enreg);
        BtrStatus = statut;
        return statut;
    }

    bool ouvert = false;
    // The copy's position block, kept in its table for the life of the program.
    BlocPositionBTR* blocCopie = nullptr;
    Guarded(kTagBTRieve, 6, [&] {
        blocCopie = &BlocPosition(NoBase, NoStation, NoFic);
        ouvert = FichierOuvert(NoBase, NoStation, NoFic);
    });
    if (!ouvert) {
        Guarded(kTagBTRieve, 6, [&] {
            GestErr(2003, QStringLiteral("#: ") + QString::number(NoFic),
                    QStringLiteral("(Source:") + SubAppelant + QLatin1Char(')'), true, QString());
        });
        statut = btrstatus::kFichierNonOuvert;
        rapporter(statut);
        // The program goes on; the report must reach the disk in case it
        // does not get much further.
        Guarded(kTagBTRieve, 6, [&] { EcrireTamponsLog(); });
    } else {
        int compteur = 0;
        QByteArray relu;
        QString cleRelue;
        for (;;) {
            if (Cle.isEmpty()) Cle = QString(kLongueurCleVide, QLatin1Char(' '));
            uint32_t longueur = 0;
            BlocPositionBTR bloc{};
            Guarded(kTagBTRieve, 8, [&] {
                longueur = uint32_t(std::max<qint16>(LongueurEnreg(NoFic), 0));
                bloc = *blocCopie;
            });
            const uint32_t longueurAppel = longueur;
            statut = BTRieve_Reel(NoFic, OP, bloc, longueur, Cle, NoCle, Enreg);
            erreurSysteme = statut != btrstatus::kOk ? btr::LastSystemError() : 0;
            if (statut != btrstatus::kOk) {
                Guarded(kTagBTRieve, 7, [&] {
                    statut = StatutReseauFichier(statut, CheminFichier(NoBase, NoFic, NoStation));
                });
            }
            BtrStatus = statut;
            Guarded(kTagBTRieve, 8, [&] {
                LongueurEnreg(NoFic) = qint16(longueur);
                *blocCopie = bloc;
            });

            if (statut == btrstatus::kOk) break;

            if (statut == kConflit) {
                // A record that keeps changing under us is not written: the
                // caller hears 80, never a 0 for a write that did not happen.
                if (++compteur >= kEssaisConflit) {
                    rapporter(statut);
                    Guarded(kTagBTRieve, 9, [&] {
                        TraceLog(NoBase, -1, -1,
                                 QStringLiteral("Err: BTRieve: Status 80 (record changed since it "
                                                "was read) after %1 tries")
                                         .arg(compteur) +
                                     Contexte(OP, NoFic, NoStation, SubAppelant));
                    });
                    break;
                }
                Pause(kPauseConflitMs);
                if (OP == kUpdate) {
                    // The read only brings the position up to date: the
                    // caller's record is what gets written.
                    relu = Enreg;
                    cleRelue = Cle;
                    Relire(NoBase, NoStation, NoFic, longueurAppel, cleRelue, NoCle, relu);
                } else if (OP == kDelete) {
                    Relire(NoBase, NoStation, NoFic, longueurAppel, Cle, NoCle, Enreg);
                }
                continue;
            }

            if (EstVerrou(OP, statut)) {
                ++compteur;
                if (compteur > kRepetitionsSilencieuses) rapporter(statut);
                if (compteur >= kRepetitionsVerrou) {
                    Guarded(kTagBTRieve, 9, [&] {
                        TraceLog(NoBase, -1, -1,
                                 QStringLiteral("Err: BTRieve: Status %1 still there after %2 "
                                                "tries, call given up")
                                         .arg(statut)
                                         .arg(compteur) +
                                     Contexte(OP, NoFic, NoStation, SubAppelant));
                    });
                    break;
                }
                Pause(kPauseVerrouMs);
                continue;
            }

            if (statut == kCleChangee) {
                if (OP == kUpdate && NoFic == 35) break;
                if ((OP == kGetNext || OP == kGetPrevious) &&
                    Relire(NoBase, NoStation, NoFic, longueurAppel, Cle, NoCle, Enreg) ==
                        btrstatus::kOk)
                    break;
                // With the same arguments the engine answers 7 again: one
                // report, and the caller has the status.
                rapporter(statut);
                break;
            }

            if (statut == kPartieVariableAbimee) {
                if (OP == kUpdate && NoFic == 35) {
                    Guarded(kTagBTRieve, 9, [&] {
                        TraceLog(NoBase, -1, -1,
                                 QStringLiteral("Err: BTRieve: Status 54 on update, not reported") +
                                     Contexte(OP, NoFic, NoStation, SubAppelant));
                    });
                } else {
                    rapporter(statut);
                }
                break;
            }

            const bool attendu =
                (OP == kInsert || OP == kUpdate)
                    ? statut == btrstatus::kDoublon
                    : (statut == btrstatus::kCleNonTrouvee || statut == btrstatus::kDoublon ||
                       statut == btrstatus::kFinDeFichier);
            if (!attendu) rapporter(statut);
            break;
        }
    }

    Guarded(kTagBTRieve, 10, [&] { MarquerStatutHistoriqueBTR(NoBase, statut); });
    // A duplicate key is the writer's to handle; anything else not written
    // is a refusal of the base.
    if (recueil && statut != btrstatus::kOk && statut != btrstatus::kDoublon &&
        !(OP == kDelete && (statut == btrstatus::kCleNonTrouvee || statut == btrstatus::kFinDeFichier))) {
        Guarded(kTagBTRieve, 11, [&] { recueil->Ajouter(NoBase, NoFic, NoStation, statut, erreurSysteme); });
        DernierRefusRecueilli = true;
    }
    // Once the base has refused a write, an insert that meets a record
    // left in place by it (a deletion refused) follows from that refusal:
    // the run's one line says it, no report of its own.
    if (recueil && recueil->Nombre() > 0 && OP == kInsert && statut == btrstatus::kDoublon) DernierRefusRecueilli = true;
    if (NoFic == 22 && (OP < 0 || OP > 4)) CorrigerDuree22(Enreg);
    // A report's dialog lets other calls run: the status is this call's.
    BtrStatus = statut;
    return statut;
}

qint16 BTRieve(qint16 NoBase, qint16 OP, QString& Cle, qint16 NoCle, qint16 NoFic, qint32 NoStation,
               const QString& SubAppelant) {
    if (NoFic < 0 || NoFic >= kNbFichiersBTR) {
        QByteArray aucun;
        return BTRieve(NoBase, OP, Cle, NoCle, NoFic, NoStation, SubAppelant, aucun);
    }
    return BTRieve(NoBase, OP, Cle, NoCle, NoFic, NoStation, SubAppelant,
                   TamponsBTR[size_t(NoFic)]);
}

void SetAvantEcritureBTRieveForTests(std::function<void(qint16, qint32)> avant) {
    AvantEcritureDeTest() = std::move(avant);
}

void SetPauseBTRieveForTests(std::function<void(qint32)> pause) {
    PauseDeTest() = std::move(pause);
}

void ResetAppelsBTRState() {
    BtrOP = 0;
    BtrCle.clear();
    BtrNoCle = 0;
    BtrNoFic = 0;
    BtrStatus = 0;
    HistoriqueBTR = {};
    PauseDeTest() = nullptr;
}

void ResetDatabaseState() {
    ResetCatalogueState();
    ResetTamponsBTR();
    ResetFichiersBTRState();
    ResetErreursBTRState();
    ResetAppelsBTRState();
    ResetBaseOpenState();
    ResetReouvertureState();
    ResetNewCodeState();
    ResetSynchroState();
    SetSondeDossierForTests(nullptr);
}

}  // namespace dz
