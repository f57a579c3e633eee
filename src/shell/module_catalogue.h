// The catalogue of the suite's packages behind the five lists of the
// suite-modules tab: one row per line of the lists, numbered across them.
#pragma once

#include "views/frm_menu.h"

#include <QString>
#include <array>
#include <vector>

namespace dz {

struct LigneModule {
    // The line shown in the list.
    QString Libelle;
    // Package file name on the release server; empty for a separator line.
    QString Fichier;
    // Folder of the package on the release server, beginning with "/".
    QString Dossier;
};

inline constexpr int kNbListesModules = 5;
// kSeparateurModules: views/frm_menu.h, whose "Tout sélectionner" skips it.

struct EntreeCatalogue {
    QString Fichier;
    QString Dossier;
};
// Filled by the start-up body; row k is the k-th line of the lists, counted
// from the first line of list 0. List 1 gains a row every year, so the
// catalogue grows with it.
inline std::vector<EntreeCatalogue> ModuleCatalogue;

// The rows of one list (0 to 4) in the given year; list 1 has one package per
// year from 2009 on.
std::vector<LigneModule> LignesListeModules(int Liste, int Annee);

void ResetModuleCatalogueState();

}  // namespace dz
