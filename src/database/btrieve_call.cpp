#include "database/btrieve_call.h"

#include <QFile>
#include <chrono>
#include <cstring>
#include <thread>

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

// Lock and transaction statuses: another program holds what we need.
bool EstVerrou(qint16 s) {
    return s == 81 || s == 84 || s == 85 || (s >= 36 && s <= 39) || s == 83 || s == 92;
}

QString Nettoye(QString texte) {
    return ClearChaine(texte);
}

QString EntreeHistorique(qint16 NoFic, qint32 NoStation, qint16 OP, qint16 NoCle,
                         const QString& Cle, const QString& SubAppelant) {
    const QString zero = QStringLiteral("0");
    return QStringLiteral("File:") + N2S(NoFic, 2, zero) + QStringLiteral(" Station:") +
           QString::number(NoStation) + QStringLiteral(" OP:") + N2S(OP, 2, zero) +
           QStringLiteral(" K:") + N2S(NoCle, 2, zero) + QStringLiteral(" [") + Nettoye(Cle) +
           QStringLiteral("] [") + SubAppelant + QLatin1Char(']');
}

// The engine call. The key text goes in as its code-page bytes, blank-padded
// to the key buffer, so a key shorter than its field matches the field's own
// blank padding; only as many characters as the text had come back.
qint16 AppelMoteur(qint16 OP, BlocPositionBTR& Bloc, uint32_t& Longueur, QString& Cle, qint16 NoCle,
                   QByteArray& Enreg) {
    std::array<uint8_t, kTailleTamponCle> tampon;
    tampon.fill(' ');
    const QByteArray octets = cp1252::Encode(Cle);
    const size_t n = std::min<size_t>(size_t(octets.size()), tampon.size());
    std::memcpy(tampon.data(), octets.constData(), n);

    // A buffer shorter than the record (the layout ends before the record
    // does) travels padded; the buffer keeps its own length.
    QByteArray agrandi;
    QByteArray* image = &Enreg;
    if (Enreg.size() < qsizetype(Longueur)) {
        agrandi = Enreg;
        agrandi.resize(qsizetype(Longueur), ' ');
        image = &agrandi;
    }
    const qint16 statut = btr::BTRCALL(uint16_t(OP), Bloc.data(), image->data(), &Longueur,
                                       tampon.data(), uint8_t(kTailleTamponCle), NoCle);
    if (image == &agrandi) std::memcpy(Enreg.data(), agrandi.constData(), size_t(Enreg.size()));

    const qsizetype retour = std::min<qsizetype>(Cle.size(), kTailleTamponCle);
    if (retour > 0 && (qsizetype(n) < retour ||
                       std::memcmp(tampon.data(), octets.constData(), size_t(retour)) != 0)) {
        Cle.replace(
            0, retour,
            cp1252::Decode(QByteArray(reinterpret_cast<const char*>(tampon.data()), retour)));
    }
    return statut;
}

qint16 Reel(const QString& tag, qint16 NoFic, qint16 OP, BlocPositionBTR& Bloc, uint32_t& Longueur,
            QString& Cle, qint16 NoCle, QByteArray& Enreg) {
    // A number without a buffer is never opened; should one arrive, it is
    // refused rather than answered as done.
    qint16 statut = btrstatus::kFichierNonOuvert;
    Guarded(tag, 1, [&] {
        if (TailleTamponBTR(NoFic) <= 0) return;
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
    QByteArray champ = Enreg.mid(kOffsetDuree22, 2);
    champ.replace(' ', QByteArray()).replace('\t', QByteArray()).replace('\n', QByteArray());
    qsizetype i = 0;
    if (i < champ.size() && (champ[i] == '+' || champ[i] == '-')) ++i;
    int valeur = 0;
    for (; i < champ.size() && champ[i] >= '0' && champ[i] <= '9'; ++i)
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
    if (e.startsWith(QStringLiteral("S:"))) return;
    e.prepend(QStringLiteral("S:") + N2S(Status, 5, QStringLiteral("0")) + QLatin1Char(' '));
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
    auto rapporter = [&](qint16 s) {
        BtrStatus = s;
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

    if (!SubAppelant.trimmed().isEmpty()) {
        // The key is cleaned for its history entry in place: padding of code
        // 0 reaches the engine as the blanks the entry shows.
        Cle.replace(QChar(0), QLatin1Char(' '));
        Guarded(kTagBTRieve, 4, [&] {
            AjouterHistoriqueBTR(NoBase,
                                 EntreeHistorique(NoFic, NoStation, OP, NoCle, Cle, SubAppelant));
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
    Guarded(kTagBTRieve, 6, [&] { ouvert = FichierOuvert(NoBase, NoStation, NoFic); });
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
                bloc = BlocPosition(NoBase, NoStation, NoFic);
            });
            const uint32_t longueurAppel = longueur;
            statut = BTRieve_Reel(NoFic, OP, bloc, longueur, Cle, NoCle, Enreg);
            if (statut != btrstatus::kOk) {
                Guarded(kTagBTRieve, 7, [&] {
                    statut = StatutReseauFichier(statut, CheminFichier(NoBase, NoFic, NoStation));
                });
            }
            BtrStatus = statut;
            Guarded(kTagBTRieve, 8, [&] {
                LongueurEnreg(NoFic) = qint16(longueur);
                BlocPosition(NoBase, NoStation, NoFic) = bloc;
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

            if (EstVerrou(statut)) {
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
