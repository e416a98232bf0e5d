// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QStringView>

#include <optional>

namespace ondrel {

/// Standard Base64 with padding and nothing else: a line break, a blank, a character
/// outside the alphabet, missing or misplaced padding make the text unreadable (none).
std::optional<QByteArray> decodeStrictBase64(QStringView text);

} // namespace ondrel
