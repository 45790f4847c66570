#pragma once

// The loan file followed on a thread of its own, so that a window never waits for a reading: the first
// look reads it whole, and each later one, asked for when the file changed, reads what changed (see
// LoanFileChanges.h). The readings of the whole file for the people and the findings are made there too,
// when asked for. What each finds is handed to the window on its own thread, in order.

#include "store/ledger/Balances.h"
#include "store/ledger/Findings.h"
#include "store/ledger/LoanFileChanges.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>

class QObject;

// The people's counts and what check finds, each with the failure that ended its reading.
struct PeopleAndFindings {
    Partial<Balances> people;
    std::vector<Finding> findings;
    std::exception_ptr checkFailed;
};

// What one look found, or the people and the findings when they were asked for; or the failure that ended it.
struct LoanFileLook {
    LoanFileChange change;
    std::optional<PeopleAndFindings> peopleAndFindings;
    std::exception_ptr failed;
};

class LoanFileWatch {
public:
    // Starts the first look at once, before the window that takes it is there: the file is read while Qt
    // starts and the window is made.
    explicit LoanFileWatch(const DataFolder& folder);
    // Waits for the look under way.
    ~LoanFileWatch();
    LoanFileWatch(const LoanFileWatch&) = delete;
    LoanFileWatch& operator=(const LoanFileWatch&) = delete;

    // Hands each look to `take` on `receiver`'s thread, those made before at once.
    using Take = std::function<void(LoanFileLook)>;
    void deliverTo(QObject* receiver, Take take);
    // Asks for another look; the asks made while a look is under way are one.
    void lookAgain();
    // Asks for the people and the findings, read after any look asked for; the people expected as told.
    void readPeopleAndFindings(PeopleExpected expected);

private:
    void run();
    void deliver(std::unique_lock<std::mutex>& locked);
    void handOver();

    const DataFolder m_folder;
    LoanFileFollower m_follower;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_lookWanted = true;
    std::optional<PeopleExpected> m_peopleWanted;
    bool m_stopping = false;
    std::deque<LoanFileLook> m_found;
    QObject* m_receiver = nullptr; // outlives the watch
    Take m_take;
    bool m_handOverAsked = false;
    void lookOnce(std::unique_lock<std::mutex>& locked);
    // What was asked for is looked at: here when the looks have no thread of their own, else on theirs.
    void wakeTheLooks(std::unique_lock<std::mutex>& locked);
    // Last: it starts once the rest is made. Where the system starts no thread, each look is made when asked
    // for, on the asker's thread.
    std::future<void> m_running;
    bool m_onAskersThread = false;
};
