// SPDX-License-Identifier: MIT
#include "async/SharedRun.h"

#include "async/Attempt.h"

namespace ondrel {

SharedRun::SharedRun(Run run)
    : m_run(std::move(run))
{ }

QCoro::Task<> SharedRun::join()
{
    // When a run is under way, this caller registers its own Wakeup and follows, taking the
    // leader's failure once it ends.
    if (const std::shared_ptr<Flight> flight = m_state->current) {
        const Wakeup outcome;
        flight->waiters.push_back(outcome);
        return follow(flight, outcome);
    }
    auto flight = std::make_shared<Flight>();
    // Set before m_run() is called, so isRunning() is already true during the run's first
    // synchronous steps.
    m_state->current = flight;
    QCoro::Task<> run = m_run();
    return lead(m_state, std::move(flight), std::move(run));
}

QCoro::Task<> SharedRun::lead(std::shared_ptr<State> state, std::shared_ptr<Flight> flight, QCoro::Task<> run)
{
    // attempt() catches the failure, so the waiters are always woken before it is rethrown. state
    // and flight are held by shared pointer, so this continues after the SharedRun is gone.
    const Attempt<void> outcome = co_await attempt(std::move(run));
    flight->failure = outcome.failure();
    // Cleared before the waiters fire, so a woken caller that joins again starts a new run.
    state->current.reset();
    for (const Wakeup &waiter : flight->waiters)
        waiter.fire();
    if (flight->failure)
        std::rethrow_exception(flight->failure);
}

QCoro::Task<> SharedRun::follow(std::shared_ptr<Flight> flight, Wakeup outcome)
{
    co_await outcome;
    if (flight->failure)
        std::rethrow_exception(flight->failure);
}

} // namespace ondrel
