// SPDX-License-Identifier: MIT
#include "os/process/LibraryExit.h"

#include <memory>
#include <stdlib.h>

#include "os/process/ExitImmediately.h"

namespace ondrel {

namespace {

using Handler = std::function<void(int status)>;

void endInstead(int status, void *argument)
{
    (*static_cast<const Handler *>(argument))(status);
    exitImmediately(status);
}

} // namespace

bool catchLibraryExit(std::function<void(int status)> handler)
{
    auto kept = std::make_unique<Handler>(std::move(handler));
    if (::on_exit(&endInstead, kept.get()) != 0)
        return false;
    // Owned by the C library's list of exit handlers from here on, which lasts as long as the process.
    kept.release();
    return true;
}

} // namespace ondrel
