// SPDX-License-Identifier: MIT
#include "os/process/ExitImmediately.h"

#include <cstdio>
#include <cstdlib>

#include "os/process/ProcessEnd.h"

namespace ondrel {

// Claims the process end first, then flushes every C stream and ends without exit handlers.
void exitImmediately(int status)
{
    claimProcessEnd();
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace ondrel
