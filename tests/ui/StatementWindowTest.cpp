#include "WindowTest.h"

#include "store/files/LoanFile.h"
#include "ui/overview/BackgroundWork.h"
#include "ui/overview/OverviewWindow.h"
#include "ui/overview/StatementDialog.h"

#include <QAccessible>
#include <QClipboard>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

namespace {

// Set, the windows are looked at under the palette the desktop gives (QT_QPA_PLATFORMTHEME=gtk3 with
// GTK_THEME=Adwaita:dark on Xvfb).
const bool underTheDesktopsPalette = qEnvironmentVariableIsSet("KORVANTA_TEST_DESKTOP_PALETTE");

// Ivan has a book of the user's and the user 20 лв of his; Maria a disc.
QByteArray sampleLoans() {
    return loanImage("Ivan", "0881", "Dune", "Книга", 1, 45300.5) +
           loanImage("ivan", "0881", "20 лв", "Пари", 0, 45200.5) +
           loanImage("Maria", "0882", "Solaris", "Диск", 1, 45100.5);
}

QWidget* active() {
    return QApplication::activeWindow();
}

// A key through the window system to the window in front, as a user presses it; Cyrillic letters (which
// keyClick does not take) with their text.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QWidget* window = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : active();
    QVERIFY(window);
    for (const auto action : {QTest::Press, QTest::Release})
        QTest::sendKeyEvent(action, window->windowHandle(), key, text, modifiers);
}

void pressAlt(char16_t cyrillic) {
    const QChar letter(cyrillic);
    press(Qt::Key(letter.toUpper().unicode()), Qt::AltModifier, QString(letter));
}

QString accessibleName(QObject* object) {
    return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
}

template <typename T> T* shownTopLevel() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible())
            return found;
    }
    return nullptr;
}

// Answers the next modal window of type T with `answer` once it is the one in front.
template <typename T> class ModalAnswer : public QObject {
public:
    explicit ModalAnswer(std::function<void(T*)> answer) : m_answer(std::move(answer)) {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!window || !window->isVisible() || m_answered)
                return;
            m_answered = true;
            QApplication::setActiveWindow(window);
            m_answer(window);
        });
        m_poll.start(20);
    }
    bool answered() const { return m_answered; }

private:
    std::function<void(T*)> m_answer;
    QTimer m_poll;
    bool m_answered = false;
};

struct Run : ProgramRun {
    OverviewWindow* overview = nullptr;

    // The overview on the people page, by keys, Ivan's row the current one.
    void openOnIvan(const QByteArray& loans = sampleLoans()) {
        folder.write(loanFileName, loans);
        start();
        QApplication::setActiveWindow(form1());
        QTest::keyClick(form1()->windowHandle(), Qt::Key_3, Qt::ControlModifier);
        overview = windows->Overview.get();
        QVERIFY(overview);
        QApplication::setActiveWindow(overview);
        press(Qt::Key_Tab, Qt::ControlModifier);
        QTRY_COMPARE(overview->tabs()->currentIndex(), 1);
        QTRY_VERIFY(overview->people().rowCount() > 0); // read off the window's thread
        for (int tab = 0; tab < 10 && QApplication::focusWidget() != overview->peopleView(); ++tab)
            press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), overview->peopleView());
        press(Qt::Key_Home);
        QCOMPARE(overview->people().nameAt(overview->peopleView()->currentIndex().row()), QByteArrayView("Ivan"));
    }
};

} // namespace

class StatementWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Alt+С shows the message in a window of its own, which the keys edit, copy and close.
    void theMessageWindowByKeysAlone() {
        Run run;
        run.openOnIvan();
        pressAlt(u'с');
        StatementDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = shownTopLevel<StatementDialog>()));
        QApplication::setActiveWindow(dialog);
        QTRY_COMPARE(QApplication::focusWidget(), dialog->message());
        const QString message = dialog->message()->toPlainText();
        QVERIFY2(message.startsWith(QStringLiteral("Здравей, Ivan!\n\nПри теб са още:\n- ")), qPrintable(message));
        QVERIFY(message.contains(QStringLiteral("): Dune [Книга]\n\nПри мен са още:\n- ")));
        QVERIFY(message.contains(QStringLiteral("): 20 лв [Пари]\n\nПари: -20,00 (аз ти дължа 20,00).")));
        QVERIFY(!message.contains(QStringLiteral("Solaris")));
        QCOMPARE(dialog->message()->isReadOnly(), false);
        QCOMPARE(accessibleName(dialog->message()), QStringLiteral("Съобщение до Ivan"));
        QCOMPARE(accessibleName(dialog->copyButton()), QStringLiteral("Копирай"));
        press(Qt::Key_End, Qt::ControlModifier);
        for (const char key : {' ', 'o', 'k'})
            QTest::keyClick(dialog->windowHandle(), key);
        pressAlt(u'к');
        QTRY_COMPARE(QGuiApplication::clipboard()->text(),
                     message + QStringLiteral(" ok")); // the button's click comes after its animation
        if (underTheDesktopsPalette) {
            // The desktop's dark palette reaches the window, and its text stands out from the field.
            const QPalette colours = dialog->message()->palette();
            QVERIFY(qGray(colours.color(QPalette::Base).rgb()) < 100);
            QVERIFY(qGray(colours.color(QPalette::Text).rgb()) - qGray(colours.color(QPalette::Base).rgb()) > 120);
        }
        const QPointer<StatementDialog> shown(dialog);
        QApplication::setActiveWindow(dialog);
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
        QTRY_VERIFY(!shown); // closed, and gone with its window
    }

    // Alt+П shows the pages in the print preview, named for a screen reader; Esc closes it.
    void thePrintPreviewByKeysAlone() {
        Run run;
        run.openOnIvan();
        int pages = 0;
        QString name;
        QString pagesName;
        ModalAnswer<QPrintDialog> printDialog(
            [](QPrintDialog* dialog) { QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape); });
        ModalAnswer<QPrintPreviewDialog> preview([&](QPrintPreviewDialog* dialog) {
            auto* widget = dialog->findChild<QPrintPreviewWidget*>();
            QTRY_VERIFY(widget && widget->pageCount() > 0);
            pages = widget->pageCount();
            name = accessibleName(dialog);
            pagesName = accessibleName(widget);
            press(Qt::Key_P, Qt::ControlModifier); // the print dialog, answered below with Esc
            QTRY_VERIFY(printDialog.answered());
            QTRY_COMPARE(QApplication::activeModalWidget(), dialog);
            QApplication::setActiveWindow(dialog);
            press(Qt::Key_Escape);
        });
        pressAlt(u'п');
        QTRY_VERIFY(preview.answered());
        QCOMPARE(pages, 1);
        QCOMPARE(name, QStringLiteral("Печат: Ivan"));
        QCOMPARE(pagesName, QStringLiteral("Страниците за печат"));
        QVERIFY(printDialog.answered());
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }

    // Alt+Т asks for a file and writes the pages there as PDF; the data files are refused, as by the export.
    void savesThePdfAndRefusesTheDataFiles() {
        if (underTheDesktopsPalette)
            QSKIP("the desktop's file dialog is GTK's own there, outside Qt's widgets; the offscreen run drives Qt's");
        Run run;
        run.openOnIvan();
        QTemporaryDir elsewhere;
        const QString path = elsewhere.filePath(QStringLiteral("ivan.pdf"));
        const auto typeInto = [](const QString& typed) {
            return [typed](QFileDialog* dialog) {
                QTest::keyClick(dialog->windowHandle(), Qt::Key_A, Qt::ControlModifier); // over the name offered
                for (const QChar character : typed)
                    QTest::keyClick(dialog->windowHandle(), character.toLatin1());
                QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
            };
        };
        {
            ModalAnswer<QFileDialog> chooser(typeInto(path));
            QApplication::setActiveWindow(run.overview);
            pressAlt(u'т');
            QTRY_VERIFY(chooser.answered());
        }
        QTRY_VERIFY(run.boxes.texts().value(0).startsWith(QStringLiteral("Записано в ")));
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        QVERIFY(text.waitForFinished());
        const QString pages = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(pages.contains(QStringLiteral("Ivan")) && pages.contains(QStringLiteral("Dune")) &&
                     pages.contains(QStringLiteral("Пари: -20,00")),
                 qPrintable(pages));
        run.boxes.forget();
        const QByteArray loans = run.folder.read(loanFileName);
        savePdfTo(run.overview, run.folder.path() + QStringLiteral("/datastr.kvt"), run.folder.data(),
                  *statementOf(run.folder.data(), "Ivan", DueDates()).found, 45400);
        QVERIFY2(run.boxes.texts().value(0).contains(QStringLiteral("файл с данни")),
                 qPrintable(run.boxes.texts().join('|')));
        QCOMPARE(run.folder.read(loanFileName), loans);
    }

    // A long statement's pages are laid out off the window's thread under a progress, and Esc there stops
    // them with the file named left as it was and nothing said of it.
    void savingALongStatementStopsAtEscAndLeavesTheFile() {
        Run run;
        QByteArray loans = sampleLoans();
        for (int each = 0; each < 20000; ++each)
            loans += loanImage("Ivan", "0881", QByteArray("Книга ") + QByteArray::number(each), "Книга", 1, 45300.5);
        run.openOnIvan(loans);
        QTemporaryDir elsewhere;
        const QString path = elsewhere.filePath(QStringLiteral("ivan.pdf"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("the old pages") == 13);
        old.close();
        bool pressed = false;
        qint64 laidOutWhenPressed = -1;
        QTimer escape;
        QObject::connect(&escape, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            if (pressed || !dialog || !dialog->isVisible() || !progressShown() || progressShown()->done() == 0)
                return;
            pressed = true;
            laidOutWhenPressed = progressShown()->done();
            QApplication::setActiveWindow(dialog);
            QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
        });
        escape.start(20);
        const Statement ivan = *statementOf(run.folder.data(), "Ivan", DueDates()).found;
        QVERIFY(!savePdfTo(run.overview, path, run.folder.data(), ivan, 45400));
        QVERIFY(pressed);
        QVERIFY2(laidOutWhenPressed < qint64(ivan.lent.size()), qPrintable(QString::number(laidOutWhenPressed)));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("the old pages"));
        QCOMPARE(run.boxes.texts(), QStringList());
    }

    // A full device named for the pages is said by its name, with the system's words.
    void aFullDeviceIsSaidByItsName() {
        Run run;
        run.folder.write(loanFileName, sampleLoans());
        QVERIFY(!savePdfTo(run.overview, QStringLiteral("/dev/full"), run.folder.data(),
                           *statementOf(run.folder.data(), "Ivan", DueDates()).found, 45400));
        QCOMPARE(
            run.boxes.texts(),
            QStringList{
                QStringLiteral("не мога да пиша в /dev/full: %1.").arg(QString::fromLocal8Bit(std::strerror(ENOSPC)))});
    }

    // The print dialog's "Print to File" onto a data file, under any name, is refused before the printer
    // opens it: the printer writes its file straight.
    void printingIntoADataFileIsRefused() {
        Run run;
        run.folder.write(loanFileName, sampleLoans());
        const Statement ivan = *statementOf(run.folder.data(), "Ivan", DueDates()).found;
        QTemporaryDir elsewhere;
        const QString link = elsewhere.filePath(QStringLiteral("link.pdf"));
        QVERIFY(QFile::link(run.folder.path() + QStringLiteral("/datastr.kvt"), link));
        for (const QString& target : {run.folder.path() + QStringLiteral("/datastr.kvt"), link}) {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(target);
            run.boxes.forget();
            QVERIFY(!paintStatement(printer, run.folder.data(), ivan, 45400));
            QVERIFY2(run.boxes.texts().value(0).contains(QStringLiteral("файл с данни")), qPrintable(target));
            QCOMPARE(run.folder.read(loanFileName), sampleLoans());
        }
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(elsewhere.filePath(QStringLiteral("ivan.pdf")));
        QVERIFY(paintStatement(printer, run.folder.data(), ivan, 45400));
        QFile printed(elsewhere.filePath(QStringLiteral("ivan.pdf")));
        QVERIFY(printed.open(QIODevice::ReadOnly) && printed.read(5) == "%PDF-");
    }
};

KORVANTA_WINDOW_TEST_MAIN(StatementWindowTest)
#include "StatementWindowTest.moc"
