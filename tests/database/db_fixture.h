// Every database test works on base 0 whose data folder "A:\Data\" is a fresh
// folder of the test's application folder, with the catalogue loaded. Reports
// go to the log only (as while the program sleeps in the notification area),
// unless a test clears TrayActif.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <string>

#include "core/folders.h"
#include "core/log.h"
#include "core/site.h"
#include "database/base_open.h"
#include "database/btrieve_call.h"
#include "database/btrieve_errors.h"
#include "database/btrieve_files.h"
#include "database/catalogue.h"
#include "database/record_buffers.h"
#include "platform/btrieve/btrieve.h"
#include "shell/state.h"
#include "support/fixture.h"

namespace dz::test {

class DatabaseTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        QDir().mkpath(path(QStringLiteral("Data")));
        DossierDonneesFait();
        DossierData[0] = QStringLiteral("A:\\Data\\");
        BaseRecord[0].NbStation = 3;
        InitGeneralData();
        // The base's own file, as every base holds it: without it the folder
        // is one that does not hold its base (an empty mount point).
        ASSERT_EQ(Creer(0), 0);
        TrayActif = true;
    }

    // The data folder is there, empty: a fixture may put it on a disk of its own.
    virtual void DossierDonneesFait() {}

    // The copy's path as the system writes it, and as the file system has it.
    static QString Chemin(qint16 NoFic, qint32 station = 1) {
        return QStringLiteral("A:\\Data\\") + NomFichierBTR(NoFic, qint16(station - 1));
    }
    QString Linux(qint16 NoFic, qint32 station = 1) const {
        return path(QStringLiteral("Data/") + NomFichierBTR(NoFic, qint16(station - 1)));
    }

    // An empty copy made from the catalogue, as a base ships it.
    static qint16 Creer(qint16 NoFic, qint32 station = 1) {
        InitStructureFichierBTR(NoFic, true);
        return CreationStructureVide(Chemin(NoFic, station));
    }
    static void Ouvrir(qint16 NoFic, qint32 premiere = 1, qint32 derniere = 1) {
        FichierPervasiveOuvrir(0, premiere, derniere, NoFic, 0);
    }
    void CreerEtOuvrir(qint16 NoFic, qint32 station = 1) {
        ASSERT_EQ(Creer(NoFic, station), 0);
        Ouvrir(NoFic, station, station);
        ASSERT_TRUE(FichierOuvert(0, station, NoFic));
    }

    // Log lines from index `depuis` on.
    static QStringList LignesDepuis(qsizetype depuis) { return LignesRecentes().mid(depuis); }
    static qsizetype Marque() { return LignesRecentes().size(); }
    static int Compte(const QStringList& lignes, const QString& debut) {
        int n = 0;
        for (const QString& l : lignes) n += l.startsWith(debut) ? 1 : 0;
        return n;
    }
    // Framed reports of ErreurBTrieve about a file.
    static int Rapports(const QStringList& lignes) {
        return Compte(lignes, QStringLiteral("Err: Fichier: "));
    }
};

// A record image: the text at the given byte offsets, blanks elsewhere
// (Latin-1 covers what the tests write, the same bytes as the code page).
inline QByteArray Image(int longueur, std::initializer_list<std::pair<int, QString>> champs) {
    QByteArray r(longueur, ' ');
    for (const auto& [offset, texte] : champs) {
        const QByteArray b = texte.toLatin1();
        std::memcpy(r.data() + offset, b.constData(), size_t(b.size()));
    }
    return r;
}

inline QString Texte(const QByteArray& image, int offset, int longueur) {
    return QString::fromLatin1(image.mid(offset, longueur));
}

}  // namespace dz::test

namespace dz::test {

// A second open of a file, as another program on the same base has it: its
// own position block and buffers, straight on the engine.
struct AutrePoignee {
    BlocPositionBTR bloc{};
    QByteArray enr;
    std::array<uint8_t, 255> cle{};

    int16_t Ouvrir(const QString& linux, int longueur) {
        enr = QByteArray(longueur, ' ');
        cle.fill(0);
        const QByteArray p = QFile::encodeName(linux);
        std::memcpy(cle.data(), p.constData(), size_t(p.size()));
        auto l = uint32_t(longueur);
        return btr::BTRCALL(btr::op::kOpen, bloc.data(), enr.data(), &l, cle.data(), 255, 0);
    }
    int16_t Appel(uint16_t op, const QByteArray& valeur, int noCle) {
        cle.fill(' ');
        std::memcpy(cle.data(), valeur.constData(), size_t(valeur.size()));
        auto l = uint32_t(enr.size());
        return btr::BTRCALL(op, bloc.data(), enr.data(), &l, cle.data(), 255, noCle);
    }
};

}  // namespace dz::test

namespace dz::test {

// A whole base as an installation provides it: every file of an opening,
// created empty through the engine for each station that has its own copy.
// Files left out are named in `sans`.
class BaseTest : public DatabaseTest {
  protected:
    static constexpr qint16 kFichiersBase[] = {20, 21, 22, 23, 24, 25, 26, 29, 31,
                                               32, 35, 37, 38, 39, 50, 53, 65};
    void SetUp() override {
        DatabaseTest::SetUp();
        QDir().mkpath(path(QStringLiteral("Config")));
        DossierConfigSite[0] = QStringLiteral("A:\\Config\\");
    }
    void CreerBase(std::initializer_list<qint16> sans = {}) {
        for (qint16 n : kFichiersBase) {
            if (std::find(sans.begin(), sans.end(), n) != sans.end()) continue;
            const bool parStation =
                DescriptionFichierBTR[size_t(n)].ParStation == QStringLiteral("O");
            for (qint32 s = 1; s <= (parStation ? BaseRecord[0].NbStation : 1); ++s)
                ASSERT_EQ(Creer(n, s), 0) << "file " << n << " station " << s;
        }
    }
    void Halvern(const QByteArray& texte) {
        writeFile(QStringLiteral("Config/SX3_Halvern.ini"), texte);
    }
    static void OuvrirBase() {
        PervasiveOuvertureFichiers(0, 1, BaseRecord[0].NbStation, QStringLiteral("Test:Open:A"));
    }
};

}  // namespace dz::test
