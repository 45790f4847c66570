#include "WindowTest.h"

#include "store/files/LoanFile.h"
#include "ui/adapter/ListView.h"
#include "ui/overview/MergeDialog.h"
#include "ui/overview/OverviewWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void clickIn(QWidget* widget, QPoint at = QPoint(5, 5)) {
    QWidget* window = widget->window();
    QApplication::setActiveWindow(window);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, at));
}

// One copy of the data, used through the real program and the companion command.
struct Copy : ProgramRun {
    void tool(const QStringList& arguments) const {
        QProcess process;
        process.start(QStringLiteral(KORVANTA_TOOL), QStringList{"-C", folder.path()} + arguments);
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            qFatal("korvanta-tool %s: %s", qPrintable(arguments.join(' ')), process.readAllStandardError().constData());
    }
    void importRows(const char* rows) const {
        QTemporaryDir elsewhere;
        const QString path = elsewhere.filePath("loans.csv");
        QFile sheet(path);
        const QByteArray text = QByteArray("person,phone,title,kind,direction,loan_date\r\n") + rows;
        if (!sheet.open(QIODevice::WriteOnly) || sheet.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
        sheet.close();
        tool({"import", "--format", "csv", "--yes", path});
    }
    // A loan saved on the lending page, as a user saves it.
    void save(const char* person, const char* title) {
        find<QLineEdit>("Edit1")->setText(QString::fromUtf8(title));
        find<QComboBox>("ComboBox2")->setEditText(QString::fromUtf8(person));
        boxes.plan({"OK"});
        clickIn(find<QPushButton>("BitBtn1"));
    }
    // The first open loan lent to `person` marked returned on the return page.
    void giveBack(const char* person) {
        clickWidget(find<QLabel>("Label9"));
        auto* people = find<TListView>("ListView2");
        const int row = int(people->captions().indexOf(QString::fromUtf8(person)));
        if (row < 0)
            qFatal("no %s in the people list", person);
        clickListItem(people, row);
        clickListItem(find<TListView>("ListView3"), 0);
        boxes.plan({"&Yes"});
        find<QPushButton>("BitBtn3")->click();
        clickWidget(find<QLabel>("Label8"));
    }
};

QByteArray loansOf(const Copy& copy) {
    return copy.folder.read(loanFileName);
}

std::vector<QByteArray> sortedRecords(const QByteArray& file) {
    std::vector<QByteArray> records;
    for (qsizetype at = 0; at + loanRecordSize <= file.size(); at += loanRecordSize)
        records.push_back(file.mid(at, loanRecordSize));
    std::sort(records.begin(), records.end());
    return records;
}

// Answers the file dialog that opens next by typing `path` into it through its window, and Enter.
class FileChooser : public QObject {
public:
    explicit FileChooser(const QString& path) : m_path(path) {
        connect(&m_poll, &QTimer::timeout, this, &FileChooser::answer);
        m_poll.start(20);
    }
    bool answered() const { return m_answered; }
    const QString& openedIn() const { return m_openedIn; }

private:
    void answer() {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || m_answered)
            return;
        m_answered = true;
        m_openedIn = dialog->directory().absolutePath();
        QApplication::setActiveWindow(dialog);
        for (const QChar character : m_path)
            QTest::keyClick(dialog->windowHandle(), character.toLatin1());
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
    }
    QString m_path;
    QString m_openedIn;
    QTimer m_poll;
    bool m_answered = false;
};

