// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

#include "platform/KeychainConnection.h"

namespace ondrel {

/// What a look-up of the agent secret found.
struct AgentSecretLookup
{
    enum class Status {
        found, ///< `secret` holds the stored text
        notFound, ///< no item, or an item that is not UTF-8 text: no usable secret exists
        unavailable, ///< the keychain could not answer (locked, no Secret Service, denied)
    };

    Status status = Status::notFound;
    QString secret;
    /// Why the keychain could not answer; never contains the secret.
    QString problem;

    static AgentSecretLookup found(QString secret) { return { Status::found, std::move(secret), {} }; }
    static AgentSecretLookup notFound() { return { Status::notFound, {}, {} }; }
    static AgentSecretLookup unavailable(QString problem)
    {
        return { Status::unavailable, {}, std::move(problem) };
    }
};

/**
 * The agent secret in the desktop keychain (Secret Service through qtkeychain): one
 * generic-password item under a service name and a key. No item data is kept between
 * calls. The keychain library keeps one connection for the whole process, so every store
 * of a process is given the same KeychainConnection. A call that the keychain could not
 * answer on a connection that was dropped after it (a keyring daemon restarted) runs once
 * more on the fresh one, within the same time-out.
 */
class AgentSecretStore
{
public:
    static constexpr const char16_t *defaultService = u"app.ondrel.ondrelagent";
    static constexpr const char16_t *agentSecretKey = u"agentSecret";
    /// A locked keyring may hold the request behind an unlock prompt; past this bound
    /// the caller gets "unavailable" and tries again at its next round.
    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(60);

    /// `connection`: the process's one, never null.
    explicit AgentSecretStore(std::shared_ptr<KeychainConnection> connection,
        QString service = QString::fromUtf16(defaultService),
        std::chrono::milliseconds timeout = defaultTimeout);

    QString service() const { return m_service; }

    /// Stores the text as UTF-8, replacing the item's data or adding the item. True when
    /// the keychain confirmed the write.
    QCoro::Task<bool> store(QString key, QString value) const;

    /// Looks up the text for a key. Never throws.
    QCoro::Task<AgentSecretLookup> lookup(QString key) const;

    /// The agent secret under its fixed key.
    QCoro::Task<AgentSecretLookup> lookupAgentSecret() const;

private:
    QString m_service;
    std::chrono::milliseconds m_timeout;
    std::shared_ptr<KeychainConnection> m_connection;
};

} // namespace ondrel
