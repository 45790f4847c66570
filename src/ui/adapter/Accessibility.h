#pragma once

// What a screen reader and a keyboard user need of the windows, beyond what a mouse user sees: every
// field named by its label, every combo box's options listed as Qt lists them, labels that act on a click
// also acting on a key and on a reader's command, and keys into the fields that are no tab stops.

#include <QKeySequence>

class QLabel;
class TListView;
class QWidget;

// Installs the program's accessibility interfaces; once, before the windows are made.
void installAccessibility();

// A window made of a plain widget is announced as a window (a frame), as the main window is, where Qt would
// announce a filler. Before its interface is first asked for.
void announceAsWindow(QWidget* window);

// A label of figures (a count, a sum) is read by a screen reader as text, which it can move through, as a
// field's; Qt gives a label no text of that kind. Before its interface is first asked for.
void readAsText(QLabel* label);

// Names every field of `window` that a label points at, and the text part inside each editable combo box,
// by the label's text; a field named already keeps its name.
void nameFieldsByTheirLabels(QWidget* window);

// A label that acts on a click (see onEvent) acts as well on `key`, pressed anywhere in its window, and on
// a screen reader's "press", as if clicked.
void activateLikeAClick(QLabel* label, const QKeySequence& key);

// `key`, pressed anywhere in the field's window while the field is shown, puts the keyboard focus into it
// (a field that is no tab stop stays one); a screen reader hears the key as the field's description.
void focusOnKey(QWidget* field, const QKeySequence& key);

// Enter and Space on the list's current row pick it as a click does once the keys have moved its current row
// or selection since the last click or pick; until then they do what they did before, so that Enter after a
// click in the list still presses the window's default button.
void pickByKeysOnceMoved(TListView* list);
