// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

class QByteArray;

namespace ondrel::fuzz {

/// Reports a broken property with what was seen and aborts: libFuzzer keeps the input.
[[noreturn]] void fail(const char *property, const QString &detail = {});

inline void check(bool holds, const char *property, const QString &detail = {})
{
    if (!holds)
        fail(property, detail);
}

/// The input as bytes (a deep copy: decoders may keep what they are given).
QByteArray bytesOf(const std::uint8_t *data, std::size_t size);

/// Drops Qt's messages: decoders log rejected input, which would drown libFuzzer's own output.
void silenceMessages();

} // namespace ondrel::fuzz
