#pragma once

#include <initializer_list>

class QHelpEvent;
class QLabel;
class QWidget;

// The labels of a row let the mouse through to the row, so their tips never
// show by themselves: the row shows the tip of the shown label under the
// mouse. False when no such label with a tip is there.
bool showLabelToolTip(QWidget* row, const QHelpEvent* event, std::initializer_list<QLabel*> labels);
