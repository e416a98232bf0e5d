// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

namespace ondrel {

/**
 * What the keychain jobs of one process share: the keychain library keeps one connection
 * to the Secret Service, with its session, for all of them. After a job the keychain could
 * not answer, that connection is dropped as soon as no job is running, so the next job
 * (AgentSecretStore runs the failed one once more) reaches the daemon that owns the service
 * name now with a fresh session: a keyring daemon that was restarted is found again
 * without restarting the agent.
 *
 * Counts only the jobs reported here, so a process has one, which every store is given
 * (AgentDependencies::production() makes it). Not thread-safe: jobs start and finish on
 * the event loop.
 */
class KeychainConnection
{
public:
    /// Forgets the library's cached connection; called only while no job runs.
    using Drop = std::function<void()>;

    /// Drops libsecret's cached Secret Service connection.
    KeychainConnection();
    explicit KeychainConnection(Drop drop);

    void jobStarted();
    /// `failed`: the keychain could not answer (an absent item is an answer).
    void jobFinished(bool failed);

    int runningJobs() const { return m_running; }
    /// How often the connection was dropped: a job that sees this change between its start
    /// and its end ran on a connection that is gone now.
    int drops() const { return m_drops; }

private:
    Drop m_drop;
    int m_running = 0;
    int m_drops = 0;
    bool m_failedSinceDrop = false;
};

} // namespace ondrel
