// SPDX-License-Identifier: MIT
#include "os/process/ReleaseFreedMemory.h"

#include <malloc.h>

namespace ondrel {

void releaseFreedMemory()
{
    ::malloc_trim(0);
}

} // namespace ondrel
