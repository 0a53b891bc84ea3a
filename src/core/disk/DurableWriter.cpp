#include "core/disk/DurableWriter.h"

#include <pthread.h>

DurableWriter::DurableWriter(const char* name)
    : m_thread([this] { run(); })
{
    pthread_setname_np(m_thread.native_handle(), name);
}

DurableWriter::~DurableWriter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void DurableWriter::enqueue(std::function<void()> write)
{
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(write));
    }
    m_changed.notify_all();
}

void DurableWriter::waitForIdle()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void DurableWriter::closeAfterWrite(UniqueFd fd)
{
    const std::lock_guard lock(m_mutex);
    m_closing.push_back(std::move(fd));
}

void DurableWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) {
            return; // stopping, and every queued write is done
        }
        std::function<void()> write = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        try {
            write();
        } catch (...) {
            // A failed write leaves the old file; the next one replaces it.
        }
        // What the write held is freed here, before the queue is locked again.
        write = nullptr;
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
        if (!m_closing.empty()) {
            std::vector<UniqueFd> closing = std::move(m_closing);
            m_closing.clear();
            lock.unlock();
            closing.clear();
            lock.lock();
        }
    }
}
