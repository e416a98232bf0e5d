// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

namespace ondrel {

/**
 * Turns an exit() that a library calls into `handler` followed by exitImmediately(status).
 * Qt's X11 platform calls exit(1) when the X server goes away; exit() then runs the static
 * destructors while worker threads (host look-ups, pattern searches) still use
 * what they destroy, and the process can crash on its way out.
 *
 * Call it once the process's own ends no longer go through exit() (they use
 * exitImmediately()): the handler runs on the thread that called exit(), before every
 * destructor registered until this call. It cannot be removed again (glibc's on_exit() has
 * no undo); the handler is kept until the process ends. False when it could not be installed.
 */
bool catchLibraryExit(std::function<void(int status)> handler);

} // namespace ondrel
