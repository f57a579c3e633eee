// dz_seed_demo: makes a ready station folder, as a suite installation would
// leave it, for trying the program: the installation and site files, one
// base with its system file and two stations, and every catalogued database
// file created by the record engine, empty but for a few download and upload
// tasks in a task file that holds none. Nothing that exists is replaced.
//
//   dz_seed_demo <application folder> [--minute=M] [--udp-port=P] [--extra-tasks=N]
//                [--history=N]
//
// With --udp-port, reception row 0 listens on 127.0.0.1:P (a UDP order
// "<Do:Download><SongId:JIN00010>" then refreshes the model jingle through
// download task 000005).
//
// Download task 000001 runs every hour at minute M (default: two minutes
// after the seeding), fetches the day's sound of C:\Depot\ (a few seconds of
// tone, made by each seeding when missing) and duplicates the model jingle
// JIN00010, which the seeding writes on both stations, into a new title.
// Every active task finds what it needs in the seeded folder, so a demo left
// running logs no failure; the FTP example task is off.
//
// With --history, task 000001 already holds N files in its history, one an
// hour back from the seeding, each naming the title its run made from the
// model jingle (written on station 1): what an hourly task holds after a year
// (8,760) and more, and the file of last runs names the last of them.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database/btrieve_files.h"
#include "database/catalogue.h"
#include "platform/btrieve/btrieve.h"
#include "platform/btrieve/file_spec.h"
#include "platform/btrieve/key_codec.h"
#include "tasks/task_history.h"
#include "tasks/task_record.h"

#include <sqlite3.h>

