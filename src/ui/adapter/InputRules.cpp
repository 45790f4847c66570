#include "ui/adapter/InputRules.h"

#include "store/Win1251.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>

namespace {

class Win1251Validator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override { return isWin1251Encodable(input) ? Acceptable : Invalid; }
};

class TypedTextFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const QString text = static_cast<QKeyEvent*>(event)->text();
        return !text.isEmpty() && text.at(0).isPrint();
    }
};

} // namespace

void ignoreTypedText(QWidget* picker) {
    picker->installEventFilter(new TypedTextFilter(picker));
}

void acceptOnlyWin1251(QLineEdit* edit) {
    edit->setValidator(new Win1251Validator(edit));
}

void acceptOnlyWin1251(QComboBox* combo) {
    combo->setValidator(new Win1251Validator(combo));
}
