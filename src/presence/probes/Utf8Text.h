// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace ondrel {

/// What becomes of a byte-order mark at the start of the bytes.
enum class LeadingByteOrderMark {
    skip, ///< text read from the outside world
    keep, ///< text that must read back exactly as it was stored
};

/// The bytes as text when they are valid UTF-8 throughout (a cut sequence at the end is
/// invalid too); none otherwise. QString::fromUtf8 would silently replace bad bytes.
std::optional<QString> decodeUtf8Strictly(
    const QByteArray &bytes, LeadingByteOrderMark mark = LeadingByteOrderMark::skip);

} // namespace ondrel
