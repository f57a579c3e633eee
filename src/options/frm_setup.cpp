#include "options/frm_setup.h"

#include <QFormLayout>

namespace dz {

namespace {
FrmSetup* g_setup = nullptr;
}

FrmSetup::FrmSetup() {
    setObjectName(QStringLiteral("FrmSetup"));
    setWindowTitle(QStringLiteral("Options"));
    auto* form = new QFormLayout(this);
    CheckEmail[0] = new QCheckBox(QStringLiteral("Problème lors de l'Upload"));
    CheckEmail[1] = new QCheckBox(QStringLiteral("Problème lors du Download"));
    CheckEmail[2] = new QCheckBox;
    CheckEmail[3] = new QCheckBox;
    CheckEmail[4] = new QCheckBox(QStringLiteral("Reboot souhaité (Nb jours)"));
    CheckEmail[5] = new QCheckBox(QStringLiteral("Reboot forcé (Nb jours atteint)"));
    ComboNbJourPoste = new QComboBox;
    ComboNbJourPoste->setToolTip(QStringLiteral("Nombre de jours depuis le démarrage du poste"));
    TexteEmailsAdresses = new QLineEdit;
    CheckDebugEcran = new QCheckBox(QStringLiteral("Mode Debug Ecran"));
    CheckLogDebug = new QCheckBox(QStringLiteral("Mode Debug"));
    form->addRow(QStringLiteral("E-mails"), TexteEmailsAdresses);
    for (QCheckBox* box : CheckEmail) form->addRow(box);
    form->addRow(ComboNbJourPoste);
    form->addRow(CheckDebugEcran);
    form->addRow(CheckLogDebug);
    connect(CheckDebugEcran, &QCheckBox::toggled, this, [](bool on) { ModeDebugEcran = on; });
    connect(CheckLogDebug, &QCheckBox::toggled, this, [](bool on) { ModeDebug = on; });
}

FrmSetup& OptionsWindow() {
    if (!g_setup) g_setup = new FrmSetup();
    return *g_setup;
}

bool OptionsWindowExiste() {
    return g_setup != nullptr;
}

void DetruireOptionsWindow() {
    delete g_setup;
    g_setup = nullptr;
    ModeDebugEcran = false;
    ModeDebug = false;
}

}  // namespace dz
