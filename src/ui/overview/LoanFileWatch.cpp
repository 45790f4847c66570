#include "ui/overview/LoanFileWatch.h"

#include <QMetaObject>
#include <QObject>

#include "store/files/OwnThread.h"

LoanFileWatch::LoanFileWatch(const DataFolder& folder)
    : m_folder(folder), m_follower(folder), m_running(onOwnThread([this] { run(); })) {
    m_onAskersThread = isLeftToTheAsker(m_running);
    if (m_onAskersThread) {
        std::unique_lock locked(m_mutex);
        lookOnce(locked);
    }
}

LoanFileWatch::~LoanFileWatch() {
    {
        const std::lock_guard locked(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (!m_onAskersThread)
        m_running.get();
}

void LoanFileWatch::deliverTo(QObject* receiver, Take take) {
    std::unique_lock locked(m_mutex);
    m_receiver = receiver;
    m_take = std::move(take);
    deliver(locked);
}

void LoanFileWatch::lookAgain() {
    std::unique_lock locked(m_mutex);
    m_lookWanted = true;
    wakeTheLooks(locked);
}

void LoanFileWatch::readPeopleAndFindings(PeopleExpected expected) {
    std::unique_lock locked(m_mutex);
    m_peopleWanted = expected;
    wakeTheLooks(locked);
}

void LoanFileWatch::wakeTheLooks(std::unique_lock<std::mutex>& locked) {
    if (m_onAskersThread)
        lookOnce(locked);
    locked.unlock();
    m_wake.notify_one();
}

namespace {

// The findings first: check reads the whole catalogue, and the people's counts are not held meanwhile.
PeopleAndFindings peopleAndFindingsIn(const DataFolder& folder, PeopleExpected expected) {
    PeopleAndFindings read;
    try {
        read.findings = check(folder);
    } catch (...) {
        read.checkFailed = std::current_exception();
    }
    read.people = balances(folder, expected);
    return read;
}

} // namespace

void LoanFileWatch::run() {
    std::unique_lock locked(m_mutex);
    for (;;) {
        m_wake.wait(locked, [this] { return m_lookWanted || m_peopleWanted || m_stopping; });
        if (m_stopping)
            return;
        lookOnce(locked);
    }
}

// Makes the look asked for, or reads the people and the findings when no look is; called and left locked.
void LoanFileWatch::lookOnce(std::unique_lock<std::mutex>& locked) {
    const bool lookFirst = m_lookWanted;
    const std::optional<PeopleExpected> people = lookFirst ? std::nullopt : m_peopleWanted;
    if (lookFirst)
        m_lookWanted = false;
    else
        m_peopleWanted.reset();
    locked.unlock();
    LoanFileLook look;
    try {
        if (lookFirst)
            look.change = m_follower.look();
        else
            look.peopleAndFindings = peopleAndFindingsIn(m_folder, *people);
    } catch (...) {
        look.failed = std::current_exception();
    }
    locked.lock();
    m_found.push_back(std::move(look));
    deliver(locked);
    locked.unlock();
    try {
        m_follower.learnHashes(); // once the window has its table
    } catch (...) {               // learnt again by the next look
    }
    locked.lock();
}

// One hand-over asked of the receiver's thread at a time, for every look found until it runs.
void LoanFileWatch::deliver(std::unique_lock<std::mutex>&) {
    if (!m_receiver || m_found.empty() || m_handOverAsked)
        return;
    m_handOverAsked = true;
    QMetaObject::invokeMethod(
        m_receiver, [this] { handOver(); }, Qt::QueuedConnection);
}

// A look at a time, taken from the front: a box shown while one is taken runs the events, and the hand-over
// asked meanwhile takes the next ones, in their order.
void LoanFileWatch::handOver() {
    {
        const std::lock_guard locked(m_mutex);
        m_handOverAsked = false;
    }
    for (;;) {
        LoanFileLook look;
        Take take;
        {
            const std::lock_guard locked(m_mutex);
            if (m_found.empty())
                return;
            look = std::move(m_found.front());
            m_found.pop_front();
            take = m_take;
        }
        take(std::move(look));
    }
}
