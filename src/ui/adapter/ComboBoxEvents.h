#pragma once

// The events of an editable combo box that the handlers are written against, and the virtual key codes
// they look at.

#include <QObject>

class QComboBox;

// Virtual key codes that handlers look at.
enum VirtualKey { VK_BACK = 8, VK_RETURN = 13, VK_ESCAPE = 27, VK_SPACE = 32, VK_DELETE = 46 };

// `keyDown` before the key reaches the text; `click` then `change` when the user picks an item (from the
// list or with the arrow keys); `change` when the user edits the text. Setting the text from the program
// raises nothing. Qt's own completion and insert-on-Enter are off. While the list is open, Enter and Esc
// only close it.
class ComboBoxEvents : public QObject {
    Q_OBJECT
public:
    explicit ComboBoxEvents(QComboBox* combo);

signals:
    void keyDown(int virtualKey);
    void click();
    void change();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void picked();
    QComboBox* m_combo;
    bool m_pickExpected = false;
};
