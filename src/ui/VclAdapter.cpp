/*
 * Turns Qt's events and signals into the ones the windows' handlers expect. Mouse and focus hooks
 * are event filters owned by the widget they watch, while the combo box and notebook helpers sit
 * on Qt's signals and pass on only what counts as a pick or a page change. The list view is a thin
 * layer over a model of plain rows, and its changes go through that model so that the view and the
 * selection hear of them. Message boxes share one responder, which answers in their place while it
 * is set.
 */
#include "VclAdapter.h"

#include "IoError.h"
#include "Win1251.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QApplication>
#include <QCollator>
#include <QComboBox>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QToolTip>
#include <QValidator>

#include <algorithm>

// For example "LENDER.V2.EXE" gives "LENDER" up to the first dot and then "Lender". The first
// letter keeps its case, so "myProg.exe" gives "myprog".
QString applicationTitle() {
    const QString fileName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString name = fileName.section(QLatin1Char('.'), 0, 0);
    return name.left(1) + name.mid(1).toLower();
}

namespace Boxes {
namespace {

Responder responder;

// A box with the text, an OK button and the application's title.
void showBox(Kind kind, QMessageBox::Icon icon, const QString& text) {
    // The responder's answer is dropped here, because a box with only an OK button has nothing to
    // decide.
    if (responder) {
        responder(kind, text);
        return;
    }
    QMessageBox box(icon, applicationTitle(), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText); // texts from the files must never show as markup or links
    box.exec();
}

} // namespace

void setResponder(Responder newResponder) { responder = std::move(newResponder); }

void ShowMessage(const QString& text) { showBox(Kind::Message, QMessageBox::NoIcon, text); }

bool ConfirmYes(const QString& text) {
    if (responder)
        return responder(Kind::Confirmation, text);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text);
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.exec();
    // Anything but the Yes button counts as No, including closing the box with Esc.
    return box.clickedButton() == yes;
}

void ShowError(const QString& text) { showBox(Kind::Error, QMessageBox::Critical, errorBoxText(text)); }

} // namespace Boxes

namespace {

// Every hook a window installs, so that the window can drop them all when it goes.
class Hook : public QObject {
public:
    // The target is also the parent, so a hook goes with its widget at the latest, and deleting it
    // earlier takes the filter off.
    explicit Hook(QObject* target) : QObject(target) { target->installEventFilter(this); }
};

class MouseHook : public Hook {
public:
    MouseHook(QObject* target, QEvent::Type type, std::function<void(QObject*)> handler, MouseEvent after)
        : Hook(target), m_type(type), m_handler(std::move(handler)), m_after(after) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != m_type)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A release is a click only with the left button and inside the widget, so pressing,
        // dragging off and letting go does nothing. Events of other types run the handler
        // unconditionally.
        const bool click = event->type() == QEvent::MouseButtonRelease;
        if (!click || (mouse->button() == Qt::LeftButton &&
                       static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint())))
            m_handler(watched);
        // This holds even when the handler did not run: with Taken, a right button's release is
        // swallowed too.
        return m_after == MouseEvent::Taken;
    }

private:
    QEvent::Type m_type;
    std::function<void(QObject*)> m_handler;
    MouseEvent m_after;
};

class FocusHook : public Hook {
public:
    FocusHook(QWidget* control, std::function<void(QObject*)> enter, std::function<void(QObject*)> exit)
        : Hook(control), m_enter(std::move(enter)), m_exit(std::move(exit)) {}

protected:
    // Turns focus events into pairs of enter and exit. When a box opens over an entered control,
    // the focus goes out with the window-switch reason and m_entered stays true, so the focus
    // coming back raises nothing either. The event itself is never held back from the control.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
            return false;
        const auto* focus = static_cast<QFocusEvent*>(event);
        // The window's own focus stays on the control while a box, a drop-down list or another window
        // has the keyboard; only the first activation of the window enters a control that way.
        const bool windowSwitch =
            focus->reason() == Qt::ActiveWindowFocusReason || focus->reason() == Qt::PopupFocusReason;
        if (focus->gotFocus() && !(windowSwitch && m_entered)) {
            // The flag changes before the handler runs, so focus events that the handler itself
            // causes are judged by the new state.
            m_entered = true;
            m_enter(watched);
        } else if (focus->lostFocus() && !windowSwitch && m_entered) {
            m_entered = false;
            m_exit(watched);
        }
        return false;
    }

