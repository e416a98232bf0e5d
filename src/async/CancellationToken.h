// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace ondrel {

namespace detail {
/// Shared state of a CancellationToken and its copies.
class CancellationState : public QObject
{
    Q_OBJECT
public:
    bool cancelled = false;
Q_SIGNALS:
    void cancelRequested();
};
} // namespace detail

/**
 * A request to stop, shared by copies. Cancelling is one-way and idempotent; work that
 * honours it checks isCancelled() or registers a callback with onCancelled().
 */
class CancellationToken
{
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const;

    /**
     * Calls `callback` once when the token is cancelled, or at once when it already is.
     * The callback is dropped when `context` is destroyed first.
     */
    void onCancelled(QObject *context, std::function<void()> callback) const;

private:
    std::shared_ptr<detail::CancellationState> m_state;
};

} // namespace ondrel
