#include "ui/adapter/ListView.h"

#include "ui/adapter/Pictures.h"

#include "store/text/Collation.h"
#include "store/text/Win1251.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>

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

// A row as the model keeps it: its cells' bytes laid one after another in a block the model keeps, where
// `first` points.
struct StoredRow {
    const char* first = nullptr;
    std::array<quint16, cellsOfARow> lengths{};
    int image = -1;
    qint64 tag = 0;

    QByteArrayView bytes(int column) const {
        if (column < 0 || column >= int(cellsOfARow))
            return {};
        qsizetype start = 0;
        for (int i = 0; i < column; ++i)
            start += lengths[size_t(i)];
        return QByteArrayView(first + start, lengths[size_t(column)]);
    }
};

namespace {

// Room for `more` rows: exactly that for an empty list filled at once, as a doubled vector would hold twice
// the rows at its peak; half as many again for a list filled a part at a time, so it is not copied at each.
void reserveRoom(std::vector<StoredRow>& rows, size_t more) {
    const size_t needed = rows.size() + more;
    if (rows.capacity() < needed)
        rows.reserve(rows.empty() ? needed : std::max(needed, rows.capacity() + rows.capacity() / 2));
}

} // namespace

class TListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    QStringList headers;
    std::vector<StoredRow> rows;
    std::vector<std::unique_ptr<char[]>> blocks; // the bytes of the rows added as bytes
    QList<int> utf8Columns;                      // the columns whose bytes are UTF-8, not Windows-1251

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(headers.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole)
            return text(index.row(), index.column());
        const StoredRow& row = rows[size_t(index.row())];
        if (role == Qt::DecorationRole && index.column() == 0 && row.image >= 0)
            return ImageList::icon(row.image);
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return headers.value(section);
        return {};
    }

    QString text(int row, int column) const {
        const QByteArrayView bytes = rows[size_t(row)].bytes(column);
        return utf8Columns.contains(column) ? QString::fromUtf8(bytes) : fromWin1251(bytes);
    }

    void setHeaders(const QStringList& titles) {
        beginResetModel();
        headers = titles;
        endResetModel();
    }

    void reset(std::vector<StoredRow> items, std::unique_ptr<char[]> block) {
        beginResetModel();
        rows = std::move(items);
        blocks.clear();
        if (block)
            blocks.push_back(std::move(block));
        endResetModel();
    }

    void insert(int at, StoredRow item) {
        beginInsertRows({}, at, at);
        rows.insert(rows.begin() + at, item);
        endInsertRows();
    }

    void append(const std::vector<StoredRow>& items) {
        if (items.empty())
            return;
        beginInsertRows({}, int(rows.size()), int(rows.size() + items.size()) - 1);
        reserveRoom(rows, items.size());
        rows.insert(rows.end(), items.begin(), items.end());
        endInsertRows();
    }

    void remove(int at) {
        beginRemoveRows({}, at, at);
        rows.erase(rows.begin() + at);
        endRemoveRows();
    }
};

TListRows::TListRows() = default;
TListRows::TListRows(TListRows&&) noexcept = default;
TListRows& TListRows::operator=(TListRows&&) noexcept = default;
TListRows::~TListRows() = default;

namespace {

// The rows' bytes laid one after another in one block, in the given order, each row pointing at its own; a
// cell keeps at most 65,535 bytes.
TListRows intoOneBlock(quint32 count, const TListView::ItemAt& itemAt) {
    const auto kept = [](QByteArrayView cell) { return cell.first(std::min<qsizetype>(cell.size(), 0xFFFF)); };
    size_t total = 0;
    for (quint32 i = 0; i < count; ++i) {
        for (const QByteArrayView cell : itemAt(i).cells)
            total += size_t(kept(cell).size());
    }
    TListRows laidOut;
    laidOut.block = std::make_unique<char[]>(std::max<size_t>(total, 1));
    char* next = laidOut.block.get();
    laidOut.rows.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        const TListBytesItem item = itemAt(i);
        StoredRow row;
        row.first = next;
        row.image = item.image;
        row.tag = item.tag;
        for (size_t column = 0; column < item.cells.size(); ++column) {
            const QByteArrayView cell = kept(item.cells[column]);
            row.lengths[column] = quint16(cell.size());
            next = std::copy(cell.begin(), cell.end(), next);
        }
        laidOut.rows.push_back(std::move(row));
    }
    return laidOut;
}

