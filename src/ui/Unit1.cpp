/*
 * Records loans and their return through a window of two pages, and keeps what it shows in step
 * with the files of one data folder. Names and quick-pick rows are read on other threads before
 * the window exists; `FormCreate` and `FormShow` then wait for them and put them into the fields.
 * On the lending page the fields become a record that is appended to the loan file, and a new
 * title may join the catalogue. On the return page the chosen direction and the box for returned
 * loans decide the people list, the people clicked decide the loans list, and the loans chosen
 * there are marked returned. Rows of the loans list and `m_loansListed` are tied by tags, so the
 * two are cleared together.
 */
#include "ui/Unit1.h"

#include "ui_Unit1.h"

#include "store/files/Catalogue.h"
#include "store/files/LoanKinds.h"
#include "store/files/LoanWrites.h"
#include "store/files/OwnThread.h"
#include "store/ledger/Queries.h"
#include "store/text/TextLower.h"
#include "store/text/Win1251.h"
#include "ui/adapter/Accessibility.h"
#include "ui/adapter/Boxes.h"
#include "ui/adapter/ComboBoxEvents.h"
#include "ui/adapter/Contrast.h"
#include "ui/adapter/DialogKeys.h"
#include "ui/adapter/EventHooks.h"
#include "ui/adapter/InputRules.h"
#include "ui/adapter/ListView.h"
#include "ui/adapter/NamesModel.h"
#include "ui/adapter/Notebook.h"
#include "ui/adapter/Pictures.h"

#include <QCloseEvent>
#include <QListView>

#include <algorithm>
#include <array>

namespace {

// The page captions double as keys: `setActivePage` is given them and `activePage` is compared
// with them, so they must stay equal to the notebook's own page names.
const QString lendingPage = QStringLiteral("Даване на заем");
const QString returnPage = QStringLiteral("Връщане / проверка");
// The direction of a loan is told by comparing the field's text with this one, and any other text
// counts as borrowing. It must match the form's item letter for letter.
const QString lendText = QStringLiteral("Давате назаем:");
const QString notReturned = QStringLiteral("няма");
const QString titleSeparator = QStringLiteral(" ; ");

const QColor clWhite(255, 255, 255);
const QColor clYellow(255, 255, 0);
const QColor clLime(0, 255, 0);
const QColor clRed(255, 0, 0);
const QColor clBtnFace(240, 240, 240);

// The picture of a kind told from its Windows-1251 bytes, without decoding every row's kind.
std::optional<int> kindImage(QByteArrayView kind) {
    static const std::array<std::pair<QByteArrayView, int>, 4> images = {
        {{nameOf(LoanKind::Disc).win1251, ImageList::Disc},
         {nameOf(LoanKind::Book).win1251, ImageList::Book},
         {nameOf(LoanKind::Money).win1251, ImageList::Money},
         {nameOf(LoanKind::Other).win1251, ImageList::Other}}};
    // The bytes must match one of the four names exactly. For any other kind each caller picks its
    // own fallback: a disc in the quick-pick list, money in the loans list, no picture on the
    // lending page.
    const auto known =
        std::find_if(images.begin(), images.end(), [kind](const auto& image) { return image.first == kind; });
    return known != images.end() ? std::optional(known->second) : std::nullopt;
}

// A catalogue line of a kind of its own is shown as a disc.
int quickPickImage(QByteArrayView kind) {
    return kindImage(kind).value_or(ImageList::Disc);
}

// The loans list, filled a few thousand loans at a time as they are read, so that a long list is never
// held twice: each row keeps the title, the dates as shown and the person unseen; its tag is the place of
// its record's facts in `facts`.
class LoansListFiller {
public:
    LoansListFiller(TListView& list, QByteArrayView person, std::vector<ListedFacts>& facts)
        : m_list(list), m_person(person), m_facts(facts) {}

