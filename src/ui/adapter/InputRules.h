#pragma once

// What the fields accept from the keyboard.

class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QWidget;

// A date picker whose day changes from its calendar or with the arrow keys only: typed text is not parsed,
// and Up and Down on the day (or the weekday) change the date by a whole day, into the next month or year
// too, keeping the time of day.
void useDayKeys(QDateTimeEdit* picker);

// Refuses, as an 8-bit control would, any character that has no Windows-1251 form.
void acceptOnlyWin1251(QLineEdit* edit);
void acceptOnlyWin1251(QComboBox* combo);
