/*
 * Lays out people's statements of loans on a paged device with one painter, which the constructor
 * begins and `finish` ends. `add` opens a person's page, draws the heading and then a table for
 * each side that has loans. They share `m_y`, the depth reached on the page: heading and tables
 * draw at it and move it down, and `newPage` sets it back to 0. Texts are laid out in a `Cell`
 * before being drawn, so `table` knows a row's height in time to start another page. Call `finish`
 * before destruction, since the destructor swallows a failure to end the PDF.
 */
#include "page/StatementPages.h"

#include "store/exchange/Output.h"
#include "store/ledger/StillOut.h"

#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>
#include <array>

namespace {

// DejaVu Sans has every Cyrillic letter; fontconfig finds another with them should it be missing.
const QString family = QStringLiteral("DejaVu Sans");
// Taken off all four sides, which leaves 180 by 267 mm of an A4 page; the positions below count
// from the corner inside the margins.
constexpr qreal marginMm = 15;
constexpr qreal cellPaddingMm = 1.2;

} // namespace

// A text laid out in lines of a width: wrapped between words, and inside a word too long for a line.
class StatementPages::Cell {
public:
    // The device is passed so that the text is measured at its resolution, not the screen's.
    Cell(const QString& text, const QFont& font, qreal width, QPaintDevice* device) : m_layout(text, font, device) {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_layout.setTextOption(option);
        // Keeps the laid out glyphs after `endLayout`, ready for `draw`.
        m_layout.setCacheEnabled(true);
        m_layout.beginLayout();
        // The width has to be set before the next `createLine`: it decides how much text this line
        // takes, and so where the next one begins and how high this one is.
        for (QTextLine line = m_layout.createLine(); line.isValid(); line = m_layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, m_height));
            m_height += line.height();
        }
        m_layout.endLayout();
    }
    qreal height() const { return m_height; }
    void draw(QPainter& painter, QPointF at) const { m_layout.draw(&painter, at); }

private:
    QTextLayout m_layout;
    qreal m_height = 0;
};

// The columns of a table, as fractions of the width; "Срок" only for a statement with a due day.
struct StatementPages::Table {
    // Either set of widths adds up to 1. With four columns the fifth width stays 0 and is not
    // reached, as the loops stop at `columns`.
    explicit Table(bool withDue) : columns(withDue ? 5 : 4) {
        if (withDue)
            widths = {0.15, 0.10, 0.43, 0.17, 0.15};
    }
    int columns;
    std::array<QString, 5> headers{QStringLiteral("Ден"), QStringLiteral("Дни"), QStringLiteral("Какво"),
                                   QStringLiteral("Вид"), QStringLiteral("Срок")};
    std::array<qreal, 5> widths{0.17, 0.11, 0.52, 0.20, 0};
};

// The device needs its page size, margins and resolution before this, as the painting begins here.
// If it cannot begin, the painter stays inactive and `add` and `finish` do nothing.
StatementPages::StatementPages(QPagedPaintDevice& device, TDateTime today)
    : m_device(device), m_today(today), m_text(family), m_bold(family), m_title(family) {
    m_text.setPointSizeF(10);
    m_bold.setPointSizeF(10);
    m_bold.setBold(true);
    m_title.setPointSizeF(16);
    m_title.setBold(true);
    // Cyrillic and Latin need no shaping; without it no ligature ("ﬁ" for "fi") stands for the letters of
    // a text, so that the PDF's text is the record's.
    for (QFont* font : {&m_text, &m_bold, &m_title})
        font->setStyleStrategy(QFont::PreferNoShaping);
    m_painter.begin(&m_device);
}

StatementPages::~StatementPages() {
    // Ending the painting writes what is left of the PDF, which may run out of memory; a destructor must
    // not raise, and the writing that failed has already raised in `finish`.
    if (!m_painter.isActive())
        return;
    try {
        // Without a call to `finish` the PDF is ended here. The release below is reached when the
        // ending raised, either here or earlier in `finish`.
        if (!m_ending) {
            m_painter.end();
            return;
        }
    } catch (...) {
    }
    (void)m_ownPainter.release(); // left as it is: its ending would raise again
}

qreal StatementPages::millimetres(qreal mm) const {
    // At 300 dots an inch, 15 mm is 15 * 300 / 25.4, about 177 dots.
    return mm * m_device.logicalDpiY() / 25.4;
}

