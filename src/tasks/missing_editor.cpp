/*
 * Logs one warning for the first call with each name and drops repeats, through a process-wide set
 * that only the reset empties.
 */
#include "tasks/missing_editor.h"

#include <QSet>

#include "core/log.h"

namespace dz {

namespace {

QSet<QString>& Dits() {
    static QSet<QString> dits;
    return dits;
}

}  // namespace

void SignalerSansEditeur(const QString& Nom) {
    if (Dits().contains(Nom)) return;
    Dits().insert(Nom);
    TraceLog(QStringLiteral("Warning: ") + Nom + QStringLiteral(": no task editor is loaded"));
}

void ResetMissingEditorState() {
    Dits().clear();
}

}  // namespace dz