    void add(LoanRow&& loan) {
        static const QByteArray notReturnedText = notReturned.toUtf8();
        // Both date texts are made before the loan is moved into `m_loans`, since the moved-from
        // row is not to be read again. A return date of 0 means the loan is still out and shows as
        // `notReturned`.
        QByteArray loanDate = DateTimeText(loan.loanDate).toUtf8();
        QByteArray returnDate = loan.returnDate != 0 ? DateTimeText(loan.returnDate).toUtf8() : notReturnedText;
        m_loans.push_back({std::move(loan), std::move(loanDate), std::move(returnDate)});
        // With 10000 loans the list is filled twice from here, 4096 at a time, and the last 1808
        // wait for the caller's `flush`. Without that final call they would not be listed.
        if (m_loans.size() == batch)
            flush();
    }

    // Puts the loans still held into the list.
    void flush() {
        std::vector<TListBytesItem> items;
        items.reserve(m_loans.size());
        for (const Loan& loan : m_loans) {
            // The tag is taken before the facts are pushed, so it is the place they are about to
            // fill: with two facts already held, the row gets tag 2 and its facts go to
            // `m_facts[2]`. The two pushes must stay in this order.
            items.push_back({{loan.row.title, loan.loanDate, loan.returnDate, m_person},
                             kindImage(loan.row.kind).value_or(ImageList::Money),
                             qint64(m_facts.size())});
            m_facts.push_back({loan.row.number, loan.row.loanDate, loan.row.returnDate != 0});
        }
        m_list.addItems(items);
        // The items were built from the texts held here, so the batch is dropped only after the
        // list has been given them.
        m_loans.clear();
    }

private:
    static constexpr size_t batch = 4096;
    struct Loan {
        LoanRow row;
        QByteArray loanDate;
        QByteArray returnDate;
    };

    TListView& m_list;
    // Only a view of the name is kept, so the caller's bytes must outlive the filler.
    QByteArrayView m_person;
    std::vector<ListedFacts>& m_facts;
    std::vector<Loan> m_loans;
};

// The quick-pick list's rows: every catalogue line's title and kind, in the locale's order of titles.
TListRows quickPickRows(const DataFolder& folder) {
    const LoadedCatalogue catalogue = loadCatalogue(folder);
    constexpr bool sorted = true;
    return TListView::layOut(
        quint32(catalogue.size()),
        [&catalogue](quint32 line) {
            const CatalogueEntry entry = catalogue.entry(line);
            return TListBytesItem{{entry.title, entry.kind}, quickPickImage(entry.kind)};
        },
        sorted);
}

} // namespace

TForm1Reading TForm1Reading::start(const DataFolder& folder) {
    // Each task captures its own copy of the folder, because it may still be running after the
    // caller's reference has gone.
    return {folder, onOwnThread([folder] { return knownNames(folder); }),
            onOwnThread([folder] { return quickPickRows(folder); })};
}

// `m_folder` is declared before `m_readAtStart`, so the folder is copied out before `reading` is
// moved away; swapping the members would read a moved-from object. In the body, `setupUi` comes
// first because every later step reaches widgets through `ui`, and the notebook must exist before
// `connectEvents` connects to it.
TForm1::TForm1(TForm1Reading reading, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()), m_folder(reading.folder),
      m_readAtStart(std::move(reading)) {
    ui->setupUi(this);
    // Taken before anything can enlarge the window: `shareExtraWidth` measures all extra width
    // from this value.
    m_laidOutWidth = width();
    keepTextsReadable(this, {ui->Panel1, ui->LendingPage, ui->Panel7, ui->CheckBox2});
    m_namesList = new NamesModel(this);
    ui->ComboBox2->setModel(m_namesList);
    measureNoName();
    m_notebook = new Notebook(ui->TabbedNotebook1Tabs, ui->TabbedNotebook1);
    ui->CheckBox2->raise();
    useHelpFont();
    // The side-bar picture fills the bar; the labels over it keep their distance from its edges.
    ui->Label8->setContentsMargins(4, 8, 2, 0);
    ui->Label9->setContentsMargins(4, 0, 2, 0);
    ui->Label10->setContentsMargins(4, 0, 2, 4);
    ui->BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ui->BitBtn5->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    ui->BitBtn3->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    ui->DateTimePicker1->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    setColumnWidths();
    ui->ListView3->setUtf8Columns({1, 2}); // the dates, as the locale writes them
    ui->Splitter1->setStretchFactor(1, 1);
    shareExtraWidth();
    applyInputRules();
    connectEvents();
    serveKeyboardAndScreenReaders();
}

