// Whether a newer release of the program exists, asked of the release
// server's web script.
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>
#include <QXmlStreamReader>
#include <cstdlib>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "core/window_helpers.h"
#include "dialogs/dialog_msg.h"
#include "dialogs/msgbox.h"
#include "messaging/frm_mainbis.h"
#include "platform/net/http_get.h"
#include "platform/winapi/installation.h"
#include "platform/winapi/paths.h"
#include "system/clock.h"
#include "system/files.h"
#include "system/version.h"

namespace dz {

namespace {

const QString kSource = QStringLiteral("Frm_MainBis:Web_VerificationDerniereVersion");
const QString kAgentHttp = QStringLiteral("Mozilla/4.0 (compatible; Clever Internet Suite)");
constexpr qint64 kAttenteMaxMs = 60000;
// A release record is a few hundred bytes: beyond this it is no answer.
constexpr qint64 kReponseMax = 1024 * 1024;
// Three uses share this bound: the cut of a reason, the point past which no more of the reply's
// words are gathered, and the bytes quoted from a reply that does not parse.
constexpr int kRaisonMax = 200;

// The root of drive C is the application folder here.
QString FichierReponse() {
    // The path is in Windows form. File_Delete takes it as it is, while the get and the parser use
    // the form MapPath gives.
    return QStringLiteral("A:\\") + QStringLiteral("SX3_Dozeror") + QStringLiteral("_GetByIdLocal.xml");
}

void BoiteVersion(const QString& texte) {
    MsgBox(texte, vbOKOnly | vbExclamation, CaptionPrincipale);
}

// What the server said, on one line, cut to its first 200 characters.
QString Raison(const QString& texte) {
    return TexteVisible(texte.simplified()).left(kRaisonMax);
}

// True when the reply says the request failed, and Pourquoi says how; else
// Version is the latest one (empty when the reply names none).
bool ReponseEnEchec(const QString& fichier, QString& Version, QString& Pourquoi) {
    Version.clear();
    Pourquoi.clear();
    QFile f(fichier);
    // QFile gives size 0 for a file that does not exist, so a missing reply and an empty one end
    // here with the same reason.
    if (f.size() <= 0 || !f.open(QIODevice::ReadOnly)) {
        Pourquoi = QStringLiteral("réponse vide");
        return true;
    }
    QXmlStreamReader xml(&f);
    QString texte;  // the reply's words, for a failure's reason
    bool racine = false;
    bool codeLu = false;
    double code = 0;  // the number its text begins with
    QString texteCode;
    int profondeurItems = -1;  // depth of the items element we are in
    // The root counts as depth 1. With items at 2, an item must be at 3 and its Lib1 at 4 to be
    // taken; the same names deeper down are passed over.
    int profondeur = 0;
    bool premierItemVu = false;
    bool dansPremierItem = false;
    int profondeurItem = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++profondeur;
            racine = true;
            const auto nom = xml.name();
            // The first code element counts, at whatever depth it stands; later ones are ordinary
            // elements.
            if (!codeLu && nom == QLatin1String("code")) {
                codeLu = true;
                texteCode = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                code = NombreEnTete(texteCode);
                // readElementText has consumed the end tag, so the loop will not see it and the
                // level is taken back here. The Lib1 branch does the same.
                --profondeur;
                continue;
            }
            if (nom == QLatin1String("items") && profondeurItems < 0) {
                profondeurItems = profondeur;
            } else if (nom == QLatin1String("item") && profondeurItems >= 0 &&
                       profondeur == profondeurItems + 1 && !premierItemVu) {
                // Not cleared again, so the version can come from the first item alone, even if a
                // second items element follows.
                premierItemVu = true;
                dansPremierItem = true;
                profondeurItem = profondeur;
            } else if (nom == QLatin1String("Lib1") && dansPremierItem &&
                       profondeur == profondeurItem + 1 && Version.isEmpty()) {
                // An empty Lib1 leaves Version empty, which lets a later Lib1 of the same item
                // supply it.
                Version = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                --profondeur;
            }
        } else if (xml.isEndElement()) {
            // The depth still counts the element being closed, so both comparisons must come
            // before the decrement.
            if (profondeur == profondeurItem) dansPremierItem = false;
            if (profondeur == profondeurItems) profondeurItems = -1;
            --profondeur;
        } else if (xml.isCharacters() && texte.size() < kRaisonMax) {
            // The size is tested before the text is added, so the words may run past 200; Raison
            // makes the final cut. The space keeps the texts of neighbouring elements apart.
            texte += xml.text().toString() + QLatin1Char(' ');
        }
    }
    if (xml.hasError()) {
        // A declaration and nothing else: no root, nothing read, no failure.
        if (!racine && xml.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
            Version.clear();
            return false;
        }
        // A version may have been read before the parse broke; it is dropped, so a damaged reply
        // yields none.
        Version.clear();
        // The parser has moved through the file: the quote has to start again from its first byte.
        f.seek(0);
        Pourquoi = Raison(QStringLiteral("réponse illisible (") + xml.errorString() + QStringLiteral("): ") +
                          QString::fromUtf8(f.read(kRaisonMax)));
        return true;
    }
    // A reply without a code element leaves 0 here and passes. With code 5 and the words Id
    // inconnu, the reason becomes "code 5: Id inconnu".
    if (code != 0) {
        Version.clear();
        const QString mots = texte.simplified();
        Pourquoi = Raison(QStringLiteral("code ") + texteCode.trimmed() + (mots.isEmpty() ? QString() : QStringLiteral(": ") + mots));
        return true;
    }
    return false;
}

}  // namespace

