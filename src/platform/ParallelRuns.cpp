#include "platform/ParallelRuns.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

namespace ParallelRuns {

namespace {

// The processors this process may run on (its affinity, which `taskset` and containers narrow).
int usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
}

} // namespace

void run(std::size_t count, std::size_t runLength, std::size_t sharedFrom, int mostThreads,
    const std::function<void(std::size_t start, std::size_t end)>& task)
{
    const std::size_t length = std::max<std::size_t>(runLength, 1);
    std::atomic<std::size_t> next {0};
    std::mutex failing;
    std::exception_ptr failure;
    const auto work = [&] {
        try {
            for (;;) {
                const std::size_t start = next.fetch_add(length, std::memory_order_relaxed);
                if (start >= count) {
                    return;
                }
                task(start, std::min(start + length, count));
            }
        } catch (...) {
            next.store(count, std::memory_order_relaxed);
            const std::lock_guard lock(failing);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    const int threads = count < sharedFrom ? 1 : std::clamp(usableProcessors(), 1, std::max(mostThreads, 1));
    std::vector<std::thread> helpers;
    // Reserved before any thread runs, so nothing but starting one can fail among them.
    helpers.reserve(std::size_t(threads));
    for (int i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // no thread to be had: the ones running do the work
        }
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace ParallelRuns
