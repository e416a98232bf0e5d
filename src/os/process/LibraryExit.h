// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

namespace ondrel {

/**
 * Turns an exit() that a library calls into `handler` followed by exitImmediately(0). Qt's
 * X11 platform calls exit(1) when the X server goes away, and so does Xlib for any display;
 * exit() would then destroy static objects (OpenSSL's state among them) while worker
 * threads (key generation, host look-ups, pattern searches) still use them, and the process
 * could crash on its way out.
 *
 * Call it once, first thing in main() on the main thread, so that from then on the process's
 * own ends never go through exit() (they use exitImmediately()); returning from main() is an
 * exit() too. On the main thread the handler runs before anything is destroyed, whenever what
 * the process made was made: the C++ runtime destroys the calling thread's thread_local
 * objects first when it exits, before any static object and before the functions registered
 * with atexit(), and the handler is such an object's destructor. An exit() on another thread
 * reaches the handler through on_exit() only after the static objects made since this call.
 * It cannot be removed again; false when it could not be installed, or was already.
 */
bool catchLibraryExit(std::function<void()> handler);

} // namespace ondrel
