// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include <optional>

#include "platform/KeyPair.h"

namespace ondrel {

/// What a key store holds under an application tag.
struct KeyStoreLookup
{
    /// Null when no key carries the tag, or when the store could not answer.
    EvpKey privateKey;
    /// The store's status when it could not answer.
    std::optional<qint32> failure;
};

/// Where KeyManager looks for a stored RSA private key by application tag.
class KeyStore
{
public:
    virtual ~KeyStore() = default;
    virtual KeyStoreLookup find(const QByteArray &applicationTag) const = 0;
};

} // namespace ondrel
