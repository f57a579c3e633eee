#include "tasks/last_runs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include "core/log.h"
#include "platform/winapi/app_folder.h"
#include "system/clock.h"
#include "tasks/next_run.h"

namespace dz {

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// Entries older than this are of no use to any clock change: dropped when
// the file is written, so deleted tasks do not stay for ever.
constexpr qint64 kGardeSecondes = 2 * 24 * 3600;

struct Passages {
    bool lu = false;
    bool modifie = false;
    bool echecDit = false;  // a failing write is said once, not every scan
    QHash<QString, QDateTime> quand;  // "DL000001" -> clock figures
};

Passages& Etat() {
    static Passages p;
    return p;
}

QString Fichier() {
    return platform::InApplicationFolder(QStringLiteral("Settings/SX3_Dozeror_Runs.ini"));
}

// "[DL]" / "[UL]" sections, "000001=2026-10-25 02:30:00" lines; anything
// else is skipped (a damaged file costs only what it lost).
void Lire() {
    Passages& p = Etat();
    if (p.lu) return;
    p.lu = true;
    QFile f(Fichier());
    if (!f.open(QIODevice::ReadOnly)) return;
    QString section;
    while (!f.atEnd()) {
        const QString ligne = QString::fromLatin1(f.readLine()).trimmed();
        if (ligne.startsWith(QLatin1Char('[')) && ligne.endsWith(QLatin1Char(']'))) {
            section = ligne.mid(1, ligne.size() - 2).toUpper();
            continue;
        }
        const qsizetype egal = ligne.indexOf(QLatin1Char('='));
        if (egal <= 0 || section.isEmpty()) continue;
        const QDateTime lu = QDateTime::fromString(ligne.mid(egal + 1).trimmed(), kFormat);
        if (!lu.isValid()) continue;
        const QDateTime quand(lu.date(), lu.time(), Qt::UTC);
        p.quand.insert(section + ligne.left(egal).trimmed(), quand);
    }
}

}  // namespace

void NoterDernierPassage(const QString& sens, const QString& no, const QDateTime& quand) {
    Lire();
    Passages& p = Etat();
    QDateTime& d = p.quand[sens + no];
    if (d == quand) return;
    d = quand;
    p.modifie = true;
}

QDateTime DernierPassage(const QString& sens, const QString& no) {
    Lire();
    return Etat().quand.value(sens + no);
}

bool DejaPasse(const QString& sens, const QString& no, const QDateTime& quand, const QDateTime& maintenant) {
    const QDateTime dernier = DernierPassage(sens, no);
    return dernier.isValid() && quand <= dernier && maintenant.secsTo(dernier) <= kReculCorrectionSecondes;
}

void EnregistrerDerniersPassages() {
    Passages& p = Etat();
    if (!p.modifie) return;
    const QDateTime horloge = Horloge(Maintenant());
    QByteArray texte;
    for (const QString& sens : {QStringLiteral("DL"), QStringLiteral("UL")}) {
        texte += "[" + sens.toLatin1() + "]\r\n";
        QStringList cles;
        for (auto it = p.quand.cbegin(); it != p.quand.cend(); ++it)
            if (it.key().startsWith(sens) && it.value().secsTo(horloge) < kGardeSecondes) cles << it.key();
        cles.sort();
        for (const QString& cle : cles)
            texte += cle.mid(2).toLatin1() + "=" + p.quand.value(cle).toString(kFormat).toLatin1() + "\r\n";
    }
    const QString chemin = Fichier();
    QDir().mkpath(QFileInfo(chemin).path());
    QSaveFile f(chemin);
    if (f.open(QIODevice::WriteOnly) && f.write(texte) == texte.size() && f.commit()) {
        p.modifie = false;
        p.echecDit = false;
        return;
    }
    // Kept in memory and tried again at the next scan.
    if (p.echecDit) return;
    p.echecDit = true;
    TraceLog(QStringLiteral("Err: Scan: the tasks' last runs cannot be written to %1: %2")
                 .arg(chemin, f.errorString()));
}

void OublierDerniersPassages() {
    Etat() = Passages{};
}

}  // namespace dz
