#pragma once

#include "platform/UniqueFd.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs file writes on a thread of its own, one after another in the order they were queued, so the
// caller does not wait for them. A write queued while another runs is written after it; none is
// dropped. Destruction waits for every queued write.
class DurableWriter
{
public:
    // The thread is named `name` (at most 15 bytes), so profilers and debuggers tell writers apart.
    explicit DurableWriter(const char* name);
    ~DurableWriter();
    DurableWriter(const DurableWriter&) = delete;
    DurableWriter& operator=(const DurableWriter&) = delete;

    void enqueue(std::function<void()> write);
    // Blocks until every write queued so far has run.
    void waitForIdle();
    // From a write: `fd` (a file it replaced) is closed once that write counts as done, so what
    // closing it frees is not waited for.
    void closeAfterWrite(UniqueFd fd);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_queue;
    std::vector<UniqueFd> m_closing;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};