// Puts the rows in the locale's order of captions, moving each row along the cycles of that order rather
// than copying them all, so that a long list is never held twice.
void sortByCaption(std::vector<StoredRow>& rows) {
    std::vector<quint32> order = localeCollation(Qt::CaseSensitive).order(quint32(rows.size()), [&rows](quint32 row) {
        return rows[row].bytes(0);
    });
    for (quint32 start = 0; start < order.size(); ++start) {
        if (order[start] == start)
            continue;
        const StoredRow first = rows[start];
        quint32 place = start;
        while (order[place] != start) {
            const quint32 from = order[place];
            rows[place] = rows[from];
            order[place] = place;
            place = from;
        }
        rows[place] = first;
        order[place] = place;
    }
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
    for (const auto rowsChanged : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, rowsChanged, this, &TListView::fitColumnsSoon);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TListView::fitColumnsSoon);
}

QStringList TListView::columns() const {
    return m_model->headers;
}

void TListView::setColumns(const QStringList& titles) {
    m_model->setHeaders(titles);
}

void TListView::setColumnWidths(std::initializer_list<int> widths) {
    m_laidOutWidths = widths;
    m_fittedWidths.clear();
    fitColumns();
}

void TListView::setRoomToGrow(int room) {
    m_roomToGrow = room;
    fitColumns();
}

// Measuring a column lays out every row of the list first: rows that come in batches while a handler fills
// the list are measured once, when the handler is over, not at every batch.
void TListView::fitColumnsSoon() {
    if (m_fitPending)
        return;
    m_fitPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_fitPending = false;
            fitColumns();
        },
        Qt::QueuedConnection);
}

// Widths are set only when they change, so a column the user dragged keeps its width until the list's room
// or its texts ask for other widths.
void TListView::fitColumns() {
    const QList<int> widths = fittedWidths();
    if (widths == m_fittedWidths)
        return;
    m_fittedWidths = widths;
    for (int column = 0; column < widths.size(); ++column)
        setColumnWidth(column, widths[column]);
}

QList<int> TListView::fittedWidths() const {
    QList<int> widths = m_laidOutWidths;
    const int laidOut = std::accumulate(widths.begin(), widths.end(), 0);
    int room = std::min(m_roomToGrow, viewport()->width() - laidOut);
    if (widths.isEmpty() || room <= 0)
        return widths;
    for (int column = 0; column < widths.size() && room > 0; ++column) {
        const int more = std::clamp(neededWidth(column) - widths[column], 0, room);
        widths[column] += more;
        room -= more;
    }
    widths[0] += room;
    return widths;
}

// The widest of the header and the rows in view (or the first thousand) as the list draws them.
int TListView::neededWidth(int column) const {
    return std::max(sizeHintForColumn(column), header()->sectionSizeHint(column));
}

int TListView::count() const {
    return int(m_model->rows.size());
}

TListItem TListView::item(int row) const {
    TListItem item{{}, m_model->rows[size_t(row)].image};
    for (int column = 0; column < m_model->columnCount(); ++column)
        item.texts << m_model->text(row, column);
    return item;
}

QByteArrayView TListView::cellBytes(int row, int column) const {
    return m_model->rows[size_t(row)].bytes(column);
}

QString TListView::cellText(int row, int column) const {
    return m_model->text(row, column);
}

