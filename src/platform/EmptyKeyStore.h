// SPDX-License-Identifier: MIT
#pragma once

#include "platform/KeyStore.h"

namespace ondrel {

/**
 * The key store of this agent: the desktop keychain keeps secrets, not key items, and
 * the agent never stores a key pair, so nothing is ever found and every registration
 * makes a fresh pair.
 */
class EmptyKeyStore final : public KeyStore
{
public:
    KeyStoreLookup find(const QByteArray &) const override { return {}; }
};

} // namespace ondrel
