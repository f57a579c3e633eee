// The site of the suite: its site file, the configuration folder of each
// base, the base in use and its stations.
#pragma once

#include <QList>
#include <QString>
#include <array>
#include <functional>

namespace dz {

inline constexpr int kNbStationsMax = 20;

// Full path of the site file "Settings\SX3_Config.ini".
inline QString FichierConfigSite;
// Key layout of the site file: True the current one (Site, Sites, Base_nn),
// False the old one (Veltrane).
inline bool ConfigSiteTrouvee = false;
// Configuration folder of each base slot, with its final "\"; slot 0 is the
// base in use once the site set-up has run.
inline std::array<QString, 5> DossierConfigSite{};
// Number of bases of the site; 1 once a base has been chosen.
inline qint16 NbBases = 0;
// The chosen base slot; -1 when the chooser was left.
inline qint16 NoBaseChoisie = 0;

// A base the operator may choose: its name and its 0-based slot.
struct BaseAChoisir {
    QString Nom;
    qint16 Slot = 0;
};
// Shows the chooser modally over the bases, preselecting one entry; the
// chooser sets NoBaseChoisie (-1 when the operator leaves). The chooser
// window registers it at start-up.
using ChoixBaseHook = std::function<void(const QList<BaseAChoisir>& Bases, int Preselection)>;
void SetChoixBaseHook(ChoixBaseHook hook);

struct TypeStation {
    QString Lib;
};

struct TypeBase {
    QString Lib;
    qint16 NbStation = 0;
    QString Shared;
    QString Data;
    std::array<TypeStation, kNbStationsMax> Stations{};
};
inline std::array<TypeBase, 5> BaseRecord{};

QString DetermineDossierConfig();
QString DetermineDossierConfig_Bases_Dossier(const QString& Fichier, qint16 NoBase,
                                             bool CleBaseDAbord);
qint16 DetermineDossierConfig_Bases_Nombre(const QString& Fichier);
QString DetermineDossierConfig_Fichier(const QString& Fichier, qint16 NoBase);
QString DetermineFichierSysteme(qint16 Slot);
// Slot 0 to 4, or -1 for every base of the site.
void InitGeneralPath(qint16 Slot);

// Chooses the base, fills its record, checks its database and makes its
// folders. False when the program must end now (the chooser was left, or the
// operator cancelled the search for the database).
bool InitGeneralSite();

void ResetSiteState();

}  // namespace dz
