#include "Unit1.h"

#include "ui_Unit1.h"

#include "Catalogue.h"
#include "LoanFile.h"
#include "TextLower.h"
#include "Unit2.h"
#include "Unit3.h"
#include "VclAdapter.h"
#include "Win1251.h"

#include <QCloseEvent>
#include <QCollator>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScopeGuard>

#include <algorithm>

namespace {

const QString lendingPage = QStringLiteral("Даване на заем");
const QString returnPage = QStringLiteral("Връщане / проверка");
const QString lendText = QStringLiteral("Давате назаем:");
const QString kindDisc = QStringLiteral("Диск");
const QString kindBook = QStringLiteral("Книга");
const QString kindMoney = QStringLiteral("Пари");
const QString kindOther = QStringLiteral("Друго");
const QString notReturned = QStringLiteral("няма");
const QString titleSeparator = QStringLiteral(" ; ");

const QColor clWhite(255, 255, 255);
const QColor clYellow(255, 255, 0);
const QColor clLime(0, 255, 0);
const QColor clRed(255, 0, 0);
const QColor clBtnFace(240, 240, 240);

// Item data beside the captions: the bytes as stored, so lists can be matched without re-encoding.
constexpr int storedTextRole = Qt::UserRole;
constexpr int recordNumberRole = Qt::UserRole + 1;
constexpr int personRole = Qt::UserRole + 2;

constexpr qsizetype personNameCapacity = 80;

std::optional<int> kindImage(const QString& kind) {
    if (kind == kindDisc)
        return ImageList::Disc;
    if (kind == kindBook)
        return ImageList::Book;
    if (kind == kindMoney)
        return ImageList::Money;
    if (kind == kindOther)
        return ImageList::Other;
    return std::nullopt;
}

QTreeWidgetItem* listItem(const QStringList& texts, int image) {
    auto* item = new QTreeWidgetItem(texts);
    item->setIcon(0, ImageList::icon(image));
    return item;
}

QTreeWidgetItem* quickPickItem(const QString& title, const QString& kind) {
    return listItem({title, kind}, kindImage(kind).value_or(ImageList::Disc));
}

// Lists sorted by caption keep the locale's alphabetical order; letter case decides only between
// captions that are otherwise equal.
void addSorted(QTreeWidget* list, QList<QTreeWidgetItem*> items) {
    const QCollator collator;
    const auto before = [&collator](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return collator.compare(a->text(0), b->text(0)) < 0;
    };
    if (list->topLevelItemCount() == 0) {
        std::vector<std::pair<QCollatorSortKey, QTreeWidgetItem*>> keyed;
        keyed.reserve(size_t(items.size()));
        for (auto* item : items)
            keyed.emplace_back(collator.sortKey(item->text(0)), item);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
        for (qsizetype i = 0; i < items.size(); ++i)
            items[i] = keyed[size_t(i)].second;
        list->addTopLevelItems(items);
        return;
    }
    for (auto* item : items) {
        int low = 0;
        int high = list->topLevelItemCount();
        while (low < high) {
            const int middle = (low + high) / 2;
            if (before(item, list->topLevelItem(middle)))
                high = middle;
            else
                low = middle + 1;
        }
        list->insertTopLevelItem(low, item);
    }
}

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()) {
    ui->setupUi(this);
    m_notebook = new Notebook(ui->TabbedNotebook1Tabs, ui->TabbedNotebook1);
    ui->CheckBox2->raise();
    ui->BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ui->BitBtn5->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    ui->BitBtn3->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    ui->DateTimePicker1->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    setColumnWidths();
    ui->Splitter1->setStretchFactor(1, 1);
    ui->Splitter1->setSizes({185, width()});
    applyInputRules();
    connectEvents();
}

TForm1::~TForm1() = default;

void TForm1::setCompanions(TForm2* searchWindow, TAboutBox* aboutBox) {
    m_searchWindow = searchWindow;
    m_aboutBox = aboutBox;
}

void TForm1::setColumnWidths() {
    const auto setWidths = [](QTreeWidget* list, std::initializer_list<int> widths) {
        int column = 0;
        for (const int width : widths)
            list->header()->resizeSection(column++, width);
    };
    setWidths(ui->ListView1, {230, 70});
    setWidths(ui->ListView2, {150, 100});
    setWidths(ui->ListView3, {150, 100, 103});
}

