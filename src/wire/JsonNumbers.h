// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include <variant>

namespace ondrel::JsonNumbers {

/// A number in a JSON text that Qt's reader must not be given.
struct Fault
{
    enum class Problem {
        malformed, ///< outside the JSON grammar, which Qt's reader relaxes ("1.", ".5")
        inexact, ///< Qt's reader would make a 64-bit integer of it that it does not equal
    };
    Problem problem;
    QByteArray token;
};

/**
 * Reads the numbers of a JSON text from the text itself. Qt's reader keeps an integer
 * exact only when it is written as a plain integer that fits 64 bits; every other number
 * goes through a double, which comes back as an integer whenever it is whole:
 * -9223372036854775809 would read as the smallest 64-bit integer, 1.0000000000000000001
 * as 1 and 9007199254740993.0 as 9007199254740992.
 *
 * Answers the text with every number that is a whole number within 64 bits written as a
 * plain integer, so that Qt's reader keeps its exact value; or the first number that is
 * malformed or that Qt would still read as an integer it does not equal. Text that is not
 * JSON at all is left for Qt's reader to reject.
 */
std::variant<QByteArray, Fault> withExactIntegers(const QByteArray &json);

} // namespace ondrel::JsonNumbers