namespace {

constexpr int kNbStations = 2;
// The model title the demo's hourly task duplicates, and its category.
constexpr const char* kModele = "JIN00010";
constexpr const char* kCategorie = "JING";

// INI files of the suite are Windows-1252 with CRLF line ends; these hold
// plain ASCII only.
bool EcrireSiAbsent(const QString& chemin, const QStringList& lignes) {
    if (QFileInfo::exists(chemin)) return true;
    QDir().mkpath(QFileInfo(chemin).absolutePath());
    QFile f(chemin);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray octets;
    for (const QString& l : lignes) octets += l.toLatin1() + "\r\n";
    return f.write(octets) == octets.size();
}

// 0 created, 59 already there, any other status a failure. The file is
// described as the program describes it before creating a missing one.
int16_t Creer(qint16 numero, const QString& chemin) {
    dz::InitStructureFichierBTR(numero, true);
    std::array<uint8_t, dz::kTailleStructureFichier> bloc = dz::StructureFichierBTR;
    uint32_t longueur = uint32_t(bloc.size());
    QByteArray cle = QFile::encodeName(chemin);
    cle.append('\0');
    char position[dz::btr::kPositionBlockSize];
    std::fill(std::begin(position), std::end(position), ' ');
    return dz::btr::BTRCALL(dz::btr::op::kCreate, position, bloc.data(), &longueur, cle.data(),
                            uint8_t(std::min<qsizetype>(cle.size(), 255)),
                            dz::btr::createmode::kNoOverwrite);
}

dz::TaskRecord Tache(const char* type, const char* no, const QString& libelle, qint16 frequence,
                     qint16 heure, qint16 minute) {
    dz::TaskRecord t;
    t.TypeTache = QString::fromLatin1(type);
    t.No = QString::fromLatin1(no);
    t.Libelle = libelle;
    t.Actif = -1;
    t.Permanent = -1;
    t.DateDebut = QStringLiteral("20260101");
    t.DateFin = QStringLiteral("20261231");
    t.Frequence = frequence;
    t.Annee = 2026;
    t.Mois = 1;
    t.Semaine = 1;
    t.Jour = 1;
    t.Heure = heure;
    t.Minute = minute;
    t.Priorite = 2;
    t.NoPort = 21;
    t.Retry = 3;
    t.TimeOut = 60;
    t.StartNextPosition = QStringLiteral("0");
    t.Nature = QStringLiteral("1");
    t.Declenchement = 2;
    t.TypeServeur = 1;
    return t;
}

// Opens a database file with the record engine, hands its position block to
// f and closes it; false when it cannot be opened, else what f returns.
template <typename F>
bool AvecFichier(const QString& chemin, F&& f) {
    char position[dz::btr::kPositionBlockSize];
    std::fill(std::begin(position), std::end(position), ' ');
    QByteArray cle = QFile::encodeName(chemin);
    cle.append('\0');
    uint32_t longueur = 0;
    char vide = 0;
    if (dz::btr::BTRCALL(dz::btr::op::kOpen, position, &vide, &longueur, cle.data(),
                         uint8_t(std::min<qsizetype>(cle.size(), 255)), 0) != 0)
        return false;
    const bool ok = f(position);
    longueur = 0;
    dz::btr::BTRCALL(dz::btr::op::kClose, position, &vide, &longueur, nullptr, 0, 0);
    return ok;
}

// A few tasks of both kinds, so that a new demo shows its tables filled, when
// the task file holds none. Task 000001 of the downloads runs every hour at
// the given minute and takes a local file, so a demo shows the scheduler at
// work without any server.
bool AjouterTaches(const QString& chemin, int minute, int supplementaires) {
    std::vector<dz::TaskRecord> taches;
    dz::TaskRecord flash =
        Tache("DL", "000001", QStringLiteral("Flash horaire"), 6, 0, qint16(minute));
    flash.Nature = QStringLiteral("2");
    flash.Priorite = 1;
    // A new title from the model jingle, from the day's sound of the depot,
    // converted for the players.
    flash.ModeMorceau = {0, 0};
    flash.MorceauADupliquer = QString::fromLatin1(kModele);
    flash.Convert = -1;
    flash.DossierDownload = QStringLiteral("C:\\Depot\\<YYYYMMDD>_flash.wav");
    taches.push_back(flash);
    // Each morning, a new title from the depot's weather sound, as the hourly
    // task does.
    dz::TaskRecord meteo = Tache("DL", "000002", QStringLiteral("Météo"), 5, 6, 55);
    meteo.Nature = QStringLiteral("2");
    meteo.ModeMorceau = {0, 0};
    meteo.MorceauADupliquer = QString::fromLatin1(kModele);
    meteo.Convert = -1;
    meteo.DossierDownload = QStringLiteral("C:\\Depot\\meteo.wav");
    taches.push_back(meteo);
    dz::TaskRecord jingles =
        Tache("DL", "000003", QStringLiteral("Jingles de la semaine"), 4, 6, 0);
    jingles.Actif = 0;
    taches.push_back(jingles);
    dz::TaskRecord journal = Tache("DL", "000004", QStringLiteral("Journal de 7h"), 5, 6, 55);
    journal.Serveur = QStringLiteral("ftp.exemple.test");
    journal.DossierFTP = QStringLiteral("/journal");
    journal.FichierFTP = QStringLiteral("journal<YYYYMMDD>.mp3");
    journal.ModeMorceau = {255, 0};
    // Its server is an example that answers nowhere: off until the station
    // names its own.
    journal.Actif = 0;
    taches.push_back(journal);
    // Run only on a UDP order: it overwrites the model jingle with the day's
    // sound of the depot. Its dates are over, so the calendar never runs it.
    dz::TaskRecord surOrdre =
        Tache("DL", "000005", QStringLiteral("Jingle sur ordre UDP"), 4, 6, 0);
    surOrdre.Nature = QStringLiteral("2");
    // Not permanent: a permanent task ignores its dates.
    surOrdre.Permanent = 0;
    surOrdre.DateDebut = QStringLiteral("20250101");
    surOrdre.DateFin = QStringLiteral("20250102");
    surOrdre.ModeMorceau = {255, 0};
    surOrdre.MorceauAEcraser = QString::fromLatin1(kModele);
    surOrdre.Convert = -1;
    surOrdre.DossierDownload = QStringLiteral("C:\\Depot\\<YYYYMMDD>_flash.wav");
    taches.push_back(surOrdre);
    dz::TaskRecord titrage = Tache("UL", "000001", QStringLiteral("Titrage Icecast"), 1, 0, 0);
    titrage.Declenchement = 1;
    titrage.TypeServeur = 3;
    titrage.CommandeUDP = QStringLiteral("TITRE");
    taches.push_back(titrage);
    // Each hour with the download, the depot's now-playing line goes to the
    // Icecast titling program.
    dz::TaskRecord enDirect =
        Tache("UL", "000002", QStringLiteral("Titre en cours"), 6, 0, qint16(minute));
    enDirect.TypeServeur = 3;
    enDirect.TypeFichier = 2;
    enDirect.DossierDownload = QStringLiteral("C:\\Depot");
    enDirect.NomFichier = QStringLiteral("titre.xml");
    enDirect.Filtre = QStringLiteral("1");
    taches.push_back(enDirect);
    // A partner's now-playing line, given to the same titling program after
    // the station's own.
    dz::TaskRecord partenaire =
        Tache("UL", "000003", QStringLiteral("Titre partenaire"), 6, 0, qint16(minute));
    partenaire.TypeServeur = 3;
    partenaire.TypeFichier = 2;
    partenaire.DossierDownload = QStringLiteral("C:\\Depot");
    partenaire.NomFichier = QStringLiteral("partenaire.xml");
    partenaire.Filtre = QStringLiteral("1");
    taches.push_back(partenaire);
    // A station with many tasks (the start's benchmark): daily downloads
    // twelve hours away, so none runs while it is measured.
    const qint16 loin = qint16((QTime::currentTime().hour() + 12) % 24);
    for (int i = 0; i < supplementaires; ++i) {
        const QByteArray no = QStringLiteral("%1").arg(101 + i, 6, 10, QLatin1Char('0')).toLatin1();
        dz::TaskRecord t =
            Tache("DL", no.constData(), QStringLiteral("Tâche ") + QString::fromLatin1(no), 5, loin,
                  qint16(i % 60));
        t.Nature = QStringLiteral("2");
        taches.push_back(t);
    }

    return AvecFichier(chemin, [&](char* position) {
        QByteArray premier(4096, '\0');
        char clePremier[255];
        uint32_t longueur = uint32_t(premier.size());
        const int16_t statut = dz::btr::BTRCALL(dz::btr::op::kGetFirst, position, premier.data(),
                                                &longueur, clePremier, 255, 0);
        bool ok = statut == dz::btr::status::kOk || statut == dz::btr::status::kEndOfFile;
        if (statut == dz::btr::status::kEndOfFile) {
            for (const dz::TaskRecord& t : taches) {
                QByteArray image = t.ToImage();
                longueur = uint32_t(image.size());
                char cleInsert[255];
                std::fill(std::begin(cleInsert), std::end(cleInsert), ' ');
                ok &= dz::btr::BTRCALL(dz::btr::op::kInsert, position, image.data(), &longueur,
                                       cleInsert, 255, 0) == 0;
            }
        }
        return ok;
    });
}

// Inserts a record into a database file unless its key is there already.
bool InsererSiAbsent(const QString& chemin, QByteArray image) {
    return AvecFichier(chemin, [&](char* position) {
        char cleInsert[255];
        std::fill(std::begin(cleInsert), std::end(cleInsert), ' ');
        uint32_t longueur = uint32_t(image.size());
        const int16_t statut = dz::btr::BTRCALL(dz::btr::op::kInsert, position, image.data(),
                                                &longueur, cleInsert, 255, 0);
        return statut == 0 || statut == dz::btr::status::kDuplicateKey;
    });
}

QByteArray Enregistrement(qint16 n, std::initializer_list<std::pair<int, const char*>> champs) {
    QByteArray image(dz::DescriptionFichierBTR[size_t(n)].LongueurEnregistrement, ' ');
    for (const auto& [offset, texte] : champs)
        image.replace(offset, int(std::strlen(texte)), texte);
    return image;
}

// Records written in one transaction straight into the engine's file:
// through the engine each insert waits for its own commit on the disk, hours
// for a hundred thousand. The key columns are made as the engine makes them,
// from the file's own key description. `image(i)` gives record i of
// `nombre`, in the order they are written.
template <typename F>
bool InsererEnBloc(const QString& chemin, int nombre, F image) {
    if (nombre <= 0) return true;
    sqlite3* db = nullptr;
    const QByteArray nomFichier = QFile::encodeName(chemin);
    if (sqlite3_open_v2(nomFichier.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    bool ok = false;
    dz::btr::FileSpec spec;
    sqlite3_stmt* lecture = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM dz_meta WHERE name = 'spec'", -1, &lecture,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(lecture) == SQLITE_ROW) {
        const auto* bloc = static_cast<const uint8_t*>(sqlite3_column_blob(lecture, 0));
        ok = bloc != nullptr &&
             dz::btr::ParseSpecBlock(bloc, uint32_t(sqlite3_column_bytes(lecture, 0)), spec) ==
                 dz::btr::status::kOk;
    }
    sqlite3_finalize(lecture);
    std::string sql = "INSERT OR IGNORE INTO dz_records(data";
    std::string valeurs = ") VALUES (?1";
    for (size_t k = 0; k < spec.keys.size(); ++k) {
        sql += ", k" + std::to_string(k);
        valeurs += ", ?" + std::to_string(k + 2);
    }
    sqlite3_stmt* insertion = nullptr;
    ok =
        ok && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, (sql + valeurs + ")").c_str(), -1, &insertion, nullptr) == SQLITE_OK;
    std::vector<std::string> colonnes(spec.keys.size());
    for (int i = 0; ok && i < nombre; ++i) {
        const QByteArray enreg = image(i);
        const auto* octets = reinterpret_cast<const uint8_t*>(enreg.constData());
        sqlite3_bind_blob(insertion, 1, octets, int(enreg.size()), SQLITE_STATIC);
        for (size_t k = 0; k < spec.keys.size(); ++k) {
            dz::btr::ColumnFromRecord(spec.keys[k], octets, colonnes[k]);
            sqlite3_bind_blob(insertion, int(k) + 2, colonnes[k].data(), int(colonnes[k].size()),
                              SQLITE_STATIC);
        }
        ok = sqlite3_step(insertion) == SQLITE_DONE;
        sqlite3_reset(insertion);
    }
    sqlite3_finalize(insertion);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) std::fprintf(stderr, "dz_seed_demo: %s: %s\n", nomFichier.constData(), sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok;
}

// The title the hourly task made at its run `i` hours back (from 1): each
// run duplicates the model into a new title, numbered past the model's own.
QString TitreDuPassage(int i) {
    return QStringLiteral("JIN") +
           QString::number(i + 36, 36).toUpper().rightJustified(5, QLatin1Char('0'));
}

// The history records of task 000001, oldest first as the task wrote them,
// each naming the title its run made.
bool AjouterHistorique(const QString& chemin, int nombre) {
    const QDateTime heure = QDateTime::currentDateTime();
    const QDateTime depart(heure.date(), QTime(heure.time().hour(), 0));
    return InsererEnBloc(chemin, nombre, [&](int rang) {
        const int i = nombre - rang;
        const QDateTime quand = depart.addSecs(-3600LL * i);
        dz::TaskHistoryRecord h;
        h.TypeTache = QStringLiteral("DL");
        h.No = QStringLiteral("000001");
        h.Fichier = quand.toString(QStringLiteral("yyyyMMdd_HHmm")) + QStringLiteral("_flash.wav");
        h.SetMomentFichier(quand.addSecs(-60));
        h.SetMomentTransfert(quand.addSecs(2));
        h.Duree = 3;
        h.Taille = 264644;
        h.Mode = QStringLiteral("O");
        h.Message = QStringLiteral("Ok");
        h.CodeMorceau = TitreDuPassage(i);
        h.Empreinte = dz::EmpreinteHistorique(h.Fichier);
        return h.ToImage();
    });
}

// Three seconds of a 440 Hz tone, 16-bit mono at 44100 Hz, as a WAV file.
QByteArray Tonalite() {
    constexpr int kFrequence = 44100, kEchantillons = kFrequence * 3;
    QByteArray pcm(kEchantillons * 2, '\0');
    for (int i = 0; i < kEchantillons; ++i) {
        const auto v = qint16(8000 * std::sin(2 * M_PI * 440 * i / kFrequence));
        pcm[2 * i] = char(v & 0xff);
        pcm[2 * i + 1] = char((v >> 8) & 0xff);
    }
    auto u32 = [](quint32 x) {
        const char b[4] = {char(x), char(x >> 8), char(x >> 16), char(x >> 24)};
        return QByteArray(b, 4);
    };
    auto u16 = [](quint16 x) {
        const char b[2] = {char(x), char(x >> 8)};
        return QByteArray(b, 2);
    };
    return QByteArray("RIFF") + u32(quint32(36 + pcm.size())) + "WAVEfmt " + u32(16) + u16(1) +
           u16(1) + u32(kFrequence) + u32(kFrequence * 2) + u16(2) + u16(16) + "data" +
           u32(quint32(pcm.size())) + pcm;
}

}  // namespace

