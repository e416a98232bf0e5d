// SPDX-License-Identifier: MIT
#pragma once

#include <QThreadPool>

#include <atomic>
#include <memory>

namespace ondrel {

/// Searches that may run at once; more wait for a thread (their time bound runs meanwhile).
inline constexpr int kPatternSearchThreads = 2;

/**
 * The threads that pattern searches run on, away from the event loop. One pool serves all
 * probes of an engine. Destroying it stops the searches still running and waits for them,
 * which takes each at most one step of the regular-expression engine.
 */
class PatternSearchPool
{
public:
    explicit PatternSearchPool(int threads = kPatternSearchThreads);
    ~PatternSearchPool();

    PatternSearchPool(const PatternSearchPool &) = delete;
    PatternSearchPool &operator=(const PatternSearchPool &) = delete;

    QThreadPool *threads() { return &m_threads; }
    /// Raised when the pool is going away; a running search stops when it sees it.
    std::shared_ptr<const std::atomic<bool>> closing() const { return m_closing; }

private:
    std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
    QThreadPool m_threads;
};

} // namespace ondrel
