#include "upload/podcast.h"

#include <QDateTime>
#include <QRegularExpression>

#include "core/errors.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "messaging/udp_send.h"
#include "system/clock.h"
#include "system/files.h"

namespace dz {

namespace {

const QString kTag = QStringLiteral("LIB_UL:LaunchUpload");

qint32 Nombre(const QString& t) {
    return qint32(NombreEnTete(t));
}

// An identifier the on-air program reads inside a tag: a bracket or a
// control character in it would change the order itself.
bool IdentifiantSur(const QString& id) {
    for (const QChar c : id)
        if (c == QLatin1Char('<') || c == QLatin1Char('>') || c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    return true;
}

QString Visible(QString t) {
    for (QChar& c : t)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = QLatin1Char('?');
    return t;
}

}  // namespace

bool LaunchUploadPodcast(const FpSpread& g, int l, const QString& NoUL, qint16 NoBase) {
    auto t = [&](int c) { return g.GetText(c, l); };
    const QString adresse = t(81);
    const qint32 port = Nombre(t(82));
    const QString emission = t(83);
    const QString article = t(84);
    const QString morceau = t(85);
    const bool razXml = Nombre(t(86)) == 1;
    const bool forcerEnvoi = Nombre(t(87)) == 1;

    QString balise;
    QString id;
    if (!emission.trimmed().isEmpty()) {
        balise = QStringLiteral("<EmissionId:");
        id = emission;
    } else if (!article.trimmed().isEmpty()) {
        balise = QStringLiteral("<ArticleId:");
        id = article;
    } else if (!morceau.trimmed().isEmpty()) {
        balise = QStringLiteral("<SongId:");
        id = morceau;
    } else {
        return false;
    }
    if (!IdentifiantSur(id)) {
        TraceLog(NoBase, -1, -1,
                 QStringLiteral("Podcast: ") + NoUL +
                     QStringLiteral(": Id refused (it holds \"<\", \">\" or a control character): ") + Visible(id));
        return true;
    }

    const QDateTime maintenant = Maintenant();
    const bool dateForcee = Nombre(t(88)) == 1;
    const QString date = dateForcee ? t(89) : maintenant.date().toString(QStringLiteral("yyyyMMdd"));
    const QString heure = Nombre(t(90)) == 1 ? t(91) : QString::number(maintenant.time().hour());
    const QString minute = Nombre(t(90)) == 1 ? t(92) : QString::number(maintenant.time().minute());
    // Parts beyond their range carry into the next unit, as the calendar does.
    const QDate jour = QDate(Nombre(date.mid(0, 4)), 1, 1).addMonths(Nombre(date.mid(4, 2)) - 1).addDays(Nombre(date.mid(6, 2)) - 1);
    // A forced date the editor did not write would order some other day.
    static const QRegularExpression huitChiffres(QStringLiteral("^[0-9]{8}$"));
    if (!jour.isValid() || (dateForcee && !huitChiffres.match(date).hasMatch())) {
        TraceLog(NoBase, -1, -1,
                 QStringLiteral("Podcast: ") + NoUL + QStringLiteral(": Date du Podcast refused (yyyyMMdd expected): ") +
                     Visible(date));
        return true;
    }
    const QDateTime moment = QDateTime(jour, QTime(0, 0)).addSecs(qint64(Nombre(heure)) * 3600 + qint64(Nombre(minute)) * 60);

    QString ordre = QStringLiteral("<Do:Podcast>") + balise + Calibre(id, QStringLiteral(" "), 8) +
                    QStringLiteral("><NoZone:0><Timing:") + moment.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) +
                    QLatin1Char('>');
    const bool estEmission = balise == QLatin1String("<EmissionId:");
    if (estEmission && razXml)
        Guarded(kTag, 80, [&] {
            const QString nom = id.trimmed();
            const QString xml = CheckRep(DossierData[size_t(NoBase)]) + QStringLiteral("PodCast\\XML\\") + nom +
                                QStringLiteral(".xml");
            TraceLog(QStringLiteral("Podcast: Try to delete: ") + xml);
            // Only a plain name: the file is the emission's, in that folder.
            if (nom.contains(QLatin1Char('\\')) || nom.contains(QLatin1Char('/')) || nom.contains(QStringLiteral(".."))) {
                TraceLog(QStringLiteral("Podcast: Not deleted: the emission id is no plain file name: ") + nom);
                return;
            }
            // The data folder may lie on a share whose server froze: the
            // look and the deletion wait on a worker, the loop turning.
            if (FichierPresentWhileTheLoopTurns(xml, false)) File_DeleteWhileTheLoopTurns(xml, kTag, 0);
        });
    if (forcerEnvoi || (estEmission && razXml)) ordre += QStringLiteral("<ForcerArticles:1>");
    Guarded(kTag, 81, [&] { SendDataUDPSocketWrench(0, adresse, port, ordre); });
    return true;
}

}  // namespace dz
