// SPDX-License-Identifier: MIT
#pragma once

#include <openssl/evp.h>

#include "platform/KeyStore.h"

namespace ondrel::test {

/// A key store that holds one key (owned by the test) or answers with a failure status.
class FixedKeyStore final : public KeyStore
{
public:
    explicit FixedKeyStore(evp_pkey_st *key, std::optional<qint32> failure = std::nullopt)
        : m_key(key)
        , m_failure(failure)
    { }

    KeyStoreLookup find(const QByteArray &applicationTag) const override
    {
        m_askedFor = applicationTag;
        if (m_failure || !m_key)
            return { EvpKey(), m_failure };
        EVP_PKEY_up_ref(m_key);
        return { EvpKey(m_key), std::nullopt };
    }

    /// The tag of the last look-up; null before the first.
    QByteArray askedFor() const { return m_askedFor; }

private:
    evp_pkey_st *m_key;
    std::optional<qint32> m_failure;
    mutable QByteArray m_askedFor;
};

} // namespace ondrel::test
