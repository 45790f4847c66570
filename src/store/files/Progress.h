#pragma once

// How far a long piece of the store's work has gone, and whether it is still wanted: the work tells the
// units it has done and how many there are as it goes, from its own thread, and where it can stop, it stops
// once a stop is asked for (raising WorkStopped), leaving nothing of itself behind. A window reads both
// from its own thread to show them.

#include <QtGlobal>

#include <atomic>

// No failure but the stop the user asked for, which the window that asked takes without a box.
struct WorkStopped {};

class Progress {
public:
    // `total` units in all; 0 while unknown.
    void setTotal(qint64 total) { m_total.store(total, std::memory_order_relaxed); }
    // `done` units of the total reached.
    void reach(qint64 done) { m_done.store(done, std::memory_order_relaxed); }
    // Where the work can stop: raises WorkStopped once a stop was asked for.
    void stopHereIfAsked() const {
        if (stopping())
            throw WorkStopped();
    }
    void stop() { m_stop.store(true, std::memory_order_relaxed); }
    bool stopping() const { return m_stop.load(std::memory_order_relaxed); }
    qint64 done() const { return m_done.load(std::memory_order_relaxed); }
    qint64 total() const { return m_total.load(std::memory_order_relaxed); }

private:
    std::atomic<qint64> m_done{0};
    std::atomic<qint64> m_total{0};
    std::atomic<bool> m_stop{false};
};
