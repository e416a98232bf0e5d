// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace ondrel {

/// Writes `line` and a line feed to standard output (UTF-8) and flushes it.
void printToStandardOutput(const QString &line);

} // namespace ondrel
