// The real program started as a service would start it, on a seeded station
// folder, and the day's log it writes.
#pragma once

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QUdpSocket>
#include <QFile>
#include <QProcessEnvironment>
#include <algorithm>
#include <cstring>
#include <functional>

#include "database/btrieve_files.h"
#include "database/catalogue.h"
#include "platform/btrieve/btrieve.h"
#include "shell_fixture.h"
#include "tasks/task_record.h"

namespace dz::test {

class ProgramTest : public ShellTest {
  protected:
    // As a service manager starts it: no display, no Qt platform named.
    QProcessEnvironment ServiceEnvironment() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DOZEROR_HOME"), home());
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        return env;
    }
    QString data() const { return home() + QStringLiteral("/drives/C/SX_Data"); }
    // The program, with the launcher it needs beside it, where the service
    // user "nobody" can start it, wherever the build folder lies.
    static QString ProgrammePourNobody() {
        return ReachableByNobody(QStringLiteral(DOZEROR_EXE), {QStringLiteral("SX3_Dozeror_Launcher")});
    }
    // Waits until `done` says so or the program ends; standard error is
    // gathered meanwhile.
    template <typename F>
    bool waitFor(QProcess& p, QByteArray& err, qint64 ms, F done) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            p.waitForReadyRead(50);
            err += p.readAllStandardError();
            if (done()) return true;
            if (p.state() != QProcess::Running) {
                err += p.readAllStandardError();
                return done();
            }
        }
        return false;
    }
    // Waits until `fait` says so while the program runs.
    template <typename F>
    bool attendre(QProcess& p, qint64 ms, F fait) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && p.state() == QProcess::Running) {
            if (fait()) return true;
            QThread::msleep(20);
        }
        return fait();
    }
    static quint16 PortLibre() {
        QUdpSocket libre;
        libre.bind(QHostAddress::LocalHost, 0);
        return libre.localPort();
    }

    // Calls the record engine on one file of the demo base, the program
    // being stopped.
    template <typename F>
    void avecFichier(qint16 no, F&& f) {
        btr::SetDataRoot(data());
        InitGeneralData();
        char position[btr::kPositionBlockSize];
        QByteArray cle = QFile::encodeName(data() + QLatin1Char('/') + NomFichierBTR(no, 0));
        cle.append('\0');
        uint32_t longueur = 0;
        char vide = 0;
        ASSERT_EQ(btr::BTRCALL(btr::op::kOpen, position, &vide, &longueur, cle.data(),
                               uint8_t(std::min<qsizetype>(cle.size(), 255)), 0),
                  0);
        f(position);
        longueur = 0;
        btr::BTRCALL(btr::op::kClose, position, &vide, &longueur, nullptr, 0, 0);
        btr::ResetBtrieveState();
    }

    // A copy of the demo's task `modele` ("UL000001"), changed by `regler`
    // (which gives it its own number).
    void copieDeTache(const QByteArray& modele, const std::function<void(TaskRecord&)>& regler) {
        avecFichier(kFichierTaches, [&](char* position) {
            QByteArray image(4096, '\0');
            char cle[255];
            std::memcpy(cle, modele.constData(), size_t(modele.size()));
            uint32_t longueur = uint32_t(image.size());
            ASSERT_EQ(btr::BTRCALL(btr::op::kGetEqual, position, image.data(), &longueur, cle, 255, 0), 0);
            TaskRecord t = TaskRecord::FromImage(image.left(qsizetype(longueur)));
            regler(t);
            QByteArray e = t.ToImage();
            longueur = uint32_t(e.size());
            ASSERT_EQ(btr::BTRCALL(btr::op::kInsert, position, e.data(), &longueur, cle, 255, 0), 0);
        });
    }

    // Task `no` of the seeded file, changed by `regler`.
    void changerTache(const QString& type, const QString& no, const std::function<void(TaskRecord&)>& regler) {
        avecFichier(kFichierTaches, [&](char* position) {
            QByteArray image(4096, '\0');
            char cle[255];
            uint32_t longueur = uint32_t(image.size());
            uint16_t op = btr::op::kGetFirst;
            bool trouvee = false;
            while (btr::BTRCALL(op, position, image.data(), &longueur, cle, 255, 0) == 0) {
                image.resize(qsizetype(longueur));
                TaskRecord t = TaskRecord::FromImage(image);
                if (t.TypeTache == type && t.No == no) {
                    regler(t);
                    QByteArray e = t.ToImage();
                    longueur = uint32_t(e.size());
                    ASSERT_EQ(btr::BTRCALL(btr::op::kUpdate, position, e.data(), &longueur, cle, 255, 0), 0);
                    trouvee = true;
                    break;
                }
                op = btr::op::kGetNext;
                image.resize(4096);
                longueur = uint32_t(image.size());
            }
            ASSERT_TRUE(trouvee) << type.toStdString() << no.toStdString();
        });
    }
    // A task sent to the test server on loopback (tests/support/servers.sh's
    // login), at its root, tried once.
    static void SurServeurDeTest(TaskRecord& t, quint16 port) {
        t.Serveur = QStringLiteral("127.0.0.1");
        t.NoPort = port;
        t.SetUserComplet(QStringLiteral("tester"));
        t.SetPWComplet(QStringLiteral("pw-42"));
        t.Retry = 0;
        t.DossierFTP = QStringLiteral("/");
    }
    // An upload of the day's file, C:\Depart\now_<YYYYMMDD>.xml, found by its
    // dated name.
    static void EnvoiDuFichierDuJour(TaskRecord& t) {
        t.TypeFichier = 2;
        t.FichierFTP = QStringLiteral("now_<YYYYMMDD>.xml");
        t.DossierDownload = QStringLiteral("C:\\Depart");
        t.NomFichier = QStringLiteral("x");
        t.Extension = QStringLiteral("xml");
        t.Filtre = QStringLiteral("2");
    }

    QString journal() {
        QString texte;
        QDirIterator it(home() + QStringLiteral("/drives"), {QStringLiteral("*.Log")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly)) texte += QString::fromLatin1(f.readAll());
        }
        return texte;
    }
};

}  // namespace dz::test
