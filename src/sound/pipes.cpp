/*
 * Puts each entry of PipesOut back to a default-constructed TypePipeOut.
 */
#include "sound/pipes.h"

namespace dz {

void ResetPipesState() {
    PipesOut.fill(TypePipeOut{});
}

}  // namespace dz
