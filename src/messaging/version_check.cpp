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

// The root of drive C is the application folder here.
QString FichierReponse() {
    return QStringLiteral("A:\\") + QStringLiteral("SX3_Dozeror") + QStringLiteral("_GetByIdLocal.xml");
}

void BoiteVersion(const QString& texte) {
    MsgBox(texte, vbOKOnly | vbExclamation, CaptionPrincipale);
}

// True when the reply says the request failed; else Version is the latest
// one (empty when the reply names none).
bool ReponseEnEchec(const QString& fichier, QString& Version) {
    Version.clear();
    QFile f(fichier);
    if (f.size() <= 0 || !f.open(QIODevice::ReadOnly)) return true;
    QXmlStreamReader xml(&f);
    bool racine = false;
    bool codeLu = false;
    qint64 code = 0;  // the number its text begins with
    int profondeurItems = -1;  // depth of the items element we are in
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
            if (!codeLu && nom == QLatin1String("code")) {
                codeLu = true;
                code = qint64(NombreEnTete(xml.readElementText(QXmlStreamReader::IncludeChildElements)));
                --profondeur;
                continue;
            }
            if (nom == QLatin1String("items") && profondeurItems < 0) {
                profondeurItems = profondeur;
            } else if (nom == QLatin1String("item") && profondeurItems >= 0 &&
                       profondeur == profondeurItems + 1 && !premierItemVu) {
                premierItemVu = true;
                dansPremierItem = true;
                profondeurItem = profondeur;
            } else if (nom == QLatin1String("Lib1") && dansPremierItem &&
                       profondeur == profondeurItem + 1 && Version.isEmpty()) {
                Version = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                --profondeur;
            }
        } else if (xml.isEndElement()) {
            if (profondeur == profondeurItem) dansPremierItem = false;
            if (profondeur == profondeurItems) profondeurItems = -1;
            --profondeur;
        }
    }
    if (xml.hasError()) {
        // A declaration and nothing else: no root, nothing read, no failure.
        if (!racine && xml.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
            Version.clear();
            return false;
        }
        Version.clear();
        return true;
    }
    if (code != 0) {
        Version.clear();
        return true;
    }
    return false;
}

}  // namespace

void Frm_MainBis::clHttp_OnReceiveResponse(const QStringList& Entetes) {
    if (!RequeteWebEnCours) return;
    const QString statut = Entetes.value(0);
    if (statut.contains(QStringLiteral("HTTP/1.1 200 OK"), Qt::CaseInsensitive)) {
        ReponseWebOK = true;
    } else {
        ReponseWebOK = false;
        ReponseWebErreur = statut;
    }
    ReponseWebRecue = true;
}

void Frm_MainBis::Web_VerificationDerniereVersion() {
    if (verificationEnCours_) {
        TraceLog(QStringLiteral("Warning: Version check: another check waits for its answer"));
        return;
    }
    verificationEnCours_ = true;
    const auto fin = qScopeGuard([this] { verificationEnCours_ = false; });

    const QString script = platform::InstallationValueIn(QStringLiteral("Release"), QStringLiteral("ScriptWeb")).trimmed();
    const QString id = platform::InstallationValueIn(QStringLiteral("Release"), QStringLiteral("IdLocal")).trimmed();
    const QString url = script + QStringLiteral("?_method=") + QStringLiteral("getByIdLocal") +
                        QStringLiteral("&IdLocal=") + QString::fromLatin1(QUrl::toPercentEncoding(id));
    const QString fichierWindows = FichierReponse();
    const QString fichier = platform::MapPath(fichierWindows);
    auto nettoyer = [&] {
        // Deleted whatever its size: an empty reply is no reason to keep it.
        const QFileInfo info(fichier);
        if (info.exists() || info.isSymLink())
            File_Delete(fichierWindows, kSource, 0, FenetrePrincipale());
    };

    RequeteWebEnCours = true;
    ReponseWebRecue = false;
    ReponseWebOK = false;
    ReponseWebErreur.clear();
    const qint64 t0 = TickCountMs();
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
            delaiDepasse);
        // A get that ends without any answer (refused, unknown host, a
        // connection dropped) has nothing more to wait for.
        if (!r.arrete && !ReponseWebRecue) {
            TraceLog(QStringLiteral("Err: Version check: ") + SurUneLigne(r.erreur) +
                     QStringLiteral(" |Sub: ") + kSource);
            perdue = true;
        }
    }
    if (perdue) {
        BoiteVersion(QStringLiteral("Connexion perdue ou délai TimeOut dépassé."));
        nettoyer();
        return;
    }

    // The get has ended: with an answer, or stopped by the 60-second limit.
    if (!ReponseWebRecue)
        BoiteVersion(QStringLiteral("Délai d'attente trop long. Veuillez vérifier votre connexion Internet."));

    if (ReponseWebOK) {
        QString derniere;
        if (ReponseEnEchec(fichier, derniere)) {
            BoiteVersion(QStringLiteral("Erreur sur la requête lancée: ") + ReponseWebErreur);
        } else {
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
