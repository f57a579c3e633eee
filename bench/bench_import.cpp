// Short sounds of a local folder fetched and imported as new titles, one
// download run per file (copy, conversion, duration, energy file, the writes
// on two stations, the library copy, clean-up), beside the same sounds put
// through the converter program and plain copies, in the same run. Prints
// both times per file and their ratio (runs / converter and copies); the goal
// is at most 1.5.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <chrono>

#include "core/folders.h"
#include "core/site.h"
#include "core/state.h"
#include "database/btrieve_call.h"
#include "database/btrieve_files.h"
#include "database/catalogue.h"
#include "database/record_buffers.h"
#include "download/launch_download.h"
#include "platform/btrieve/btrieve.h"
#include "platform/winapi/installation.h"
#include "sound/sound_library.h"
#include "platform/winapi/ini_engine.h"
#include "tasks/tableur.h"

namespace {

using Clock = std::chrono::steady_clock;
// Sounds per pass. With the two iterations set at the registration below, each side handles 2 x 8
// = 16 files.
constexpr int kFichiers = 8;
const QString kTag = QStringLiteral("Bench:Import");

QString Home() { return qEnvironmentVariable("DOZEROR_HOME"); }

// Makes the parent folders first, since opening a file does not create them. A short write counts
// as a failure.
bool Ecrire(const QString& chemin, const QByteArray& octets) {
    QDir().mkpath(QFileInfo(chemin).absolutePath());
    QFile f(chemin);
    return f.open(QIODevice::WriteOnly) && f.write(octets) == octets.size();
}

// Base 0 of two stations with every file the import writes, the model jingle
// on both, the task's row, and kFichiers sounds of three seconds.
bool Preparer() {
    // -1 until the first call, then 0 or 1. It is set to 0 before the work starts, so any early
    // return is remembered as a failure and a later call neither retries nor builds the base
    // twice.
    static int pret = -1;
    if (pret >= 0) return pret == 1;
    pret = 0;
    dz::TrayActif = true;
    const QString home = Home();
    if (!Ecrire(home + QStringLiteral("/Settings/SX3_Installation.ini"),
                QByteArray("[Installation]\r\nCheminConvertisseur=") + DOZEROR_CONVERTER_DIR + "\r\n"))
        return false;
    // The setting just written is read only after the cached ini content is dropped, so both calls
    // come after the write.
    dz::ini::ClearCache();
    dz::platform::ReloadInstallation();
    QDir().mkpath(home + QStringLiteral("/Data"));
    // The trailing backslash matters: file names are appended to this folder directly when the
    // structures are created.
    dz::DossierData[0] = QStringLiteral("A:\\Data\\");
    dz::BaseRecord[0].NbStation = 2;
    dz::DossiersSons[1][0] = QStringLiteral("A:\\Sons\\Jin");
    dz::InitGeneralData();
    for (qint32 station = 1; station <= 2; ++station) {
        // Station 1 gets every file of the list. Station 2 gets only those marked "O" as kept per
        // station, so a shared file is not created a second time.
        for (qint16 f : {20, 21, 22, 24, 26, 29, 31, 32, 35, 37, 39, 53}) {
            const bool parStation = dz::DescriptionFichierBTR[size_t(f)].ParStation == QLatin1String("O");
            if (station > 1 && !parStation) continue;
            dz::InitStructureFichierBTR(f, true);
            if (dz::CreationStructureVide(dz::DossierData[0] + dz::NomFichierBTR(f, qint16(station - 1))) != 0)
                return false;
            dz::FichierPervasiveOuvrir(0, station, station, f, 0);
        }
        // A blank record, filled in place: each replacement has exactly the length it overwrites
        // (8, 13 and 4 bytes), so the record keeps the size the file expects.
        QByteArray modele(dz::TailleTamponBTR(22), ' ');
        modele.replace(0, 8, "JIN00012");
        modele.replace(23, 13, "Jingle modele");
        modele.replace(68, 4, "JING");
        QString cle(8, QLatin1Char(' '));
        if (dz::BTRieve(0, 2, cle, 0, 22, station, kTag, modele) != 0) return false;
    }
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                        "sine=frequency=440:sample_rate=44100:duration=3", "-ac", "2",
                                        home + QStringLiteral("/Depot/modele.wav")});
    QDir().mkpath(home + QStringLiteral("/Depot"));
    // A wait that fails covers both a timeout and an ffmpeg that could not be started.
    if (!ff.waitForFinished(60000) || ff.exitCode() != 0) return false;
    // QFile::copy refuses an existing target, so the preparation needs a home folder that holds no
    // son_N.wav from an earlier run.
    for (int i = 0; i < kFichiers; ++i)
        if (!QFile::copy(home + QStringLiteral("/Depot/modele.wav"), home + QStringLiteral("/Depot/son_%1.wav").arg(i)))
            return false;
    dz::InitGeneralTableurDL(1, true, false);
    // The one task row. Its first column is the number LaunchDownload is called with, and column
    // 56 names the model jingle inserted above. Column 58, the source file, is left to the timed
    // loop, which changes it before each run.
    dz::FpSpread& g = dz::fpSpreadDL();
    g.SetMaxRows(1);
    g.SetText(1, 1, QStringLiteral("000001"));
    g.SetText(3, 1, QStringLiteral("Bench"));
    g.SetText(27, 1, QStringLiteral("2"));
    g.SetText(38, 1, QStringLiteral("1"));
    g.SetText(53, 1, QStringLiteral("2"));
    g.SetText(56, 1, QStringLiteral("JIN00012"));
    pret = 1;
    return true;
}

