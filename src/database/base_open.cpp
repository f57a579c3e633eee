/*
 * Opens and closes a base's files in a fixed order, with a guarded step for each file so that one
 * failure does not keep the others from being tried. An opening needs the catalogue first, closes
 * the base if it was already open, then works out which optional files and whether the
 * synchronisation apply. It leaves those answers in shared flags, which the closing reads to know
 * what to close besides the main files. The synchronisation button's state is kept here and pushed
 * to the window through a hook. The lists of required and optional names let a caller check a
 * folder or an opened base.
 */
#include "database/base_open.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QStringList>
#include <algorithm>

#include "core/errors.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/site.h"
#include "core/state.h"
#include "core/text.h"
#include "database/btrieve_files.h"
#include "database/catalogue.h"
#include "dialogs/frm_msg.h"
#include "system/files.h"
#include "system/ini.h"

namespace dz {

namespace {

const QString kTagOuverture = QStringLiteral("Frm_Main:PervasiveOuvertureFichiers");
const QString kTagFermeture = QStringLiteral("Frm_Main:PervasiveFermetureFichiers");

// Files 20 to 39 of an opening, in their order; 50, 53 and 65 follow the
// "Opened" line.
constexpr qint16 kFichiersPrincipaux[] = {20, 21, 22, 23, 24, 25, 26, 29, 31, 32, 35, 37, 38, 39};
// The exact reverse of kFichiersPrincipaux. A file added to one list must be added to the other,
// or a full close would leave it open.
constexpr qint16 kFichiersFermes[] = {39, 38, 37, 35, 32, 31, 29, 26, 25, 24, 23, 22, 21, 20};

constexpr int kNbEntreesUdp = 4;

std::function<void(const EtatBoutonSynchro&)>& HookBouton() {
    static std::function<void(const EtatBoutonSynchro&)> hook;
    return hook;
}

void EtapeSplash(const QString& Etape) {
    if (!SplashActif) return;
    FrmMsg& splash = WaitWindow();
    splash.SetStatus(QStringLiteral("Dozeror ") + Etape);
    // Lets the splash repaint during a long opening; other pending handlers may run here too, in
    // the middle of that opening.
    QCoreApplication::processEvents();
    TraceLog(-1, -1, -1, QStringLiteral("----- ") + splash.Status() + QStringLiteral(" -----"));
}

QString EtapeFichier(qint16 NoFic) {
    return QStringLiteral(" Open DataBase: VUVEx") + N2S(NoFic, 2, QStringLiteral("0"));
}

// The first enabled UDP input entry of the synchronisation program. What an
// entry leaves unread keeps its earlier value.
void LirePeerSynchro(const QString& Fichier) {
    for (int entree = 0; entree < kNbEntreesUdp; ++entree) {
        const QString valeur =
            LectureIni(Fichier, QStringLiteral("Periph_UDP_In_Local"),
                       QStringLiteral("Settings_") + N2S(entree, 2, QStringLiteral("0")),
                       QStringLiteral("0|0|||"));
        // "1||host|5000|" gives five fields: enabled, a blank that is skipped, the address, the
        // port and an empty last one. Without the closing bar the port would be the last field, so
        // it would be left unread. The default "0|0|||" stops at its first field.
        const QStringList champs = valeur.split(QLatin1Char('|'));
        bool active = false;
        // The value's last field is never examined.
        for (qsizetype i = 0; i + 1 < champs.size(); ++i) {
            const QString& champ = champs[i];
            if (champ.trimmed().isEmpty()) continue;
            if (i == 0) {
                active = champ.trimmed().toDouble() == 1.0;
                if (!active) break;
            } else if (i == 2) {
                SynchroPeer.AdresseIP = champ;
            } else if (i == 3) {
                SynchroPeer.NoPort = qint32(champ.trimmed().toDouble());
            }
        }
        if (active) return;
    }
}

}  // namespace

namespace {

// Whether the site's settings ask for the synchronisation.
bool SynchroDemandee() {
    // Only the first character counts, so a longer value starting with 1 also asks for it.
    return LectureIni(DossierConfigSite[0] + QStringLiteral("SX3_Halvern.ini"), QStringLiteral("General"),
                      QStringLiteral("Settings_00"), QStringLiteral("0"))
        .startsWith(QLatin1Char('1'));
}

// The files an opening needs and does not make: those opened with every base
// but 37, which an opening makes empty when it is missing.
constexpr qint16 kFichiersRequis[] = {20, 21, 22, 23, 24, 25, 26, 29, 31, 32, 35, 38, 39, 53};

// Calls f with stations numbered from 1. With NbStation 3 a per-station file comes up for 1, 2 and
// 3, any other file once; an NbStation of 0 still gives one call. The catalogue is built here if
// need be, because it says which files are per station, and the next opening then finds it done.
template <typename F>
void PourChaqueFichierRequis(qint16 NbStation, F&& f) {
    if (!CatalogueCharge) {
        InitGeneralData();
        CatalogueCharge = true;
    }
    for (qint16 NoFic : kFichiersRequis) {
        const bool parStation = DescriptionFichierBTR[size_t(NoFic)].ParStation == QLatin1String("O");
        for (qint16 s = 1; s <= (parStation ? std::max<qint16>(NbStation, 1) : 1); ++s) f(NoFic, s);
    }
}

}  // namespace

QStringList FichiersRequisBase(qint16 NbStation) {
    QStringList noms{QStringLiteral("VUVE000.bt6")};
    Guarded(QStringLiteral("Frm_Main:FichiersRequisBase"), 1, [&] {
        PourChaqueFichierRequis(NbStation, [&](qint16 NoFic, qint16 s) { noms << NomFichierBTR(NoFic, qint16(s - 1)); });
    });
    return noms;
}

QStringList FichiersFacultatifsBase() {
    QStringList noms{QStringLiteral("VUVE037.bt6"), QStringLiteral("VUVE050.bt6")};
    // The synchronisation's file only where the station uses it: elsewhere
    // the opening never opens it, and no copy brings it.
    bool synchro = false;
    Guarded(QStringLiteral("Frm_Main:FichiersFacultatifsBase"), 1, [&] { synchro = SynchroDemandee(); });
    if (synchro) noms << QStringLiteral("VUVE065.bt6");
    return noms;
}

QString FichierRequisFerme(qint16 NoBase, qint16 NbStation) {
    QString ferme;
    Guarded(QStringLiteral("Frm_Main:FichierRequisFerme"), 1, [&] {
        PourChaqueFichierRequis(NbStation, [&](qint16 NoFic, qint16 s) {
            // Once a name is found the remaining files are passed over, so the answer is the first
            // in kFichiersRequis order. FichierOuvert takes the station from 1, NomFichierBTR from
            // 0.
            if (ferme.isEmpty() && !FichierOuvert(NoBase, s, NoFic)) ferme = NomFichierBTR(NoFic, qint16(s - 1));
        });
    });
    return ferme;
}

void SetBoutonSynchroHook(std::function<void(const EtatBoutonSynchro&)> hook) {
    HookBouton() = std::move(hook);
    // A hook set after an opening gets the current state at once instead of waiting for the next
    // change.
    if (HookBouton()) HookBouton()(SftButtonSynchro);
}

void SetSftButtonSynchroEnabled(bool Enabled) {
    SftButtonSynchro.Enabled = Enabled;
    if (HookBouton()) HookBouton()(SftButtonSynchro);
}

void SetSftButtonSynchroPressed(bool Pressed) {
    // The state is stored before the hook is called, so a button that answers by setting the same
    // value again stops here instead of looping.
    if (SftButtonSynchro.Pressed == Pressed) return;
    SftButtonSynchro.Pressed = Pressed;
    if (HookBouton()) HookBouton()(SftButtonSynchro);
}

bool SftButtonSynchroPressed() {
    return SftButtonSynchro.Pressed;
}

void PervasiveOuvertureFichiers(qint16 NoBase, qint16 NoStationInf, qint16 NoStationSup,
                                const QString& SubAppelant) {
    const QString tag = SubAppelant + QLatin1Char('>') + kTagOuverture;
    // Every table of a base has five entries: a base outside them has nothing
    // to open, and each later step would fail the same way.
    if (NoBase < 0 || NoBase >= kNbBasesBTR) {
        Guarded(tag, 0, [&] {
            Fail(ErrSubscript, QStringLiteral("Subscript out of range |NoBase: %1").arg(NoBase));
        });
        return;
    }
    const auto ouvrir = [&](qint16 NoFic) {
        // The splash has its own guard: a failure to show the step does not prevent the file from
        // being opened.
        Guarded(tag, 3, [&] { EtapeSplash(EtapeFichier(NoFic)); });
        Guarded(tag, 3,
                [&] { FichierPervasiveOuvrir(NoBase, NoStationInf, NoStationSup, NoFic, 0); });
    };

    if (!CatalogueCharge) {
        Guarded(tag, 1, [] { EtapeSplash(QStringLiteral(" Open DataBase: InitGeneralData")); });
        Guarded(tag, 1, [] { InitGeneralData(); });
        CatalogueCharge = true;
    }
    // Must come before the flags below are worked out again: the close relies on those of the
    // previous opening to decide on files 50 and 65. It covers the station range of this call.
    if (BaseOuverte[size_t(NoBase)]) {
        Guarded(tag, 2,
                [] { EtapeSplash(QStringLiteral(" Open DataBase: PervasiveFermetureFichiers")); });
        Guarded(tag, 2,
                [&] { PervasiveFermetureFichiers(NoBase, NoStationInf, NoStationSup, -1); });
    }
    for (qint16 NoFic : kFichiersPrincipaux) ouvrir(NoFic);
    Guarded(tag, 4, [] { EtapeSplash(QStringLiteral(" Open DataBase: End")); });
    Guarded(tag, 5, [&] { TraceLog(NoBase, -1, -1, QStringLiteral("Pervasive Files: Opened")); });
    // Set even if a file failed to open, so that the next opening first closes those that did;
    // FichierRequisFerme tells whether a required one is missing.
    BaseOuverte[size_t(NoBase)] = true;

    const QString source = kTagOuverture;
    Guarded(tag, 7, [&] {
        PbBVUVEA037Present =
            File_Exist(DossierData[size_t(NoBase)] + QStringLiteral("VUVE037.bt6"), source, false);
    });
    Guarded(tag, 7, [&] {
        PbBVUVEA050Present =
            File_Exist(DossierData[size_t(NoBase)] + QStringLiteral("VUVE050.bt6"), source, false);
    });
    if (PbBVUVEA050Present) ouvrir(50);
    ouvrir(53);

    const QString halvern = DossierConfigSite[0] + QStringLiteral("SX3_Halvern.ini");
    // Off until proven: a failed read of the setting, or a missing file 65, leaves it off. The
    // peer is read before that file is looked for, so it may be filled in although the
    // synchronisation ends up off.
    SynchroActive = false;
    Guarded(tag, 10, [&] { SynchroActive = SynchroDemandee(); });
    if (SynchroActive) {
        Guarded(tag, 11, [&] { LirePeerSynchro(halvern); });
        bool present = false;
        Guarded(tag, 11, [&] {
            present = File_Exist(DossierData[size_t(NoBase)] + QStringLiteral("VUVE065.bt6"),
                                 source, false);
        });
        if (present) {
            Guarded(tag, 11, [] { EtapeSplash(QStringLiteral(" Open DataBase: VEDEd65")); });
            Guarded(tag, 11,
                    [&] { FichierPervasiveOuvrir(NoBase, NoStationInf, NoStationSup, 65, 0); });
        } else {
            SynchroActive = false;
        }
    }
    Guarded(tag, 12, [] {
        // Enabled before pressed, and released before disabled, so the hook is not shown a button
        // both pressed and disabled on the way.
        if (SynchroActive) {
            SetSftButtonSynchroEnabled(true);
            SetSftButtonSynchroPressed(true);
        } else {
            SetSftButtonSynchroPressed(false);
            SetSftButtonSynchroEnabled(false);
        }
    });
}

void PervasiveFermetureFichiers(qint16 NoBase, qint16 NoStationInf, qint16 NoStationSup,
                                qint16 NoFic) {
    // During the program's own shut-down nothing of a close is reported.
    const auto etape = [](qint32 ligne, auto&& travail) {
        if (FermetureEnCours) {
            try {
                travail();
            } catch (...) {
            }
            return;
        }
        Guarded(kTagFermeture, ligne, travail);
    };
    if (NoBase < 0 || NoBase >= kNbBasesBTR) {
        etape(0, [&] {
            Fail(ErrSubscript, QStringLiteral("Subscript out of range |NoBase: %1").arg(NoBase));
        });
        return;
    }
    const auto fermer = [&](qint16 n) {
        etape(3, [&] { FichierPervasiveFermer(NoBase, NoStationInf, NoStationSup, n); });
    };
    // Closing a single file leaves BaseOuverte and the optional flags as they were: the base still
    // counts as open.
    if (NoFic != -1) {
        fermer(NoFic);
        etape(2, [&] {
            TraceLog(NoBase, -1, -1,
                     QStringLiteral("Pervasive File: ") + QString::number(NoFic) +
                         QStringLiteral(": Closed"));
        });
        return;
    }
    // Files 65, 53 and 50 go before the main ones, the reverse of their opening.
    if (SynchroActive) fermer(65);
    fermer(53);
    if (PbBVUVEA050Present) fermer(50);
    for (qint16 n : kFichiersFermes) fermer(n);
    etape(3, [&] { TraceLog(NoBase, -1, -1, QStringLiteral("Pervasive Files: Closed")); });
    BaseOuverte[size_t(NoBase)] = false;
}

// Clears the variables only: no file is closed here, and the button's hook stays registered
// without being told of the new state.
void ResetBaseOpenState() {
    BaseOuverte = {};
    CatalogueCharge = false;
    PbBVUVEA037Present = false;
    PbBVUVEA050Present = false;
    SynchroActive = false;
    SynchroPeer = PeerSynchro{};
    SftButtonSynchro = EtatBoutonSynchro{};
}

}  // namespace dz
