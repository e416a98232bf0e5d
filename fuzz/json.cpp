// SPDX-License-Identifier: MIT
// Strict JSON reading, against a plain reading by the grammar: no text outside JSON may be
// accepted, no well-formed one refused without a reason, and whole numbers read exactly.
#include <QJsonObject>

#include <algorithm>
#include <limits>
#include <optional>
#include <variant>

#include "support/FuzzCheck.h"
#include "support/ReferenceJson.h"
#include "wire/JsonNumbers.h"
#include "wire/StrictJson.h"

using namespace ondrel;
using namespace ondrel::fuzz;

namespace {

// Qt's reader refuses nesting beyond 1024 levels, which the grammar allows; isWellFormed
// adds one level of its own.
constexpr int kQtNestingLimit = 1023;

// Whether a refusal of a well-formed text is a fault. Not when it starts with a byte-order
// mark, which a reader may skip or refuse (RFC 8259 8.1), nor when it holds a number beyond
// a double's range, which a reader may refuse (section 6).
bool comparable(const ReferenceJson &reference)
{
    return !reference.byteOrderMark && !reference.numberBeyondDouble && reference.depth <= kQtNestingLimit;
}

std::optional<QJsonObject> parsedObject(const QByteArray &body)
{
    try {
        return StrictJson::parseObject(body);
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    }
}

bool hasInexactNumber(const QByteArray &body)
{
    const auto checked = JsonNumbers::withExactIntegers(body);
    const auto *fault = std::get_if<JsonNumbers::Fault>(&checked);
    return fault && fault->problem == JsonNumbers::Fault::Problem::inexact;
}

void checkWellFormed(const QByteArray &body, const ReferenceJson &reference)
{
    const bool accepted = StrictJson::isWellFormed(body);
    if (accepted)
        check(reference.wellFormed, "isWellFormed accepted a text outside JSON");
    else if (comparable(reference))
        check(!reference.wellFormed, "isWellFormed refused a well-formed JSON text");
}

void checkParseObject(const QByteArray &body, const ReferenceJson &reference)
{
    const bool accepted = parsedObject(body).has_value();
    const bool isObject = reference.wellFormed && reference.top == ReferenceJson::Top::object;
    if (accepted)
        check(isObject, "parseObject accepted a text that is not a JSON object");
    else if (isObject && comparable(reference))
        check(hasInexactNumber(body), "parseObject refused a well-formed object without an inexact number");
}

// Rewriting the numbers must leave the text exactly as well formed as it was.
void checkRewrite(const QByteArray &body, const ReferenceJson &reference)
{
    const auto checked = JsonNumbers::withExactIntegers(body);
    if (const auto *rewritten = std::get_if<QByteArray>(&checked)) {
        const ReferenceJson after = ReferenceJson::read(*rewritten);
        check(after.wellFormed == reference.wellFormed && after.top == reference.top,
            "rewriting the numbers changed what the text is", QString::fromLatin1(*rewritten));
    } else if (std::get<JsonNumbers::Fault>(checked).problem == JsonNumbers::Fault::Problem::malformed) {
        check(!reference.wellFormed, "a number of a well-formed text was called malformed");
    }
}

/// The exact value of a JSON number when it is whole and fits 64 bits, worked out in
/// 128-bit arithmetic from the digits.
std::optional<qint64> referenceWholeNumber(QByteArrayView token)
{
    const bool negative = token.startsWith('-');
    if (negative)
        token = token.sliced(1);
    QByteArray digits;
    qint64 scale = 0;
    qsizetype at = 0;
    bool afterPoint = false;
    for (; at < token.size() && token[at] != 'e' && token[at] != 'E'; ++at) {
        if (token[at] == '.') {
            afterPoint = true;
            continue;
        }
        digits.append(token[at]);
        if (afterPoint)
            --scale;
    }
    if (at < token.size()) {
        const QByteArrayView exponent = token.sliced(at + 1);
        const bool exponentNegative = exponent.startsWith('-');
        qint64 value = 0;
        for (const char c : exponent) {
            if (c >= '0' && c <= '9')
                value = std::min<qint64>(value * 10 + (c - '0'), 100'000'000);
        }
        scale += exponentNegative ? -value : value;
    }
    while (digits.startsWith('0'))
        digits.remove(0, 1);
    if (digits.isEmpty())
        return 0;
    while (digits.endsWith('0')) {
        digits.chop(1);
        ++scale;
    }
    if (scale < 0 || digits.size() + scale > 20)
        return std::nullopt;
    __int128 value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    for (qint64 i = 0; i < scale; ++i)
        value *= 10;
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint64>::min() || value > std::numeric_limits<qint64>::max())
        return std::nullopt;
    return qint64(value);
}

// A text that is one number: as an integer member it reads as its exact value, or not at all.
void checkNumber(const QByteArray &body, const ReferenceJson &reference)
{
    if (!reference.wellFormed || reference.top != ReferenceJson::Top::scalar)
        return;
    const QByteArray token = body.trimmed();
    if (token.isEmpty() || !(token.front() == '-' || (token.front() >= '0' && token.front() <= '9')))
        return;
    const std::optional<qint64> expected = referenceWholeNumber(token);
    std::optional<qint64> read;
    try {
        read
            = StrictJson(StrictJson::parseObject("{\"v\":" + body + "}")).requireInteger(QStringLiteral("v"));
    } catch (const JsonDecodeError &) { }
    check(read == expected, "an integer member read other than its exact value",
        QStringLiteral("%1 read as %2, exactly %3")
            .arg(QString::fromLatin1(token), read ? QString::number(*read) : QStringLiteral("nothing"),
                expected ? QString::number(*expected) : QStringLiteral("no 64-bit integer")));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body = bytesOf(data, size);
    const ReferenceJson reference = ReferenceJson::read(body);
    checkWellFormed(body, reference);
    checkParseObject(body, reference);
    checkRewrite(body, reference);
    checkNumber(body, reference);
    return 0;
}
