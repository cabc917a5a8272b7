/*
 * Runs queued functions on one thread. Posting appends under the mutex and signals; the loop takes
 * the front job and runs it with the mutex released, so a job may itself post more work.
 */
#include "platform/serial_worker.h"

namespace pewmark {

// The thread may use the mutex, queue and flag as soon as it starts, so m_thread must stay the
// last member declared.
SerialWorker::SerialWorker()
    : m_thread([this] { loop(); }) {}

SerialWorker::~SerialWorker() {
    stop();
}

bool SerialWorker::post(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return false;
        }
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void SerialWorker::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    // A job may call stop() on the worker thread, which cannot join itself. After a completed
    // join, joinable() is false and a repeated stop() skips this step.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
}

void SerialWorker::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Queued work is finished even when stopping: a queued insert must not be lost.
            if (m_jobs.empty()) {
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace pewmark