private:
    std::function<void(QObject*)> m_enter;
    std::function<void(QObject*)> m_exit;
    // True from an enter to its exit. It stops a second enter without an exit between, and an exit
    // without an enter.
    bool m_entered = false;
};

// Qt numbers its special keys far above 0x80, so those without a case here give 0, which handlers
// can take as no key of interest. Letters and digits have their ASCII codes in both numberings:
// Qt::Key_A is 65 and stays 65.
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

// The keys that change the item of a combo box while its list is closed.
bool picksAnItem(int qtKey) {
    return qtKey == Qt::Key_Up || qtKey == Qt::Key_Down || qtKey == Qt::Key_PageUp || qtKey == Qt::Key_PageDown;
}

class Win1251Validator : public QValidator {
public:
    using QValidator::QValidator;
    // Never answers Intermediate, so the field refuses an edit at once. A pasted text with one
    // unsuitable character is refused whole, not stripped of it.
    State validate(QString& input, int&) const override { return isWin1251Encodable(input) ? Acceptable : Invalid; }
};

class HotTrackDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->state & QStyle::State_MouseOver)
            option->font.setUnderline(true);
    }
};

// A button on a notebook page that is not showing counts as not visible, so a dialog key cannot
// press it. A null button is accepted and ignored.
void pressIfUsable(QAbstractButton* button) {
    if (button && button->isVisible() && button->isEnabled())
        button->click();
}

} // namespace

void onEvent(QObject* target, QEvent::Type type, std::function<void(QObject*)> handler, MouseEvent after) {
    // Without tracking, a widget gets mouse moves only while a button is held down. The target
    // must be a widget.
    if (type == QEvent::MouseMove)
        static_cast<QWidget*>(target)->setMouseTracking(true);
    new MouseHook(target, type, std::move(handler), after);
}

void onEnterExit(QWidget* control, std::function<void(QObject*)> enter, std::function<void(QObject*)> exit) {
    new FocusHook(control, std::move(enter), std::move(exit));
}

void dropEventHooks(QWidget* window) {
    // The search goes through all levels and returns a finished list, so deleting hooks does not
    // disturb the loop. Hooks on the window itself are its direct children and go too.
    for (QObject* child : window->findChildren<QObject*>()) {
        // Hooks have no Q_OBJECT of their own, so qobject_cast could not be used to tell them from
        // other objects.
        if (dynamic_cast<Hook*>(child))
            delete child;
    }
}

// Tab i belongs to page i, so the stack must hold all its pages before this runs and keep their
// order afterwards. The signal is connected last: adding tabs and setting the first index must not
// look like a page change.
Notebook::Notebook(QTabBar* tabs, QStackedWidget* pages) : QObject(pages), m_tabs(tabs), m_pages(pages) {
    for (int i = 0; i < pages->count(); ++i)
        tabs->addTab(pages->widget(i)->windowTitle());
    tabs->setCurrentIndex(pages->currentIndex());
    connect(tabs, &QTabBar::currentChanged, this, &Notebook::turnTo);
}

QString Notebook::activePage() const { return m_pages->currentWidget()->windowTitle(); }

// Goes through the tab bar, so a real change raises `change` just as a click on the tab does. A
// caption that no page has leaves everything as it is.
void Notebook::setActivePage(const QString& caption) {
    for (int i = 0; i < m_pages->count(); ++i) {
        if (m_pages->widget(i)->windowTitle() == caption)
            m_tabs->setCurrentIndex(i);
    }
}

// The tab bar already stands on the new tab here while the stack still has the old page.
// activePage reads the stack, which is why handlers of `change` see the page being left.
void Notebook::turnTo(int index) {
    if (index == m_pages->currentIndex())
        return;
    emit change();
    m_pages->setCurrentIndex(index);
}

