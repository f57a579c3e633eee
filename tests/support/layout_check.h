// What a person sees of a window: no visible control covers a sibling, none
// lies outside its parent or under a frame's title, and every label, button,
// check box and column header shows its whole text. Each window of the
// program is run through it at the screen sizes the stations use.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace dz::test {

// One line per offender, naming the controls by object name (or class and
// text when a control has no name); empty when the window reads well.
QStringList LayoutProblems(const QWidget* window);

// The same rule on one control: its text shows whole (a list's entry, a
// typed box's value, a label, a button).
QStringList TextProblems(const QWidget* control);

// The window as drawn, saved as a PNG under `folder` (made when missing).
bool SaveScreenshot(QWidget* window, const QString& folder, const QString& name);

}  // namespace dz::test
