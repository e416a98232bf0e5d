// SPDX-License-Identifier: MIT
#pragma once

namespace ondrel {

/**
 * Ends the process at once with `status`, the way a terminate request is answered: standard
 * output and error are flushed, and nothing else runs. Returning from main instead would
 * destroy the application's objects first, which waits for worker threads (host look-ups,
 * pattern searches) and unwinds suspended coroutines; none of that work is wanted any more,
 * and any of it can hang. Should another thread be recording a crash, the process dies of
 * that crash instead, once its record is written (see claimProcessEnd()).
 */
[[noreturn]] void exitImmediately(int status = 0);

} // namespace ondrel
