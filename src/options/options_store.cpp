/*
 * Copies the general options that lower layers read into OptionsGenerales, and resets the models
 * or the pipes to defaults; a reset does not republish, so OptionsGenerales keeps its earlier
 * values.
 */
#include "options/options_store.h"

namespace dz {

void PublierOptionsGenerales() {
    const ModeleGeneral& g = StockOptions.General;
    OptionsGenerales.EmailsAdresses = g.EmailsAdresses;
    // A greyed box mails nothing.
    for (size_t i = 0; i < g.Email.size(); ++i) OptionsGenerales.Email[i] = g.Email[i] == 1;
    OptionsGenerales.IndexNbJourPoste = g.NbJoursReboot;
    OptionsGenerales.ErrReseau = g.ErrReseau;
}

void ResetPipesState() {
    PipesOut.fill(TypePipeOut{});
}

void ResetOptionsStore() {
    StockOptions = OptionsStore{};
}

}  // namespace dz
