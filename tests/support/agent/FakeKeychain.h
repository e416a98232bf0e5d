// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <memory>
#include <optional>

#include "agent/AgentDependencies.h"
#include "async/Wakeup.h"

namespace ondrel::test {

/// The agent secret as the test sets it; a look-up can be held until the test releases it.
struct FakeKeychain
{
    // When set and no "unavailable" problem is set, look-ups find this secret; a successful store
    // replaces it.
    std::optional<QString> secret;
    std::optional<QString> unavailable; // when set, look-ups answer "unavailable" with this problem
    bool failWrites = false;
    // While set, every look-up waits for this gate to fire before it answers.
    std::optional<Wakeup> hold;
    int lookups = 0;
    int writes = 0;

    // Clears the hold before firing it, so look-ups that start after a release are not held; with
    // no hold set it does nothing.
    void release()
    {
        if (const auto gate = std::exchange(hold, std::nullopt))
            gate->fire();
    }

    // The callable shares ownership of the keychain, so the test's later changes reach look-ups
    // already handed out.
    static AgentDependencies::SecretLookup lookupIn(std::shared_ptr<FakeKeychain> keychain)
    {
        return [keychain] { return lookup(keychain); };
    }

    static AgentDependencies::SecretWriter writerIn(std::shared_ptr<FakeKeychain> keychain)
    {
        return [keychain](QString secret) { return store(keychain, std::move(secret)); };
    }

private:
    // The count goes up before any hold, so a test can see that a held look-up has begun.
    // "Unavailable" wins over a set secret, and with neither set the answer is "not found".
    static QCoro::Task<AgentSecretLookup> lookup(std::shared_ptr<FakeKeychain> keychain)
    {
        ++keychain->lookups;
        if (keychain->hold) {
            // The gate is copied because release() resets the optional while this coroutine is
            // still waiting on it.
            const Wakeup gate = *keychain->hold;
            co_await gate;
        }
        if (keychain->unavailable)
            co_return AgentSecretLookup::unavailable(*keychain->unavailable);
        if (keychain->secret)
            co_return AgentSecretLookup::found(*keychain->secret);
        co_return AgentSecretLookup::notFound();
    }

    // Every attempt is counted, failed ones too; a failed write leaves the stored secret as it
    // was.
    static QCoro::Task<bool> store(std::shared_ptr<FakeKeychain> keychain, QString secret)
    {
        ++keychain->writes;
        if (keychain->failWrites)
            co_return false;
        keychain->secret = std::move(secret);
        co_return true;
    }
};

} // namespace ondrel::test
