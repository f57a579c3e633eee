// A second program on the same base, driven by the database tests.
//   database_peer hold <file>
//       holds the file's write lock (a writer in the middle of its commit)
//       until a line arrives on standard input; prints "held" once it holds
//   database_peer insert <data folder> <prefix> <count>
//       opens the task file of base 0 in that data folder through the call
//       layer and inserts <count> records; prints "ok <code>" once each insert
//       returned 0, then "done"
#include <sqlite3.h>

#include <QApplication>
#include <cstdio>
#include <iostream>
#include <string>

#include "core/folders.h"
#include "database/btrieve_call.h"
#include "database/btrieve_files.h"
#include "database/catalogue.h"
#include "db_peer_util.h"
#include "shell/state.h"

namespace {

int Tenir(const char* fichier) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(fichier, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 2;
    sqlite3_busy_timeout(db, 10000);
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return 3;
    std::printf("held\n");
    std::fflush(stdout);
    std::string ligne;
    std::getline(std::cin, ligne);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

int Inserer(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    dz::DossierData[0] = QString::fromLocal8Bit(argv[2]);
    dz::TrayActif = true;
    dz::InitGeneralData();
    dz::FichierPervasiveOuvrir(0, 1, 1, 38, 0);
    if (!dz::FichierOuvert(0, 1, 38)) {
        std::printf("open failed %d\n", dz::BtrStatus);
        return 1;
    }
    const char prefixe = argv[3][0];
    const int nombre = std::atoi(argv[4]);
    for (int i = 0; i < nombre; ++i) {
        const QString code = dz::test::CodeTache(prefixe, i);
        QByteArray enr = dz::test::ImageTache(code);
        QString cle;
        const qint16 s = dz::BTRieve(0, 2, cle, 0, 38, 1, QStringLiteral("Peer:Inserer"), enr);
        if (s != 0) {
            std::printf("status %d at %s\n", s, qPrintable(code));
            return 1;
        }
        std::printf("ok %s\n", qPrintable(code));
        std::fflush(stdout);
    }
    std::printf("done\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "hold") return Tenir(argv[2]);
    if (argc == 5 && std::string(argv[1]) == "insert") return Inserer(argc, argv);
    return 64;
}
