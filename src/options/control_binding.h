// How the options window's controls show a value of the options store and
// give it back. A control refuses a value it cannot hold, as the stored
// files have always been read: the statement fails and the control keeps
// its state.
#pragma once

#include <QtGlobal>
#include <span>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QSlider;

namespace dz {

// Error numbers of a refused value.
inline constexpr qint32 kErrElementInexistant = 340;  // no button of that index
inline constexpr qint32 kErrValeurPropriete = 380;    // invalid property value

// A check box holds 0 (unticked), 1 (ticked) or 2 (greyed).
qint32 ValeurCase(const QCheckBox* Case);
void FixerCase(QCheckBox* Case, qint32 Valeur);

// Index of the first selected button of a group, -1 when none is.
qint32 BoutonChoisi(std::span<QRadioButton* const> Boutons);
void ChoisirBouton(std::span<QRadioButton* const> Boutons, qint32 Index);

// -1 (no entry chosen) to the last entry.
void FixerIndexListe(QComboBox* Liste, qint32 Index);

// Within the slider's range.
void FixerCurseur(QSlider* Curseur, qint32 Position);

}  // namespace dz
