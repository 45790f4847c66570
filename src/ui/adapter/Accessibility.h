#pragma once

// What a screen reader and a keyboard user need of the windows, beyond what a mouse user sees: every
// field named by its label, and labels that act on a click also act on a key and on a reader's command.

#include <QKeySequence>

class QLabel;
class QWidget;

// Installs the program's accessibility interfaces; once, before the windows are made.
void installAccessibility();

// Names every field of `window` that a label points at, and the text part inside each editable combo box,
// by the label's text; a field named already keeps its name.
void nameFieldsByTheirLabels(QWidget* window);

// A label that acts on a click (see onEvent) acts as well on `key`, pressed anywhere in its window, and on
// a screen reader's "press", as if clicked.
void activateLikeAClick(QLabel* label, const QKeySequence& key);
