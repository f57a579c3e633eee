/*
 * Looks up artist names and replaces a sound's cue points through Btrieve calls. The functions
 * share global state: BtrCle carries the key into a call and the found key back, and the record
 * buffers EnrVUVE020 and EnrVUVE031 hold the record read or to be written. Each call therefore
 * sets BtrCle afresh. A failed artist lookup is passed over silently, whereas failures on cue
 * points go to ErreurBTrieve.
 */
#include "sound/cue_points.h"

#include "core/errors.h"
#include "core/text.h"
#include "database/btrieve_call.h"
#include "database/btrieve_errors.h"
#include "database/record_buffers.h"
#include "tasks/record_image.h"

namespace dz {

namespace {
const QString kModule = QStringLiteral("Lib_Public:");
constexpr qint16 kFichierArtistes = 20;
constexpr qint16 kFichierPointeurs = 31;
constexpr int kLongueurCle = 11;
}  // namespace

QString LibArtistes(qint16 NoBase, qint16 NoStation, const QString& Artiste1, const QString& Artiste2) {
    const QString tag = kModule + QStringLiteral("LibArtistes");
    QString resultat;
    int n = 0;
    for (const QString& code : {Artiste1, Artiste2}) {
        ++n;
        // Each code has its own guard, numbered 1 or 2, so a failure on the first artist still
        // lets the second be looked up.
        Guarded(tag, n, [&] {
            if (TrimBlancs(code).isEmpty()) return;
            BtrCle = code;
            if (BTRieve(NoBase, 5, BtrCle, 0, kFichierArtistes, NoStation, tag) != btrstatus::kOk) return;
            // The two parts are joined before trimming, so blanks that pad the first 30 characters
            // stay inside the name when a continuation follows.
            const QString nom =
                TrimBlancs(image::Texte(EnrVUVE020, artiste::kNom, 30) + image::Texte(EnrVUVE020, artiste::kNomSuite, 12));
            resultat = n == 1 ? nom : resultat + QLatin1Char('\n') + nom;
        });
    }
    return resultat;
}

void PtxDetruirePointeur(qint16 NoBase, qint16 NoStation, const QString& Code, qint16 Type) {
    const QString tag = kModule + QStringLiteral("PtxDetruirePointeur");
    QString bas, haut;
    if (!Guarded(tag, 1, [&] {
            // Code is not padded here: it must have 8 characters for the bounds to match the
            // 11-character key. Code "AB123456" with Type 6 gives "AB123456600" to "AB123456699".
            const QString chiffre = N2S(Type, 1, QStringLiteral("0"));
            bas = Code + chiffre + QStringLiteral("00");
            haut = Code + chiffre + QStringLiteral("99");
        }))
        return;
    // Each pass deletes the first record of the range; a failure is reported
    // once and ends the loop, which would otherwise meet it again forever.
    for (;;) {
        // Set again at each pass, because the read replaces it with the key it found.
        BtrCle = bas;
        const qint16 lu = BTRieve(NoBase, 9, BtrCle, 0, kFichierPointeurs, NoStation, tag);
        if (lu == btrstatus::kFinDeFichier) return;
        if (lu != btrstatus::kOk) {
            ErreurBTrieve(NoBase, kFichierPointeurs, BtrCle, QString());
            return;
        }
        // The read may land on the next kind or another sound, so this test must come before the
        // delete, which acts on the record just read.
        if (QString::compare(BtrCle.left(kLongueurCle), haut) > 0) return;
        if (BTRieve(NoBase, 4, BtrCle, 0, kFichierPointeurs, NoStation, tag) != btrstatus::kOk) {
            ErreurBTrieve(NoBase, kFichierPointeurs, BtrCle, QString());
            return;
        }
    }
}

void PtxSauvegarderPointeur(qint16 NoBase, qint16 NoStation, const QString& Code, qint16 Type, qint32 Debut,
                            qint32 Fin, qint16 Valeur6, qint32 Valeur9, bool Flag0) {
    const QString tag = kModule + QStringLiteral("PtxSauvegarderPointeur");
    QByteArray& enr = EnrVUVE031;
    if (!Guarded(tag, 1, [&] {
            // Blank first: the fields a kind does not set must not carry the
            // record the deletion read last.
            enr.fill(' ', TailleTamponBTR(kFichierPointeurs));
            image::SetTexte(enr, pointeur::kCode, 8, Code);
            image::SetTexte(enr, pointeur::kType, 1, N2S(Type, 1, QStringLiteral("0")));
            image::SetTexte(enr, pointeur::kNumero, 2, QStringLiteral("01"));
            // Zero-padded to the field's width: 1500 ms is stored as "0000001500".
            image::SetTexte(enr, pointeur::kDebut, 10, N2S(Debut, 10, QStringLiteral("0")));
            image::SetTexte(enr, pointeur::kFin, 10, N2S(Fin, 10, QStringLiteral("0")));
            // A negative Valeur6 leaves the field blank.
            if (Type == 6 && Valeur6 >= 0) image::SetTexte(enr, pointeur::kValeur6, 2, N2S(Valeur6, 2, QStringLiteral("0")));
            if (Type == 0) image::SetTexte(enr, pointeur::kFlag0, 1, Flag0 ? QStringLiteral("O") : QStringLiteral("N"));
            if (Type == 9) image::SetTexte(enr, pointeur::kValeur9, 10, N2S(Valeur9, 10, QStringLiteral("0")));
        }))
        return;
    // The insert takes its key from the record image, so the key buffer only needs the right
    // length.
    BtrCle = QString(kLongueurCle, QLatin1Char(' '));
    if (BTRieve(NoBase, 2, BtrCle, 0, kFichierPointeurs, NoStation, tag) != btrstatus::kOk)
        ErreurBTrieve(NoBase, kFichierPointeurs, BtrCle, QString());
}

}  // namespace dz
