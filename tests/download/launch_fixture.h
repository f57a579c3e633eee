// Download runs on a base of three stations: the task's row in the table,
// proftpd over loopback with dated files, and the run's log lines.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "database/db_fixture.h"
#include "download/launch_download.h"
#include "support/test_servers.h"
#include "system/clock.h"
#include "tasks/tableur.h"

namespace dz::test {

// Sets up a one-row download table and a loopback FTP server, runs the download and hands back
// only the log lines of that run. A test calls Serveur first, then TacheFtp, which needs the
// server's port, then Lancer; Arrivees lists what landed in the target folder. The clock is fixed
// at 25 March 2025, 14:10, the same day as the served files.
class LaunchDownloadTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        CreerEtOuvrir(22);
        CreerEtOuvrir(39);
        SetClockForTests([] { return QDateTime(QDate(2025, 3, 25), QTime(14, 10)); });
        InitGeneralTableurDL(1, true, false);
        fpSpreadDL().SetMaxRows(1);
        QDir().mkpath(path(QStringLiteral("Arrivee")));
    }
    void TearDown() override {
        // The server is stopped before the base fixture clears up.
        serveur_.Stop();
        DatabaseTest::TearDown();
    }
    void Tache(std::initializer_list<std::pair<int, QString>> cellules) {
        FpSpread& g = fpSpreadDL();
        // The whole row is blanked first, so cells a test adds by hand must be set after this
        // call.
        for (int c = 1; c <= kNbColonnesDL; ++c) g.SetText(c, 1, QString());
        g.SetText(1, 1, QStringLiteral("000001"));
        g.SetText(3, 1, QStringLiteral("Journal"));
        for (const auto& [c, t] : cellules) g.SetText(c, 1, t);
    }
    // proftpd with its root's files (name, bytes), dated 25 March 2025, 10:00.
    void Serveur(const std::vector<std::pair<QString, QByteArray>>& fichiers) {
        dir_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(serveur_.Start(QStringLiteral("ftp_start"), dir_->path(), {QStringLiteral("plain")},
                                   {QStringLiteral("FTP_PASSWORD=pw-42")}))
            << serveur_.erreurs.toStdString();
        const QString racine = dir_->path() + QStringLiteral("/root/");
        for (const auto& [nom, octets] : fichiers) {
            QFile f(racine + nom);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(octets);
            f.close();
            // Dated after closing, since writing would reset the modification time.
            QProcess::execute(QStringLiteral("touch"), {"-d", "2025-03-25 10:00:00", racine + nom});
        }
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("2121:2121"), racine});
    }
    void TacheFtp(const QString& filtre) {
        // Column 32 repeats the password given to the server at its start.
        Tache({{27, "1"}, {29, "127.0.0.1"}, {30, QString::number(serveur_.port)}, {31, "tester"}, {32, "pw-42"},
               {34, "0"}, {35, "10"}, {40, "/"}, {41, filtre}, {53, "3"}, {58, "A:\\Arrivee"}});
    }
    QStringList Lancer(bool automatique = true) {
        const qsizetype m = Marque();
        LaunchDownload(QStringLiteral("000001"), automatique);
        return LignesDepuis(m);
    }
    QStringList Arrivees() const { return QDir(path(QStringLiteral("Arrivee"))).entryList(QDir::Files); }
    // Declared before the server, so destroyed after it: the folder outlives the process that
    // serves it.
    std::unique_ptr<QTemporaryDir> dir_;
    TestServer serveur_;
};

}  // namespace dz::test
