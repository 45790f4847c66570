// The overview's due dates: set and cleared by keys alone, the overdue filter, the marks of an overdue row
// for the eye and for a screen reader, the default period, the people's overdue counts, and a due-dates file
// that is refused or no longer fits the loans.
#include "WindowTest.h"

#include "Palettes.h"
#include "ui/adapter/Contrast.h"

#include "store/files/DueDates.h"
#include "store/files/LoanFile.h"
#include "ui/overview/Autostart.h"
#include "ui/overview/OverviewWindow.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>

#include <QTemporaryDir>
#include <sys/stat.h>

namespace {

const QDate today = QDate::currentDate();

double daysAgo(int days) {
    return startOfDay(today.addDays(-days)) + 0.5;
}

// Loans of 40, 30 and 20 days ago; the last returned.
QByteArray loans() {
    return loanImage("Ivan", "0881", "Dune", "Книга", 1, daysAgo(40)) +
           loanImage("Maria", "0882", "Solaris", "Диск", 0, daysAgo(30)) +
           loanImage("ivan", "0881", "Ulysses", "Книга", 1, daysAgo(20), daysAgo(2));
}

void pressIn(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QApplication::setActiveWindow(window);
    QTest::keyClick(window->windowHandle(), key, modifiers);
}

// Alt and a Cyrillic letter, as the window system hands it: keyClick takes Latin letters only.
QWidget* pressAlt(QWidget* window, char16_t letter) {
    QApplication::setActiveWindow(window);
    for (const auto action : {QTest::Press, QTest::Release})
        QTest::sendKeyEvent(action, window->windowHandle(), Qt::Key(QChar(letter).toUpper().unicode()),
                            QString(QChar(letter)), Qt::AltModifier);
    return QApplication::focusWidget();
}

void typeDigits(QWidget* window, const char* digits) {
    QApplication::setActiveWindow(window);
    for (const char* at = digits; *at; ++at)
        QTest::keyClick(window->windowHandle(), *at);
}

struct Overview : ProgramRun {
    OverviewWindow* open() {
        start();
        pressIn(form1(), Qt::Key_3, Qt::ControlModifier);
        OverviewWindow* overview = windows->Overview.get();
        if (!overview)
            qFatal("Ctrl+3 opened no overview");
        QApplication::setActiveWindow(overview);
        return overview;
    }
};

QString dueCell(OverviewWindow* overview, int row) {
    return overview->loans().index(row, LoansModel::Due).data().toString();
}

QList<qint64> shownRecords(OverviewWindow* overview) {
    QList<qint64> records;
    for (int row = 0; row < overview->loans().rowCount(); ++row)
        records << overview->loans().recordAt(row);
    return records;
}

} // namespace

class DueDatesWindowTest : public QObject {
    Q_OBJECT
private slots:
    // From the table to the date field and back to the file, by keys alone: the row then reads overdue.
    void aDueDateIsSetAndClearedByKeysAlone() {
        Overview run;
        run.folder.write(loanFileName, loans());
        OverviewWindow* overview = run.open();
        overview->loansView()->setFocus();
        pressIn(overview, Qt::Key_Down);
        pressIn(overview, Qt::Key_Up); // the oldest first: record 0
        QCOMPARE(overview->loans().recordAt(overview->loansView()->currentIndex().row()), 0);
        QCOMPARE(overview->dueDate()->text(), QStringLiteral("няма"));
        QCOMPARE(pressAlt(overview, u'и'), overview->dueDate());
        const QDate due = today.addDays(-12);
        typeDigits(overview, qPrintable(due.toString(QStringLiteral("ddMMyyyy"))));
        pressIn(overview, Qt::Key_Return);
        const DueDates written = readDueDates(run.folder.data());
        QCOMPARE(written.entries().size(), size_t(1));
        QCOMPARE(written.entries()[0].record, 0);
        QCOMPARE(written.entries()[0].due, due);
        QCOMPARE(written.entries()[0].fingerprint, loanFingerprint(recordAt(run.folder.data(), 0)->view()));
        QCOMPARE(dueCell(overview, 0), QStringLiteral("%1, просрочен с 12 дни").arg(due.toString("dd.MM.yyyy")));
        QCOMPARE(overview->dueDate()->date(), due);
        // The mark is in colour and in words a reader hears.
        const QModelIndex cell = overview->loans().index(0, LoansModel::Person);
        QVERIFY(cell.data(Qt::BackgroundRole).value<QColor>().isValid());
        QCOMPARE(cell.data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("просрочен с 12 дни"));
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(overview->loansView());
        QAccessibleInterface* heard = table->tableInterface()->cellAt(0, LoansModel::Person);
        QCOMPARE(heard->text(QAccessible::Description), QStringLiteral("просрочен с 12 дни"));
        // The other loan, not overdue, has no mark.
        QVERIFY(!overview->loans().index(1, LoansModel::Person).data(Qt::BackgroundRole).isValid());

        // "Махни срока" by its key.
        pressAlt(overview, u'м');
        QTRY_VERIFY(readDueDates(run.folder.data()).entries().empty());
        QCOMPARE(dueCell(overview, 0), QString());
        QCOMPARE(overview->dueDate()->text(), QStringLiteral("няма"));
    }

