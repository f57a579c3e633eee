/*
 * Finds the next free record code by reading the data file itself. New_Code picks a numbering
 * range, Chercher reads key 0 downwards from the upper bound to a usable code and forms its
 * successor, and Verifier looks that candidate up and steps on while it is taken.
 * DetermineNouveauCodePlusUn takes its number from the record buffer, so no other read of the same
 * file may come between. The steps also share the Recherche object, whose CodeFin Chercher may
 * widen before Verifier uses it as the limit. Ranges come from ini files and stay cached until
 * ResetNewCodeState.
 */
#include "database/new_code.h"

#include <QStringList>
#include <array>

#include "core/errors.h"
#include "core/folders.h"
#include "core/text.h"
#include "database/btrieve_call.h"
#include "database/btrieve_errors.h"
#include "database/catalogue.h"
#include "database/record_buffers.h"
#include "database/typed_table.h"
#include "platform/btrieve/btrieve.h"
#include "platform/cp1252/cp1252.h"
#include "system/ini.h"

namespace dz {

namespace {

const QString kTagNewCode = QStringLiteral("Lib_Data_BTrieve_2:New_Code");
const QString kTagPlage = QStringLiteral("Lib_Data_BTrieve_2:DetermineNouveauCodePlage");
const QString kTagPlusA = QStringLiteral("Lib_Data_BTrieve_2:DetermineNouveauCodePlusA");
const QString kTagPlusUn = QStringLiteral("Lib_Data_BTrieve_2:DetermineNouveauCodePlusUn");
const QString kSection = QStringLiteral("Mus_Numerotation");

// Get Equal tests a candidate, Get Less Or Equal enters the range from above, and Get Previous
// continues downwards from the record just read.
constexpr qint16 kGetEqual = 5;
constexpr qint16 kGetPrevious = 7;
constexpr qint16 kGetLessOrEqual = 11;
// Tries of the search after which it starts again from the range's end.
constexpr int kEssaisAvantReprise = 99;
// Checks of candidates before the search gives up.
constexpr int kVerificationsMax = 100;

// Each prefix yields two range keys, one for categories and one for titles, so an addition here
// reaches both ClesDePlages and CleDePlage.
const QStringList kPrefixesCategorie = {
    QStringLiteral("JIN"), QStringLiteral("LIN"), QStringLiteral("RUB"),
    QStringLiteral("INF"), QStringLiteral("EMI"), QStringLiteral("ANN"),
    QStringLiteral("CHR"), QStringLiteral("SPE"), QStringLiteral("TTS")};

// JIN becomes Jin, which gives the ini keys CatJin and MorJin.
QString Capitalise(const QString& p) {
    return p.left(1) + p.mid(1).toLower();
}

// Compared as text: the answer depends on where the string sorts, not on a test of each character.
bool EntreChiffres(const QString& t) {
    return t >= QStringLiteral("000") && t <= QStringLiteral("999");
}

// Every range key with its default value.
std::vector<std::pair<QString, QString>> ClesDePlages() {
    // Start and end code run together, five characters each: 00001 to ZZZZZ.
    const QString standard = QStringLiteral("00001ZZZZZ");
    std::vector<std::pair<QString, QString>> cles;
    cles.emplace_back(QStringLiteral("Art"), standard);
    cles.emplace_back(QStringLiteral("CatMus"), QStringLiteral("00001000ZZ"));
    for (const QString& p : kPrefixesCategorie)
        cles.emplace_back(QStringLiteral("Cat") + Capitalise(p),
                          p + QStringLiteral("01") + p + QStringLiteral("ZZ"));
    cles.emplace_back(QStringLiteral("MorMus"), standard);
    for (const QString& p : kPrefixesCategorie)
        cles.emplace_back(QStringLiteral("Mor") + Capitalise(p), standard);
    for (const char* k : {"Hor", "Exc", "Pre", "Gpe", "Aut", "Com", "Int", "Bnk", "Suj", "Alb",
                          "Dis", "Lot", "Deb", "Fin", "Not", "Lab"})
        cles.emplace_back(QString::fromLatin1(k), standard);
    return cles;
}

// The range key a call selects, "" for none.
QString CleDePlage(const QString& Nature, qint16 NoFic, const QString& CodeDebut) {
    // For categories the caller's start code selects the range: JIN01 leads to CatJin, 00001 to
    // CatMus. An empty answer makes New_Code keep the bounds its caller passed.
    if (Nature == QStringLiteral("CATEG")) {
        const QString debut = CodeDebut.left(3);
        if (EntreChiffres(debut)) return QStringLiteral("CatMus");
        if (kPrefixesCategorie.contains(debut)) return QStringLiteral("Cat") + Capitalise(debut);
        return QString();
    }
    if (Nature.isEmpty()) return NoFic == 20 ? QStringLiteral("Art") : QString();
    // A key returned from this function must also be listed in ClesDePlages, because New_Code
    // fetches the range with at(), which throws when the key is missing.
    static const std::map<QString, QString> natures = {
        {QStringLiteral("HORLO"), QStringLiteral("Hor")},
        {QStringLiteral("EXCLU"), QStringLiteral("Exc")},
        {QStringLiteral("PRE"), QStringLiteral("Pre")},
        {QStringLiteral("GROUP"), QStringLiteral("Gpe")},
        {QStringLiteral("AUTEU"), QStringLiteral("Aut")},
        {QStringLiteral("COMPO"), QStringLiteral("Com")},
        {QStringLiteral("INTER"), QStringLiteral("Int")},
        {QStringLiteral("BANKS"), QStringLiteral("Bnk")},
        {QStringLiteral("THEME"), QStringLiteral("Suj")},
        {QStringLiteral("ALBUM"), QStringLiteral("Alb")},
        {QStringLiteral("DISTR"), QStringLiteral("Dis")},
        {QStringLiteral("PAQUE"), QStringLiteral("Lot")},
        {QStringLiteral("CODEI"), QStringLiteral("Deb")},
        {QStringLiteral("CODEO"), QStringLiteral("Fin")},
        {QStringLiteral("BKN"), QStringLiteral("Not")},
        {QStringLiteral("LABEL"), QStringLiteral("Lab")}};
    if (auto it = natures.find(Nature); it != natures.end()) return it->second;
    if (kPrefixesCategorie.contains(Nature)) return QStringLiteral("Mor") + Capitalise(Nature);
    if (EntreChiffres(Nature)) return QStringLiteral("MorMus");
    return QString();
}

// A category code of file 21 whose first three characters are a prefix: the
// numbering works on its characters 4-5.
bool CategoriePrefixee(const QString& Nature, const QString& CodeDebut) {
    if (Nature != QStringLiteral("CATEG")) return false;
    const QString p = CodeDebut.left(3);
    // PRE counts as a prefix although CleDePlage has no category range for it: such a code keeps
    // the caller's bounds but is still numbered on its last two characters.
    return EntreChiffres(p) || kPrefixesCategorie.contains(p) || p == QStringLiteral("PRE");
}

// Letters in front have to be set aside and put back, as JIN07 is counted as 07 and becomes JIN08.
// Behind a digit prefix the whole code is a number, so 01205 simply becomes 01206.
bool PrefixeLettres(const QString& Nature, const QString& CodeDebut) {
    return CategoriePrefixee(Nature, CodeDebut) && !EntreChiffres(CodeDebut.left(3));
}

// Decimal digits, blanks around them allowed.
bool EstNombre(const QString& t) {
    // Blanks must pass because short codes are padded: the TYCLT code 08 followed by three blanks
    // has to count as a number when Verifier steps past it.
    const QString c = t.trimmed();
    if (c.isEmpty()) return false;
    for (QChar ch : c)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return false;
    return true;
}

// Text that is not a number counts as 0, so its decimal successor is 1.
double Valeur(const QString& t) {
    return EstNombre(t) ? t.trimmed().toDouble() : 0.0;
}

// Blanks count against it: 99 followed by three blanks is not the end of the decimal part, whereas
// 99999 is.
bool QueDesNeuf(const QString& t) {
    return !t.isEmpty() && t == QString(t.size(), QLatin1Char('9'));
}

// mid() returns fewer bytes when the buffer is short. Padding keeps the width fixed, and since
// cp1252 has one byte per character, callers can cut the text by position.
QString Champ(qint16 NoFic, int offset, int longueur) {
    const QByteArray& tampon = TamponsBTR.at(size_t(NoFic));
    return cp1252::Decode(tampon.mid(offset, longueur).leftJustified(longueur, ' '));
}

// The code's length at the very start of the record. With 0, Champ yields an empty string and no
// successor can be formed.
int LongueurCode(qint16 NoFic) {
    switch (NoFic) {
        case 1:
        case 3:
        case 19:
        case 22:
        case 26:
            return 8;
        case 2:
        case 4:
            return 10;
        case 20:
        case 21:
            return 5;
        default:
            return 0;
    }
}

// The code field of the record in the buffer, cut as the nature asks.
QString CodeLu(qint16 NoFic, const QString& Nature, const QString& CodeDebut) {
    if (NoFic == 21) {
        // In file 21 the type comes first and the code follows it, so the offset is the length of
        // the type.
        const QString code = Champ(21, kLongueurTypeTT, kLongueurCodeTT);
        if (Nature == QStringLiteral("TYCLT")) return code.left(2);
        if (Nature == QStringLiteral("VOIX ") || Nature == QStringLiteral("SONOR") ||
            Nature == QStringLiteral("LIB01") || Nature == QStringLiteral("LIB02") ||
            Nature == QStringLiteral("LIB03"))
            return code.left(1);
        if (CategoriePrefixee(Nature, CodeDebut)) return code.mid(3, 2);
        return code;
    }
    const QString code = Champ(NoFic, 0, LongueurCode(NoFic));
    // These files store the nature in front of the number: with nature JIN, JIN00042 is read as
    // 00042.
    if ((NoFic == 19 || NoFic == 22 || NoFic == 26) && !Nature.trimmed().isEmpty())
        return code.mid(Nature.size());
    return code;
}

// Key 0's length: its segments up to the first one without the segmented
// attribute.
int LongueurCle0(qint16 NoFic) {
    // File 21 gives 10: its first segment {1, 10, 2} lacks the segmented attribute, so the sum
    // stops before the segments of key 1. A file without segments in the catalogue gives 0.
    const auto& segments = DescriptionFichierBTR.at(size_t(NoFic)).Segments;
    int longueur = 0;
    for (const SegmentCleBTR& s : segments) {
        longueur += s.Longueur;
        if (!(s.Attributs & btr::keyflag::kSegmented)) break;
    }
    return longueur;
}

void ChargerPlages(qint16 NoBase) {
    for (const auto& [cle, defaut] : ClesDePlages()) {
        const QString v = DetermineNouveauCodePlage(NoBase, kSection, cle, defaut);
        // The value is exactly 10 characters long, which is what makes this split into two codes
        // of five valid.
        PlagesNumerotation[cle] = PlageNumerotation{v.left(5), v.mid(5, 5)};
    }
    // Set last, so that a load broken off by an exception is tried again at the next call.
    PlagesNumerotationChargees = true;
}

// One call of New_Code: the range it works in and what it has found.
struct Recherche {
    qint16 NoBase;
    qint16 NoStation;
    QString Nature;
    QString CodeDebut;
    QString CodeFin;
    qint16 NoFic;
    // A prefixed category: the prefix, and the start and end cut behind it.
    QString Prefixe;
    QString DebutCoupe;
    QString FinCoupe;
    int LongueurCle = 0;