QString StatementPages::shown(QByteArrayView win1251) {
    Output text(nullptr, Output::Writing::WhenAsked);
    text.shown(win1251);
    return QString::fromUtf8(text.written());
}

void StatementPages::newPage() {
    // The device starts out with a page, so the first call only counts it; a later call asks the
    // device for another once the current one has been used.
    if (m_pageUsed || m_pages == 0) {
        if (m_pages > 0)
            m_device.newPage();
        ++m_pages;
    }
    m_pageUsed = false;
    m_y = 0;
}

qreal StatementPages::footerHeight() const {
    // Room for two lines, as a long name may wrap in the footer, and 3 mm between it and the rows.
    return QFontMetricsF(m_text, &m_device).lineSpacing() * 2 + millimetres(3);
}

void StatementPages::personPage(const Statement& statement) {
    newPage();
    ++m_personPages;
    const qreal width = m_device.width();
    const Cell foot(QStringLiteral("%1 — стр. %2").arg(shown(statement.person)).arg(m_personPages), m_text, width,
                    &m_device);
    // Placed up from the bottom by its own height, without moving `m_y`, so that the page's
    // content still starts at the top.
    foot.draw(m_painter, QPointF(0, m_device.height() - foot.height()));
}

void StatementPages::add(const Statement& statement) {
    if (!m_painter.isActive())
        return;
    // The page number in the footer starts again at 1 for each person.
    m_personPages = 0;
    personPage(statement);
    heading(statement);
    if (!statement.lent.empty())
        table(statement, statement.lent, QStringLiteral("При теб са още (%1):").arg(statement.lent.size()));
    if (!statement.borrowed.empty())
        table(statement, statement.borrowed, QStringLiteral("При мен са още (%1):").arg(statement.borrowed.size()));
    if (!statement.hasOpenLoans()) {
        const Cell nothing(QStringLiteral("Няма невърнати заеми."), m_text, m_device.width(), &m_device);
        nothing.draw(m_painter, QPointF(0, m_y));
        m_y += nothing.height();
    }
    m_pageUsed = true;
}

void StatementPages::heading(const Statement& statement) {
    const qreal width = m_device.width();
    Output day(nullptr, Output::Writing::WhenAsked);
    day.day(m_today);
    const QString lines[] = {
        shown(statement.person),
        QStringLiteral("Невърнати заеми към %1").arg(QString::fromUtf8(day.written())),
    };
    const Cell name(lines[0], m_title, width, &m_device);
    name.draw(m_painter, QPointF(0, m_y));
    m_y += name.height() + millimetres(1);
    const Cell date(lines[1], m_text, width, &m_device);
    date.draw(m_painter, QPointF(0, m_y));
    m_y += date.height();
    if (anyMoney(statement)) {
        const Cell money(QString::fromUtf8(moneyLine(statement)), m_bold, width, &m_device);
        money.draw(m_painter, QPointF(0, m_y));
        m_y += money.height();
    }
    m_y += millimetres(4);
    m_pageUsed = true;
}

void StatementPages::tableHeader(const Table& layout, const QString& caption) {
    const qreal width = m_device.width();
    const qreal padding = millimetres(cellPaddingMm);
    const Cell title(caption, m_bold, width, &m_device);
    title.draw(m_painter, QPointF(0, m_y));
    m_y += title.height() + millimetres(1);
    qreal x = 0;
    qreal height = 0;
    for (int column = 0; column < layout.columns; ++column) {
        const qreal columnWidth = layout.widths[size_t(column)] * width;
        const Cell header(layout.headers[size_t(column)], m_bold, columnWidth - 2 * padding, &m_device);
        header.draw(m_painter, QPointF(x + padding, m_y + padding));
        height = std::max(height, header.height() + 2 * padding);
        x += columnWidth;
    }
    // The headers share a top edge, and the line goes under the tallest of them.
    m_y += height;
    m_painter.save();
    m_painter.setPen(QPen(Qt::black, millimetres(0.3)));
    m_painter.drawLine(QPointF(0, m_y), QPointF(width, m_y));
    m_painter.restore();
    m_pageUsed = true;
}