    // The filter keeps the overdue loans, or those due within so many days; the returned never.
    void theFilterKeepsTheOverdueOrThoseDueSoon() {
        Overview run;
        run.folder.write(loanFileName, loans());
        changeDueDates(run.folder.data(), [&](DueDates& dates) {
            dates.set(0, recordAt(run.folder.data(), 0)->view(), today.addDays(3));
            dates.set(1, recordAt(run.folder.data(), 1)->view(), today.addDays(-1));
            dates.set(2, recordAt(run.folder.data(), 2)->view(), today.addDays(-10));
        });
        OverviewWindow* overview = run.open();
        overview->showChoice()->setCurrentIndex(2); // all, the returned too
        QCOMPARE(shownRecords(overview).size(), 3);
        QCOMPARE(pressAlt(overview, u'к'), overview->dueChoice());
        pressIn(overview, Qt::Key_Down);
        QCOMPARE(overview->dueChoice()->currentText(), QStringLiteral("Просрочените"));
        QCOMPARE(shownRecords(overview), QList<qint64>{1});
        QCOMPARE(dueCell(overview, 0),
                 QStringLiteral("%1, просрочен с 1 ден").arg(today.addDays(-1).toString("dd.MM.yyyy")));
        QVERIFY(!overview->dueWithin()->isEnabled());
        pressIn(overview, Qt::Key_Down);
        QVERIFY(overview->dueWithin()->isEnabled());
        QCOMPARE(pressAlt(overview, u'т'), overview->dueWithin());
        pressIn(overview, Qt::Key_A, Qt::ControlModifier);
        typeDigits(overview, "2");
        QCOMPARE(overview->dueWithin()->value(), 2);
        QCOMPARE(shownRecords(overview), QList<qint64>{1});
        typeDigits(overview, "\b3");
        QCOMPARE(shownRecords(overview), (QList<qint64>{0, 1}));
    }