    // Cle goes both ways: it is padded in the caller's own string to the length of key 0, and the
    // searches read the found key back from it. BtrCle keeps the key as it was before padding.
    qint16 Appel(qint16 OP, QString& Cle) {
        BtrOP = OP;
        BtrCle = Cle;
        BtrNoCle = 0;
        BtrNoFic = NoFic;
        if (Cle.size() < LongueurCle) Cle = Cle.leftJustified(LongueurCle, QLatin1Char(' '));
        return BTRieve(NoBase, OP, Cle, 0, NoFic, NoStation, kTagNewCode);
    }
    // The call layer has reported every status a read does not expect; only
    // those it let through are reported here, so no failure is reported (or
    // recovered from) twice.
    void Signaler(qint16 Statut, const QString& Cle) {
        if (Statut != btrstatus::kCleNonTrouvee && Statut != btrstatus::kDoublon &&
            Statut != btrstatus::kFinDeFichier)
            return;
        BtrStatus = Statut;
        Guarded(kTagNewCode, 9, [&] { ErreurBTrieve(NoBase, NoFic, Cle, kTagNewCode); });
    }
    // The decimal part is used up: letters from now on.
    QString PremierEnLettres() {
        // Once letters are in use, the limit becomes all z, which sorts above digits and capitals,
        // so Verifier's bound does not reject the new code. The successor is taken from all A, so
        // 99999 is followed by AAAAB.
        CodeFin = Prefixe + QString(FinCoupe.size(), QLatin1Char('z'));
        FinCoupe = QString(FinCoupe.size(), QLatin1Char('z'));
        return DetermineNouveauCodePlusA(QString(FinCoupe.size(), QLatin1Char('A')), Prefixe);
    }
    // Widens the limit as PremierEnLettres does, but continues from the code just read: AB000
    // leads to AB001.
    QString SuivantEnLettres(const QString& code) {
        CodeFin = Prefixe + QString(FinCoupe.size(), QLatin1Char('z'));
        FinCoupe = QString(FinCoupe.size(), QLatin1Char('z'));
        return DetermineNouveauCodePlusA(code, Prefixe);
    }
    QString PlusUn() { return DetermineNouveauCodePlusUn(Nature, CodeDebut, CodeFin, NoFic); }