int main(int argc, char** argv) {
    // The program's helpers report through its windows, which need a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QString dossier;
    // The hourly demo task runs two minutes after the seeding, unless told.
    int minute = (QTime::currentTime().minute() + 2) % 60;
    bool argumentsOk = true;
    int portUdp = 0;
    int supplementaires = 0;
    int historique = 0;
    for (const QString& a : args.mid(1)) {
        if (a.startsWith(QStringLiteral("--udp-port="))) {
            bool ok = false;
            portUdp = a.mid(11).toInt(&ok);
            argumentsOk &= ok && portUdp > 0 && portUdp < 65536;
        } else if (a.startsWith(QStringLiteral("--extra-tasks="))) {
            bool ok = false;
            supplementaires = a.mid(14).toInt(&ok);
            argumentsOk &= ok && supplementaires >= 0 && supplementaires <= 100000;
        } else if (a.startsWith(QStringLiteral("--history="))) {
            bool ok = false;
            historique = a.mid(10).toInt(&ok);
            argumentsOk &= ok && historique >= 0 && historique <= 1000000;
        } else if (a.startsWith(QStringLiteral("--minute="))) {
            bool ok = false;
            minute = a.mid(9).toInt(&ok);
            argumentsOk &= ok && minute >= 0 && minute < 60;
        } else if (dossier.isEmpty()) {
            dossier = a;
        } else {
            argumentsOk = false;
        }
    }
    if (dossier.isEmpty() || !argumentsOk) {
        std::fprintf(stderr,
                     "usage: dz_seed_demo <application folder> [--minute=0..59] "
                     "[--udp-port=1..65535] [--extra-tasks=0..100000] [--history=0..1000000]\n");
        return 2;
    }
    const QString home = QDir(dossier).absolutePath();
    const QString c = home + QStringLiteral("/drives/C");
    bool ok = true;
    // Report mails of download and upload problems go to the station's
    // engineers; no relay is configured in a demo, so each says it was not sent.
    QStringList reglages{QStringLiteral("[Emails]"),
                         QStringLiteral("Adresses=technique@radio-demo.test"),
                         QStringLiteral("Err_0=1"), QStringLiteral("Err_1=1")};
    if (portUdp > 0)
        reglages << QStringLiteral("[UDP_IN]") << QStringLiteral("IP_0=127.0.0.1")
                 << QStringLiteral("Port_0=%1").arg(portUdp) << QStringLiteral("Actif_0=1");
    ok &= EcrireSiAbsent(home + QStringLiteral("/Settings/SX3_Dozeror/SX3_Dozeror.Ini"), reglages);

    // A station whose hourly task ran for a year has its file of last runs:
    // the task's last automatic transfer, as its history holds it.
    if (historique > 0) {
        const QDateTime heure = QDateTime::currentDateTime();
        const QDateTime dernier =
            QDateTime(heure.date(), QTime(heure.time().hour(), 0)).addSecs(-3600 + 2);
        ok &= EcrireSiAbsent(
            home + QStringLiteral("/Settings/SX3_Dozeror_Runs.ini"),
            {QStringLiteral("[DL]"),
             QStringLiteral("000001=") + dernier.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
             QStringLiteral("[UL]")});
    }

    // One FTP preset, for the options' "FTP" page and its connection test
    // (nothing listens there in a demo: the test says the connection failed).
    ok &= EcrireSiAbsent(
        home + QStringLiteral("/Settings/SX3_Dozeror/SX3_Dozeror_Internet.Ini"),
        {QStringLiteral("[ServeurFTP_0]"), QStringLiteral("Serveur=127.0.0.1"),
         QStringLiteral("NoPort=2121"), QStringLiteral("User=anonymous"), QStringLiteral("PW="),
         QStringLiteral("Cnx=1"), QStringLiteral("Dossier=/depot"), QStringLiteral("Retry=1")});
    ok &=
        EcrireSiAbsent(home + QStringLiteral("/Settings/SX3_Installation.ini"),
                       {QStringLiteral("[Installation]"), QStringLiteral("IdRadio=1"),
                        QStringLiteral("NomsRadio0=Radio Demo"), QStringLiteral("IndexNomRadio=0"),
                        QStringLiteral("[Drives]"), QStringLiteral("[Shares]")});
    ok &= EcrireSiAbsent(
        home + QStringLiteral("/Settings/SX3_Config.ini"),
        {QStringLiteral("[Site]"), QStringLiteral("NbBase=1"), QStringLiteral("[Base_01]"),
         QStringLiteral("Dossier_Config_Global=C:\\Veltrane\\Vididav\\Config\\")});
    ok &= EcrireSiAbsent(
        c + QStringLiteral("/Veltrane/Vididav/Config/SX3_Systeme.ini"),
        {QStringLiteral("[Base_01]"), QStringLiteral("Lib=Base Demo"),
         QStringLiteral("NbStation=%1").arg(kNbStations),
         QStringLiteral("Dossier_Data=C:\\SX_Data\\"), QStringLiteral("Dossier_Log=C:\\AudioLog\\"),
         QStringLiteral("Dossier_Local=C:\\Veltrane\\Vididav\\Settings\\_Local\\"),
         QStringLiteral("Dossier_Shared=C:\\Veltrane\\Vididav\\Shared\\"),
         QStringLiteral("[Base_01_Station_01]"), QStringLiteral("Lib=Studio A"),
         QStringLiteral("[Base_01_Station_02]"), QStringLiteral("Lib=Studio B")});

    const QString data = c + QStringLiteral("/SX_Data");
    QDir().mkpath(data);
    dz::btr::SetDataRoot(data);
    dz::InitGeneralData();
    int crees = 0;
    int presents = 0;
    for (qint16 n = 0; n < dz::kNbFichiersBTR; ++n) {
        const dz::DescriptionFichier& d = dz::DescriptionFichierBTR[size_t(n)];
        if (d.Nom.trimmed().isEmpty() || d.LongueurEnregistrement <= 0 || d.NbCles <= 0) continue;
        const int copies = d.ParStation == QLatin1String("O") ? kNbStations : 1;
        for (int s = 1; s <= copies; ++s) {
            const QString chemin = data + QLatin1Char('/') + dz::NomFichierBTR(n, qint16(s - 1));
            const int16_t statut = Creer(n, chemin);
            if (statut == 0) {
                ++crees;
            } else if (statut == dz::btr::status::kFileExists) {
                ++presents;
            } else {
                std::fprintf(stderr, "dz_seed_demo: %s: status %d\n",
                             QFile::encodeName(chemin).constData(), int(statut));
                ok = false;
                continue;
            }
            // The model jingle and its category, on every station.
            if (n == 22 && !InsererSiAbsent(chemin, Enregistrement(22, {{0, kModele},
                                                                        {23, "Flash info"},
                                                                        {68, kCategorie},
                                                                        {465, "00"},
                                                                        {103, "0003"}}))) {
                std::fprintf(stderr, "dz_seed_demo: the model title could not be written\n");
                ok = false;
            }
            // The titles the history's runs made, where its pane looks them up.
            if (n == 22 && s == 1 &&
                !InsererEnBloc(chemin, historique, [](int rang) {
                    const QByteArray code = TitreDuPassage(rang + 1).toLatin1();
                    return Enregistrement(22, {{0, code.constData()},
                                               {23, "Flash info"},
                                               {68, kCategorie},
                                               {465, "00"},
                                               {103, "0003"}});
                })) {
                std::fprintf(stderr, "dz_seed_demo: the history's titles could not be written\n");
                ok = false;
            }
            if (n == 21 && !InsererSiAbsent(
                               chemin, Enregistrement(21, {{0, "CATEGJING "}, {10, "Jingles"}}))) {
                std::fprintf(stderr, "dz_seed_demo: the model's category could not be written\n");
                ok = false;
            }
            if (n == dz::kFichierTaches && !AjouterTaches(chemin, minute, supplementaires)) {
                std::fprintf(stderr, "dz_seed_demo: the demo tasks could not be written\n");
                ok = false;
            }
            if (n == dz::kFichierHistoriques && s == 1 && !AjouterHistorique(chemin, historique)) {
                std::fprintf(stderr,
                             "dz_seed_demo: the history of task 000001 could not be written\n");
                ok = false;
            }
        }
    }
    dz::btr::ResetBtrieveState();
    // The day's sound of the demo's hourly task, when it is not there yet.
    const QString jour = c + QStringLiteral("/Depot/") +
                         QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                         QStringLiteral("_flash.wav");
    // And the morning's weather sound of task 000002.
    for (const QString& son : {jour, c + QStringLiteral("/Depot/meteo.wav")}) {
        if (QFileInfo::exists(son)) continue;
        QDir().mkpath(QFileInfo(son).absolutePath());
        const QByteArray octets = Tonalite();
        QFile f(son);
        ok &= f.open(QIODevice::WriteOnly) && f.write(octets) == octets.size();
    }
    // The now-playing line, and a titling program that keeps what it is
    // given beside itself (the real one talks to the streaming server).
    ok &= EcrireSiAbsent(c + QStringLiteral("/Depot/titre.xml"),
                         {QStringLiteral("<Title>Flash horaire</Title>")});
    ok &= EcrireSiAbsent(c + QStringLiteral("/Depot/partenaire.xml"),
                         {QStringLiteral("<Title>Partenaire</Title>")});
    const QString titrage = home + QStringLiteral("/SX3_Titrage_Icecast");
    if (!QFileInfo::exists(titrage)) {
        QFile f(titrage);
        ok &=
            f.open(QIODevice::WriteOnly) &&
            f.write(
                "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/Titrage_Icecast.txt\"\n") >
                0;
        f.close();
        ok &= f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                               QFile::ReadGroup | QFile::ExeGroup);
    }
    std::printf("dz_seed_demo: %s: %d database files created, %d already there\n",
                QFile::encodeName(home).constData(), crees, presents);
    return ok ? 0 : 1;
}
