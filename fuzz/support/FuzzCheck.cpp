// SPDX-License-Identifier: MIT
#include "FuzzCheck.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

namespace ondrel::fuzz {

void fail(const char *property, const QString &detail)
{
    std::fprintf(stderr, "\n==fuzz== property broken: %s\n", property);
    if (!detail.isEmpty())
        std::fprintf(stderr, "==fuzz== %s\n", qUtf8Printable(detail));
    // Flushes before abort so the report reaches the output, since abort skips the normal exit
    // path.
    std::fflush(stderr);
    std::abort();
}

QByteArray bytesOf(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

void silenceMessages()
{
    // The empty handler drops every Qt message, whatever its type.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

} // namespace ondrel::fuzz