// The combo box must be editable already, since lineEdit() is null otherwise. Three filters are
// needed: keys go to the combo box while the list is closed and to the view while it is open, and
// mouse releases in the list go to the view's viewport.
ComboBoxEvents::ComboBoxEvents(QComboBox* combo) : QObject(combo), m_combo(combo) {
    combo->setCompleter(nullptr);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->installEventFilter(this);
    combo->view()->installEventFilter(this);
    combo->view()->viewport()->installEventFilter(this);
    // textEdited, unlike textChanged, stays silent when the program sets the text.
    connect(combo->lineEdit(), &QLineEdit::textEdited, this, &ComboBoxEvents::change);
    connect(combo, &QComboBox::activated, this, &ComboBoxEvents::picked);
}

// Only watches: it notes in m_pickExpected whether the latest key or click can pick an item, and
// picked() judges Qt's `activated` by that. With the list closed, Down sets the flag and the
// `activated` that follows counts, while typing a text and pressing Enter clears it and does not.
// In the open list the arrows only move the highlight, so there Enter sets the flag and they clear
// it.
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
    // One key or click allows one pick. The flag is cleared before the signals, so an `activated`
    // caused by their handlers is not taken for another pick.
    m_pickExpected = false;
    emit click();
    emit change();
}

// The keys are judged when pressed, not now, so the buttons may be shown, hidden, enabled or
// disabled later. They must outlive the window's shortcuts, which keep plain pointers to them.
void installDialogKeys(QWidget* window, QAbstractButton* defaultButton, QAbstractButton* cancelButton) {
    const auto pressDefault = [window, defaultButton] {
        auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
        // A focused button in another window does not count. `window` must be a top-level window,
        // because focused->window() returns the top-level one and would never equal a nested
        // widget.
        pressIfUsable(focused && focused->window() == window ? focused : defaultButton);
    };
    // Bound to the window's own widgets: a plain window shortcut would also catch keys typed into the
    // tool windows it owns. The keypad's Enter matches Key_Enter as well.
    const auto shortcut = [window](Qt::Key key) {
        return new QShortcut(QKeySequence(key), window, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    };
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        QObject::connect(shortcut(key), &QShortcut::activated, window, pressDefault);
    QObject::connect(shortcut(Qt::Key_Escape), &QShortcut::activated, window, [cancelButton] { pressIfUsable(cancelButton); });
}

// The rows behind a TListView, as a flat table. Every change of `rows` or `headers` must go
// through the methods below, which announce it to Qt; a direct change would leave the view and its
// selection with stale indexes.
class TListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    QStringList headers;
    std::vector<TListItem> rows;

    // A valid parent is a row, and rows have no children here. Without this check the tree view
    // would find the whole list again beneath each row.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(headers.size()); }

    QVariant data(const QModelIndex& index, int role) const override {
        // The row is not range-checked, so the index must be a valid one of this model.
        const TListItem& row = rows[size_t(index.row())];
        if (role == Qt::DisplayRole)
            return row.texts.value(index.column());
        if (role == Qt::DecorationRole && index.column() == 0 && row.image >= 0)
            return ImageList::icon(row.image);
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return headers.value(section);
        return {};
    }

    void setHeaders(const QStringList& titles) {
        beginResetModel();
        headers = titles;
        endResetModel();
    }

    // A reset also drops the selection and the current row, unlike insert, append and remove,
    // which let Qt shift them.
    void reset(std::vector<TListItem> items) {
        beginResetModel();
        rows = std::move(items);
        endResetModel();
    }

    void insert(int at, TListItem item) {
        beginInsertRows({}, at, at);
        rows.insert(rows.begin() + at, std::move(item));
        endInsertRows();
    }

    void append(std::vector<TListItem> items) {
        // Qt must not be told of an empty range: with 5 rows and nothing to add it would run from
        // 5 to 4. With 3 to add it runs from 5 to 7.
        if (items.empty())
            return;
        beginInsertRows({}, int(rows.size()), int(rows.size() + items.size()) - 1);
        std::move(items.begin(), items.end(), std::back_inserter(rows));
        endInsertRows();
    }

    void remove(int at) {
        beginRemoveRows({}, at, at);
        rows.erase(rows.begin() + at);
        endRemoveRows();
    }
};

