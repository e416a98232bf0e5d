// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

namespace ondrel::test {

/**
 * How long a test waits for a state it expects before it fails. A state that comes ends
 * the wait at once, so the bound only has to outlast the stalls of a busy machine (a
 * sanitizer build beside other jobs on two cores): it is generous on purpose. In
 * milliseconds for QTRY_*_WITH_TIMEOUT.
 */
inline constexpr int kStateWaitMs = 60'000;
inline constexpr std::chrono::milliseconds kStateWait { kStateWaitMs };

} // namespace ondrel::test
