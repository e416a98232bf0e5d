// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace ondrel {

/**
 * One array member of a JSON object text, taken apart without parsing it, so that a large
 * array can be parsed one element at a time: a whole document of small objects takes many
 * times the size of its text.
 *
 * Nothing here checks the grammar. When the text is valid JSON, parsing `rest` and each
 * element gives what parsing the whole text gives; when it is not, `rest` or an element
 * does not parse either.
 */
struct JsonArrayMember
{
    /// The object's text with the member's array written as "[]".
    QByteArray rest;
    /// The text of each element, in order: views into the text that was split.
    QList<QByteArrayView> elements;

    /**
     * Splits `json`, an object with a byte-order mark or not, at its member `key`. None when
     * it is not plainly such an object: no member `key` whose value is an array, the key more
     * than once, or a member name written with an escape (it could spell `key`).
     */
    static std::optional<JsonArrayMember> split(QByteArrayView json, QByteArrayView key);
};

} // namespace ondrel
