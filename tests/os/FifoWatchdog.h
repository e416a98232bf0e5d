// SPDX-License-Identifier: MIT
#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ondrel::test {

/**
 * Keeps a test of a FIFO from hanging: should a read of it wait in open() for a writer
 * (the fault under test), then after `patience` the watchdog opens the FIFO for writing
 * and closes it again, and keeps doing so, so that every such open() returns, the reader
 * sees an empty file and the test fails on fired() instead of hanging.
 */
class FifoWatchdog
{
public:
    explicit FifoWatchdog(const QString &path, std::chrono::milliseconds patience = std::chrono::seconds(5))
        : m_path(QFile::encodeName(path))
        , m_thread([this, patience] { watch(patience); })
    { }

    ~FifoWatchdog()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    FifoWatchdog(const FifoWatchdog &) = delete;
    FifoWatchdog &operator=(const FifoWatchdog &) = delete;

    /// Whether a reader was found waiting (or the patience ran out for another reason).
    bool fired() const { return m_fired.load(); }

private:
    void watch(std::chrono::milliseconds patience)
    {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, patience, [this] { return m_stop; }))
            return;
        m_fired = true;
        do {
            // Fails (ENXIO) while no reader waits; releases one that does.
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        } while (!m_wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_stop; }));
    }

    const QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_fired { false };
    std::thread m_thread; // last: it uses everything above
};

} // namespace ondrel::test