    // The default period, set by keys: every loan without a due date of its own is due so many days after
    // its loan day; the people page counts each person's overdue loans, names grouped as it groups them.
    void theDefaultPeriodAndThePeoplesOverdueLoans() {
        Overview run;
        run.folder.write(loanFileName, loans() + loanImage("IVAN", "", "Emma", "Книга", 1, daysAgo(1)));
        OverviewWindow* overview = run.open();
        QCOMPARE(overview->defaultPeriod()->text(), QStringLiteral("няма"));
        QCOMPARE(pressAlt(overview, u'а'), overview->defaultPeriod());
        pressIn(overview, Qt::Key_A, Qt::ControlModifier);
        typeDigits(overview, "25");
        pressAlt(overview, u'ж'); // a button's key clicks it a moment later, as a click looks
        QTRY_COMPARE(readDueDates(run.folder.data()).defaultDays(), 25);
        QCOMPARE(run.folder.read(dueDatesFileName), QByteArray("Korvanta due dates 1\ndefault 25\n"));
        // 40 and 30 days ago are overdue by 15 and 5 days; a day ago is not.
        QCOMPARE(dueCell(overview, 0),
                 QStringLiteral("%1, просрочен с 15 дни").arg(today.addDays(-15).toString("dd.MM.yyyy")));
        QCOMPARE(dueCell(overview, 1),
                 QStringLiteral("%1, просрочен с 5 дни").arg(today.addDays(-5).toString("dd.MM.yyyy")));
        QCOMPARE(dueCell(overview, 2), today.addDays(24).toString("dd.MM.yyyy"));
        pressIn(overview, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(overview->tabs()->currentIndex(), 1);
        PeopleModel& people = overview->people();
        QTRY_VERIFY(people.rowCount() > 0); // read off the window's thread
        QCOMPARE(people.headerData(PeopleModel::Overdue, Qt::Horizontal).toString(), QStringLiteral("Просрочени"));
        QMap<QString, int> overdue;
        for (int row = 0; row < people.rowCount(); ++row)
            overdue[people.index(row, PeopleModel::Name).data().toString()] =
                people.index(row, PeopleModel::Overdue).data().toInt();
        QCOMPARE(overdue, (QMap<QString, int>{{"Ivan", 1}, {"Maria", 1}}));
    }

    // After the loan file was replaced by another, no due date comes to rest on its loans; the findings say so.
    void dueDatesNeverAttachToAnotherLoan() {
        Overview run;
        run.folder.write(loanFileName, loans());
        changeDueDates(run.folder.data(), [&](DueDates& dates) {
            dates.set(0, recordAt(run.folder.data(), 0)->view(), today.addDays(-3));
        });
        OverviewWindow* overview = run.open();
        QVERIFY(dueCell(overview, 0).contains(QStringLiteral("просрочен с 3 дни")));
        run.folder.write(loanFileName, loanImage("Zoya", "", "Emma", "Книга", 1, daysAgo(40)) + loans().mid(456));
        overview->followFiles();
        QTRY_COMPARE(overview->loans().table().text(0, LoanTable::Text::Person),
                     QByteArrayView("Zoya")); // off the thread
        QCOMPARE(dueCell(overview, 0), QString());
        QVERIFY(!overview->loans().index(0, 0).data(Qt::BackgroundRole).isValid());
        overview->tabs()->setCurrentIndex(3);
        const auto named = [&] { // the findings are read off the window's thread
            bool found = false;
            for (int row = 0; row < overview->findings().rowCount(); ++row)
                found |= overview->findings().index(row, 0).data().toString() == QStringLiteral("duedates.txt");
            return found;
        };
        QTRY_VERIFY(named());
    }

    // An overdue row's colours come in a pair that reads (4.5 : 1) on a light, a dark and a high-contrast
    // desktop, and follow the desktop when its palette changes.
    void overdueRowsReadUnderEveryPalette_data() {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light") << lightPalette();
        QTest::newRow("dark") << darkPalette();
        QTest::newRow("high contrast") << highContrastPalette();
    }
    void overdueRowsReadUnderEveryPalette() {
        QFETCH(QPalette, palette);
        Overview run;
        run.folder.write(loanFileName, loans());
        changeDueDates(run.folder.data(), [](DueDates& dates) { dates.setDefaultDays(1); });
        OverviewWindow* overview = run.open();
        const QPalette before = QApplication::palette();
        QApplication::setPalette(palette);
        QApplication::processEvents();
        const QModelIndex cell = overview->loans().index(0, LoansModel::Title);
        const QColor background = cell.data(Qt::BackgroundRole).value<QColor>();
        const QColor text = cell.data(Qt::ForegroundRole).value<QColor>();
        QApplication::setPalette(before);
        QVERIFY(background.isValid() && text.isValid());
        QCOMPARE(text, palette.color(QPalette::Text));
        QVERIFY(background != palette.color(QPalette::Base)); // marked, not only readable
        QVERIFY2(contrastRatio(background, text) >= 4.5, qPrintable(background.name() + " " + text.name()));
    }

    // "Напомняй при влизане", ticked and cleared by its key: the autostart entry appears and goes, valid for
    // desktop-file-validate, running the reminder on this data folder however its name is spelt.
    void theCheckBoxPutsAndRemovesTheAutostartEntry() {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        Overview run;
        run.folder.write(loanFileName, loans());
        OverviewWindow* overview = run.open();
        const QString entry = config.filePath(QStringLiteral("autostart/bg.korvanta.Korvanta-remind.desktop"));
        QCOMPARE(reminderEntryPath(), entry);
        QVERIFY(!overview->remindAtLogin()->isChecked());
        QVERIFY(!QFileInfo::exists(entry)); // nothing starts by itself unless asked
        pressAlt(overview, u'л');
        QTRY_VERIFY(overview->remindAtLogin()->isChecked());
        QFile written(entry);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray text = written.readAll();
        QVERIFY2(text.contains("\nExec=korvanta-tool -C \"" + QFile::encodeName(run.folder.path()) + "\" remind\n"),
                 text.constData());
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {entry});
        QVERIFY(validate.waitForFinished());
        QVERIFY2(validate.exitCode() == 0 && validate.readAll().isEmpty(), qPrintable(entry));
        pressAlt(overview, u'л');
        QTRY_VERIFY(!overview->remindAtLogin()->isChecked());
        QVERIFY(!QFileInfo::exists(entry));
        qunsetenv("XDG_CONFIG_HOME");
    }

