// SPDX-License-Identifier: MIT
#include "os/net/LookupThreadPool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits.h>
#include <mutex>
#include <pthread.h>

#include "os/process/SystemError.h"

namespace ondrel {

// Shared by the pool and every worker thread. All fields except limits are read and written only
// under mutex.
struct LookupThreadPool::State
{
    explicit State(LookupThreadLimits limits)
        : limits(limits)
    { }

    const LookupThreadLimits limits;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    int threads = 0;
    int idle = 0; // threads waiting for work, including those woken but not yet running
    bool closing = false;
};

// The thread's own reference keeps the state alive after the pool is gone.
void *LookupThreadPool::runWorker(void *argument)
{
    // start() hands over a heap-allocated shared_ptr. The unique_ptr deletes that holder once the
    // state has been moved out of it.
    const std::shared_ptr<State> state = std::move(
        *std::unique_ptr<std::shared_ptr<State>>(static_cast<std::shared_ptr<State> *>(argument)));
    // The lock is declared after state, so it is released before the state's last reference can
    // go.
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->queue.empty()) {
            // A closing pool still drains its queue: threads end only once no job is left.
            if (state->closing)
                break;
            ++state->idle;
            // wait_for returns false only when idleExpiry passes with no job and no close; the
            // thread then ends.
            const bool woken = state->wake.wait_for(
                lock, state->limits.idleExpiry, [&state] { return !state->queue.empty() || state->closing; });
            --state->idle;
            if (!woken)
                break;
            continue;
        }
        std::function<void()> job = std::move(state->queue.front());
        state->queue.pop_front();
        lock.unlock();
        job();
        job = nullptr; // its captures go before the lock is taken again
        lock.lock();
    }
    --state->threads;
    return nullptr;
}

LookupThreadPool::LookupThreadPool(LookupThreadLimits limits)
    : m_state(std::make_shared<State>(limits))
    , m_log(SystemLog::agent(QStringLiteral("LookupThreadPool")))
{ }

// No thread is joined. Closing wakes idle threads so they exit, and busy ones finish their jobs
// first.
LookupThreadPool::~LookupThreadPool()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->closing = true;
    m_state->wake.notify_all();
}

bool LookupThreadPool::start(std::function<void()> job)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->queue.push_back(std::move(job));
    // The queue size includes the new job. With idle 1, one start() gives 1 <= 1 and wakes the
    // idle thread. A second start() before that thread pops its job gives 2 > 1, so a new thread
    // is started.
    const bool enoughIdle = m_state->queue.size() <= std::size_t(m_state->idle);
    // At maxThreads the job simply waits in the queue for the first free thread.
    if (enoughIdle || m_state->threads >= m_state->limits.maxThreads) {
        m_state->wake.notify_one();
        return true;
    }

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // Stacks below PTHREAD_STACK_MIN would make pthread_attr_setstacksize fail, so the size is
    // raised to that minimum.
    pthread_attr_setstacksize(
        &attributes, std::max<std::size_t>(m_state->limits.stackSize, PTHREAD_STACK_MIN));
    auto argument = std::make_unique<std::shared_ptr<State>>(m_state);
    pthread_t thread;
    const int status = pthread_create(&thread, &attributes, runWorker, argument.get());
    pthread_attr_destroy(&attributes);
    if (status == 0) {
        argument.release(); // the thread owns it now
        pthread_setname_np(thread, "host look-up");
        // The mutex is still held, so a new worker cannot finish and decrement the count before it
        // is incremented.
        ++m_state->threads;
        return true;
    }
    if (m_state->threads > 0)
        return true; // a running thread takes it when free
    // The lock has been held since the push, so the new job is still the last one queued.
    m_state->queue.pop_back();
    m_log.warning(
        QStringLiteral("Cannot start a host look-up thread: %1").arg(SystemError::describe(status)));
    return false;
}

int LookupThreadPool::threadCount() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->threads;
}

} // namespace ondrel