// Called back during the get with the header lines, the status line first. It only sets the
// ReponseWeb fields, which Web_VerificationDerniereVersion reads once the get has returned. An
// empty list gives an empty status, so a refusal without text.
void Frm_MainBis::clHttp_OnReceiveResponse(const QStringList& Entetes) {
    if (!RequeteWebEnCours) return;
    const QString statut = Entetes.value(0);
    if (statut.contains(QStringLiteral("HTTP/1.1 200 OK"), Qt::CaseInsensitive)) {
        ReponseWebOK = true;
    } else {
        ReponseWebOK = false;
        ReponseWebErreur = statut;
    }
    // Set for a refusal too: it says that an answer came, not that it was a good one.
    ReponseWebRecue = true;
}

// Runs one check from the settings to the final box. The reply goes to a local file, its status to
// the ReponseWeb fields, and ReponseEnEchec reads the file only after a 200 status and a whole
// arrival. Once the request state is set up, each way out passes through nettoyer.
void Frm_MainBis::Web_VerificationDerniereVersion() {
    // Two checks at once would share the ReponseWeb fields and the reply file, so the second only
    // logs a line and leaves.
    if (verificationEnCours_) {
        TraceLog(QStringLiteral("Warning: Version check: another check waits for its answer"));
        return;
    }
    verificationEnCours_ = true;
    // Lowers the flag on every return below; left up, it would refuse all later checks.
    const auto fin = qScopeGuard([this] { verificationEnCours_ = false; });

    const QString script = platform::InstallationValueIn(QStringLiteral("Release"), QStringLiteral("ScriptWeb")).trimmed();
    const QString id = platform::InstallationValueIn(QStringLiteral("Release"), QStringLiteral("IdLocal")).trimmed();
    // The identifier is percent-encoded so that its own signs cannot end the parameter: a&b is
    // sent as a%26b.
    const QString url = script + QStringLiteral("?_method=") + QStringLiteral("getByIdLocal") +
                        QStringLiteral("&IdLocal=") + QString::fromLatin1(QUrl::toPercentEncoding(id));
    const QString fichierWindows = FichierReponse();
    const QString fichier = platform::MapPath(fichierWindows);
    auto nettoyer = [&] {
        // Deleted whatever its size: an empty reply is no reason to keep it.
        const QFileInfo info(fichier);
        // exists() follows a link and is false when its target is gone, hence the second test for
        // the link itself.
        if (info.exists() || info.isSymLink())
            File_Delete(fichierWindows, kSource, 0, FenetrePrincipale());
    };

    RequeteWebEnCours = true;
    // Reset before the get, as the callback fills these while it runs; values left by an earlier
    // check would pass for an answer.
    ReponseWebRecue = false;
    ReponseWebOK = false;
    ReponseWebErreur.clear();
    const qint64 t0 = TickCountMs();
    // At 60000 ms the wait goes on, at 60001 it ends. The absolute value makes a tick count that
    // jumps far back end it too.
    auto delaiDepasse = [&] { return std::llabs(TickCountMs() - t0) > kAttenteMaxMs; };

    bool perdue = false;
    if (script.isEmpty()) {
        TraceLog(QStringLiteral("Err: Version check: no release script is configured ([Release] ScriptWeb of ") +
                 platform::InstallationFilePath() + QStringLiteral(") |Sub: ") + kSource);
        perdue = true;
    } else {
        TraceLog(QStringLiteral("Version check: GET ") + url);
        const net::ResultatHttp r = net::GetVersFichier(
            url, fichier, kAgentHttp,
            [this](const QStringList& entetes) {
                Guarded(QStringLiteral("Frm_MainBis:clHttp_OnReceiveResponse"), 1,
                        [&] { clHttp_OnReceiveResponse(entetes); });
            },
            delaiDepasse, kReponseMax);
        if (r.tropGrand) {
            TraceLog(QStringLiteral("Err: Version check: the reply goes beyond 1 MB; it was stopped there |Sub: ") + kSource);
            BoiteVersion(QStringLiteral("Erreur sur la requête lancée: la réponse dépasse 1 Mo"));
            nettoyer();
            return;
        }
        // An answer whose body did not arrive whole is no answer: never read
        // as a version.
        if (ReponseWebRecue && ReponseWebOK && (r.arrete || r.code != 0)) {
            const QString pourquoi = r.arrete ? QStringLiteral("no end within 60 s") : Raison(r.erreur);
            TraceLog(QStringLiteral("Err: Version check: the reply did not arrive whole: ") + pourquoi +
                     QStringLiteral(" |Sub: ") + kSource);
            BoiteVersion(r.arrete ? QStringLiteral("Délai d'attente trop long. Veuillez vérifier votre connexion Internet.")
                                  : QStringLiteral("Erreur sur la requête lancée: réponse incomplète (") + pourquoi +
                                        QLatin1Char(')'));
            nettoyer();
            return;
        }
        // A get that ends without any answer (refused, unknown host, a
        // connection dropped) has nothing more to wait for.
        if (!r.arrete && !ReponseWebRecue) {
            TraceLog(QStringLiteral("Err: Version check: ") + SurUneLigne(r.erreur) +
                     QStringLiteral(" |Sub: ") + kSource);
            perdue = true;
        }
    }
    // A missing script setting and a get without an answer share this box; the log line tells them
    // apart.
    if (perdue) {
        BoiteVersion(QStringLiteral("Connexion perdue ou délai TimeOut dépassé."));
        nettoyer();
        return;
    }

    // The get has ended: with an answer, or stopped by the 60-second limit.
    if (!ReponseWebRecue)
        BoiteVersion(QStringLiteral("Délai d'attente trop long. Veuillez vérifier votre connexion Internet."));

    // After a stop by the time limit with no answer, the status is not good and the error text is
    // empty: neither branch runs and only the clean-up follows.
    if (ReponseWebOK) {
        QString derniere;
        QString pourquoi;
        if (ReponseEnEchec(fichier, derniere, pourquoi)) {
            TraceLog(QStringLiteral("Err: Version check: the release server refused: ") + pourquoi + QStringLiteral(" |Sub: ") +
                     kSource);
            BoiteVersion(QStringLiteral("Erreur sur la requête lancée: ") + pourquoi);
        } else {
            // The order is that of text, not of numbers, so it relies on both sides having the
            // same padded layout: 01.02.004 comes after 01.02.003. Equal texts count as up to
            // date.
            const QString mienne = VersionApplication().left(9);
            const bool enRetard = derniere > mienne;
            Dialog_Msg(QStringLiteral("Dernière version disponible: ") + derniere,
                       QStringLiteral("Votre version: ") + mienne,
                       enRetard ? QStringLiteral("Vous n'êtes pas à jour") : QStringLiteral("Vous êtes à jour"),
                       enRetard ? 1 : 3, 280);
        }
    } else if (!ReponseWebErreur.isEmpty()) {
        BoiteVersion(QStringLiteral("Erreur sur la requête lancée: ") + ReponseWebErreur);
    }
    nettoyer();
}

}  // namespace dz
