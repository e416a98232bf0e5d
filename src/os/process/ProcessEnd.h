// SPDX-License-Identifier: MIT
#pragma once

namespace ondrel {

/**
 * Decides, once for the process, whether it ends its own way (exitImmediately(), the
 * termination signals' last resort) or of a crash that is being recorded: a crash record is
 * never cut short by the process's own end, nor is a crash hidden behind the end's clean
 * status. Both calls are async-signal-safe.
 */

/**
 * Just before the process ends itself. Returns at once, unless a crash is being recorded on
 * another thread: then it does not return, and the process dies of that crash once its
 * record is complete (at the latest after about a second, of that crash's signal all the same).
 */
void claimProcessEnd();

/**
 * For a crash handler that is about to record `signal` (SIGABRT for an uncaught exception).
 * False when the process is already ending its own way: no record is begun that the end
 * would cut short. True for every crash after the first one too; which of them writes the
 * record is the crash handler's to decide.
 */
bool claimCrashRecord(int signal);

} // namespace ondrel
