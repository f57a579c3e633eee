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
    TexteEmailsAdresses = new QLineEdit;
    CheckDebugEcran = new QCheckBox(QStringLiteral("Mode Debug Ecran"));
    CheckLogDebug = new QCheckBox(QStringLiteral("Mode Debug"));
    form->addRow(QStringLiteral("E-mails"), TexteEmailsAdresses);
    form->addRow(CheckEmail[0]);
    form->addRow(CheckEmail[1]);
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
