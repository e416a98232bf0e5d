// SPDX-License-Identifier: MIT
#include "platform/KeychainConnection.h"

#include <QtGlobal>

#include "os/desktop/SecretServiceCache.h"

namespace ondrel {

KeychainConnection::KeychainConnection()
    : KeychainConnection([] { static_cast<void>(SecretServiceCache().drop()); })
{ }

KeychainConnection::KeychainConnection(Drop drop)
    : m_drop(std::move(drop))
{ }

void KeychainConnection::jobStarted()
{
    ++m_running;
}

void KeychainConnection::jobFinished(bool failed)
{
    Q_ASSERT(m_running > 0);
    --m_running;
    m_failedSinceDrop = m_failedSinceDrop || failed;
    // A job still running or queued uses the connection: it is dropped after the last one.
    if (m_running > 0 || !m_failedSinceDrop)
        return;
    m_failedSinceDrop = false;
    ++m_drops;
    m_drop();
}

} // namespace ondrel
