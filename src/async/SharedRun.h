// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "async/Wakeup.h"

namespace ondrel {

/**
 * One run at a time (the Agent's registration, its check-in exchange). join() starts a run
 * when none is under way; a caller that comes while one runs waits for that run instead,
 * and every caller gets its outcome: its failure is thrown to each of them. isRunning() is
 * true from before the run starts until it has ended, so the run itself already sees a run
 * under way.
 *
 * A run that outlives its SharedRun still wakes its waiters; it touches nothing of the
 * owner but what `run` itself does.
 */
class SharedRun
{
public:
    using Run = std::function<QCoro::Task<>()>;

    explicit SharedRun(Run run);

    bool isRunning() const { return m_state->current != nullptr; }

    /// Ends when the run under way, or the one this call started, has ended.
    QCoro::Task<> join();

private:
    struct Flight
    {
        std::vector<Wakeup> waiters;
        std::exception_ptr failure;
    };
    struct State
    {
        std::shared_ptr<Flight> current;
    };

    static QCoro::Task<> lead(
        std::shared_ptr<State> state, std::shared_ptr<Flight> flight, QCoro::Task<> run);
    static QCoro::Task<> follow(std::shared_ptr<Flight> flight, Wakeup outcome);

    Run m_run;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace ondrel
