/*
 * Limits keyboard input through objects parented to the widget they serve, which deletes them with
 * itself: a validator judges each edit of a text field, and an event filter sees a date picker's
 * key presses before the picker does.
 */
#include "ui/adapter/InputRules.h"

#include "store/text/Win1251.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>

namespace {

class Win1251Validator : public QValidator {
public:
    using QValidator::QValidator;
    // Invalid, not Intermediate, makes Qt refuse the edit outright.
    State validate(QString& input, int&) const override { return isWin1251Encodable(input) ? Acceptable : Invalid; }
};

// Qt's own stepping of the day stops at the month's ends, and of the weekday turns within its week.
class DatePickerKeys : public QObject {
public:
    explicit DatePickerKeys(QDateTimeEdit* picker) : QObject(picker), m_picker(picker) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (const int days = dayStep(*key)) {
            m_picker->setDateTime(m_picker->dateTime().addDays(days));
            m_picker->setSelectedSection(QDateTimeEdit::DaySection); // the new day's text, whatever its length
            return true;
        }
        // Swallows printable characters; Left, Right and Tab still reach the picker.
        return !key->text().isEmpty() && key->text().at(0).isPrint();
    }

private:
    int dayStep(const QKeyEvent& key) const {
        // Keypad arrows carry KeypadModifier, so it is masked out before the test.
        const bool plain = (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (!plain || m_picker->currentSection() != QDateTimeEdit::DaySection)
            return 0;
        // Zero leaves the key to the checks in `eventFilter`.
        return key.key() == Qt::Key_Up ? 1 : key.key() == Qt::Key_Down ? -1 : 0;
    }

    QDateTimeEdit* m_picker;
};

} // namespace

void useDayKeys(QDateTimeEdit* picker) {
    picker->installEventFilter(new DatePickerKeys(picker));
}

void acceptOnlyWin1251(QLineEdit* edit) {
    edit->setValidator(new Win1251Validator(edit));
}

void acceptOnlyWin1251(QComboBox* combo) {
    // Qt hands the validator to the combo's line edit, so the combo must already be editable.
    combo->setValidator(new Win1251Validator(combo));
}
