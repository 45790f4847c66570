#pragma once

// Gives Qt widgets the event semantics the windows' handlers are written against: change events that
// come only from the user, a notebook that announces a page change before it turns, clicks on list
// views and labels, dialog keys, the message boxes and the standard error box.

#include "IoError.h"

#include <QColor>
#include <QEvent>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QTreeWidget>

#include <functional>


class QAbstractButton;
class QComboBox;
class QLineEdit;
class QStackedWidget;
class QTabBar;

// The program file's name up to its first dot, every letter after the first in lower case.
QString applicationTitle();

namespace Boxes {
enum class Kind { Message, Confirmation, Error };
// Answers boxes without showing them (true is Yes); measurements use it. An empty function shows them.
using Responder = std::function<bool(Kind, const QString& text)>;
void setResponder(Responder responder);

void ShowMessage(const QString& text);
// The Yes/No box captioned "Confirm"; true when the answer is Yes.
bool ConfirmYes(const QString& text);
void ShowError(const EInOutError& error);
} // namespace Boxes

// Runs an event handler: an I/O failure abandons the rest of it and shows the standard error box.
template <typename Handler> void guarded(Handler&& handler) {
    try {
        handler();
    } catch (const EInOutError& error) {
        Boxes::ShowError(error);
    }
}

// Calls `handler` with the target when `target` receives an event of `type`. Mouse moves and clicks are
// taken (they reach no parent); focus changes caused by a drop-down list opening are no focus change.
void onEvent(QObject* target, QEvent::Type type, std::function<void(QObject* sender)> handler);

// A tabbed notebook: a tab bar over a stack of pages captioned by their window titles. It raises
// `change` before it turns, while the page being left is still active, and never for the page shown.
class Notebook : public QObject {
    Q_OBJECT
public:
    Notebook(QTabBar* tabs, QStackedWidget* pages);
    QString activePage() const;
    void setActivePage(const QString& caption);

signals:
    void change();

private:
    void turnTo(int index);
    QTabBar* m_tabs;
    QStackedWidget* m_pages;
};

// Events of an editable combo box: `keyDown` before the key reaches the text; `click` then `change` when
// the user picks an item (from the list or with the arrow keys); `change` when the user edits the text.
// Setting the text from the program raises nothing. Qt's own completion and insert-on-Enter are off.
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

// Virtual key codes that handlers look at.
enum VirtualKey { VK_BACK = 8, VK_RETURN = 13, VK_ESCAPE = 27, VK_SPACE = 32, VK_DELETE = 46 };

// Enter presses the focused push button, else the default button; Esc presses the cancel button; each
// only while that button is visible and enabled.
void installDialogKeys(QWidget* window, QAbstractButton* defaultButton, QAbstractButton* cancelButton);

// A report-style list view with hot tracking that raises `click` after a left click has changed the
// selection, on an item or on empty space.
class TListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TListView(QWidget* parent = nullptr);

signals:
    void click();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Refuses, as an 8-bit control would, any character that has no Windows-1251 form.
void acceptOnlyWin1251(QLineEdit* edit);
void acceptOnlyWin1251(QComboBox* combo);

// Colours as the windows set them: the text of a label or button, the background of an edit field.
void setFontColor(QWidget* widget, const QColor& color);
QColor fontColor(const QWidget* widget);
void setColor(QWidget* widget, const QColor& color);
QColor color(const QWidget* widget);

// ImageList1: 0 disc, 1 person, 2 book, 3 other, 4 money.
namespace ImageList {
enum Index { Disc = 0, Person = 1, Book = 2, Other = 3, Money = 4 };
QIcon icon(int index);
QPixmap bitmap(int index);
} // namespace ImageList
