/*
 * Gathers what a report mail needs from outside: durations as text, the distributor's flag, and
 * the relay account with its contacts. The settings are read from the installation file and the
 * options at each call, so a change takes effect with the next mail. The one thing remembered
 * between calls is whether the warning about the password file's permissions has been given.
 */
#include "messaging/lib_email.h"

#include <QFile>

#include "core/errors.h"
#include "core/identity.h"
#include "core/log.h"
#include "core/state.h"
#include "options/options_store.h"
#include "platform/winapi/installation.h"
#include "platform/winapi/paths.h"

namespace dz {

namespace {
bool g_droitsSignales = false;
}  // namespace

// A TickDemarrage of -1 means the start is unknown; the report then prints a running time of zero.
void ResetMailState() {
    g_droitsSignales = false;
    TickDemarrage = -1;
}

QString DureeEnTexte(double Secondes) {
    // Four decimal places, then the even neighbour of a half.
    const qint64 dixMilliemes = qint64(std::llround(Secondes * 10000.0));
    qint64 n = dixMilliemes / 10000;
    // Working in ten-thousandths makes the tie exact: 2.5 leaves 5000 with n = 2, which is even
    // and stays 2, while 3.5 goes up to 4.
    const qint64 reste = dixMilliemes % 10000;
    if (reste > 5000 || (reste == 5000 && n % 2 != 0)) ++n;
    if (reste < -5000 || (reste == -5000 && n % 2 != 0)) --n;
    qint64 minutes = n / 60;
    const qint64 secondes = n % 60;
    qint64 heures = 0;
    qint64 jours = 0;
    // Larger units are split off only when reached: 90061 seconds give 1501 minutes, then 25
    // hours, and end as "1 J 1 H 1 Min 1 Sec".
    if (minutes >= 60) {
        heures = minutes / 60;
        minutes %= 60;
        if (heures >= 24) {
            jours = heures / 24;
            heures %= 24;
        }
    }
    QString texte;
    if (jours >= 1)
        texte = QStringLiteral("%1 J %2 H ").arg(jours).arg(heures);
    else if (heures > 0)
        texte = QStringLiteral("%1 H ").arg(heures);
    return texte + QStringLiteral("%1 Min %2 Sec").arg(minutes).arg(secondes);
}

bool EstCeUneRadioTelvano() {
    // Stays false unless the reading below completes.
    bool oui = false;
    Guarded(QStringLiteral("Lib_Email:EstCeUneRadioTelvano"), 1, [&] {
        oui = InstallationBool(platform::InstallationValue(QStringLiteral("RadioReseauTelvano")));
    });
    return oui;
}

ParametresMail LireParametresMail() {
    const QString section = QStringLiteral("Mail");
    auto valeur = [&](const char* cle) {
        return platform::InstallationValueIn(section, QString::fromLatin1(cle)).trimmed();
    };
    ParametresMail p;
    p.compte.serveur = valeur("Serveur");
    const QString port = valeur("Port");
    // A missing port is silent, while "abc", 0 or 70000 is logged; in each case the account keeps
    // the default port it was constructed with.
    if (!port.isEmpty()) {
        bool ok = false;
        const int n = port.toInt(&ok);
        if (ok && n > 0 && n <= 65535)
            p.compte.port = n;
        else
            TraceLog(QStringLiteral("Warning: SX3_Installation.ini: [Mail] Port=%1 is no port, "
                                    "the default port is used")
                         .arg(port));
    }
    p.compte.smtps = StockOptions.General.SMTPS == 1;
    p.compte.utilisateur = valeur("Utilisateur");
    // A password may begin or end with a blank.
    p.compte.motDePasse = platform::InstallationValueIn(section, QStringLiteral("MotDePasse"));
    const QString ca = valeur("CA");
    if (!ca.isEmpty()) p.compte.autorite = platform::MapPath(ca);
    p.expediteur = valeur("Expediteur");
    const QString s1 = valeur("Support1");
    const QString s2 = valeur("Support2");
    const QString d = valeur("Distributeur");
    // A contact left out keeps its default address, whose mailbox the report mail tests for blank
    // before using it.
    if (!s1.isEmpty()) p.support1 = net::AdresseDe(s1);
    if (!s2.isEmpty()) p.support2 = net::AdresseDe(s2);
    if (!d.isEmpty()) p.distributeur = net::AdresseDe(d);
    if (!p.compte.motDePasse.isEmpty()) {
        // Said once per run: the file holds a secret that others can read.
        const QFile::Permissions droits = QFile::permissions(platform::InstallationFilePath());
        // The flag is set only when the warning is really given, so permissions loosened later in
        // the run are still reported.
        if (!g_droitsSignales && (droits & (QFile::ReadGroup | QFile::ReadOther))) {
            g_droitsSignales = true;
            TraceLog(QStringLiteral("Warning: Mail: ") + platform::InstallationFilePath() +
                     QStringLiteral(" holds the mail password and others can read it: make it "
                                    "readable by its owner only (chmod 600)"));
        }
    }
    return p;
}

}  // namespace dz
