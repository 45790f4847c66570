#include "ui/adapter/ListView.h"

#include "ui/adapter/Pictures.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

namespace {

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

} // namespace

class TListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    QStringList headers;
    std::vector<TListItem> rows;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(headers.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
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
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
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
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover); // the row under the mouse is drawn underlined
    connect(this, &QAbstractItemView::entered, this, [this] { viewport()->setCursor(Qt::PointingHandCursor); });
    connect(this, &QAbstractItemView::viewportEntered, this, [this] { viewport()->unsetCursor(); });
}

QStringList TListView::columns() const {
    return m_model->headers;
}

void TListView::setColumns(const QStringList& titles) {
    m_model->setHeaders(titles);
}

void TListView::setColumnWidths(std::initializer_list<int> widths) {
    int column = 0;
    for (const int width : widths)
        setColumnWidth(column++, width);
}

int TListView::count() const {
    return int(m_model->rows.size());
}

const TListItem& TListView::item(int row) const {
    return m_model->rows[size_t(row)];
}

QStringList TListView::captions(int column) const {
    QStringList texts;
    for (const TListItem& row : m_model->rows)
        texts << row.texts.value(column);
    return texts;
}

bool TListView::isSelected(int row) const {
    return selectionModel()->isRowSelected(row, {});
}

std::vector<int> TListView::selectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TListView::select(int row) {
    setCurrentIndex(m_model->index(row, 0));
    selectionModel()->select(m_model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QRect TListView::rowRect(int row) const {
    return visualRect(m_model->index(row, 0));
}

void TListView::clear() {
    m_model->reset({});
}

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
        const auto place = std::upper_bound(m_model->rows.begin(), m_model->rows.end(), item,
                                            [&collator](const TListItem& a, const TListItem& b) {
                                                return collator.compare(a.texts.value(0), b.texts.value(0)) < 0;
                                            });
        m_model->insert(int(place - m_model->rows.begin()), std::move(item));
    }
}

void TListView::removeRow(int row) {
    std::vector<int> kept = selectedRows();
    std::erase(kept, row);
    m_model->remove(row);
    // Qt selects a neighbour of a removed current row.
    QItemSelection selection;
    for (const int keptRow : kept) {
        const QModelIndex index = m_model->index(keptRow > row ? keptRow - 1 : keptRow, 0);
        selection.select(index, index);
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool TListView::isClickKey(const QEvent* event) const {
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return m_clickedByKeys && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space);
}

// The window's dialog keys must not take Enter from a list that acts on it.
bool TListView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && isClickKey(event)) {
        event->accept();
        return true;
    }
    return QTreeView::event(event);
}

void TListView::keyPressEvent(QKeyEvent* event) {
    if (!isClickKey(event) || !currentIndex().isValid()) {
        QTreeView::keyPressEvent(event);
        return;
    }
    select(currentIndex().row());
    emit click();
}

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
    return true;
}

void TListView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit click();
}
