#include "ui/adapter/DialogKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QShortcut>

namespace {

void pressIfUsable(QAbstractButton* button) {
    if (button && button->isVisible() && button->isEnabled())
        button->click();
}

} // namespace

void installDialogKeys(QWidget* window, QAbstractButton* defaultButton, QAbstractButton* cancelButton) {
    const auto pressDefault = [window, defaultButton] {
        auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
        pressIfUsable(focused && focused->window() == window ? focused : defaultButton);
    };
    // Bound to the window's own widgets: a plain window shortcut would also catch keys typed into the
    // tool windows it owns. The keypad's Enter matches Key_Enter as well.
    const auto shortcut = [window](Qt::Key key) {
        return new QShortcut(QKeySequence(key), window, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    };
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        QObject::connect(shortcut(key), &QShortcut::activated, window, pressDefault);
    QObject::connect(shortcut(Qt::Key_Escape), &QShortcut::activated, window,
                     [cancelButton] { pressIfUsable(cancelButton); });
}
