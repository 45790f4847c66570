#include "ui/overview/MergeDialog.h"

#include "store/files/IoError.h"
#include "ui/adapter/Boxes.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <exception>
#include <optional>
#include <thread>

namespace {

// Lines of loans a preview shows before it counts the rest.
constexpr qint64 linesShown = 500;

// The file dialog takes a loan file, or a folder that holds one: Open on such a folder chooses it rather than
// going into it.
class CopyChooser : public QFileDialog {
public:
    // Opened in the data folder, where a sync program leaves its conflict copies.
    CopyChooser(QWidget* parent, const DataFolder& folder)
        : QFileDialog(parent, QStringLiteral("Сливане с друго копие: папката му или файлът със заеми"), folder.path()) {
        setFileMode(QFileDialog::ExistingFile);
        setNameFilters({QStringLiteral("Файлове със заеми (*.kvt)"), QStringLiteral("Всички файлове (*)")});
        setOption(QFileDialog::DontUseNativeDialog); // a native dialog would go into the folder
    }
    const QString& chosen() const { return m_chosen; }

    void accept() override {
        const QStringList files = selectedFiles();
        if (files.size() == 1 && QFileInfo(files.first()).isDir() &&
            QFileInfo::exists(QDir(files.first()).filePath(QLatin1String(loanFileName)))) {
            m_chosen = files.first();
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
        if (result() == QDialog::Accepted && !selectedFiles().isEmpty())
            m_chosen = selectedFiles().first();
    }

private:
    QString m_chosen;
};

// Reads both copies on a thread of its own while the window shows how far it has gone; the cancel stops the
// reading. Nothing when cancelled; the reading's failures are raised here, on the GUI thread.
std::optional<MergePlan> planWithProgress(QWidget* parent, const DataFolder& folder, const OtherCopy& other) {
    MergeWatch watch;
    std::optional<MergePlan> plan;
    std::exception_ptr failure;
    std::atomic<bool> finished{false};
    std::thread reading([&] {
        try {
            plan.emplace(planMerge(folder, other, &watch));
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    });
    // Whatever leaves this function early stops the reading and waits for it.
    struct Joined {
        std::thread& reading;
        MergeWatch& watch;
        ~Joined() {
            if (reading.joinable()) {
                watch.cancelled = true;
                reading.join();
            }
        }
    } joined{reading, watch};
    QProgressDialog progress(QStringLiteral("Чета двете копия…"), QStringLiteral("Отказ"), 0, 1000, parent);
    progress.setWindowTitle(QStringLiteral("Сливане"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoReset(false);
    progress.setValue(0); // shown after half a second from here, should the reading take longer
    QObject::connect(&progress, &QProgressDialog::canceled, [&watch] { watch.cancelled = true; });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (finished) {
            loop.quit();
            return;
        }
        if (progress.wasCanceled())
            watch.cancelled = true;
        if (watch.recordsToRead > 0)
            progress.setValue(int(std::min<qint64>(999, watch.recordsRead * 1000 / watch.recordsToRead)));
    });
    poll.start(20);
    loop.exec();
    reading.join();
    // Cancelled just as the reading ended: what was read is let go all the same.
    const bool cancelled = progress.wasCanceled();
    progress.reset();
    if (cancelled)
        return std::nullopt;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const MergeCancelled&) {
            return std::nullopt;
        }
    }
    return plan;
}

} // namespace

MergePreview::MergePreview(QWidget* parent, const MergePlan& plan) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Сливане"));
    auto* label =
        new QLabel(plan.writesAnything() ? QStringLiteral("Какво ще се запише (разликите остават както са тук):")
                                         : QStringLiteral("Няма какво да се запише:"));
    label->setTextFormat(Qt::PlainText);
    m_text = new QPlainTextEdit(QString::fromUtf8(mergePreview(plan, linesShown)));
    m_text->setReadOnly(true);
    // A caret read through, line by line, with Ctrl+Home and Ctrl+End, as a screen reader follows it.
    m_text->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setAccessibleName(QStringLiteral("Какво ще се слее"));
    label->setBuddy(m_text);
    auto* buttons = new QDialogButtonBox;
    if (plan.writesAnything()) {
        // No default button: Enter, held on from the file dialog, writes nothing; "Слей" is pressed as such.
        m_merge = buttons->addButton(QStringLiteral("&Слей"), QDialogButtonBox::ActionRole);
        m_merge->setAccessibleDescription(QStringLiteral("Записва показаното в тези данни"));
        m_merge->setAutoDefault(false);
        connect(m_merge, &QPushButton::clicked, this, &QDialog::accept);
    }
    QPushButton* cancel = buttons->addButton(
        plan.writesAnything() ? QStringLiteral("Отказ") : QStringLiteral("Затвори"), QDialogButtonBox::RejectRole);
    cancel->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_text, 1);
    layout->addWidget(buttons);
    resize(720, 420);
    m_text->setFocus();
}

bool mergeCopies(QWidget* parent, const DataFolder& folder) {
    CopyChooser chooser(parent, folder);
    if (chooser.exec() != QDialog::Accepted || chooser.chosen().isEmpty())
        return false;
    return mergeCopyFrom(parent, folder, chooser.chosen());
}

bool mergeCopyFrom(QWidget* parent, const DataFolder& folder, const QString& path) {
    try {
        const OtherCopy other = otherCopyAt(path, folder);
        const std::optional<MergePlan> plan = planWithProgress(parent, folder, other);
        if (!plan)
            return false;
        MergePreview preview(parent, *plan);
        if (preview.exec() != QDialog::Accepted || !plan->writesAnything())
            return false;
        const MergeWritten written = [&] {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            try {
                const MergeWritten done = writeMerge(folder, *plan);
                QGuiApplication::restoreOverrideCursor();
                return done;
            } catch (...) {
                QGuiApplication::restoreOverrideCursor();
                throw;
            }
        }();
        Boxes::ShowMessage(mergedText(written));
        return true;
    } catch (const MergeRefused& refused) {
        Boxes::ShowError(refused.reason);
    } catch (const CopyChangedMeanwhile& changed) {
        Boxes::ShowError(changed.here ? QStringLiteral("Файлът със заемите се промени след прочитането; нищо не е "
                                                       "записано. Слейте отново")
                                      : QStringLiteral("Другото копие се промени, докато се четеше; нищо не е "
                                                       "записано"));
    }
    return false;
}