    // A folder named with quotes, a dollar, a backslash, a percent and spaces is quoted as the Desktop Entry
    // format wants it, so that the entry is valid and names the folder.
    void theEntryQuotesAnyFolderName() {
        QTemporaryDir base;
        const QString name = base.filePath(QStringLiteral("my \"loans\" $HOME `x` 100% \\ back"));
        QVERIFY(QDir().mkpath(name));
        const QByteArray text = reminderEntry(DataFolder(name));
        QVERIFY2(text.contains(R"(Exec=korvanta-tool -C ")"), text.constData());
        QVERIFY2(text.contains(R"(my \\"loans\\" \\$HOME \\`x\\` 100%% \\\\ back" remind)"), text.constData());
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("korvanta-remind.desktop"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        file.close();
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {path});
        QVERIFY(validate.waitForFinished());
        QVERIFY2(validate.exitCode() == 0, validate.readAll().constData());
    }

    // The calendar of the shown loans still out with a due date; the overview a reminder opens shows the
    // overdue ones.
    void theCalendarAndTheOverdueOverview() {
        Overview run;
        run.folder.write(loanFileName, loans());
        changeDueDates(run.folder.data(), [&](DueDates& dates) {
            dates.set(0, recordAt(run.folder.data(), 0)->view(), today.addDays(-3));
            dates.set(1, recordAt(run.folder.data(), 1)->view(), today.addDays(5));
            dates.set(2, recordAt(run.folder.data(), 2)->view(), today.addDays(-9)); // returned
        });
        OverviewWindow* overview = run.open();
        QTemporaryDir out;
        QVERIFY(overview->calendarTo(out.filePath("срокове.ics")));
        QFile calendar(out.filePath("срокове.ics"));
        QVERIFY(calendar.open(QIODevice::ReadOnly));
        const QByteArray ics = calendar.readAll();
        QCOMPARE(ics.count("BEGIN:VTODO"), 2);
        QVERIFY(ics.contains("DUE;VALUE=DATE:" + today.addDays(-3).toString("yyyyMMdd").toLatin1()));
        QVERIFY(run.boxes.texts().constLast().startsWith(QStringLiteral("Записани са 2 срока")));
        QVERIFY(!overview->calendarTo(run.folder.data().filePath(loanFileName)));
        QCOMPARE(run.folder.read(loanFileName), loans());
        overview->showOverdue();
        QCOMPARE(overview->dueChoice()->currentText(), QStringLiteral("Просрочените"));
        QCOMPARE(shownRecords(overview), QList<qint64>{0});
    }

    // A damaged file: the loans show as before, the window says why, and nothing writes over it.
    void aDamagedFileIsNamedAndLeftAlone() {
        Overview run;
        run.folder.write(loanFileName, loans());
        const QByteArray damaged = "Korvanta due dates 1\nnot a line\n";
        run.folder.write(dueDatesFileName, damaged);
        OverviewWindow* overview = run.open();
        QCOMPARE(overview->loans().rowCount(), 2);
        auto* said = overview->findChild<QLabel*>();
        for (QLabel* label : overview->findChildren<QLabel*>())
            if (label->accessibleName() == QStringLiteral("Сроковете"))
                said = label;
        QVERIFY(said->isVisible());
        QVERIFY2(said->text().contains(QStringLiteral("ред 2")), qPrintable(said->text()));
        QCOMPARE(said->textFormat(), Qt::PlainText);
        QVERIFY(!overview->setDueButton()->isEnabled());
        QVERIFY(!overview->applyDefaultButton()->isEnabled());
        overview->loansView()->selectRow(0);
        overview->setDueOfSelected();
        overview->applyDefaultPeriod();
        QCOMPARE(run.folder.read(dueDatesFileName), damaged);
        // Mended by another program: the window follows.
        run.folder.write(dueDatesFileName, "Korvanta due dates 1\ndefault 1\n");
        overview->followFiles();
        QVERIFY(!said->isVisible());
        QVERIFY(overview->setDueButton()->isEnabled());
        QCOMPARE(overview->defaultPeriod()->value(), 1);
        // A FIFO in its place: named as no regular file, the controls waiting, never the due dates dropped
        // without a word.
        run.folder.remove(dueDatesFileName);
        QCOMPARE(::mkfifo(QFile::encodeName(run.folder.data().filePath(dueDatesFileName)).constData(), 0666), 0);
        overview->followFiles();
        QVERIFY(said->isVisible());
        QVERIFY2(said->text().endsWith(QStringLiteral("не е обикновен файл")), qPrintable(said->text()));
        QVERIFY(!overview->setDueButton()->isEnabled());
    }
};

QTEST_MAIN(DueDatesWindowTest)
#include "DueDatesWindowTest.moc"
