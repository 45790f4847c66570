#pragma once

// What the fields accept from the keyboard.

class QComboBox;
class QLineEdit;
class QWidget;

// A date picker whose day changes from its calendar or with the arrow keys only: typed text is not parsed.
void ignoreTypedText(QWidget* picker);

// Refuses, as an 8-bit control would, any character that has no Windows-1251 form.
void acceptOnlyWin1251(QLineEdit* edit);
void acceptOnlyWin1251(QComboBox* combo);
