// SPDX-License-Identifier: MIT
#pragma once

namespace ondrel {

/**
 * Hands the memory the process has freed back to the system. The allocator keeps freed
 * memory for later use, in the middle of its heap for good: after a large piece of work
 * (reading a fingerprint file of many megabytes) the process would go on holding what that
 * work needed at its peak. Takes a few milliseconds; call it after such work, not often.
 */
void releaseFreedMemory();

} // namespace ondrel
