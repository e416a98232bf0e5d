// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace ondrel {

/// The bytes as text when they are valid UTF-8 throughout (a cut sequence at the end is
/// invalid too); none otherwise. QString::fromUtf8 would silently replace bad bytes.
std::optional<QString> decodeUtf8Strictly(const QByteArray &bytes);

} // namespace ondrel