// The person field holds every name ever recorded. It takes its width from the layout, as it did, without
// measuring every name first (no name carries an icon, so the icon's room is none and the height stays);
// its drop-down list gives all rows one height instead of measuring each.
void TForm1::measureNoName() {
    ui->ComboBox2->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ui->ComboBox2->setIconSize(QSize(0, 0));
    if (auto* names = qobject_cast<QListView*>(ui->ComboBox2->view()))
        names->setUniformItemSizes(true);
}

// Nothing here changes what a mouse user sees: names for a screen reader, and keys for what only a click
// did.
void TForm1::serveKeyboardAndScreenReaders() {
    nameFieldsByTheirLabels(this);
    activateLikeAClick(ui->Label8, QKeySequence(Qt::CTRL | Qt::Key_1));
    activateLikeAClick(ui->Label9, QKeySequence(Qt::CTRL | Qt::Key_2));
    activateLikeAClick(ui->Label10, QKeySequence(Qt::Key_F1));
    focusOnKey(ui->ListView1, QKeySequence(Qt::ALT | Qt::Key_B)); // "бърз избор", the quick pick
    focusOnKey(ui->DateTimePicker1, QKeySequence(Qt::ALT | Qt::Key_D));
    pickByKeysOnceMoved(ui->ListView1);
    for (TListView* list : {ui->ListView2, ui->ListView3})
        list->setClickedByKeys(true);
}

TForm1::~TForm1() {
    // The hooks' lambdas use `ui`, which is destroyed right after this body, while the child
    // widgets live on until the base class destructor. The hooks are therefore dropped while `ui`
    // still exists.
    dropEventHooks(this);
}

// Every help line fits the panel's width at the laid-out size, so none wraps and leaves a word alone.
void TForm1::useHelpFont() {
    for (QWidget* help : {ui->LendingHelp, static_cast<QWidget*>(ui->Panel9)}) {
        QFont font = help->font();
        font.setPointSizeF(7.5);
        help->setFont(font);
    }
}

void TForm1::setColumnWidths() {
    ui->ListView1->setColumnWidths({230, 70});
    ui->ListView2->setColumnWidths({150, 100});
    ui->ListView3->setColumnWidths({150, 100, 103});
}

void TForm1::applyInputRules() {
    for (auto* edit : {ui->Edit1, ui->Edit3})
        acceptOnlyWin1251(edit);
    for (auto* combo : {ui->ComboBox1, ui->ComboBox2, ui->ComboBox3})
        acceptOnlyWin1251(combo);
    useDayKeys(ui->DateTimePicker1);
}

