#pragma once

// Statements laid out on paper, for the printer and for PDF alike: a heading with the person, the date and
// the money balance, then what the person has of the user's and what the user has of theirs as two tables
// that go on over further pages with their headers again. Texts wrap, never cut; they are laid out as
// plain text, their control characters written as "\x1b". On Qt Gui alone: the tool lays out pages too.

#include "store/exchange/Statement.h"
#include "store/files/Progress.h"

#include <QFont>
#include <QPagedPaintDevice>
#include <QPainter>

#include <memory>

class QPdfWriter;

class StatementPages {
public:
    // Lays out on `device` (which stays the caller's) from its first page; `today` is the date of each heading.
    StatementPages(QPagedPaintDevice& device, TDateTime today);
    ~StatementPages();
    StatementPages(const StatementPages&) = delete;
    StatementPages& operator=(const StatementPages&) = delete;

    // Whether the device could be painted on.
    bool isActive() const { return m_painter.isActive(); }
    // The loans laid out are told to `progress` as they go, and a stop asked for there stops the laying out
    // between two loans (WorkStopped): the pages are then the caller's to throw away.
    void tellProgressTo(Progress* progress) { m_progress = progress; }
    // One person's statement, from a new page.
    void add(const Statement& statement);
    // Ends the painting, after a page that says there is nothing when nothing was added.
    void finish();
    int pageCount() const { return m_pages; }

private:
    struct Table;
    class Cell;
    void heading(const Statement& statement);
    void table(const Statement& statement, const std::vector<OpenLoan>& loans, const QString& caption);
    void tableHeader(const Table& table, const QString& caption);
    void newPage();
    // A new page of the person's statement, numbered at its foot with their name: a loose page of many
    // people's says whose it is and where it goes.
    void personPage(const Statement& statement);
    qreal footerHeight() const;
    qreal millimetres(qreal mm) const;
    QString shown(QByteArrayView win1251);

    QPagedPaintDevice& m_device;
    // Its own, so that a painter whose ending failed (no memory left for the PDF's last page) can be let go
    // without ending it again in its destructor, which would raise out of a destructor.
    std::unique_ptr<QPainter> m_ownPainter = std::make_unique<QPainter>();
    QPainter& m_painter = *m_ownPainter;
    bool m_ending = false;
    TDateTime m_today;
    QFont m_text;
    QFont m_bold;
    QFont m_title;
    qreal m_y = 0;
    int m_pages = 0;
    int m_personPages = 0; // of the statement being laid out
    bool m_pageUsed = false;
    Progress* m_progress = nullptr;
    qint64 m_loansLaidOut = 0;
};

// A PDF writer on `output` set for statements: A4, its margins, the document's title and creator.
std::unique_ptr<QPdfWriter> statementPdf(QIODevice& output, const QString& title);
// Sets a printer (or any paged device) to A4 and the statements' margins.
void setStatementPage(QPagedPaintDevice& device);
