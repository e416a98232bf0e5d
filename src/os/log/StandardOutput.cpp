// SPDX-License-Identifier: MIT
#include "os/log/StandardOutput.h"

#include <cstdio>

namespace ondrel {

void printToStandardOutput(const QString &line)
{
    // The flush makes each line reach a pipe at once, not when the buffer fills.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace ondrel
