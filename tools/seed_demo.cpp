// dz_seed_demo: makes a ready station folder, as a suite installation would
// leave it, for trying the program: the installation and site files, one
// base with its system file and two stations, and every catalogued database
// file created empty by the record engine. Nothing that exists is replaced.
//
//   dz_seed_demo <application folder>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "database/btrieve_files.h"
#include "database/catalogue.h"
#include "platform/btrieve/btrieve.h"

namespace {

constexpr int kNbStations = 2;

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

}  // namespace

int main(int argc, char** argv) {
    // The program's helpers report through its windows, which need a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: dz_seed_demo <application folder>\n");
        return 2;
    }
    const QString home = QDir(args[1]).absolutePath();
    const QString c = home + QStringLiteral("/drives/C");
    bool ok = true;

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
            }
        }
    }
    dz::btr::ResetBtrieveState();
    std::printf("dz_seed_demo: %s: %d database files created, %d already there\n",
                QFile::encodeName(home).constData(), crees, presents);
    return ok ? 0 : 1;
}
