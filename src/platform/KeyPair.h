// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

// OpenSSL's key type, declared here so that users of a key pair need no OpenSSL header.
struct evp_pkey_st;

namespace ondrel {

/// Frees an OpenSSL key.
struct EvpKeyDeleter
{
    void operator()(evp_pkey_st *key) const;
};

/// The one owner of an OpenSSL key.
using EvpKey = std::unique_ptr<evp_pkey_st, EvpKeyDeleter>;

/// An RSA key pair held in memory only. The public key is a key of its own, without the
/// private part. Neither is ever null in a pair that KeyManager returns.
struct KeyPair
{
    EvpKey privateKey;
    EvpKey publicKey;
};

} // namespace ondrel