qint64 TListView::tag(int row) const {
    return m_model->rows[size_t(row)].tag;
}

void TListView::setUtf8Columns(const QList<int>& columns) {
    m_model->utf8Columns = columns;
}

QStringList TListView::captions(int column) const {
    QStringList texts;
    for (int row = 0; row < count(); ++row)
        texts << m_model->text(row, column);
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
    m_model->reset({}, nullptr);
}

// Into its place by the locale's order of captions, after the rows with an equal one.
void TListView::insertSorted(const StoredRow& row) {
    const QCollator collator;
    const QString caption = fromWin1251(row.bytes(0));
    int low = 0;
    int high = count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (collator.compare(caption, m_model->text(middle, 0)) < 0)
            high = middle;
        else
            low = middle + 1;
    }
    m_model->insert(low, row);
}

// An empty sorted list takes the rows at once, in the locale's order of captions.
void TListView::addItems(const std::vector<TListBytesItem>& items) {
    addItems(quint32(items.size()), [&items](quint32 item) { return items[item]; });
}

void TListView::addItems(quint32 count, const ItemAt& itemAt) {
    if (m_model->rows.empty()) {
        takeRows(layOut(count, itemAt, m_sorted));
        return;
    }
    TListRows added = layOut(count, itemAt, false);
    m_model->blocks.push_back(std::move(added.block));
    if (!m_sorted) {
        m_model->append(added.rows);
        return;
    }
    for (const StoredRow& row : added.rows)
        insertSorted(row);
}

TListRows TListView::layOut(quint32 count, const ItemAt& itemAt, bool sorted) {
    TListRows laidOut = intoOneBlock(count, itemAt);
    if (sorted)
        sortByCaption(laidOut.rows);
    return laidOut;
}

void TListView::takeRows(TListRows rows) {
    m_model->reset(std::move(rows.rows), std::move(rows.block));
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

// With no current row there is nothing to pick: the key goes on to the window, as it would without the keys.
bool TListView::isClickKey(const QEvent* event) const {
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return m_clickedByKeys && currentIndex().isValid() &&
           (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space);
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
    if (!isClickKey(event)) {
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

namespace {

// A tooltip shows its text on one line as wide as the text. A text wider than the screen (a catalogue line
// may hold tens of thousands of characters) is broken into lines that fit it, at spaces where it can; lines
// that would reach below the screen are left out, an ellipsis marking the cut.
QString fittedToScreen(const QString& text, const QRect& screen) {
    const QFont font = QToolTip::font();
    const int lineWidth = screen.width() * 9 / 10; // the tooltip's frame around it
    if (QFontMetrics(font).horizontalAdvance(text) <= lineWidth)
        return text;
    QTextLayout layout(text, font);
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrapping);
    QStringList lines;
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        height += line.height();
        if (height > screen.height() * 9 / 10 && !lines.isEmpty()) {
            lines.last() += QChar(0x2026);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

// A tooltip takes a text that looks like markup for rich text, and would load the pictures it names: such
// a text, read from the files, is shown as the characters it holds, laid out in lines as a plain tooltip is.
QString plainTooltip(const QString& text, const QRect& screen) {
    const QString fitted = fittedToScreen(text, screen);
    if (!Qt::mightBeRichText(text))
        return fitted;
    return QStringLiteral("<p style=\"white-space:pre\">") + fitted.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace

// A text cut short by its column shows whole as the cell's tooltip.
bool TListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize)
        fitColumns();
    if (event->type() != QEvent::ToolTip)
        return QTreeView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    if (index.isValid() && isCut(index))
        QToolTip::showText(help->globalPos(),
                           plainTooltip(index.data().toString(), viewport()->screen()->availableGeometry()), viewport(),
                           visualRect(index));
    else
        return QTreeView::viewportEvent(event); // hides a cell's tooltip; the list's own tooltip shows instead
    return true;
}

void TListView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit click();
}
