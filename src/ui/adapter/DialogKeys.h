#pragma once

// Enter and Esc of a window with a default and a cancel button.

class QAbstractButton;
class QWidget;

// Enter presses the focused push button, else the default button; Esc presses the cancel button; each
// only while that button is visible and enabled.
void installDialogKeys(QWidget* window, QAbstractButton* defaultButton, QAbstractButton* cancelButton);