    QString Descente(const QString& basse, const QString& haute);
    QString Chercher(const QString& basse, const QString& haute);
    QString Verifier(QString resultat);
};

// Used when the first record found starts with a digit but is not a number, such as 1A000. It
// starts again from haute and passes over such mixed codes until it meets a number or a code that
// starts otherwise. Reaching the end of the file gives an empty result here, where Chercher gives
// CodeDebut.
QString Recherche::Descente(const QString& basse, const QString& haute) {
    QString cle = haute;
    qint16 st = Appel(kGetLessOrEqual, cle);
    for (;;) {
        if (st == btrstatus::kFinDeFichier) return QString();
        if (st != btrstatus::kOk) {
            Signaler(st, cle);
            return QString();
        }
        // The record lies below the range, so the range holds no usable code and its start is the
        // candidate.
        if (cle < basse) return CodeDebut;
        const QString code = CodeLu(NoFic, Nature, CodeDebut);
        if (EstNombre(code)) return QueDesNeuf(code) ? PremierEnLettres() : PlusUn();
        if (!code.isEmpty() && code[0].isDigit()) {
            st = Appel(kGetPrevious, cle);
            continue;
        }
        return SuivantEnLettres(code);
    }
}

// Forms a candidate from the highest usable code at or below haute; it is not yet known to be
// free. An empty range gives CodeDebut, and an engine error gives an empty string after Signaler.
QString Recherche::Chercher(const QString& basse, const QString& haute) {
    QString resultat;
    int essais = 0;
    QString cle = haute;
    QString trouvee;
    qint16 st = Appel(kGetLessOrEqual, cle);
    for (;;) {
        ++essais;
        bool passe = false;
        if (st == btrstatus::kOk) {
            trouvee = cle;
            if (trouvee < basse) {
                resultat = CodeDebut;
            } else {
                const QString code = CodeLu(NoFic, Nature, CodeDebut);
                if (EstNombre(code) && QueDesNeuf(code)) {
                    resultat = PremierEnLettres();
                } else if (EstNombre(code) && code.trimmed().size() < DebutCoupe.size()) {
                    // A number shorter than the range's codes is passed over: with start 00001, a
                    // stored 42 followed by blanks says nothing about the five-digit sequence.
                    passe = true;
                } else if (EstNombre(code)) {
                    resultat = PlusUn();
                } else if (essais == 1 && !code.isEmpty() && code[0].isDigit()) {
                    // Only the first record read leads here. After short numbers have been passed
                    // over, a mixed code gets its successor in letters instead.
                    resultat = Descente(basse, haute);
                } else {
                    resultat = SuivantEnLettres(code);
                }
            }
        } else if (st == btrstatus::kFinDeFichier) {
            resultat = CodeDebut;
        } else {
            Signaler(st, trouvee);
        }
        if (!passe) return resultat;
        // essais equals this value once, so there is at most one restart. It uses CodeFin and not
        // haute, so in the decimal pass, where haute ends in nines, the descent then covers the
        // letter codes too.
        if (essais == kEssaisAvantReprise) {
            cle = Nature + CodeFin;
            st = Appel(kGetLessOrEqual, cle);
        } else {
            cle = trouvee;
            st = Appel(kGetPrevious, cle);
        }
    }
}

// Must run after Chercher, since the limit is built from CodeFin as the search left it. A key that
// is not found means the candidate is free.
QString Recherche::Verifier(QString resultat) {
    const QString haute = Nature + CodeFin;
    for (int compteur = 0;; ++compteur) {
        // In a range ending at 00050 the candidate 00051 ends the check with an empty result. The
        // counter runs from 0 to 100, which allows 101 reads.
        if (Nature + resultat > haute || compteur > kVerificationsMax) return QString();
        QString cle = Nature + resultat;
        const qint16 st = Appel(kGetEqual, cle);
        if (st == btrstatus::kCleNonTrouvee) return resultat;
        if (st != btrstatus::kOk) {
            // The same candidate is read again after an error, and the try counts, so a lasting
            // error cannot loop forever.
            Signaler(st, cle);
            continue;
        }
        // Taken: the next candidate is formed from the taken one, so the
        // check walks forward instead of trying the same code again.
        const QString coupe = Prefixe.isEmpty() ? resultat : resultat.mid(Prefixe.size());
        // The successful read has just put the taken record in the buffer, which is where PlusUn
        // finds its number. JIN07 thus becomes JIN08, while JIN0B goes through PlusA and becomes
        // JIN0C.
        resultat = EstNombre(coupe) ? PlusUn() : DetermineNouveauCodePlusA(coupe, Prefixe);
    }
}

}  // namespace

QString DetermineNouveauCodePlage(qint16 NoBase, const QString& Section, const QString& Cle,
                                  const QString& Defaut) {
    QString valeur;
    Guarded(kTagPlage, 1, [&] {
        const QString prg = DossierConfigBase.at(size_t(NoBase)) + QStringLiteral("QN_PRG.ini");
        // Only the exact text ON moves the lookup to the local folder's file; with any other value
        // the range is read from QN_PRG.ini.
        const QString interrupteur =
            LectureIni(prg, QStringLiteral("Mus_Numerotation_Local"), Cle, QStringLiteral("0FF"));
        const QString fichier = interrupteur == QStringLiteral("ON")
                                    ? DossierLocal.at(size_t(NoBase)) + QStringLiteral("QN_LOC.ini")
                                    : prg;
        valeur = LectureIni(fichier, Section, Cle, Defaut);
    });
    // Pads and truncates: 00001ZZ becomes 00001ZZ000, which ends the range at ZZ000. If the read
    // fails, the result is ten zeros.
    return valeur.leftJustified(10, QLatin1Char('0'), true);
}

QString DetermineNouveauCodePlusA(const QString& Code, const QString& Prefixe) {
    QString code = Code;
    Guarded(kTagPlusA, 1, [&] {
        code.replace(QLatin1Char(' '), QLatin1Char('0'));
        // Works from the right, and a return ends the guarded block only, so the prefix is still
        // added below. 0009Z turns its Z into 0 and carries into the 9, giving 000A0.
        for (qsizetype i = code.size() - 1; i >= 0; --i) {
            const QChar c = code[i];
            if (c >= QLatin1Char('0') && c <= QLatin1Char('8')) {
                code[i] = QChar(c.unicode() + 1);
                return;
            }
            if (c == QLatin1Char('9')) {
                code[i] = QLatin1Char('A');
                return;
            }
            if ((c >= QLatin1Char('A') && c <= QLatin1Char('Y')) ||
                (c >= QLatin1Char('a') && c <= QLatin1Char('y'))) {
                code[i] = QChar(c.unicode() + 1);
                return;
            }
            if (c != QLatin1Char('Z') && c != QLatin1Char('z')) return;
            // Z carries to the left. When every position carries, the code wraps to all zeros at
            // the same length.
            code[i] = QLatin1Char('0');
        }
    });
    return Prefixe + code;
}

QString DetermineNouveauCodePlusUn(const QString& Nature, const QString& CodeDebut,
                                   const QString& /*CodeFin*/, qint16 NoFic) {
    QString resultat;
    // An exception or a file number outside the cases leaves the result empty.
    Guarded(kTagPlusUn, 1, [&] {
        const QString zero = QStringLiteral("0");
        switch (NoFic) {
            case 1:
            case 2:
            case 3:
            case 4:
            case 20: {
                const int n = LongueurCode(NoFic);
                resultat = N2S(Valeur(Champ(NoFic, 0, n)) + 1, qint16(n), zero);
                break;
            }
            case 19:
            case 22:
            case 26: {
                const QString code = Champ(NoFic, 0, 8);
                // Without a nature all eight characters are the number. Otherwise the first three
                // are taken as the nature and left out of the result: JIN00041 gives 00042.
                if (Nature.isEmpty())
                    resultat = N2S(Valeur(code) + 1, 8, zero);
                else
                    resultat = N2S(Valeur(code.mid(3, 5)) + 1, 5, zero);
                break;
            }
            case 21: {
                const QString code = Champ(21, kLongueurTypeTT, kLongueurCodeTT);
                if (Nature == QStringLiteral("TYCLT")) {
                    // Short codes are filled with blanks to the five characters of the code field:
                    // 07 gives 08 and three blanks.
                    resultat = N2S(Valeur(code.left(2)) + 1, 2, zero) + QStringLiteral("   ");
                } else if (Nature == QStringLiteral("VOIX ") || Nature == QStringLiteral("SONOR") ||
                           Nature == QStringLiteral("LIB01") || Nature == QStringLiteral("LIB02") ||
                           Nature == QStringLiteral("LIB03")) {
                    resultat = N2S(Valeur(code.left(1)) + 1, 1, zero) + QStringLiteral("    ");
                } else if (PrefixeLettres(Nature, CodeDebut)) {
                    resultat = CodeDebut.left(3) + N2S(Valeur(code.mid(3, 2)) + 1, 2, zero);
                } else {
                    resultat = N2S(Valeur(code) + 1, 5, zero);
                }
                break;
            }
            default:
                break;
        }
    });
    return resultat;
}

// Sweeps the range at most twice. Suppose 99999 and the letter codes from AAAAB to AB000 are all
// taken: the decimal pass proposes AAAAB, Verifier gives up, and the second sweep starts from the
// range's end, finds AB000 and returns AB001.
QString New_Code(qint16 NoBase, qint16 NoStation, const QString& Nature, QString CodeDebut,
                 QString CodeFin, qint16 NoFic) {
    QString resultat;
    Guarded(kTagNewCode, 1, [&] {
        if (!PlagesNumerotationChargees) ChargerPlages(NoBase);
    });
    for (bool premierBalayage = true;; premierBalayage = false) {
        // Filled by position, so the order of the fields in Recherche matters here: swapping two
        // of the same type would still compile.
        Recherche r{NoBase, NoStation, Nature, CodeDebut, CodeFin, NoFic, {}, {}, {}, 0};
        int passes = 1;
        Guarded(kTagNewCode, 1, [&] {
            const QString cle = CleDePlage(Nature, NoFic, CodeDebut);
            if (!cle.isEmpty()) {
                const PlageNumerotation& p = PlagesNumerotation.at(cle);
                // A configured range replaces the bounds passed by the caller.
                r.CodeDebut = p.Debut;
                r.CodeFin = p.Fin;
            }
            r.LongueurCle = LongueurCle0(NoFic);
            r.DebutCoupe = r.CodeDebut;
            r.FinCoupe = r.CodeFin;
            if (CategoriePrefixee(Nature, r.CodeDebut)) {
                r.DebutCoupe = r.CodeDebut.mid(3, 2);
                r.FinCoupe = r.CodeFin.mid(3, 2);
                if (PrefixeLettres(Nature, r.CodeDebut)) r.Prefixe = r.CodeDebut.left(3);
            }
        });
        Guarded(kTagNewCode, 2, [&] {
            // Two passes use up the decimal codes first. With 00041 and AB000 stored in 00001 to
            // ZZZZZ, the first pass starts at 99999, finds 00041 and gives 00042; a single pass
            // from ZZZZZ would meet AB000 and continue in letters.
            if (premierBalayage && EstNombre(r.CodeDebut) && !EstNombre(r.CodeFin) &&
                Nature != QStringLiteral("PRE") && Nature != QStringLiteral("CATEG") &&
                r.CodeDebut < QString(r.CodeDebut.size(), QLatin1Char('9')))
                passes = 2;
        });
        resultat.clear();
        int faites = 0;
        for (int pass = 0; pass < passes && resultat.isEmpty(); ++pass) {
            ++faites;
            Guarded(kTagNewCode, 3, [&] {
                const QString basse = Nature + r.CodeDebut;
                const QString haute = Nature + ((passes == 2 && pass == 0)
                                                    ? QString(r.CodeDebut.size(), QLatin1Char('9'))
                                                    : r.CodeFin);
                resultat = r.Chercher(basse, haute);
            });
        }
        Guarded(kTagNewCode, 6, [&] {
            if (!resultat.isEmpty()) resultat = r.Verifier(resultat);
        });
        // The search object is rebuilt for each sweep, so a widened end has to be carried over
        // here. It matters when no configured range applies, since one would replace it again.
        CodeFin = r.CodeFin;
        // Only a decimal result the check emptied sends the search over the
        // whole range once more.
        if (!resultat.isEmpty() || passes != 2 || faites != 1) break;
    }
    return resultat;
}

// Both must go together: an empty map with the flag still set would make the range lookup throw.
void ResetNewCodeState() {
    PlagesNumerotation.clear();
    PlagesNumerotationChargees = false;
}

}  // namespace dz
