#pragma once

// The report-style list views of the windows: rows of plain values in a model, sorted by the locale when
// asked, hot tracking, a click after the selection changes, and whole texts of cut cells as tooltips.

#include <QByteArrayView>
#include <QStringList>
#include <QTreeView>

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

// One row of a list view as shown: the caption and its sub-items, and an image of ImageList1.
struct TListItem {
    QStringList texts;
    int image = -1;
};

// A row whose cells are Windows-1251 texts (or UTF-8, in columns set so), turned into text only when
// shown, so that a list of a hundred thousand rows keeps a few bytes a row. Cells past the list's columns
// are kept unseen, as is the tag: bytes and a number of the program's own.
constexpr size_t cellsOfARow = 4;
struct TListBytesItem {
    std::array<QByteArrayView, cellsOfARow> cells{}; // viewing bytes that the caller keeps until addItems returns
    int image = -1;
    qint64 tag = 0;
};

class TListModel;
struct StoredRow;

// Rows laid out as a list keeps them, made ahead of time on any thread for a list to take at once.
struct TListRows {
    TListRows();
    TListRows(TListRows&&) noexcept;
    TListRows& operator=(TListRows&&) noexcept;
    ~TListRows();

    std::vector<StoredRow> rows;
    std::unique_ptr<char[]> block; // the bytes of every row, one after another
};

// A report-style list view with hot tracking. Its rows live in a model of plain values, so that tens of
// thousands of them come and go quickly; a sorted list keeps its rows in the locale's order of captions.
// `click` comes after a left click has changed the selection, on a row or on empty space. Its columns keep
// their laid-out widths until the list is given room to grow.
class TListView : public QTreeView {
    Q_OBJECT
    Q_PROPERTY(QStringList columns READ columns WRITE setColumns)
    Q_PROPERTY(bool sorted READ isSorted WRITE setSorted)

public:
    explicit TListView(QWidget* parent = nullptr);

    QStringList columns() const;
    void setColumns(const QStringList& titles);
    void setColumnWidths(std::initializer_list<int> widths);
    // Up to `room` pixels that the list is wider than laid out go to its columns: first what each lacks to
    // show its texts whole, the caption's column first, then the rest to the caption's column.
    void setRoomToGrow(int room);
    bool isSorted() const { return m_sorted; }
    void setSorted(bool sorted) { m_sorted = sorted; }

    int count() const;
    TListItem item(int row) const;
    QStringList captions(int column = 0) const;
    bool isSelected(int row) const;
    std::vector<int> selectedRows() const;
    void select(int row);
    QRect rowRect(int row) const;

    void clear();
    // A sorted list puts the rows into their places; an unsorted one adds them at the end.
    void addItems(const std::vector<TListBytesItem>& items);
    // The same for `count` rows that `itemAt` gives by position, so that no list of them need be made.
    using ItemAt = std::function<TListBytesItem(quint32 position)>;
    void addItems(quint32 count, const ItemAt& itemAt);
    // The rows as `addItems` makes them, in the locale's order of captions when `sorted`. Touches no
    // widget, so it may run on any thread.
    static TListRows layOut(quint32 count, const ItemAt& itemAt, bool sorted);
    // The list's rows become rows laid out for it.
    void takeRows(TListRows rows);
    // The bytes of a cell of a row added as bytes, and the text that a cell shows.
    QByteArrayView cellBytes(int row, int column) const;
    QString cellText(int row, int column) const;
    qint64 tag(int row) const;
    void setUtf8Columns(const QList<int>& columns);
    // The other rows keep their selection: none is selected in place of the removed one.
    void removeRow(int row);
    // Enter and Space on the current row select it and raise `click`, as a click on it does.
    void setClickedByKeys(bool clicked) { m_clickedByKeys = clicked; }

signals:
    void click();

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool isClickKey(const QEvent* event) const;
    void insertSorted(const StoredRow& row);
    bool isCut(const QModelIndex& index);
    void fitColumns();
    void fitColumnsSoon();
    QList<int> fittedWidths() const;
    int neededWidth(int column) const;
    TListModel* m_model;
    QList<int> m_laidOutWidths;
    QList<int> m_fittedWidths;
    int m_roomToGrow = 0;
    bool m_sorted = false;
    bool m_clickedByKeys = false;
    bool m_fitPending = false;
};