// Looks at the merge's preview when it shows, then presses `button` ("Слей" or the other) through its window.
class PreviewAnswerer : public QObject {
public:
    explicit PreviewAnswerer(bool merge) : m_merge(merge) {
        connect(&m_poll, &QTimer::timeout, this, &PreviewAnswerer::answer);
        m_poll.start(20);
    }
    const QString& seen() const { return m_seen; }
    bool hadMergeButton() const { return m_hadMergeButton; }

private:
    void answer() {
        auto* preview = dynamic_cast<MergePreview*>(QApplication::activeModalWidget());
        if (!preview || !preview->isVisible() || !m_seen.isNull())
            return;
        m_seen = preview->text()->toPlainText();
        m_hadMergeButton = preview->mergeButton() != nullptr;
        QPushButton* chosen = nullptr;
        for (QPushButton* button : preview->findChildren<QPushButton*>()) {
            if ((button == preview->mergeButton()) == m_merge)
                chosen = button;
        }
        QVERIFY(chosen);
        clickIn(chosen);
    }
    bool m_merge;
    QString m_seen;
    bool m_hadMergeButton = false;
    QTimer m_poll;
};

OverviewWindow* openOverview(Copy& copy) {
    QApplication::setActiveWindow(copy.form1());
    QTest::keyClick(copy.form1()->windowHandle(), Qt::Key_3, Qt::ControlModifier);
    OverviewWindow* overview = copy.windows->Overview.get();
    if (!overview)
        qFatal("Ctrl+3 opened no overview");
    QApplication::setActiveWindow(overview);
    return overview;
}

QPushButton* mergeButtonOf(OverviewWindow* overview) {
    for (QPushButton* button : overview->findChildren<QPushButton*>()) {
        if (button->text().remove(QLatin1Char('&')).startsWith(QStringLiteral("Сливане")))
            return button;
    }
    qFatal("no Сливане…");
}

} // namespace

class MergeWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Two copies grown apart from one base through the program and the tool, merged both ways: the
    // overview's "Сливане…" in one, korvanta-tool merge in the other.
    void twoCopiesGrownApartMergedBothWays() {
        Copy here;
        Copy there;
        here.importRows("Иван,0881,Дюн,Книга,lent,2024-01-09 12:00\r\n"
                        "Мария,0882,Соларис,Диск,lent,2024-01-10 12:00\r\n"
                        "Зоя,0884,Одисей,Книга,lent,2024-01-12 12:00\r\n");
        there.folder.write(loanFileName, loansOf(here));
        there.folder.write(catalogueFileName, here.folder.read(catalogueFileName));
        const char* const onBoth = "Веси,,Хобит,Книга,lent,2024-04-20 12:00\r\n";
        here.importRows(onBoth);
        there.importRows(onBoth);

        there.start();
        there.save("Христо", "Матрицата");
        there.giveBack("Мария"); // returned there alone
        there.giveBack("Зоя");   // and here, a moment later
        const QByteArray thereBefore = loansOf(there);
        there.windows.reset();

        here.start();
        here.save("Ана", "Мечо Пух");
        here.giveBack("Иван"); // returned here alone
        here.giveBack("Зоя");
        const QByteArray hereBefore = loansOf(here);
        QCOMPARE(hereBefore.size(), 5 * loanRecordSize);
        QCOMPARE(thereBefore.size(), 5 * loanRecordSize);

        OverviewWindow* overview = openOverview(here);
        QPushButton* button = mergeButtonOf(overview);
        QVERIFY(!button->accessibleDescription().isEmpty());
        FileChooser chooser(there.folder.path());
        PreviewAnswerer preview(true);
        here.boxes.forget();
        clickIn(button);
        QVERIFY(chooser.answered());
        QVERIFY2(preview.seen().contains(QStringLiteral("Заеми за добавяне: 1 (дадени 1, взети 0); връщания за "
                                                        "отбелязване: 1; разлики: 2")),
                 qPrintable(preview.seen()));
        QVERIFY(preview.seen().contains(QStringLiteral("Христо:\n  добавя се: ")));
        QVERIFY(preview.seen().contains(QStringLiteral("Мария:\n  връща се (#1): ")));
        QVERIFY(preview.seen().contains(QStringLiteral("#0 09.01.2024 дадено на Иван: Дюн [Книга]: върнат тук на ")));
        QVERIFY(preview.seen().contains(QStringLiteral(", отворен там\n")));
        QCOMPARE(
            here.boxes.texts(),
            QStringList{QStringLiteral("Слято: добавени заеми 1, отбелязани връщания 1, нови заглавия в каталога 1.")});
        // Every record byte for byte: Мария's return taken from there, Христо's loan after, as there holds it.
        const QByteArray merged = hereBefore.left(loanRecordSize) + thereBefore.mid(loanRecordSize, loanRecordSize) +
                                  hereBefore.mid(2 * loanRecordSize) + thereBefore.mid(4 * loanRecordSize);
        QCOMPARE(loansOf(here), merged);
        QCOMPARE(loansOf(there), thereBefore);
        QTRY_COMPARE_WITH_TIMEOUT(overview->loans().rowCount(), 3, 1000); // the loans still out

        // The other way, by the tool; then both hold the same loans but Зоя's, returned on both.
        there.tool({"merge", "--yes", here.folder.path()});
        std::vector<QByteArray> onlyHere;
        const auto mine = sortedRecords(loansOf(here));
        const auto theirs = sortedRecords(loansOf(there));
        std::set_difference(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(onlyHere));
        QCOMPARE(qsizetype(onlyHere.size()), 1);
        QCOMPARE(onlyHere.front(), hereBefore.mid(2 * loanRecordSize, loanRecordSize));

        // Merging again writes nothing and offers no "Слей".
        FileChooser again(there.folder.path());
        PreviewAnswerer nothing(false);
        clickIn(button);
        QTRY_VERIFY(!nothing.seen().isNull());
        QVERIFY(!nothing.hadMergeButton());
        QCOMPARE(loansOf(here), merged);
    }

    // The preview's cancel writes nothing.
    void cancellingThePreviewWritesNothing() {
        Copy here;
        Copy there;
        here.importRows("Иван,0881,Дюн,Книга,lent,2024-01-09 12:00\r\n");
        there.importRows("Мария,0882,Соларис,Диск,lent,2024-01-10 12:00\r\n");
        here.start();
        OverviewWindow* overview = openOverview(here);
        const QByteArray before = loansOf(here);
        FileChooser chooser(there.folder.data().filePath(loanFileName));
        PreviewAnswerer preview(false);
        clickIn(mergeButtonOf(overview));
        QVERIFY(preview.hadMergeButton());
        QCOMPARE(loansOf(here), before);
    }

    // Enter in the preview (as one held on from the file dialog) writes nothing: only "Слей" merges. The keys
    // move a caret through the text, Ctrl+End to its last line; and the file dialog opened in the data
    // folder, where a sync program leaves its conflict copies.
    void enterInThePreviewWritesNothing() {
        Copy here;
        Copy there;
        here.importRows("Иван,0881,Дюн,Книга,lent,2024-01-09 12:00\r\n");
        there.importRows("Мария,0882,Соларис,Диск,lent,2024-01-10 12:00\r\n");
        here.start();
        OverviewWindow* overview = openOverview(here);
        const QByteArray before = loansOf(here);
        FileChooser chooser(there.folder.data().filePath(loanFileName));
        bool stayed = false;
        bool reachedTheEnd = false;
        QTimer keys;
        QObject::connect(&keys, &QTimer::timeout, [&] {
            auto* preview = dynamic_cast<MergePreview*>(QApplication::activeModalWidget());
            if (!preview || !preview->isVisible())
                return;
            keys.stop();
            QApplication::setActiveWindow(preview);
            QTest::keyClick(preview->windowHandle(), Qt::Key_Return);
            QTest::keyClick(preview->windowHandle(), Qt::Key_Enter);
            stayed = preview->isVisible() && preview->result() == QDialog::Rejected;
            QTest::keyClick(preview->windowHandle(), Qt::Key_End, Qt::ControlModifier);
            reachedTheEnd = preview->text()->textCursor().atEnd() && preview->text()->textCursor().position() > 0;
            QTest::keyClick(preview->windowHandle(), Qt::Key_Escape);
        });
        keys.start(20);
        clickIn(mergeButtonOf(overview));
        QVERIFY(chooser.answered());
        QCOMPARE(QDir(chooser.openedIn()).canonicalPath(), QDir(here.folder.path()).canonicalPath());
        QVERIFY(stayed);
        QVERIFY(reachedTheEnd);
        QCOMPARE(loansOf(here), before);
    }

    // Alt and the underlined letter open the merge's file dialog: another control underlining the same letter
    // would make the keys only move the focus between them.
    void altAndTheUnderlinedLetterOpenTheMerge() {
        Copy here;
        here.start();
        OverviewWindow* overview = openOverview(here);
        const QString text = mergeButtonOf(overview)->text();
        const QChar letter = text.at(text.indexOf(QLatin1Char('&')) + 1).toLower();
        Copy there;
        there.importRows("Мария,0882,Соларис,Диск,lent,2024-01-10 12:00\r\n");
        FileChooser chooser(there.folder.path());
        PreviewAnswerer preview(false);
        for (const auto action : {QTest::Press, QTest::Release}) // keyClick takes Latin letters only
            QTest::sendKeyEvent(action, overview->windowHandle(), Qt::Key(letter.toUpper().unicode()), QString(letter),
                                Qt::AltModifier);
        QTRY_VERIFY(chooser.answered());
        QTRY_VERIFY(preview.seen().contains(QStringLiteral("Заеми за добавяне: 1 ")));
        QVERIFY(!here.folder.exists(loanFileName));
    }

    // The reading shows its progress, and its "Отказ" stops it with nothing written and no preview: here the
    // other copy is held under another program's lock until the cancel is pressed.
    void cancellingTheReadingWritesNothing() {
        Copy here;
        Copy there;
        here.importRows("Иван,0881,Дюн,Книга,lent,2024-01-09 12:00\r\n");
        there.importRows("Мария,0882,Соларис,Диск,lent,2024-01-10 12:00\r\n");
        here.start();
        OverviewWindow* overview = openOverview(here);
        const QByteArray before = loansOf(here);
        const int held = ::open(QFile::encodeName(there.folder.data().filePath(loanFileName)).constData(), O_RDONLY);
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
        FileChooser chooser(there.folder.path());
        PreviewAnswerer preview(false);
        bool cancelled = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QProgressDialog* progress = nullptr;
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* shown = qobject_cast<QProgressDialog*>(window); shown && shown->isVisible())
                    progress = shown;
            }
            if (cancelled || !progress)
                return;
            cancelled = true;
            clickIn(progress->findChild<QPushButton*>());
            ::flock(held, LOCK_UN);
        });
        watch.start(20);
        clickIn(mergeButtonOf(overview));
        ::close(held);
        QVERIFY(cancelled);
        QVERIFY(preview.seen().isNull());
        QVERIFY(here.boxes.seen().isEmpty());
        QCOMPARE(loansOf(here), before);
    }

    // The data folder under another name, and a pipe, are refused in a box of plain text.
    void theDataFolderAndAPipeAreRefused() {
        Copy here;
        here.importRows("Иван,0881,Дюн,Книга,lent,2024-01-09 12:00\r\n");
        here.start();
        QTemporaryDir elsewhere;
        const QString link = elsewhere.filePath("link");
        QVERIFY(QFile::link(here.folder.path(), link));
        const QString pipe = elsewhere.filePath("pipe.kvt");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QByteArray before = loansOf(here);
        for (const QString& path : {link, pipe}) {
            here.boxes.forget();
            QVERIFY(!mergeCopyFrom(here.form1(), here.folder.data(), path));
            QCOMPARE(here.boxes.seen().size(), 1);
            QCOMPARE(here.boxes.seen().first().format, Qt::PlainText);
            QCOMPARE(loansOf(here), before);
        }
    }
};

KORVANTA_WINDOW_TEST_MAIN(MergeWindowTest)
#include "MergeWindowTest.moc"
