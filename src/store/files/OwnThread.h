#pragma once

// Work done on a thread of its own while the caller goes on, the one way the store and the windows start a
// thread. When the system cannot start one (no room left for its stack under a memory limit, a limit on
// threads), the work is done on the thread that asks for its result, when it asks: the program is then
// slower, never stopped, and nothing waits for a thread that never ran.

#include <chrono>
#include <future>
#include <system_error>
#include <utility>

template <typename Work> auto onOwnThread(Work work) {
    try {
        return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::move(work));
    }
}

// Whether `result` waits for the one who asks for it to do its work: no thread could be started for it.
template <typename Result> bool isLeftToTheAsker(const std::future<Result>& result) {
    return result.wait_for(std::chrono::seconds(0)) == std::future_status::deferred;
}
