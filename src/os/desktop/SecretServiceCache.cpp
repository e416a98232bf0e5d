// SPDX-License-Identifier: MIT
#include "os/desktop/SecretServiceCache.h"

#include <dlfcn.h>

#include <memory>

namespace ondrel {

namespace {

struct LibraryClose
{
    void operator()(void *handle) const { dlclose(handle); }
};

using LibraryHandle = std::unique_ptr<void, LibraryClose>;

} // namespace

SecretServiceCache::SecretServiceCache(QString library)
    : m_library(std::move(library))
{ }

bool SecretServiceCache::drop() const
{
    // Only the copy already loaded holds the cache; loading one here would find nothing.
    const LibraryHandle library(dlopen(m_library.toLocal8Bit().constData(), RTLD_LAZY | RTLD_NOLOAD));
    if (!library)
        return false;
    // Clears libsecret's default service and the backend object that password calls go
    // through, each with its session; the next call makes both anew.
    using Disconnect = void (*)();
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(library.get(), "secret_service_disconnect"));
    if (!disconnect)
        return false;
    disconnect();
    return true;
}

} // namespace ondrel