namespace {

// Sorts once, by collation keys made once per caption.
void sortByCaption(std::vector<TListItem>& items, const QCollator& collator) {
    std::vector<std::pair<QCollatorSortKey, size_t>> keyed;
    keyed.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        keyed.emplace_back(collator.sortKey(items[i].texts.value(0)), i);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    std::vector<TListItem> sorted;
    sorted.reserve(items.size());
    for (const auto& [key, index] : keyed)
        sorted.push_back(std::move(items[index]));
    items = std::move(sorted);
}

} // namespace

TListView::TListView(QWidget* parent) : QTreeView(parent), m_model(new TListModel(this)) {
    setModel(m_model);
    setItemDelegate(new HotTrackDelegate(this));
    setRootIsDecorated(false);
    // Lets the tree view measure one row for all of them, which matters with very many rows. Every
    // row must then have the same height.
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The `entered` and `viewportEntered` signals used below come only while mouse tracking is on.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover); // the row under the mouse is drawn underlined
    connect(this, &QAbstractItemView::entered, this, [this] { viewport()->setCursor(Qt::PointingHandCursor); });
    connect(this, &QAbstractItemView::viewportEntered, this, [this] { viewport()->unsetCursor(); });
}

QStringList TListView::columns() const { return m_model->headers; }

// Resets the model, so the rows stay but the selection is lost.
void TListView::setColumns(const QStringList& titles) { m_model->setHeaders(titles); }

void TListView::setColumnWidths(std::initializer_list<int> widths) {
    int column = 0;
    for (const int width : widths)
        setColumnWidth(column++, width);
}

int TListView::count() const { return int(m_model->rows.size()); }

// The reference points into the model's vector and is good only until rows are next added, removed
// or cleared. The row must exist.
const TListItem& TListView::item(int row) const { return m_model->rows[size_t(row)]; }

QStringList TListView::captions(int column) const {
    QStringList texts;
    for (const TListItem& row : m_model->rows)
        texts << row.texts.value(column);
    return texts;
}

bool TListView::isSelected(int row) const { return selectionModel()->isRowSelected(row, {}); }

std::vector<int> TListView::selectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    // The selection model does not promise row order, so the rows are put into ascending order
    // here.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// What setCurrentIndex selects depends on the selection mode; the second call makes sure that
