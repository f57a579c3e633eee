/*
 * Puts numeric option values into Qt controls and reads them back as the same numbers. The setters
 * test a value before touching the control and raise a failure through Fail, so a refused value
 * leaves the control as it was. Left to itself, Qt would clamp a slider's value without a word.
 */
#include "options/control_binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSlider>

#include "core/errors.h"

namespace dz {

namespace {
// Being noreturn, it relies on Fail not coming back.
[[noreturn]] void Refuser() {
    Fail(kErrValeurPropriete, QStringLiteral("Invalid property value"));
}
}  // namespace

qint32 ValeurCase(const QCheckBox* Case) {
    switch (Case->checkState()) {
        case Qt::Checked:
            return 1;
        case Qt::PartiallyChecked:
            return 2;
        default:
            return 0;
    }
}

void FixerCase(QCheckBox* Case, qint32 Valeur) {
    switch (Valeur) {
        case 0:
            Case->setCheckState(Qt::Unchecked);
            Case->setTristate(false);
            break;
        case 1:
            Case->setCheckState(Qt::Checked);
            Case->setTristate(false);
            break;
        case 2:
            // Only code greys a box; a click still only ticks or unticks it
            // once it is ticked or unticked again.
            Case->setTristate(true);
            Case->setCheckState(Qt::PartiallyChecked);
            break;
        default:
            Refuser();
    }
}

qint32 BoutonChoisi(std::span<QRadioButton* const> Boutons) {
    for (size_t i = 0; i < Boutons.size(); ++i)
        if (Boutons[i]->isChecked()) return qint32(i);
    return -1;
}

void ChoisirBouton(std::span<QRadioButton* const> Boutons, qint32 Index) {
    if (Index < 0 || size_t(Index) >= Boutons.size())
        Fail(kErrElementInexistant,
             QStringLiteral("Control array element '%1' doesn't exist").arg(Index));
    // Only the chosen button is set; Qt's exclusivity among radio buttons of one parent clears the
    // others.
    Boutons[size_t(Index)]->setChecked(true);
}

void FixerIndexListe(QComboBox* Liste, qint32 Index) {
    // With an empty list the count is 0, so only -1 passes.
    if (Index < -1 || Index >= Liste->count()) Refuser();
    Liste->setCurrentIndex(Index);
}

void FixerCurseur(QSlider* Curseur, qint32 Position) {
    if (Position < Curseur->minimum() || Position > Curseur->maximum()) Refuser();
    Curseur->setValue(Position);
}

}  // namespace dz