void TForm1::connectEvents() {
    connect(m_notebook, &Notebook::change, this, &TForm1::TabbedNotebook1Change);
    onEvent(ui->Label8, QEvent::MouseButtonRelease, [this](QObject*) { SpeedButton1Click(); });
    onEvent(ui->Label9, QEvent::MouseButtonRelease, [this](QObject*) { SpeedButton2Click(); });
    connect(ui->SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(ui->SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
    // A label turns lime while the mouse moves over it. There is no handler for leaving it: the
    // areas hooked below turn both labels red again once the mouse moves over them.
    for (QWidget* label : {ui->Label8, ui->Label9})
        onEvent(label, QEvent::MouseMove, [this](QObject* sender) { Label8MouseMove(sender); });
    for (QWidget* resetting : std::initializer_list<QWidget*>{ui->Panel8, ui->Panel3, ui->Image1, ui->Panel1})
        onEvent(resetting, QEvent::MouseMove, [this](QObject*) { Panel8MouseMove(); });
    // Qt delivers a list's mouse events to its viewport, so a hook on the list itself would not
    // see the moves.
    for (QWidget* list : {ui->ListView1->viewport(), ui->ListView2->viewport()})
        onEvent(
            list, QEvent::MouseMove, [this](QObject*) { Panel8MouseMove(); }, MouseEvent::PassedOn);
    for (QWidget* edit : {ui->Edit1, ui->Edit3}) {
        onEnterExit(
            edit, [this](QObject* sender) { Edit1Enter(sender); }, [this](QObject* sender) { Edit1Exit(sender); });
    }
    for (QWidget* combo : {ui->ComboBox1, ui->ComboBox2}) {
        onEnterExit(
            combo, [this](QObject* sender) { ComboBox1Enter(sender); },
            [this](QObject* sender) { ComboBox1Exit(sender); });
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
        // Changing the choice toggles both buttons, one off and one on. Acting only on the one
        // switched on rebuilds the people list once instead of twice.
        connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                RadioButton1Click();
        });
    }
    connect(ui->CheckBox2, &QCheckBox::toggled, this, &TForm1::CheckBox2Click);
    // The width is kept without the window's share: a panel dragged to 300 while `m_peopleExtra`
    // is 100 is remembered as 200, and the next resize adds the share of that moment. Keeping 300
    // would add the share again at every resize.
    connect(ui->Splitter1, &QSplitter::splitterMoved, this,
            [this] { m_peoplePanelWidth = ui->Splitter1->sizes().constFirst() - m_peopleExtra; });
    connect(ui->ListView2, &TListView::click, this, &TForm1::ListView2Click);
    connect(ui->ListView3, &TListView::click, this, &TForm1::ListView3Click);
    connect(ui->BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
    connect(ui->BitBtn4, &QPushButton::clicked, this, &TForm1::BitBtn4Click);
}

// ---- Start-up and frame ----

void TForm1::FormCreate() {
    // Has to run before `FormShow`, because it clears the quick-pick list that `FormShow` fills.
    // Both run once only, since each takes its result out of a future that can be emptied a single
    // time.
    guarded([this] {
        ui->Image2->setPixmap(ImageList::bitmap(ImageList::Disc));
        ui->DateTimePicker1->setDateTime(QDateTime::currentDateTime());
        ui->ListView1->clear();
        fillNamesList();
        // When this changes the box, its `toggled` signal runs `CheckBox1Click`, which enables the
        // title field and colours it to match.
        ui->CheckBox1->setChecked(true);
    });
}

void TForm1::FormShow() {
    guarded([this] {
        // Waits here if the rows are still being read.
        ui->ListView1->takeRows(m_readAtStart.quickPick.get());
        ui->Panel9->hide();
    });
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    shareExtraWidth();
}

// A window wider than laid out gives a third of its extra width to the people list, about that list's part
// of the laid-out page, and the rest to the loans list; each list gives it to its columns. What the user
// drags the splitter by stays.
void TForm1::shareExtraWidth() {
    // A window laid out 700 wide and enlarged to 1000 has 300 to share: 100 go to the people list,
    // whose panel becomes 185 + 100 = 285, and 200 to the loans list. A window narrower than laid
    // out shares nothing, as the extra is held at 0.
    const int extra = std::max(0, width() - m_laidOutWidth);
    const int peopleExtra = extra / 3;
    ui->Splitter1->setSizes({m_peoplePanelWidth + peopleExtra, ui->Splitter1->width()});
    m_peopleExtra = peopleExtra;
    ui->ListView2->setRoomToGrow(peopleExtra);
    ui->ListView3->setRoomToGrow(extra - peopleExtra);
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    // Closing the main window ends the program even while other windows are open; Qt by itself
    // would wait for the last one to close.
    QCoreApplication::quit();
}

void TForm1::TabbedNotebook1Change() {
    guarded([this] {
        // The active page is taken to be the one being left, so the lending page here means that
        // the return page is coming. Its people list is made afresh on each such change, which is
        // why other handlers need not refresh it while the lending page shows.
        const bool toReturnPage = m_notebook->activePage() == lendingPage;
        ui->Panel9->setVisible(toReturnPage);
        if (toReturnPage)
            rebuildPeopleList();
    });
}

void TForm1::SpeedButton1Click() {
    m_notebook->setActivePage(lendingPage);
}

void TForm1::SpeedButton2Click() {
    m_notebook->setActivePage(returnPage);
}

void TForm1::Label8MouseMove(QObject* Sender) {
    setFontColor(static_cast<QWidget*>(Sender), clLime);
}

void TForm1::Panel8MouseMove() {
    setFontColor(ui->Label8, clRed);
    setFontColor(ui->Label9, clRed);
}

void TForm1::Edit1Enter(QObject* Sender) {
    setColor(static_cast<QWidget*>(Sender), clYellow);
}

void TForm1::Edit1Exit(QObject* Sender) {
    setColor(static_cast<QWidget*>(Sender), clWhite);
}

void TForm1::ComboBox1Enter(QObject* Sender) {
    setColor(static_cast<QWidget*>(Sender), clYellow);
}

void TForm1::ComboBox1Exit(QObject* Sender) {
    setColor(static_cast<QWidget*>(Sender), clWhite);
    // Both combo boxes share this handler, and the object name picks out the person field. Leaving
    // that field looks up the phone even if completion was off while the name was typed.
    if (Sender->objectName() == QLatin1String("ComboBox2"))
        ComboBox2Click();
}

void TForm1::BitBtn2Click() {
    close();
}

void TForm1::Label10Click() {
    emit aboutWindowWanted();
}

// ---- Lending page ----

void TForm1::ComboBox3Change() {
    ui->Label3->setText(ui->ComboBox3->currentText() == lendText ? QStringLiteral("Давате на:")
                                                                 : QStringLiteral("Вземате от:"));
}

void TForm1::ComboBox1Change() {
    ui->Image2->clear();
    const QString kind = ui->ComboBox1->currentText();
    if (kind == QString::fromUtf8(nameOf(LoanKind::Money).utf8)) {
        ui->CheckBox1->setText(QStringLiteral("Колко?"));
        // A sum has to be typed by hand, so ticking the box opens the title field. Going back to
        // another kind changes only the caption and leaves the tick as it is.
        ui->CheckBox1->setChecked(true);
    } else {
        ui->CheckBox1->setText(QStringLiteral("Име-ръчно:"));
    }
    if (const auto image = kindImage(toWin1251(kind)))
        ui->Image2->setPixmap(ImageList::bitmap(*image));
}

void TForm1::CheckBox1Click() {
    ui->Edit1->setEnabled(ui->CheckBox1->isChecked());
    setColor(ui->Edit1, ui->Edit1->isEnabled() ? clWhite : clBtnFace);
}

void TForm1::ListView1Click() {
    // The title field is rebuilt from the whole selection at every click: rows "A" and "B" give "A
    // ; B". The kind is overwritten at each selected row, so that of the lowest one stays.
    ui->Edit1->clear();
    for (int i = 0; i < ui->ListView1->count(); ++i) {
        if (!ui->ListView1->isSelected(i))
            continue;
        const TListItem& item = ui->ListView1->item(i);
        const QString titles = ui->Edit1->text();
        ui->Edit1->setText(titles.isEmpty() ? item.texts[0] : titles + titleSeparator + item.texts[0]);
        ui->ComboBox1->setEditText(item.texts[1]);
        // Called directly, so the caption and picture follow the kind without depending on a
        // signal from `setEditText`.
        ComboBox1Change();
    }
}

void TForm1::BitBtn1Click() {
    guarded([this] {
        // Only the person and the title are required; the phone and the kind may be empty.
        if (ui->ComboBox2->currentText().isEmpty() || ui->Edit1->text().isEmpty()) {
            Boxes::ShowMessage(
                QStringLiteral("Въведете поне името на човека, на когото давате назаем и какво му давате назаем!"));
            return;
        }
        TLoanRecord record;
        record.setPersonName(toWin1251(ui->ComboBox2->currentText()));
        record.setPhone(toWin1251(ui->Edit3->text()));
        record.setTitle(toWin1251(ui->Edit1->text()));
        record.setKind(toWin1251(ui->ComboBox1->currentText()));
        record.setLent(ui->ComboBox3->currentText() == lendText);
        record.setLoanDate(toTDateTime(ui->DateTimePicker1->dateTime()));
        // A return date of 0 marks the loan as still out, the same value the loans list tests.
        record.setReturnDate(0);
        // The record is written before the success message. If writing throws, the rest is
        // skipped, so nothing is reported as saved and the fields keep their text for another try.
        // After a success only the title is cleared, so more things can be lent to the same
        // person.
        appendRecord(m_folder, record);
        Boxes::ShowMessage(QStringLiteral("Записът е успешен!"));
        addToCatalogue(ui->Edit1->text(), ui->ComboBox1->currentText());
        ui->Edit1->clear();
    });
}

void TForm1::addToCatalogue(const QString& title, const QString& kind) {
    const QByteArray titleBytes = toWin1251(title);
    const QByteArray kindBytes = toWin1251(kind);
    // The row is added only when the catalogue reports a new entry, which keeps the list equal to
    // the file without reading it again.
    if (addCatalogueEntry(m_folder, titleBytes, kindBytes))
        ui->ListView1->addItems(std::vector<TListBytesItem>{{{titleBytes, kindBytes}, quickPickImage(kindBytes)}});
}

void TForm1::BitBtn5Click() {
    ui->ComboBox3->setEditText(lendText);
    ui->Label3->setText(QStringLiteral("Давате на:"));
    ui->Edit1->clear();
    ui->ComboBox1->setEditText(QString::fromUtf8(nameOf(LoanKind::Disc).utf8));
    // Run after the kind is set, since it derives the caption and the picture from the field. The
    // date and the quick-pick selection are not reset.
    ComboBox1Change();
    ui->Edit3->clear();
    ui->ComboBox2->setEditText(QString());
}

// ---- Person field ----

void TForm1::fillNamesList() {
    // Waits for the reading to end. Names found before a failure are put into the list first, and
    // the failure is thrown last, so a partly read file still gives completion.
    Partial<KnownNames> names = m_readAtStart.names.get();
    m_namesList->setNames(std::move(names.found));
    ui->ComboBox2->setCurrentIndex(-1); // the field itself starts empty
    names.throwFailure();
}

void TForm1::ComboBox2KeyDown(int Key) {
    // After erasing, completion would put back the very letters just removed. The flag holds until
    // the next key or pick, and the change handler reads it.
    CompletionAllowed = Key != VK_DELETE && Key != VK_BACK && Key != VK_SPACE;
}

void TForm1::ComboBox2Change() {
    if (!CompletionAllowed || !ui->CheckBox3->isChecked())
        return;
    const QString typed = ui->ComboBox2->currentText();
    // Every item that begins with the typed text is applied in list order, so the last one is what stays.
    const int match = completionMatch(m_namesList->names(), TextLower(toWin1251(typed)));
    if (match >= 0) {
        // Typing "Ив" with "Иван" as the match sets the field to "Иван" and selects 2 letters from
        // position 2, so the next key replaces the "ан" that was added. The typed part also takes
        // the letter case of the stored name.
        const QString item = ui->ComboBox2->itemText(match);
        ui->ComboBox2->setEditText(item);
        ui->ComboBox2->lineEdit()->setSelection(int(typed.size()), int(item.size() - typed.size()));
    }
    ComboBox2Click();
}

void TForm1::ComboBox2Click() {
    guarded([this] {
        // Cleared before the lookup, so an empty or unknown name does not keep the phone of the
        // person before.
        ui->Edit3->clear();
        const QString name = ui->ComboBox2->currentText();
        if (name.isEmpty())
            return;
        const Partial<std::optional<QByteArray>> phone = lastPhoneOf(m_folder, toWin1251(name));
        if (phone.found)
            ui->Edit3->setText(fromWin1251(*phone.found));
        phone.throwFailure();
    });
}

// ---- Return page ----

bool TForm1::returnedShown() const {
    return ui->CheckBox2->isChecked();
}

bool TForm1::lentShown() const {
    return ui->RadioButton1->isChecked();
}

int TForm1::findPerson(QByteArrayView personName) const {
    // `insert` replaces an earlier value, so walking upwards leaves the topmost row: with "ИВАН"
    // in row 5 and "Иван" in row 2, the entry is first 5 and then 2. A name not in the list gives
    // -1, which `selectPerson` takes as "leave the selection alone".
    if (m_peopleByCaselessName.isEmpty()) {
        for (int row = ui->ListView2->count() - 1; row >= 0; --row) // the first row from the top wins
            m_peopleByCaselessName.insert(TextLower(ui->ListView2->cellBytes(row, 0)), row);
    }
    return m_peopleByCaselessName.value(TextLower(personName), -1);
}

void TForm1::selectPerson(int person) {
    if (person >= 0)
        ui->ListView2->select(person);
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
    // Leaving the page and coming back makes the notebook announce the change, and that rebuilds
    // the people list with the new setting.
    m_notebook->setActivePage(lendingPage);
    m_notebook->setActivePage(returnPage);
}

void TForm1::rebuildPeopleList() {
    // The rows, the index of names and the loans go together: the index holds row numbers of the
    // old list, and the loans belong to people selected in it. The people read before a failure
    // are listed before it is thrown.
    ui->ListView2->clear();
    m_peopleByCaselessName.clear();
    clearLoansList();
    const Partial<PeopleRows> people = peopleOf(m_folder, lentShown(), returnedShown());
    ui->ListView2->addItems(quint32(people.found.rows.size()), [&people](quint32 row) {
        const PersonRow& person = people.found.rows[row];
        return TListBytesItem{{person.name, person.phone}, ImageList::Person};
    });
    people.throwFailure();
}

void TForm1::ListView2Click() {
    guarded([this] {
        clearLoansList();
        // The loans of several people follow one another in the same list. Tags go on from the
        // size of `m_loansListed`: if the first person has 3 loans, the second one's start at tag
        // 3.
        for (const int row : ui->ListView2->selectedRows())
            listLoansOf(ui->ListView2->cellBytes(row, 0).toByteArray());
    });
}

void TForm1::listLoansOf(const QByteArray& person) {
    // Remembered with the rows, so that `listedLoan` describes each loan by the direction it was
    // read for, not by what the buttons say later.
    m_loansListedLent = lentShown();
    LoansListFiller filler(*ui->ListView3, person, m_loansListed);
    const Partial<Nothing> read = forEachLoanOf(m_folder, person, m_loansListedLent, returnedShown(),
                                                [&filler](LoanRow&& loan) { filler.add(std::move(loan)); });
    filler.flush(); // the loans read before a failure are listed too
    read.throwFailure();
}

void TForm1::clearLoansList() {
    ui->ListView3->clear();
    // Tags are places in this vector, so it must be emptied together with the list; otherwise new
    // rows would follow stale facts.
    m_loansListed.clear();
    ui->BitBtn3->setEnabled(false);
}

ListedLoan TForm1::listedLoan(int row) const {
    const TListView& loans = *ui->ListView3;
    // The facts are found by tag, not by row number: once row 0 is removed, the loan now in row 0
    // still has tag 1. Columns 0 and 3 hold the title and the person, the latter not shown.
    const ListedFacts& facts = m_loansListed[size_t(loans.tag(row))];
    return {facts.number, loans.cellBytes(row, 0).toByteArray(), facts.loanDate, loans.cellBytes(row, 3).toByteArray(),
            m_loansListedLent};
}

void TForm1::ListView3Click() {
    for (int i = 0; i < ui->ListView3->count(); ++i) {
        // A click only switches the button on; `clearLoansList` switches it off.
        if (ui->ListView3->isSelected(i))
            ui->BitBtn3->setEnabled(true);
    }
}

void TForm1::BitBtn3Click() {
    guarded([this] {
        const QString question = lentShown() ? QStringLiteral("Сигурен ли сте че връща, а не се бъзика?")
                                             : QStringLiteral("Наистина ли връщате това?");
        if (!Boxes::ConfirmYes(question))
            return;
        const std::vector<int> chosen = ui->ListView3->selectedRows();
        // From the last one up, so the numbers of the rows still to visit stay valid.
        for (auto row = chosen.rbegin(); row != chosen.rend(); ++row) {
            // Removing a row leaves its facts in place, so the tags of the remaining rows stay
            // right. Loans already returned are passed over and remain listed.
            ListedFacts& facts = m_loansListed[size_t(ui->ListView3->tag(*row))];
            if (facts.returned)
                continue;
            // Marked or not (no record is that loan any more), the row leaves the list of loans still out.
            facts.returned = markReturned(m_folder, listedLoan(*row), Now()).has_value();
            ui->ListView3->removeRow(*row);
        }
    });
}

void TForm1::BitBtn4Click() {
    emit searchWindowWanted();
}
