// SPDX-License-Identifier: MIT
#include "async/CancellationToken.h"

namespace ondrel {

// Each token made here gets its own state, and copies share it, so cancelling any copy cancels
// them all.
CancellationToken::CancellationToken()
    : m_state(std::make_shared<detail::CancellationState>())
{ }

void CancellationToken::cancel() const
{
    // The early return means cancelRequested is emitted at most once per shared state.
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    Q_EMIT m_state->cancelRequested();
}

bool CancellationToken::isCancelled() const
{
    return m_state->cancelled;
}

void CancellationToken::onCancelled(QObject *context, std::function<void()> callback) const
{
    if (m_state->cancelled) {
        callback();
        return;
    }
    // Single-shot with `context` as receiver, so the callback runs at most once and Qt drops it if
    // `context` dies first.
    QObject::connect(m_state.get(), &detail::CancellationState::cancelRequested, context, std::move(callback),
        Qt::SingleShotConnection);
}

} // namespace ondrel
