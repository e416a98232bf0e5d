// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace ondrel {

/**
 * QJsonDocument::fromJson, except that a U+FEFF that starts a string stays in it. Qt's reader
 * takes it for a byte-order mark and drops it, so "\uFEFFkey" would read as "key", beside a
 * second "key" of the same object. A byte-order mark before the document is still skipped.
 */
QJsonDocument parseJsonText(const QByteArray &json, QJsonParseError *error);

} // namespace ondrel