void StatementPages::table(const Statement& statement, const std::vector<OpenLoan>& loans, const QString& caption) {
    // Chosen by the whole statement, so a person's two tables have the same columns even if just
    // one of them has a due day.
    const Table layout(statement.anyDue());
    const qreal width = m_device.width();
    const qreal bottom = m_device.height() - footerHeight();
    const qreal padding = millimetres(cellPaddingMm);
    const std::optional<CalendarParts> today = calendarParts(m_today);
    // An estimate made before anything is laid out: lines for the caption and the header, and one
    // more for the gap between them.
    const qreal captionAndHeader = 3 * QFontMetricsF(m_bold, &m_device).lineSpacing() + 2 * padding;
    // A table that would begin with no room for a row under its header begins on the next page.
    if (m_y + captionAndHeader + QFontMetricsF(m_text, &m_device).lineSpacing() + 2 * padding > bottom)
        personPage(statement);
    tableHeader(layout, caption);
    // Drops the closing colon: "При теб са още (3):" becomes "При теб са още (3), продължение:".
    const QString continued = caption.chopped(1) + QStringLiteral(", продължение:");
    Output text(nullptr, Output::Writing::WhenAsked);
    for (const OpenLoan& loan : loans) {
        if (m_progress) {
            m_progress->stopHereIfAsked();
            // Passes the number of loans laid out before this one; the count runs on across tables
            // and people.
            m_progress->reach(m_loansLaidOut++);
        }
        text.clear();
        text.day(loan.loanDate);
        const QString dayText = QString::fromUtf8(text.written());
        const auto days = today ? daysOut(loan.loanDate, *today) : std::nullopt;
        // "?" when the days cannot be told, a dash when they are negative; 0 is shown as a number.
        const QString daysText = !days ? QStringLiteral("?") : *days < 0 ? QStringLiteral("—") : QString::number(*days);
        const QString cells[5] = {dayText, daysText, shown(statement.title(loan)), shown(statement.kind(loan)),
                                  loan.due.isValid() ? QString::fromUtf8(dueText(loan.due)) : QStringLiteral("—")};
        // The whole row is laid out before any of it is drawn: its height is that of its tallest
        // cell, and it decides which page the row goes on.
        std::vector<std::unique_ptr<Cell>> laid;
        qreal height = 0;
        for (int column = 0; column < layout.columns; ++column) {
            laid.push_back(std::make_unique<Cell>(cells[column], m_text,
                                                  layout.widths[size_t(column)] * width - 2 * padding, &m_device));
            height = std::max(height, laid.back()->height() + 2 * padding);
        }
        // The row moves to the next page as a whole. Its cells need no new layout there, since the
        // width of the pages stays the same.
        if (m_y + height > bottom) {
            personPage(statement);
            // Whose page it is, where many people's pages follow one another.
            const Cell person(shown(statement.person), m_bold, width, &m_device);
            person.draw(m_painter, QPointF(0, m_y));
            m_y += person.height() + millimetres(2);
            tableHeader(layout, continued);
        }
        qreal x = 0;
        for (int column = 0; column < layout.columns; ++column) {
            laid[size_t(column)]->draw(m_painter, QPointF(x + padding, m_y + padding));
            x += layout.widths[size_t(column)] * width;
        }
        m_y += height;
        // Saved and restored so that the grey pen does not colour the text of the next row.
        m_painter.save();
        m_painter.setPen(QPen(Qt::gray, millimetres(0.1)));
        m_painter.drawLine(QPointF(0, m_y), QPointF(width, m_y));
        m_painter.restore();
    }
    m_y += millimetres(5);
}

void StatementPages::finish() {
    if (!m_painter.isActive())
        return;
    // No page yet means `add` laid out nothing, and the PDF still gets a page that says so.
    if (m_pages == 0) {
        newPage();
        const Cell nothing(QStringLiteral("Няма невърнати заеми."), m_text, m_device.width(), &m_device);
        nothing.draw(m_painter, QPointF(0, 0));
    }
    // Set before the ending: if that raises, the destructor sees it and does not try a second
    // time.
    m_ending = true;
    m_painter.end();
}

void setStatementPage(QPagedPaintDevice& device) {
    device.setPageSize(QPageSize(QPageSize::A4));
    device.setPageMargins(QMarginsF(marginMm, marginMm, marginMm, marginMm), QPageLayout::Millimeter);
}

// The writer does not own `output`, which has to stay open until the painting on the writer has
// ended.
std::unique_ptr<QPdfWriter> statementPdf(QIODevice& output, const QString& title) {
    auto writer = std::make_unique<QPdfWriter>(&output);
    writer->setResolution(300);
    setStatementPage(*writer);
    writer->setTitle(title);
    writer->setCreator(QStringLiteral("Korvanta"));
    return writer;
}
