// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

namespace ondrel {

/**
 * A second descriptor of one connected TCP socket, so that how the connection ended can
 * still be read after the socket's owner closed its own: Qt reports a reset by the peer
 * and an orderly close alike, and closes its descriptor before anyone can ask. While the
 * watch exists the connection stays open; destroying it closes the descriptor.
 */
class TcpConnectionWatch
{
public:
    /// Watches the socket of `descriptor` (not taken over). Watches nothing when it cannot
    /// duplicate it.
    explicit TcpConnectionWatch(qintptr descriptor);
    ~TcpConnectionWatch();
    TcpConnectionWatch(const TcpConnectionWatch &) = delete;
    TcpConnectionWatch &operator=(const TcpConnectionWatch &) = delete;

    /// Whether the peer reset the connection (an orderly close is not a reset). False when
    /// nothing is watched.
    bool wasReset() const;

private:
    int m_descriptor = -1;
};

} // namespace ondrel
