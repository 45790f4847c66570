#include "ui/overview/BackgroundWork.h"

#include "store/files/OwnThread.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QProgressDialog>
#include <QTimer>

namespace {

constexpr int steps = 1000;
constexpr int shownEvery = 50; // ms: the bar moves while the work goes on, and no longer

const Progress* shown = nullptr;

} // namespace

const Progress* progressShown() {
    return shown;
}

bool runWithProgress(QWidget* parent, const QString& label, const std::function<void(Progress&)>& work) {
    Progress progress;
    QProgressDialog dialog(label, QStringLiteral("Отказ"), 0, steps, parent);
    dialog.setWindowTitle(label);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(0);
    dialog.setValue(0);
    QTimer moving;
    QObject::connect(&moving, &QTimer::timeout, &dialog, [&] {
        const qint64 total = progress.total();
        if (total <= 0) { // a pipe: a bar that tells only that the work goes on
            dialog.setMaximum(0);
            return;
        }
        dialog.setMaximum(steps);
        dialog.setValue(int(std::min<qint64>(steps, progress.done() * steps / total)));
    });
    moving.start(shownEvery);
    QEventLoop waiting;
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] { progress.stop(); });
    std::exception_ptr failed;
    bool stopped = false;
    shown = &progress;
    // Where the system starts no thread, the work is done here, when its end is asked for: slower, never stopped.
    auto worker = onOwnThread([&] {
        try {
            work(progress);
        } catch (const WorkStopped&) {
            stopped = true;
        } catch (...) {
            failed = std::current_exception();
        }
        QMetaObject::invokeMethod(
            &waiting, [&waiting] { waiting.quit(); }, Qt::QueuedConnection);
    });
    if (!isLeftToTheAsker(worker))
        waiting.exec();
    worker.get();
    shown = nullptr;
    if (failed)
        std::rethrow_exception(failed);
    return !stopped;
}
