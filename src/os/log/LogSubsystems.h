// SPDX-License-Identifier: MIT
#pragma once

namespace ondrel::logSubsystems {

// Every component logs under the application id (SystemLog::agent) but these four, whose lines
// are known under these fixed subsystems, spelled as they are, whatever the build's id is.

/// SimplePinger and AsyncConnection, the ping and TCP probes.
inline constexpr char probes[] = "com.ondrel.OndrelAgent";
/// FingerprintFileClient.
inline constexpr char fingerprintFile[] = "com.ondrel.ondrelagent";
/// AppDelegate, the launch sequence.
inline constexpr char launch[] = "app.ondrel.OndrelAgent";

} // namespace ondrel::logSubsystems
