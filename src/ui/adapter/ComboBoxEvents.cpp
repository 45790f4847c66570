#include "ui/adapter/ComboBoxEvents.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

int virtualKey(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Delete:
        return VK_DELETE;
    default:
        return qtKey < 0x80 ? QChar::toUpper(qtKey) : 0;
    }
}

bool picksAnItem(int qtKey) {
    return qtKey == Qt::Key_Up || qtKey == Qt::Key_Down || qtKey == Qt::Key_PageUp || qtKey == Qt::Key_PageDown;
}

} // namespace

ComboBoxEvents::ComboBoxEvents(QComboBox* combo) : QObject(combo), m_combo(combo) {
    combo->setCompleter(nullptr);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->installEventFilter(this);
    combo->view()->installEventFilter(this);
    combo->view()->viewport()->installEventFilter(this);
    connect(combo->lineEdit(), &QLineEdit::textEdited, this, &ComboBoxEvents::change);
    connect(combo, &QComboBox::activated, this, &ComboBoxEvents::picked);
}

bool ComboBoxEvents::eventFilter(QObject* watched, QEvent* event) {
    const bool inList = watched != m_combo;
    const bool keyEvent = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (inList && keyEvent) {
        // The open list takes Enter as early as the shortcut check.
        const int key = static_cast<QKeyEvent*>(event)->key();
        m_pickExpected = key == Qt::Key_Return || key == Qt::Key_Enter;
        // While the list is open, Enter and Esc only close it: no dialog key of the window may act on them.
        if (event->type() == QEvent::ShortcutOverride && (m_pickExpected || key == Qt::Key_Escape))
            event->accept();
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        m_pickExpected = picksAnItem(key);
        emit keyDown(virtualKey(key));
    } else if (inList && event->type() == QEvent::MouseButtonRelease) {
        m_pickExpected = true;
    }
    return false;
}

// Qt also reports a typed text that equals an item, on Enter or on leaving the field, as activated;
// only a pick from the list or by the arrow keys is the user's pick.
void ComboBoxEvents::picked() {
    if (!m_pickExpected)
        return;
    m_pickExpected = false;
    emit click();
    emit change();
}
