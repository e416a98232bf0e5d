// SPDX-License-Identifier: MIT
#include "os/process/ExitImmediately.h"

#include <cstdio>
#include <cstdlib>

namespace ondrel {

void exitImmediately(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace ondrel
