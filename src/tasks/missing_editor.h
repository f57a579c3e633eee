// The task lists call the editor through hooks; a program part that runs
// without the editor (a tool, a lower layer's test) says so once per run for
// each hook, instead of failing or staying silent.
#pragma once

#include <QString>

namespace dz {

// One warning per run and per name: the editor that would do it is not loaded.
void SignalerSansEditeur(const QString& Nom);

void ResetMissingEditorState();

}  // namespace dz
