/*
 * Copies one title's records from station 1 into the exchange base, which holds the same Btrieve
 * files under another station number. CopierTitreEchange drives it: artists, category and song go
 * one at a time by update or insert, then the two detail files have the title's whole key range
 * replaced. The exchange files are to be opened with OuvrirBaseEchange before a copy and closed
 * with FermerBaseEchange after it.
 */
#include "upload/exchange_base.h"

#include "core/errors.h"
#include "core/text.h"
#include "database/btrieve_call.h"
#include "database/btrieve_errors.h"
#include "database/btrieve_files.h"
#include "database/record_buffers.h"
#include "platform/btrieve/btrieve.h"
#include "download/title_records.h"
#include "tasks/record_image.h"

namespace dz {

namespace {

constexpr qint16 kDelete = 4;

// One record of station 1 into the exchange base, updated there when it is
// there, inserted when not. False: stop the exchange.
bool CopierEnregistrement(qint16 NoBase, qint16 NoFic, const QString& Cle, int LongueurCleVide,
                          const QString& Sub) {
    QByteArray source(TailleTamponBTR(NoFic), ' ');
    QString cle = Cle;
    // Any status but Ok at station 1, not just a missing key, skips the record and lets the
    // exchange go on.
    if (BTRieve(NoBase, qint16(btr::op::kGetEqual), cle, 0, NoFic, 1, Sub, source) != btrstatus::kOk) return true;
    QByteArray ici(TailleTamponBTR(NoFic), ' ');
    QString cleEchange = Cle;
    // This read chooses between update and insert, and also sets the current record that a Btrieve
    // update works on.
    const qint16 st = BTRieve(NoBase, qint16(btr::op::kGetEqual), cleEchange, 0, NoFic, kStationEchange, Sub, ici);
    if (st == btrstatus::kOk) {
        QString c = Cle;
        QByteArray e = source;
        if (BTRieve(NoBase, qint16(btr::op::kUpdate), c, 0, NoFic, kStationEchange, Sub, e) != btrstatus::kOk)
            ErreurBTrieve(NoBase, NoFic, Cle, QString());
        // A failed write is reported but still returns true; only a failed read of the exchange
        // base stops the exchange.
        return true;
    }
    if (st == btrstatus::kCleNonTrouvee) {
        // Btrieve takes the keys of an insert from the record itself, so the key buffer is just
        // blanks of the key's length.
        QString c(LongueurCleVide, QLatin1Char(' '));
        QByteArray e = source;
        if (BTRieve(NoBase, qint16(btr::op::kInsert), c, 0, NoFic, kStationEchange, Sub, e) != btrstatus::kOk)
            ErreurBTrieve(NoBase, NoFic, Cle, QString());
        return true;
    }
    ErreurBTrieve(NoBase, NoFic, Cle, Sub);
    return false;
}

// The keys of a title in a file keyed by code and more: from code + n
// characters of code 0 to code + n characters of code 255.
bool DansLaPlage(const QString& Lue, const QString& Haut) {
    // The upper bound is enough: both walks start at the low key and go upwards.
    return Lue.compare(Haut) <= 0;
}

// The exchange base's records of the title go, then station 1's come.
void RemplacerDetails(qint16 NoBase, qint16 NoFic, const QString& Code, int Suite, int LongueurCleVide,
                      const QString& Sub) {
    const QString bas = Code + QString(Suite, QChar(0));
    const QString haut = Code + QString(Suite, QChar(0xFF));
    for (;;) {
        QByteArray e(TailleTamponBTR(NoFic), ' ');
        // Each pass starts again from the low key: the record found before is deleted, so the next
        // one is now first.
        QString cle = bas;
        const qint16 st = BTRieve(NoBase, qint16(btr::op::kGetGreaterOrEqual), cle, 0, NoFic, kStationEchange, Sub, e);
        if (st == btrstatus::kFinDeFichier) break;
        if (st != btrstatus::kOk) {
            ErreurBTrieve(NoBase, NoFic, bas, Sub);
            break;
        }
        if (!DansLaPlage(cle, haut)) break;
        if (BTRieve(NoBase, kDelete, cle, 0, NoFic, kStationEchange, Sub, e) != btrstatus::kOk) {
            ErreurBTrieve(NoBase, NoFic, cle, Sub);
            // Without leaving here, the same undeleted record would be found again for ever.
            break;
        }
    }
    QString cle = bas;
    // The first read finds the start of the range; later ones use GetNext.
    qint16 op = qint16(btr::op::kGetGreaterOrEqual);
    for (;;) {
        QByteArray e(TailleTamponBTR(NoFic), ' ');
        const qint16 st = BTRieve(NoBase, op, cle, 0, NoFic, 1, Sub, e);
        if (st == btrstatus::kFinDeFichier) break;
        if (st != btrstatus::kOk) {
            ErreurBTrieve(NoBase, NoFic, cle, Sub);
            break;
        }
        if (!DansLaPlage(cle, haut)) break;
        const QString lue = cle;
        QString vide(LongueurCleVide, QLatin1Char(' '));
        if (BTRieve(NoBase, qint16(btr::op::kInsert), vide, 0, NoFic, kStationEchange, Sub, e) != btrstatus::kOk)
            ErreurBTrieve(NoBase, NoFic, lue, QString());
        // Station 1's walk goes on from its own position.
        cle = lue;
        op = qint16(btr::op::kGetNext);
    }
}

}  // namespace

void OuvrirBaseEchange(qint16 NoBase) {
    for (const qint16 f : kFichiersBaseEchange)
        Guarded(QStringLiteral("LIB_UL:LaunchUpload_EchangeSX"), 1,
                [&] { FichierPervasiveOuvrir(NoBase, kStationEchange, kStationEchange, f, 0); });
}

void FermerBaseEchange(qint16 NoBase) {
    for (const qint16 f : kFichiersBaseEchange)
        Guarded(QStringLiteral("LIB_UL:LaunchUpload_EchangeSX"), 2,
                [&] { FichierPervasiveFermer(NoBase, kStationEchange, kStationEchange, f); });
}

bool CopierTitreEchange(qint16 NoBase, const QByteArray& Chanson, const QString& Sub) {
    const QString code = image::Texte(Chanson, song::kCode, 8);
    for (int i = 0; i < 2; ++i) {
        // Two codes of 5 characters lie side by side, at offsets 0 and 5; a blank one is passed
        // over.
        const QString artiste = image::Texte(Chanson, song::kArtistes + 5 * i, 5);
        if (artiste.trimmed().isEmpty()) continue;
        if (!CopierEnregistrement(NoBase, 20, artiste, 5, Sub)) return false;
    }
    const QString categorie = image::Texte(Chanson, song::kCategorie, 5);
    // The key is "CATEG" plus the 5-character category, hence the length 10.
    if (!categorie.trimmed().isEmpty() &&
        !CopierEnregistrement(NoBase, 21, QStringLiteral("CATEG") + categorie, 10, Sub))
        return false;
    if (!CopierEnregistrement(NoBase, 22, code, 8, Sub)) return false;
    // The 8-character code plus 3 gives a key of 11, plus 2 a key of 10. Errors in these two steps
    // are reported but do not change the result.
    RemplacerDetails(NoBase, 31, code, 3, 11, Sub);
    RemplacerDetails(NoBase, 32, code, 2, 10, Sub);
    return true;
}

}  // namespace dz
