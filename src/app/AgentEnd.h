// SPDX-License-Identifier: MIT
#pragma once

namespace ondrel {

/**
 * The agent's ends that do not come from the agent itself. Each writes one warning line that
 * says why, then ends through exitImmediately(0), as a termination request does: nothing is
 * destroyed on the way, and the status is 0.
 */

/// The X display the agent shows on is gone.
[[noreturn]] void endForLostDisplay();

/// A library called exit() (see catchLibraryExit()): on X11, or while the application is
/// still choosing its platform, that is the X display going away (Qt's X11 platform and Xlib
/// call exit() then); on any other platform the line says a library ended the process.
[[noreturn]] void endForLibraryExit();

} // namespace ondrel