void TForm1::applyInputRules() {
    for (auto* edit : {ui->Edit1, ui->Edit3})
        acceptOnlyWin1251(edit);
    for (auto* combo : {ui->ComboBox1, ui->ComboBox2, ui->ComboBox3})
        acceptOnlyWin1251(combo);
    // The picker changes its day from the calendar or with the arrow keys; typed text is not parsed.
    onEvent(ui->DateTimePicker1, QEvent::KeyPress, [](QObject*) {});
}

void TForm1::connectEvents() {
    connect(m_notebook, &Notebook::change, this, &TForm1::TabbedNotebook1Change);
    onEvent(ui->Label8, QEvent::MouseButtonRelease, [this](QObject*) { SpeedButton1Click(); });
    onEvent(ui->Label9, QEvent::MouseButtonRelease, [this](QObject*) { SpeedButton2Click(); });
    connect(ui->SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(ui->SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
    for (QWidget* label : {ui->Label8, ui->Label9})
        onEvent(label, QEvent::MouseMove, [this](QObject* sender) { Label8MouseMove(sender); });
    for (QWidget* resetting : std::initializer_list<QWidget*>
         {ui->Panel8, ui->Panel3, ui->Image1, ui->Panel1, ui->ListView1->viewport(), ui->ListView2->viewport()})
        onEvent(resetting, QEvent::MouseMove, [this](QObject*) { Panel8MouseMove(); });
    for (QWidget* edit : {ui->Edit1, ui->Edit3}) {
        onEvent(edit, QEvent::FocusIn, [this](QObject* sender) { Edit1Enter(sender); });
        onEvent(edit, QEvent::FocusOut, [this](QObject* sender) { Edit1Exit(sender); });
    }
    for (QWidget* combo : {ui->ComboBox1, ui->ComboBox2}) {
        onEvent(combo, QEvent::FocusIn, [this](QObject* sender) { ComboBox1Enter(sender); });
        onEvent(combo, QEvent::FocusOut, [this](QObject* sender) { ComboBox1Exit(sender); });
    }
    connect(ui->BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
    onEvent(ui->Label10, QEvent::MouseButtonRelease, [this](QObject*) { Label10Click(); });

    connect(new ComboBoxEvents(ui->ComboBox3), &ComboBoxEvents::change, this, &TForm1::ComboBox3Change);
    connect(new ComboBoxEvents(ui->ComboBox1), &ComboBoxEvents::change, this, &TForm1::ComboBox1Change);
    connect(ui->CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
    connect(ui->ListView1, &TListView::click, this, &TForm1::ListView1Click);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(ui->BitBtn5, &QPushButton::clicked, this, &TForm1::BitBtn5Click);
    installDialogKeys(this, ui->BitBtn1, ui->BitBtn5);

    auto* personEvents = new ComboBoxEvents(ui->ComboBox2);
    connect(personEvents, &ComboBoxEvents::keyDown, this, &TForm1::ComboBox2KeyDown);
    // A picked item is a whole name: completing it to a longer one would replace the user's choice.
    connect(personEvents, &ComboBoxEvents::click, this, [this] {
        CompletionAllowed = false;
        ComboBox2Click();
    });
    connect(personEvents, &ComboBoxEvents::change, this, &TForm1::ComboBox2Change);

    for (auto* radio : {ui->RadioButton1, ui->RadioButton2}) {
        connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                RadioButton1Click();
        });
    }
    connect(ui->CheckBox2, &QCheckBox::toggled, this, &TForm1::CheckBox2Click);
    connect(ui->ListView2, &TListView::click, this, &TForm1::ListView2Click);
    connect(ui->ListView3, &TListView::click, this, &TForm1::ListView3Click);
    connect(ui->BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
    connect(ui->BitBtn4, &QPushButton::clicked, this, &TForm1::BitBtn4Click);
}

// ---- Start-up and frame ----

void TForm1::FormCreate() {
    guarded([this] {
        ui->Image2->setPixmap(ImageList::bitmap(ImageList::Disc));
        ui->DateTimePicker1->setDateTime(QDateTime::currentDateTime());
        ui->ListView1->clear();
        fillNamesList();
        ui->CheckBox1->setChecked(true);
    });
}

void TForm1::FormShow() {
    guarded([this] {
        QList<QTreeWidgetItem*> items;
        for (const CatalogueEntry& entry : loadCatalogue())
            items.append(quickPickItem(fromWin1251(entry.title), fromWin1251(entry.kind)));
        addSorted(ui->ListView1, items);
        ui->Panel9->hide();
    });
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    QCoreApplication::quit();
}

void TForm1::TabbedNotebook1Change() {
    guarded([this] {
        const bool toReturnPage = m_notebook->activePage() == lendingPage;
        ui->Panel9->setVisible(toReturnPage);
        if (toReturnPage)
            rebuildPeopleList();
    });
}

void TForm1::SpeedButton1Click() { m_notebook->setActivePage(lendingPage); }

void TForm1::SpeedButton2Click() { m_notebook->setActivePage(returnPage); }

void TForm1::Label8MouseMove(QObject* Sender) { setFontColor(static_cast<QWidget*>(Sender), clLime); }

void TForm1::Panel8MouseMove() {
    setFontColor(ui->Label8, clRed);
    setFontColor(ui->Label9, clRed);
}

void TForm1::Edit1Enter(QObject* Sender) { setColor(static_cast<QWidget*>(Sender), clYellow); }

void TForm1::Edit1Exit(QObject* Sender) { setColor(static_cast<QWidget*>(Sender), clWhite); }

void TForm1::ComboBox1Enter(QObject* Sender) { setColor(static_cast<QWidget*>(Sender), clYellow); }

void TForm1::ComboBox1Exit(QObject* Sender) {
    setColor(static_cast<QWidget*>(Sender), clWhite);
    if (Sender->objectName() == QLatin1String("ComboBox2"))
        ComboBox2Click();
}

void TForm1::BitBtn2Click() { close(); }

void TForm1::Label10Click() {
    m_aboutBox->show();
    m_aboutBox->raise();
    m_aboutBox->activateWindow();
}

// ---- Lending page ----

void TForm1::ComboBox3Change() {
    ui->Label3->setText(ui->ComboBox3->currentText() == lendText ? QStringLiteral("Давате на:")
                                                                : QStringLiteral("Вземате от:"));
}

void TForm1::ComboBox1Change() {
    ui->Image2->clear();
    const QString kind = ui->ComboBox1->currentText();
    if (kind == kindMoney) {
        ui->CheckBox1->setText(QStringLiteral("Колко?"));
        ui->CheckBox1->setChecked(true);
    } else {
        ui->CheckBox1->setText(QStringLiteral("Име-ръчно:"));
    }
    if (const auto image = kindImage(kind))
        ui->Image2->setPixmap(ImageList::bitmap(*image));
}

void TForm1::CheckBox1Click() {
    ui->Edit1->setEnabled(ui->CheckBox1->isChecked());
    setColor(ui->Edit1, ui->Edit1->isEnabled() ? clWhite : clBtnFace);
}

void TForm1::ListView1Click() {
    ui->Edit1->clear();
    for (int i = 0; i < ui->ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = ui->ListView1->topLevelItem(i);
        if (!item->isSelected())
            continue;
        const QString titles = ui->Edit1->text();
        ui->Edit1->setText(titles.isEmpty() ? item->text(0) : titles + titleSeparator + item->text(0));
        ui->ComboBox1->setEditText(item->text(1));
        ComboBox1Change();
    }
}

void TForm1::BitBtn1Click() {
    guarded([this] {
        if (ui->ComboBox2->currentText().isEmpty() || ui->Edit1->text().isEmpty()) {
            Boxes::ShowMessage(QStringLiteral(
                "Въведете поне името на човека, на когото давате назаем и какво му давате назаем!"));
            return;
        }
        TLoanRecord record;
        record.setPersonName(toWin1251(ui->ComboBox2->currentText()));
        record.setPhone(toWin1251(ui->Edit3->text()));
        record.setTitle(toWin1251(ui->Edit1->text()));
        record.setKind(toWin1251(ui->ComboBox1->currentText()));
        record.setLent(ui->ComboBox3->currentText() == lendText);
        record.setLoanDate(toTDateTime(ui->DateTimePicker1->dateTime()));
        record.setReturnDate(0);
        appendRecord(record);
        Boxes::ShowMessage(QStringLiteral("Записът е успешен!"));
        addToCatalogue(ui->Edit1->text(), ui->ComboBox1->currentText());
        ui->Edit1->clear();
    });
}

void TForm1::addToCatalogue(const QString& title, const QString& kind) {
    if (addCatalogueEntry(toWin1251(title), toWin1251(kind)))
        addSorted(ui->ListView1, {quickPickItem(title, kind)});
}

void TForm1::BitBtn5Click() {
    ui->ComboBox3->setEditText(lendText);
    ui->Label3->setText(QStringLiteral("Давате на:"));
    ui->Edit1->clear();
    ui->ComboBox1->setEditText(kindDisc);
    ComboBox1Change();
    ui->Edit3->clear();
    ui->ComboBox2->setEditText(QString());
}

// ---- Person field ----

void TForm1::fillNamesList() {
    ui->ComboBox2->clear();
    std::vector<QByteArray> names;
    QSet<QByteArray> known;
    // Names read before a failure stay in the list.
    const auto fillList = qScopeGuard([&] {
        const QCollator collator = [] {
            QCollator caseless;
            caseless.setCaseSensitivity(Qt::CaseInsensitive);
            return caseless;
        }();
        std::vector<std::pair<QCollatorSortKey, QByteArray>> keyed;
        for (const QByteArray& name : names)
            keyed.emplace_back(collator.sortKey(fromWin1251(name)), name);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
        for (const auto& [key, name] : keyed)
            ui->ComboBox2->addItem(fromWin1251(name), name);
        ui->ComboBox2->setCurrentIndex(-1); // the field itself starts empty
    });
    scanAll(OpenMode::Tolerant, [&](const LoanRecordView& record, RecordNumber) {
        const QByteArray name = record.personName().toByteArray();
        if (!known.contains(name)) {
            known.insert(name);
            names.push_back(name);
        }
        return true;
    });
}

void TForm1::ComboBox2KeyDown(int Key) {
    CompletionAllowed = Key != VK_DELETE && Key != VK_BACK && Key != VK_SPACE;
}

void TForm1::ComboBox2Change() {
    if (!CompletionAllowed || !ui->CheckBox3->isChecked())
        return;
    const QString typed = ui->ComboBox2->currentText();
    const QByteArray typedBytes = toWin1251(typed);
    // Every item that begins with the typed text is applied in list order, so the last one is what stays.
    int lastMatch = -1;
    for (int i = 0; i < ui->ComboBox2->count() && !typed.isEmpty(); ++i) {
        if (startsWithIgnoringCase(ui->ComboBox2->itemData(i).toByteArray(), typedBytes))
            lastMatch = i;
    }
    if (lastMatch >= 0) {
        const QString item = ui->ComboBox2->itemText(lastMatch);
        ui->ComboBox2->setEditText(item);
        ui->ComboBox2->lineEdit()->setSelection(int(typed.size()), int(item.size() - typed.size()));
    }
    ComboBox2Click();
}

void TForm1::ComboBox2Click() {
    guarded([this] {
        ui->Edit3->clear();
        const QString name = ui->ComboBox2->currentText();
        if (name.isEmpty())
            return;
        const QByteArray nameBytes = toWin1251(name);
        std::optional<QByteArray> phone;
        const auto showPhone = qScopeGuard([&] {
            if (phone)
                ui->Edit3->setText(fromWin1251(*phone));
        });
        scanAll(OpenMode::Tolerant, [&](const LoanRecordView& record, RecordNumber) {
            if (record.personName() == nameBytes)
                phone = record.phone().toByteArray();
            return true;
        });
    });
}

// ---- Return page ----

bool TForm1::returnedShown() const { return ui->CheckBox2->isChecked(); }

bool TForm1::lentShown() const { return ui->RadioButton1->isChecked(); }

QTreeWidgetItem* TForm1::findPerson(QByteArrayView personName) const {
    return m_peopleByCaselessName.value(TextLower(personName), nullptr);
}

void TForm1::selectPerson(QTreeWidgetItem* person) {
    if (person) {
        ui->ListView2->clearSelection();
        ui->ListView2->setCurrentItem(person);
    }
    // On the lending page the list is hidden and cannot take the focus; the selection still counts.
    if (ui->ListView2->isVisible()) {
        activateWindow();
        ui->ListView2->setFocus();
    }
}

void TForm1::RadioButton1Click() {
    guarded([this] {
        if (m_notebook->activePage() == returnPage)
            rebuildPeopleList();
    });
}

void TForm1::CheckBox2Click() {
    if (m_notebook->activePage() != returnPage)
        return;
    m_notebook->setActivePage(lendingPage);
    m_notebook->setActivePage(returnPage);
}

void TForm1::rebuildPeopleList() {
    ui->ListView2->clear();
    m_peopleByCaselessName.clear();
    ui->ListView3->clear();
    ui->BitBtn3->setEnabled(false);
    const bool lent = lentShown();
    const bool showReturned = returnedShown();
    struct Person {
        QByteArray caselessName;
        QByteArray name;
        QByteArray phone;
    };
    std::vector<Person> people;
    QHash<QByteArray, size_t> byCaselessName;
    // People read before a failure stay in the list.
    const auto fillList = qScopeGuard([&] {
        QList<QTreeWidgetItem*> items;
        items.reserve(qsizetype(people.size()));
        for (const Person& person : people) {
            QTreeWidgetItem* item = listItem({fromWin1251(person.name), fromWin1251(person.phone)}, ImageList::Person);
            item->setData(0, storedTextRole, person.name);
            m_peopleByCaselessName.insert(person.caselessName, item);
            items.append(item);
        }
        addSorted(ui->ListView2, items);
    });
    scanAll(OpenMode::Tolerant, [&](const LoanRecordView& record, RecordNumber) {
        if (!record.isLent(lent))
            return true;
        const QByteArray key = TextLower(record.personName());
        if (const auto found = byCaselessName.constFind(key); found != byCaselessName.cend()) {
            people[*found].phone = record.phone().toByteArray();
        } else if (showReturned || !record.isReturned()) {
            byCaselessName.insert(key, people.size());
            people.push_back({key, record.personName().toByteArray(), record.phone().toByteArray()});
        }
        return true;
    });
}

void TForm1::ListView2Click() {
    guarded([this] {
        ui->ListView3->clear();
        ui->BitBtn3->setEnabled(false);
        const bool lent = lentShown();
        const bool showReturned = returnedShown();
        for (int i = 0; i < ui->ListView2->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* person = ui->ListView2->topLevelItem(i);
            if (!person->isSelected())
                continue;
            const QByteArray name = person->data(0, storedTextRole).toByteArray().left(personNameCapacity);
            QList<QTreeWidgetItem*> rows;
            // Rows read before a failure stay in the list.
            const auto fillList = qScopeGuard([&] { ui->ListView3->addTopLevelItems(rows); });
            // Names are matched with letter case ignored, as the people list groups them, so that every
            // loan of a listed person shows under that person.
            scanAll(OpenMode::Checked, [&](const LoanRecordView& record, RecordNumber number) {
                if (!record.isLent(lent) || !equalsIgnoringCase(record.personName(), name) ||
                    (record.isReturned() && !showReturned))
                    return true;
                const int image = kindImage(fromWin1251(record.kind())).value_or(ImageList::Money);
                QTreeWidgetItem* row = listItem({fromWin1251(record.title()), DateTimeText(record.loanDate()),
                                                 record.isReturned() ? DateTimeText(record.returnDate()) : notReturned},
                                                image);
                row->setData(0, storedTextRole, record.title().toByteArray());
                row->setData(0, recordNumberRole, number);
                row->setData(0, personRole, name);
                rows.append(row);
                return true;
            });
        }
    });
}

void TForm1::ListView3Click() {
    for (int i = 0; i < ui->ListView3->topLevelItemCount(); ++i) {
        if (ui->ListView3->topLevelItem(i)->isSelected())
            ui->BitBtn3->setEnabled(true);
    }
}

void TForm1::BitBtn3Click() {
    guarded([this] {
        const QString question = lentShown() ? QStringLiteral("Сигурен ли сте че връща, а не се бъзика?")
                                             : QStringLiteral("Наистина ли връщате това?");
        if (!Boxes::ConfirmYes(question))
            return;
        // The rows are chosen first: removing a row moves the selection on, and that row was not chosen.
        QList<QTreeWidgetItem*> chosen;
        for (int i = 0; i < ui->ListView3->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = ui->ListView3->topLevelItem(i);
            if (row->isSelected() && row->text(2) == notReturned)
                chosen.append(row);
        }
        for (QTreeWidgetItem* row : chosen) {
            markReturned(row);
            delete row;
        }
    });
}

// Marks the row's own record when it still fits the row, else the first record that does; a record
// fits when it is the same loan as the row shows, not yet returned.
void TForm1::markReturned(const QTreeWidgetItem* row) {
    const bool lent = lentShown();
    const QByteArray title = row->data(0, storedTextRole).toByteArray();
    const QByteArray person = row->data(0, personRole).toByteArray();
    const QString loanDate = row->text(1);
    const auto fits = [&](const LoanRecordView& record, RecordNumber) {
        return record.isLent(lent) && record.title() == title && !record.isReturned() &&
               equalsIgnoringCase(record.personName(), person) && DateTimeText(record.loanDate()) == loanDate;
    };
    rewriteReturnDate(row->data(0, recordNumberRole).toLongLong(), fits, Now());
}

void TForm1::BitBtn4Click() { m_searchWindow->showSearch(); }