// exactly this row is selected. A row outside the list, such as -1, gives an invalid index, which
// clears both the current row and the selection.
void TListView::select(int row) {
    setCurrentIndex(m_model->index(row, 0));
    selectionModel()->select(m_model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QRect TListView::rowRect(int row) const { return visualRect(m_model->index(row, 0)); }

void TListView::clear() { m_model->reset({}); }

// An empty sorted list takes all the rows in one sort and one reset. A filled one gets them one by
// one, so the present rows keep their selection. The search for a place relies on the rows being
// in order already, and setSorted does not reorder them, so it must be set before the list is
// filled.
void TListView::addItems(std::vector<TListItem> items) {
    if (!m_sorted) {
        m_model->append(std::move(items));
        return;
    }
    const QCollator collator;
    if (m_model->rows.empty()) {
        sortByCaption(items, collator);
        m_model->reset(std::move(items));
        return;
    }
    for (TListItem& item : items) {
        // upper_bound puts a new row after those with an equal caption: into A, C, C another C
        // goes to place 3 and a B to place 1.
        const auto place = std::upper_bound(m_model->rows.begin(), m_model->rows.end(), item,
                                            [&collator](const TListItem& a, const TListItem& b) {
                                                return collator.compare(a.texts.value(0), b.texts.value(0)) < 0;
                                            });
        m_model->insert(int(place - m_model->rows.begin()), std::move(item));
    }
}

void TListView::removeRow(int row) {
    // Read before the removal, because removing the current row changes the selection.
    std::vector<int> kept = selectedRows();
    std::erase(kept, row);
    m_model->remove(row);
    // Qt selects a neighbour of a removed current row.
    QItemSelection selection;
    for (const int keptRow : kept) {
        // Rows below the removed one have moved up by one. With 2, 5 and 7 selected, removing 5
        // keeps 2 and 7, and 7 is now row 6.
        const QModelIndex index = m_model->index(keptRow > row ? keptRow - 1 : keptRow, 0);
        selection.select(index, index);
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The event must be a key press or a shortcut override, as both are QKeyEvents. Without
// setClickedByKeys no key counts.
bool TListView::isClickKey(const QEvent* event) const {
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return m_clickedByKeys && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space);
}

// The window's dialog keys must not take Enter from a list that acts on it.
bool TListView::event(QEvent* event) {
    // Once the override is accepted, Qt sends the key on as an ordinary press instead of firing
    // the shortcut, and keyPressEvent turns that press into a `click`.
    if (event->type() == QEvent::ShortcutOverride && isClickKey(event)) {
        event->accept();
        return true;
    }
    return QTreeView::event(event);
}

void TListView::keyPressEvent(QKeyEvent* event) {
    // With no current row there is nothing to click, so the key gets the tree view's usual
    // handling.
    if (!isClickKey(event) || !currentIndex().isValid()) {
        QTreeView::keyPressEvent(event);
        return;
    }
    select(currentIndex().row());
    emit click();
}

// Compares the width the delegate would like for the cell, icon and margins included, with the
// width the column gives it.
bool TListView::isCut(const QModelIndex& index) {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return itemDelegateForIndex(index)->sizeHint(option, index).width() > visualRect(index).width();
}

// A text cut short by its column shows whole as the cell's tooltip.
bool TListView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QTreeView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    if (index.isValid() && isCut(index))
        QToolTip::showText(help->globalPos(), index.data().toString(), viewport(), visualRect(index));
    else
        QToolTip::hideText();
    // Every tooltip request ends here, so a cell whose text fits shows none and a tooltip left
    // from another cell is hidden.
    return true;
}

void TListView::mouseReleaseEvent(QMouseEvent* event) {
    // The tree view goes first, so handlers of `click` find its selection finished. Letting go
    // after a drag selection raises `click` as well.
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit click();
}

namespace {

// Swallows key presses that would type a visible character or a space. Arrow keys carry no text,
// and Backspace, Enter and Tab carry control characters, so they pass.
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

void ignoreTypedText(QWidget* picker) { picker->installEventFilter(new TypedTextFilter(picker)); }

void acceptOnlyWin1251(QLineEdit* edit) { edit->setValidator(new Win1251Validator(edit)); }

void acceptOnlyWin1251(QComboBox* combo) { combo->setValidator(new Win1251Validator(combo)); }

void setFontColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    // Labels, buttons and edit fields each draw their text with a different one of these roles.
    // Setting all three lets one function serve them all, and fontColor needs to read only one
    // back.
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, color);
    widget->setPalette(palette);
}

QColor fontColor(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

void setColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, color);
    widget->setPalette(palette);
}

QColor color(const QWidget* widget) { return widget->palette().color(QPalette::Base); }

namespace ImageList {

// Loaded once: every list item shares these, as the items of an image list do.
QIcon icon(int index) {
    // Made at the first call, not at program start, because icons need Qt's application object.
    // The order must match ImageList::Index.
    static const QIcon icons[] = {QIcon(QStringLiteral(":/icons/disc.png")), QIcon(QStringLiteral(":/icons/person.png")),
                                  QIcon(QStringLiteral(":/icons/book.png")), QIcon(QStringLiteral(":/icons/other.png")),
                                  QIcon(QStringLiteral(":/icons/money.png"))};
    // The index is not checked and must be from 0 to 4; callers drop -1, the mark for no image,
    // before they get here.
    return icons[index];
}

QPixmap bitmap(int index) { return icon(index).pixmap(16, 16); }

} // namespace ImageList