// Each iteration runs both sides one after the other, so the time the benchmark library reports is
// their sum. The comparison lies in the counters, fed by separate clock readings.
void BM_ImportOfShortSoundsVsConverterAndCopies(benchmark::State& state) {
    if (!Preparer()) {
        state.SkipWithError("the bench base could not be made");
        return;
    }
    const QString home = Home();
    const QString convertisseur = QStringLiteral(DOZEROR_CONVERTER_DIR) + QStringLiteral("/SX3_Dozeror_Converter");
    double runs = 0, pair = 0;
    int passe = 0;
    int convertis = 0;
    for (auto _ : state) {
        ++passe;
        auto t0 = Clock::now();
        for (int i = 0; i < kFichiers; ++i) {
            // Each pass a new name: the history then never says "unchanged".
            const QString nom = QStringLiteral("son_%1_%2.wav").arg(passe).arg(i);
            // Renamed for the run and back afterwards, so the converter side and the next pass
            // find son_N.wav again. Both renames fall inside the measured time.
            QFile::rename(home + QStringLiteral("/Depot/son_%1.wav").arg(i), home + QStringLiteral("/Depot/") + nom);
            dz::fpSpreadDL().SetText(58, 1, QStringLiteral("A:\\Depot\\") + nom);
            dz::LaunchDownload(QStringLiteral("000001"), true);
            QFile::rename(home + QStringLiteral("/Depot/") + nom, home + QStringLiteral("/Depot/son_%1.wav").arg(i));
        }
        runs += std::chrono::duration<double>(Clock::now() - t0).count();
        // The peer: copy aside, convert, copy into a library folder.
        t0 = Clock::now();
        const QString tmp = home + QStringLiteral("/pair");
        QDir().mkpath(tmp + QStringLiteral("/lib"));
        for (int i = 0; i < kFichiers; ++i) {
            const QString copie = tmp + QStringLiteral("/son_%1.wav").arg(i);
            // Leftovers are removed before each copy because QFile::copy does not overwrite.
            QFile::remove(copie);
            QFile::copy(home + QStringLiteral("/Depot/son_%1.wav").arg(i), copie);
            const QString mp2 = tmp + QStringLiteral("/son_%1.mp2").arg(i);
            // The converter takes the system's paths, as the program hands them.
            QProcess::execute(convertisseur, {QStringLiteral("-infile=A:\\pair\\son_%1.wav").arg(i),
                                              QStringLiteral("-outfile=A:\\pair\\son_%1.mp2").arg(i),
                                              QStringLiteral("-errorfile=A:\\pair\\err.log"),
                                              QStringLiteral("-convert_to=mp2"), QStringLiteral("-s=48000"),
                                              QStringLiteral("-b=256"), QStringLiteral("-c=2")});
            const QString cible = tmp + QStringLiteral("/lib/son_%1.s48").arg(i);
            QFile::remove(cible);
            // The converter's exit code is not looked at; a non-empty output is what counts. The
            // output is deleted below, so one from an earlier pass cannot be counted again.
            if (QFileInfo(mp2).size() > 0) ++convertis;
            QFile::copy(mp2, cible);
            QFile::remove(mp2);
            QFile::remove(copie);
        }
        pair += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    // Files handled by each side: 2 iterations of 8 give 16, so 4 seconds of runs would show as
    // 250 ms per file.
    const double n = double(state.iterations()) * kFichiers;
    state.counters["run_ms_per_file"] = runs / n * 1000;
    state.counters["converter_and_copies_ms_per_file"] = pair / n * 1000;
    state.counters["ratio"] = runs / pair;
    state.counters["goal_ratio"] = 1.5;
    // This counter and the next tell whether the work was really done: a step that fails early
    // would otherwise only look fast. With two passes of eight, 16 converter outputs means none
    // was missing or empty.
    state.counters["converter_outputs"] = convertis;
    state.counters["titles_in_library"] = double(QDir(home + QStringLiteral("/Sons/Jin")).entryList({"*.s48"}).size());
}
// The count is fixed, otherwise the library would choose how many passes to make.
BENCHMARK(BM_ImportOfShortSoundsVsConverterAndCopies)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
