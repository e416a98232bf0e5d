// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>

namespace ondrel::fuzz {

/// The length of the UTF-8 sequence (RFC 3629: shortest form, no surrogates, at most
/// U+10FFFF) that starts at `at`; 0 when none does.
qsizetype utf8SequenceLength(QByteArrayView bytes, qsizetype at);

/// Whether the bytes are UTF-8 throughout.
bool isWellFormedUtf8(QByteArrayView bytes);

} // namespace ondrel::fuzz
