/*
 * Converts a task between its 900-byte stored image and a TaskRecord, and keeps the rules around
 * that image: which text fits, how an edit is merged, how old records are repaired and how a new
 * number is drawn. Reading, writing and the merge's field table use the same fixed offsets, so a
 * field that moves or changes width must change in all three. Reading marks the numeric fields it
 * found blank, and the repair later turns those marks into a decision to write back. The user name
 * and the password are each stored in two separate pieces, and a podcast upload reuses both pieces
 * of the user name for its own data.
 */
#include "tasks/task_record.h"

#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/log.h"
#include "core/text.h"
#include "database/btrieve_call.h"
#include "database/record_buffers.h"
#include "platform/cp1252/cp1252.h"
#include "tasks/record_image.h"

namespace dz {

namespace {

using namespace image;

// The sums of the two stored pieces: 30 + 20 for the user name, 20 + 10 for the password.
constexpr int kLargeurUser = 50;
constexpr int kLargeurPW = 30;

QString Drapeau(bool b) {
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace

// Reads the fields at fixed offsets. Bytes such as 117, 286 to 287, 502 to 503, 741 and 889 to 891
// belong to no field: they leave the two-byte numbers on even offsets and the four-byte ones on
// multiples of 4.
TaskRecord TaskRecord::FromImage(const QByteArray& I) {
    TaskRecord r;
    r.TypeTache = TexteRogne(I, 0, 2);
    r.No = TexteRogne(I, 2, 6);
    r.Libelle = TexteRogne(I, 8, 40);
    r.Actif = Entier(I, 48);
    r.Permanent = Entier(I, 50);
    r.DateDebut = TexteRogne(I, 52, 8);
    r.DateFin = TexteRogne(I, 60, 8);
    r.Poste = TexteRogne(I, 68, 20);
    r.Frequence = Entier(I, 88);
    r.Annee = Entier(I, 90);
    r.Mois = Entier(I, 92);
    r.Semaine = Entier(I, 94);
    r.Jour = Entier(I, 96);
    r.Heure = Entier(I, 98);
    r.Minute = Entier(I, 100);
    r.Priorite = Entier(I, 102);
    r.IdExclusion = TexteRogne(I, 104, 5);
    r.DateMinimale = TexteRogne(I, 109, 8);
    r.Analyse = Entier(I, 118);
    r.Serveur = TexteRogne(I, 120, 100);
    r.NoPort = Long(I, 220);
    r.User = Texte(I, 224, 30);
    r.PW = Texte(I, 254, 20);
    r.ConnexionActive = Entier(I, 274);
    r.Retry = Entier(I, 276);
    r.TimeOut = Entier(I, 278);
    r.SecureSSL = Entier(I, 280);
    r.Convert = Entier(I, 282);
    r.Conversion = Entier(I, 284);
    r.Reserve1 = Long(I, 288);
    r.Reserve2 = Long(I, 292);
    r.Reserve3 = Long(I, 296);
    r.Reserve4 = Long(I, 300);
    r.DossierFTP = TexteRogne(I, 304, 100);
    r.FichierFTP = TexteRogne(I, 404, 50);
    // Tested byte by byte, so a short image gives 0 instead of a read past its end: with 455 bytes
    // the first value is read and the second is 0.
    r.ModeMorceau = {quint8(I.size() > 454 ? I[454] : 0), quint8(I.size() > 455 ? I[455] : 0)};
    r.MorceauAEcraser = TexteRogne(I, 456, 8);
    r.MorceauADupliquer = TexteRogne(I, 464, 8);
    r.Normaliser = Entier(I, 472);
    r.NormalisationAuto = Entier(I, 474);
    r.ValeurNormalisation = Simple(I, 476);
    r.DupliquerSiNouveauSon = Entier(I, 480);
    for (size_t i = 0; i < r.Regles.size(); ++i) {
        // Entry 0 stands at 482 and entry 9 at 500. Two blank bytes taken as a number would be
        // 8224 (0x2020), so the blank test decides first and the entry becomes 0.
        const int o = 482 + int(i) * 2;
        r.ReglesBlanches[i] = Blanc(I, o, 2);
        r.Regles[i] = r.ReglesBlanches[i] ? qint16(0) : Entier(I, o);
    }
    r.StartNext = Long(I, 504);
    r.Parties = Texte(I, 508, 1);
    // Ten single characters at 509 to 518, just before UserSuite at 519.
    for (size_t i = 0; i < r.Partie.size(); ++i) r.Partie[i] = Texte(I, 509 + int(i), 1);
    r.UserSuite = Texte(I, 519, 20);
    r.DossierDownload = TexteRogne(I, 539, 170);
    r.Extension = TexteRogne(I, 709, 4);
    r.Filtre = TexteRogne(I, 713, 2);
    r.BlocNoteMaster = Texte(I, 715, 1);
    r.StartNextPosition = Texte(I, 716, 1);
    // The odd value is marked but kept as read; ReparerTache later turns it into "0".
    r.StartNextPositionInvalide =
        r.StartNextPosition != QLatin1String("1") && r.StartNextPosition != QLatin1String("0");
    r.PWSuite = Texte(I, 717, 10);
    r.SupprimerFichier = Texte(I, 727, 1);
    r.SupprimerFichierMemes = Texte(I, 728, 1);
    r.SupprimerPlayerAbsent = Texte(I, 729, 1);
    r.SupprimerFichierAbsent = Texte(I, 730, 1);
    r.Reserve5 = TexteRogne(I, 731, 8);
    r.S48 = Texte(I, 739, 1);
    r.BlocNoteFTP = Texte(I, 740, 1);
    r.Declenchement = Entier(I, 742);
    r.TypeServeur = Entier(I, 744);
    r.TypeFichier = Entier(I, 746);
    r.CommandeUDP = TexteRogne(I, 748, 50);
    r.PointMontage = TexteRogne(I, 798, 30);
    r.NomFichier = TexteRogne(I, 828, 50);
    r.Nature = Texte(I, 878, 1);
    r.SupprimerPlayer = Texte(I, 879, 1);
    r.Remplacer = Texte(I, 880, 1);
    r.RemplacerSon = TexteRogne(I, 881, 8);
    // Four blanks taken as a number would be 538976288 (0x20202020). The mark keeps the difference
    // between a blank field and a stored 0, which the value alone no longer shows.
    r.FadeInBlanc = Blanc(I, 892, 4);
    r.FadeIn = r.FadeInBlanc ? 0 : Long(I, 892);
    r.SecureSSH = Entier(I, 896);
    r.SupprimerPlayerMemes = Texte(I, 898, 1);
    return r;
}

// Starts from 900 blanks, so bytes outside the fields leave as spaces. The blank marks are not
// written: a rule or FadeIn read from blanks leaves as a numeric 0, so reading and writing an old
// record can change its bytes without any edit.
QByteArray TaskRecord::ToImage() const {
    QByteArray I(kLongueurTache, ' ');
    SetTexte(I, 0, 2, TypeTache);
    SetTexte(I, 2, 6, No);
    SetTexte(I, 8, 40, Libelle);
    SetEntier(I, 48, Actif);
    SetEntier(I, 50, Permanent);
    SetTexte(I, 52, 8, DateDebut);
    SetTexte(I, 60, 8, DateFin);
    SetTexte(I, 68, 20, Poste);
    SetEntier(I, 88, Frequence);
    SetEntier(I, 90, Annee);
    SetEntier(I, 92, Mois);
    SetEntier(I, 94, Semaine);
    SetEntier(I, 96, Jour);
    SetEntier(I, 98, Heure);
    SetEntier(I, 100, Minute);
    SetEntier(I, 102, Priorite);
    SetTexte(I, 104, 5, IdExclusion);
    SetTexte(I, 109, 8, DateMinimale);
    SetEntier(I, 118, Analyse);
    SetTexte(I, 120, 100, Serveur);
    SetLong(I, 220, NoPort);
    SetTexte(I, 224, 30, User);
    SetTexte(I, 254, 20, PW);
    SetEntier(I, 274, ConnexionActive);
    SetEntier(I, 276, Retry);
    SetEntier(I, 278, TimeOut);
    SetEntier(I, 280, SecureSSL);
    SetEntier(I, 282, Convert);
    SetEntier(I, 284, Conversion);
    SetLong(I, 288, Reserve1);
    SetLong(I, 292, Reserve2);
    SetLong(I, 296, Reserve3);
    SetLong(I, 300, Reserve4);
    SetTexte(I, 304, 100, DossierFTP);
    SetTexte(I, 404, 50, FichierFTP);
    // Written as raw bytes because 255 is one of the values: the cast keeps the bits, and reading
    // through quint8 gives 255 again, not -1.
    I[454] = char(ModeMorceau[0]);
    I[455] = char(ModeMorceau[1]);
    SetTexte(I, 456, 8, MorceauAEcraser);
    SetTexte(I, 464, 8, MorceauADupliquer);
    SetEntier(I, 472, Normaliser);
    SetEntier(I, 474, NormalisationAuto);
    SetSimple(I, 476, ValeurNormalisation);
    SetEntier(I, 480, DupliquerSiNouveauSon);
    for (size_t i = 0; i < Regles.size(); ++i) SetEntier(I, 482 + int(i) * 2, Regles[i]);
    SetLong(I, 504, StartNext);
    SetTexte(I, 508, 1, Parties);
    for (size_t i = 0; i < Partie.size(); ++i) SetTexte(I, 509 + int(i), 1, Partie[i]);
    SetTexte(I, 519, 20, UserSuite);
    SetTexte(I, 539, 170, DossierDownload);
    SetTexte(I, 709, 4, Extension);
    SetTexte(I, 713, 2, Filtre);
    SetTexte(I, 715, 1, BlocNoteMaster);
    SetTexte(I, 716, 1, StartNextPosition);
    SetTexte(I, 717, 10, PWSuite);
    SetTexte(I, 727, 1, SupprimerFichier);
    SetTexte(I, 728, 1, SupprimerFichierMemes);
    SetTexte(I, 729, 1, SupprimerPlayerAbsent);
    SetTexte(I, 730, 1, SupprimerFichierAbsent);
    SetTexte(I, 731, 8, Reserve5);
    SetTexte(I, 739, 1, S48);
    SetTexte(I, 740, 1, BlocNoteFTP);
    SetEntier(I, 742, Declenchement);
    SetEntier(I, 744, TypeServeur);
    SetEntier(I, 746, TypeFichier);
    SetTexte(I, 748, 50, CommandeUDP);
    SetTexte(I, 798, 30, PointMontage);
    SetTexte(I, 828, 50, NomFichier);
    SetTexte(I, 878, 1, Nature);
    SetTexte(I, 879, 1, SupprimerPlayer);
    SetTexte(I, 880, 1, Remplacer);
    SetTexte(I, 881, 8, RemplacerSon);
    SetLong(I, 892, FadeIn);
    SetEntier(I, 896, SecureSSH);
    SetTexte(I, 898, 1, SupprimerPlayerMemes);
    return I;
}

// Looks for a character that cannot be stored before it looks at the length, and reports the first
// one. Windows-1252 takes one byte per character, so once the loop has passed, the character count
// is also the stored length.
QString ProblemeTexte(const QString& Texte, int Largeur) {
    for (qsizetype i = 0; i < Texte.size(); ++i) {
        const QChar c = Texte.at(i);
        if (cp1252::EncodeChar(c)) continue;
        // A character beyond U+FFFF takes two QChars. Both are taken together so that the message
        // shows the whole sign and its code, for example U+1f600 and not the half d83d.
        const qsizetype n = c.isHighSurrogate() && i + 1 < Texte.size() ? 2 : 1;
        return QStringLiteral("le caractère « %1 » (U+%2) ne peut pas être enregistré : les tâches ne prennent que "
                              "les caractères Windows-1252")
            .arg(Texte.mid(i, n))
            .arg(Texte.mid(i, n).toUcs4().value(0), 4, 16, QLatin1Char('0'));
    }
    // For a width of 40, 40 characters pass and 41 do not. A width of 0 turns off this test, not
    // the one on characters.
    if (Largeur > 0 && Texte.size() > Largeur)
        return QStringLiteral("%1 caractères, le champ en prend %2 au plus").arg(Texte.size()).arg(Largeur);
    return QString();
}

namespace {

// The fields of the task record as byte ranges; the user name and the
// password each stand in two pieces that go together.
using Champ = std::vector<std::pair<int, int>>;

// Built once, at the first call. It must cover what ToImage writes: an edit to a field absent from
// here would be dropped by FusionnerTache. Bytes between the fields are left out on purpose, so a
// merge keeps them as stored.
const std::vector<Champ>& Champs() {
    static const std::vector<Champ> champs = [] {
        std::vector<Champ> c;
        for (const auto& [o, n] :
             std::initializer_list<std::pair<int, int>>{
                 {0, 2},    {2, 6},    {8, 40},   {48, 2},   {50, 2},   {52, 8},   {60, 8},   {68, 20},
                 {88, 2},   {90, 2},   {92, 2},   {94, 2},   {96, 2},   {98, 2},   {100, 2},  {102, 2},
                 {104, 5},  {109, 8},  {118, 2},  {120, 100}, {220, 4}, {274, 2},  {276, 2},  {278, 2},
                 {280, 2},  {282, 2},  {284, 2},  {288, 4},  {292, 4},  {296, 4},  {300, 4},  {304, 100},
                 {404, 50}, {454, 1},  {455, 1},  {456, 8},  {464, 8},  {472, 2},  {474, 2},  {476, 4},
                 {480, 2},  {504, 4},  {508, 1},  {539, 170}, {709, 4}, {713, 2},  {715, 1},  {716, 1},
                 {727, 1},  {728, 1},  {729, 1},  {730, 1},  {731, 8},  {739, 1},  {740, 1},  {742, 2},
                 {744, 2},  {746, 2},  {748, 50}, {798, 30}, {828, 50}, {878, 1},  {879, 1},  {880, 1},
                 {881, 8},  {892, 4},  {896, 2},  {898, 1}})
            c.push_back({{o, n}});
        // One entry per rule and per flag, so that a change to one does not carry its neighbours
        // along.
        for (int i = 0; i < 10; ++i) c.push_back({{482 + i * 2, 2}});
        for (int i = 0; i < 10; ++i) c.push_back({{509 + i, 1}});
        // Two ranges in one entry: a change in either piece takes both. Taken apart, the start of
        // a newly typed name could end up joined to the tail of another name saved in the
        // meantime.
        c.push_back({{224, 30}, {519, 20}});
        c.push_back({{254, 20}, {717, 10}});
        return c;
    }();
    return champs;
}

}  // namespace

// Compares bytes without decoding them. If Avant and Apres both hold 3 in Retry while Stocke now
// holds 5, the 5 stays; if Apres holds 4, the result is 4, whatever Stocke held. Changes saved by
// others thus survive in the fields the editor left alone.
QByteArray FusionnerTache(const QByteArray& Stocke, const QByteArray& Avant, const QByteArray& Apres) {
    QByteArray r = Stocke;
    // A shorter stored record is padded first, so that the ranges to replace lie inside it. A
    // longer one keeps its extra bytes.
    if (r.size() < Apres.size()) r.append(QByteArray(Apres.size() - r.size(), ' '));
    auto morceau = [](const QByteArray& b, int o, int n) { return b.mid(o, n); };
    for (const Champ& champ : Champs()) {
        bool change = false;
        // Past the end of an image, mid gives a shorter or empty piece, so a field missing from
        // both images counts as unchanged.
        for (const auto& [o, n] : champ) change = change || morceau(Avant, o, n) != morceau(Apres, o, n);
        if (!change) continue;
        // A range running past the end of Apres is skipped: mid would return fewer than n bytes,
        // and replacing n bytes with them would shift the rest of the record.
        for (const auto& [o, n] : champ)
            if (o + n <= Apres.size()) r.replace(o, n, Apres.mid(o, n));
    }
    return r;
}

// Padding the first piece back to 30 characters keeps the tail at character 31 when the first
// piece lost its trailing blanks. The final trim also removes leading blanks.
QString TaskRecord::UserComplet() const {
    return (User.leftJustified(30, QLatin1Char(' '), true) + UserSuite).trimmed();
}

// Padding to 50 before the split makes a short name overwrite both pieces: after a 12-character
// name UserSuite is 20 blanks, and nothing of a longer former name remains.
void TaskRecord::SetUserComplet(const QString& Nom) {
    const QString plein = Nom.leftJustified(kLargeurUser, QLatin1Char(' '), true);
    User = plein.left(30);
    UserSuite = plein.mid(30, 20);
}

QString TaskRecord::PWComplet() const {
    return (PW.leftJustified(20, QLatin1Char(' '), true) + PWSuite).trimmed();
}

// Split at character 20: a 24-character password fills PW and leaves 4 characters and 6 blanks in
// PWSuite.
void TaskRecord::SetPWComplet(const QString& MotDePasse) {
    const QString plein = MotDePasse.leftJustified(kLargeurPW, QLatin1Char(' '), true);
    PW = plein.left(20);
    PWSuite = plein.mid(20, 10);
}

// User takes three identifiers of 8 characters (positions 0 to 23), four flags (24 to 27) and two
// blanks, 30 in all. UserSuite takes the date (0 to 7), hour (8), minute (10), "00" and six
// blanks, 20 in all: 5 March 2024 at 7:30 gives "20240305073000". Both pieces are overwritten, so
// such a task keeps no user name.
void PackPodcast(TaskRecord& Tache, const PodcastPacking& P) {
    auto id = [](const QString& t) { return t.leftJustified(8, QLatin1Char(' '), true); };
    Tache.User = id(P.IdEmission) + id(P.IdArticle) + id(P.IdMorceau) + Drapeau(P.RazFichierXml) +
                 Drapeau(P.ForcerEnvoi) + Drapeau(P.ForcerDate) + Drapeau(P.ForcerHeure) +
                 QStringLiteral("  ");
    const QString zero = QStringLiteral("0");
    // An invalid date becomes eight blanks, which keeps the hour at position 8 and reads back as
    // an invalid date.
    Tache.UserSuite = (P.Date.isValid() ? P.Date.toString(QStringLiteral("yyyyMMdd"))
                                        : QString(8, QLatin1Char(' '))) +
                      N2S(P.Heure, 2, zero) + N2S(P.Minute, 2, zero) + QStringLiteral("00") +
                      QString(6, QLatin1Char(' '));
}

// Both pieces are padded to full width first, as the fields are found by position. A flag other
// than "1" reads as false, and a blank hour or minute as 0.
PodcastPacking UnpackPodcast(const TaskRecord& Tache) {
    const QString u = Tache.User.leftJustified(30, QLatin1Char(' '), true);
    const QString s = Tache.UserSuite.leftJustified(20, QLatin1Char(' '), true);
    PodcastPacking p;
    p.IdEmission = u.mid(0, 8).trimmed();
    p.IdArticle = u.mid(8, 8).trimmed();
    p.IdMorceau = u.mid(16, 8).trimmed();
    p.RazFichierXml = u.mid(24, 1) == QLatin1String("1");
    p.ForcerEnvoi = u.mid(25, 1) == QLatin1String("1");
    p.ForcerDate = u.mid(26, 1) == QLatin1String("1");
    p.ForcerHeure = u.mid(27, 1) == QLatin1String("1");
    p.Date = QDate::fromString(s.left(8), QStringLiteral("yyyyMMdd"));
    p.Heure = s.mid(8, 2).toInt();
    p.Minute = s.mid(10, 2).toInt();
    return p;
}

// Uses up the marks set by FromImage, which has already put 0 in the values themselves. A second
// call on the same record therefore returns false.
bool ReparerTache(TaskRecord& Tache) {
    bool ecrire = Tache.FadeInBlanc;
    Tache.FadeInBlanc = false;
    for (size_t i = 0; i < Tache.Regles.size(); ++i) {
        // The mark is cleared in a statement of its own, so the ten marks go even once the result
        // is known to be true.
        ecrire = ecrire || Tache.ReglesBlanches[i];
        Tache.ReglesBlanches[i] = false;
    }
    if (Tache.StartNextPosition != QLatin1String("1"))
        Tache.StartNextPosition = QStringLiteral("0");
    Tache.StartNextPositionInvalide = false;
    return ecrire;
}

// Asks key 0 for the last record at or below kind + "999999", which is the highest number of the
// kind: with DL000041 stored as the last download, the result is "000042". When the kind has no
// record, the search can land on another kind; the candidate then stays 1 and gives "000001".
QString NumeroNouvelleTache(const QString& TypeTache, qint16 NoBase, const QString& SubAppelant) {
    qint32 candidat = 1;
    Guarded(SubAppelant, 1, [&] {
        // The record image is this call's own: a nested run may use the
        // shared buffer while the call waits.
        QByteArray enreg(kLongueurTache, ' ');
        QString cle = TypeTache + QStringLiteral("999999");
        const qint16 statut = BTRieve(NoBase, qint16(btr::op::kGetLessOrEqual), cle, 0,
                                      kFichierTaches, 1, SubAppelant, enreg);
        // Copied before the status is tested, so after this call the shared buffer no longer holds
        // the record it held before.
        EnrVUVE038 = enreg;
        if (statut != btrstatus::kOk) return;
        const TaskRecord trouve = TaskRecord::FromImage(enreg);
        // Without this test, a first upload would continue the numbering of the last download. A
        // download's kind is matched whatever its case, an upload's exactly.
        const bool memeType = TypeTache == kTypeDownload
                                  ? trouve.TypeTache.compare(TypeTache, Qt::CaseInsensitive) == 0
                                  : trouve.TypeTache == TypeTache;
        if (!memeType) return;
        const qint32 suivant = qint32(NombreEnTete(trouve.No)) + 1;
        if (suivant > candidat) candidat = suivant;
    });
    // A stored 999999 makes the candidate 1000000, seven digits for a six-character field. The
    // caller must test for the empty result before saving.
    if (candidat > kDernierNumeroTache) {
        TraceLog(QStringLiteral("Err: No task number left for %1: %2 is the last one, the new "
                                "task is not saved")
                     .arg(TypeTache)
                     .arg(kDernierNumeroTache));
        return QString();
    }
    return N2S(candidat, 6, QStringLiteral("0"));
}

}  // namespace dz
