// The small windows that come with the users and small windows work: each
// stands under its own name and says at every call that it is not built.
#pragma once

namespace dz {

// The clock window.
void AfficherFrmChrono();
// The weekly calendar: shown, or closed.
void FrmSemainier(bool Afficher);
// The About window, owned by the main window.
void AfficherFrmAbout();

}  // namespace dz
