// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace ondrel {

/**
 * The Secret Service connection that libsecret keeps for the whole process: one proxy of
 * the service with the session opened on it, made by the first keychain job and used by
 * every later one. A keyring daemon that restarts knows nothing of that session, and
 * libsecret never opens another one by itself.
 */
class SecretServiceCache
{
public:
    /// The libsecret that qtkeychain loads at run time.
    static constexpr const char16_t *defaultLibrary = u"libsecret-1.so.0";

    explicit SecretServiceCache(QString library = QString::fromUtf16(defaultLibrary));

    /// Forgets the cached connection, so that the next keychain job connects to whichever
    /// daemon owns the service name then and opens a new session. Stored items are not
    /// touched. False when the library is not loaded in this process (nothing is cached
    /// then) or lacks the call. Call it only while no keychain job runs.
    bool drop() const;

private:
    QString m_library;
};

} // namespace ondrel
