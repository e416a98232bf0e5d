// SPDX-License-Identifier: MIT
#pragma once

namespace ondrel {

/**
 * Whether a file's path may lead through a symbolic link to another file. People keep their
 * own settings as links, and those are followed. The files only the agent makes (the
 * fingerprint copy, crash records, the instance lock) never are: a link in their place is
 * not a regular file when read, and is replaced, not written through.
 */
enum class FileLinks { Followed, NotFollowed };

} // namespace ondrel
