// SPDX-License-Identifier: MIT
#include "wire/JsonNumbers.h"

#include <QByteArrayView>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>

namespace ondrel::JsonNumbers {

namespace {

// Takes '.' as a start although JSON does not, so ".5" is cut out as a token and refused by the
// grammar check instead of being copied as other text.
bool isNumberStart(char c)
{
    return c == '-' || c == '.' || (c >= '0' && c <= '9');
}

// A loose set of characters to cut a token from; the token is then checked whole, so "1-2" becomes
// one token and is refused as malformed.
bool isNumberPart(char c)
{
    return isNumberStart(c) || c == '+' || c == 'e' || c == 'E';
}

bool isWellFormedNumber(QByteArrayView token)
{
    static const QRegularExpression grammar(QRegularExpression::anchoredPattern(
        QStringLiteral(R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?)")));
    return grammar.match(QString::fromLatin1(token)).hasMatch();
}

// Far beyond any exponent that leaves a 64-bit integer; keeps the sums below from overflowing.
constexpr qint64 exponentBound = 1'000'000;

// The clamp keeps "1e99999999999" from overflowing: it yields 1000000, and the size check in
// exactWhole then turns it down.
qint64 exponentOf(QByteArrayView digitsWithSign)
{
    const bool negative = digitsWithSign.startsWith('-');
    if (negative || digitsWithSign.startsWith('+'))
        digitsWithSign = digitsWithSign.sliced(1);
    qint64 value = 0;
    for (const char digit : digitsWithSign)
        value = std::min(value * 10 + (digit - '0'), exponentBound);
    return negative ? -value : value;
}

// The exact value of a well-formed number when it is a whole number within 64 bits.
std::optional<qint64> exactWhole(QByteArrayView token)
{
    const bool negative = token.startsWith('-');
    if (negative)
        token = token.sliced(1);
    // The grammar check has already run, so there is at most one exponent letter, in either case.
    qsizetype exponentAt = token.indexOf('e');
    if (exponentAt < 0)
        exponentAt = token.indexOf('E');
    const QByteArrayView mantissa = exponentAt < 0 ? token : token.first(exponentAt);
    qint64 scale = exponentAt < 0 ? 0 : exponentOf(token.sliced(exponentAt + 1));

    QByteArray digits;
    const qsizetype pointAt = mantissa.indexOf('.');
    if (pointAt < 0) {
        digits = mantissa.toByteArray();
    } else {
        digits = mantissa.first(pointAt).toByteArray() + mantissa.sliced(pointAt + 1).toByteArray();
        // Each digit after the point lowers the scale by one: "12.50e1" gives digits "1250" and
        // scale 1 - 2 = -1, and after trailing zeros are stripped, "125" with scale 0.
        scale -= mantissa.size() - pointAt - 1;
    }
    qsizetype firstSignificant = 0;
    while (firstSignificant < digits.size() && digits.at(firstSignificant) == '0')
        ++firstSignificant;
    digits.remove(0, firstSignificant);
    // Only zeros, as in "-0.000e5", is exactly 0, and the sign is dropped.
    if (digits.isEmpty())
        return 0;
    while (digits.endsWith('0')) {
        digits.chop(1);
        ++scale;
    }
    if (scale < 0)
        return std::nullopt; // a non-zero digit right of the point
    if (digits.size() + scale > 19)
        return std::nullopt; // at least 10^19, beyond 2^63
    // Zeros are written back: "1.5e3" leaves digits "15" with scale 2, which becomes "1500".
    digits.append(QByteArray(scale, '0'));
    if (negative)
        digits.prepend('-');
    bool ok = false;
    // A 19-digit value can still be above 2^63 - 1, as 9300000000000000000 is; toLongLong then
    // fails and the number counts as not exact. The minus sign is prepended first, so
    // -9223372036854775808 still fits.
    const qint64 value = digits.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Qt's reader turns a whole double within 64 bits into an integer.
bool qtReadsAsInteger(QByteArrayView token)
{
    bool ok = false;
    const double value = token.toByteArray().toDouble(&ok);
    constexpr double limit = 9223372036854775808.0; // 2^63
    return ok && std::isfinite(value) && value == std::trunc(value) && value >= -limit && value < limit;
}

// Only the point and exponent letters are looked for: the token has passed the grammar, so what is
// left is an optional minus and digits.
bool isPlainInteger(QByteArrayView token)
{
    return !token.contains('.') && !token.contains('e') && !token.contains('E');
}

// A backslash skips the next byte, so an escaped quote does not end the string; an unterminated
// string ends at the end of the text.
qsizetype endOfString(const QByteArray &json, qsizetype openingQuote)
{
    qsizetype at = openingQuote + 1;
    while (at < json.size() && json.at(at) != '"')
        at += json.at(at) == '\\' ? 2 : 1;
    return std::min(at + 1, json.size());
}

} // namespace

// Copies the text byte by byte and copies strings whole, so digits inside them are never
// rewritten. Each exact whole number is rewritten in plain form: "1e3" becomes "1000", "2.0"
// becomes "2".
std::variant<QByteArray, Fault> withExactIntegers(const QByteArray &json)
{
    QByteArray result;
    result.reserve(json.size());
    qsizetype at = 0;
    while (at < json.size()) {
        const char c = json.at(at);
        if (c == '"') {
            const qsizetype end = endOfString(json, at);
            result.append(json.sliced(at, end - at));
            at = end;
            continue;
        }
        if (!isNumberStart(c)) {
            result.append(c);
            ++at;
            continue;
        }
        qsizetype end = at;
        while (end < json.size() && isNumberPart(json.at(end)))
            ++end;
        const QByteArrayView token = QByteArrayView(json).sliced(at, end - at);
        at = end;
        if (!isWellFormedNumber(token))
            return Fault { Fault::Problem::malformed, token.toByteArray() };
        // A plain integer is copied exactly as written; any other exact whole form is replaced by
        // its decimal digits.
        if (const std::optional<qint64> whole = exactWhole(token)) {
            result.append(isPlainInteger(token) ? token.toByteArray() : QByteArray::number(*whole));
            continue;
        }
        // Neither whole nor within 64 bits: this is kept only when Qt would read it as a double,
        // as it does "1.5" or "1e30". "1.00000000000000000001" is refused, because the double it
        // becomes is whole.
        if (qtReadsAsInteger(token))
            return Fault { Fault::Problem::inexact, token.toByteArray() };
        result.append(token);
    }
    return result;
}

} // namespace ondrel::JsonNumbers
