// SPDX-License-Identifier: MIT
#include "platform/KeyPair.h"

#include <openssl/evp.h>

namespace ondrel {

void EvpKeyDeleter::operator()(evp_pkey_st *key) const
{
    EVP_PKEY_free(key);
}

} // namespace ondrel
