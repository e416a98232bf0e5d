// SPDX-License-Identifier: MIT
// CIDR ranges and dotted quads, against a reading written from their grammar: pieces split
// at "." or "/" with empty ones dropped, each an optional sign and ASCII digits within 64
// bits. Both must agree on every value, every error case and the text it carries.
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>
#include <variant>

#include "presence/probes/CIDRv4.h"
#include "support/FuzzCheck.h"

using namespace ondrel;
using namespace ondrel::fuzz;

namespace {

// The error case and the text it carries, compared as a pair, so the reader and the reference must
// agree on both.
struct Failure
{
    CIDRErrors::Case errorCase;
    QString text;
    bool operator==(const Failure &) const = default;
};

// A parsed range as the network address and the mask length, both widened to qint64 so they
// compare directly with the reference's integers.
struct Range
{
    qint64 network;
    qint64 maskBits;
    bool operator==(const Range &) const = default;
};

template<typename T> using Outcome = std::variant<T, Failure>;

// The reference for a number piece takes one optional sign and then only ASCII digits. A lone sign
// or empty text gives nothing. The result must fit qint64 after the sign: "-9223372036854775808"
// is taken, while "9223372036854775808" is refused.
std::optional<qint64> referenceInteger(QStringView text)
{
    bool negative = false;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    __int128 value = 0;
    for (const QChar c : text) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return std::nullopt;
        // Clamping at 2^64 keeps value*10 far inside __int128 for input of any length. Since 2^64
        // is beyond qint64 with either sign, any clamped value is refused below.
        value = std::min<__int128>(value * 10 + (c.unicode() - u'0'), __int128(1) << 64);
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint64>::min() || value > std::numeric_limits<qint64>::max())
        return std::nullopt;
    return qint64(value);
}

// Splits at the separator and drops empty pieces, so "1..2.3.4" still gives four pieces, and
// leading or trailing separators vanish. The loop runs up to at == size so that the last piece is
// closed too.
QList<QStringView> piecesOf(QStringView text, char16_t separator)
{
    QList<QStringView> pieces;
    qsizetype start = 0;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (at == text.size() || text[at] == separator) {
            if (at > start)
                pieces.append(text.sliced(start, at - start));
            start = at + 1;
        }
    }
    return pieces;
}

Outcome<qint64> referenceDottedQuad(QStringView text)
{
    const QList<QStringView> pieces = piecesOf(text, u'.');
    if (pieces.size() != 4)
        return Failure { CIDRErrors::Case::invalidDottedQuad, text.toString() };
    qint64 value = 0;
    for (const QStringView piece : pieces) {
        const std::optional<qint64> number = referenceInteger(piece);
        if (!number)
            return Failure { CIDRErrors::Case::invalidDottedQuad, text.toString() };
        if (*number < 0 || *number > 255)
            return Failure { CIDRErrors::Case::invalidCIDR, text.toString() };
        value = value * 256 + *number;
    }
    return value;
}

Outcome<Range> referenceRange(QStringView text)
{
    const QList<QStringView> pieces = piecesOf(text, u'/');
    if (pieces.size() != 2)
        return Failure { CIDRErrors::Case::invalidCIDR, text.toString() };
    const std::optional<qint64> bits = referenceInteger(pieces[1]);
    if (!bits)
        return Failure { CIDRErrors::Case::invalidCIDRMask, pieces[1].toString() };
    if (*bits < 1 || *bits > 32)
        return Failure { CIDRErrors::Case::invalidCIDR, pieces[1].toString() };
    const Outcome<qint64> address = referenceDottedQuad(pieces[0]);
    if (const auto *failure = std::get_if<Failure>(&address))
        return *failure;
    const qint64 hostBits = (qint64(1) << (32 - *bits)) - 1;
    return Range { std::get<qint64>(address) & ~hostBits & 0xffffffff, *bits };
}

// Runs one read and turns a thrown CIDRErrors into a Failure. On the way, it checks that the
// description is the part of what() before the first "(" followed by ("text").
template<typename T, typename Read> Outcome<T> outcomeOf(Read read)
{
    try {
        return read();
    } catch (const CIDRErrors &error) {
        check(error.description()
                == QStringLiteral("%1(\"%2\")")
                       .arg(QString::fromLatin1(error.what()).section(u'(', 0, 0), error.text()),
            "an error description is not its case and text");
        return Failure { error.errorCase(), error.text() };
    }
}

// Renders an outcome only for the failure message of a mismatch.
QString describe(const Outcome<qint64> &outcome)
{
    if (const auto *failure = std::get_if<Failure>(&outcome))
        return QStringLiteral("error %1 carrying \"%2\"").arg(int(failure->errorCase)).arg(failure->text);
    return QString::number(std::get<qint64>(outcome));
}

QString describe(const Outcome<Range> &outcome)
{
    if (const auto *failure = std::get_if<Failure>(&outcome))
        return QStringLiteral("error %1 carrying \"%2\"").arg(int(failure->errorCase)).arg(failure->text);
    const Range range = std::get<Range>(outcome);
    return QStringLiteral("%1/%2").arg(range.network).arg(range.maskBits);
}

void checkMembership(const CIDRv4 &range)
{
    const qint64 hostBits = (qint64(1) << (32 - range.maskBits())) - 1;
    check(range.contains(range.network()) && range.contains(range.network() | hostBits),
        "a range does not hold its own first and last address");
    const qint64 outside = range.network() ^ (qint64(1) << (32 - range.maskBits()));
    check(!range.contains(outside), "a range holds an address outside it");
    check(range.debugDescription()
            == QStringLiteral("Network = %1 maskBits=%2").arg(range.network()).arg(range.maskBits()),
        "the debug description is not the network and the mask length");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceMessages();
    return 0;
}

// The same text goes through the integer, dotted-quad and range readers, and each result is
// compared with its reference.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(bytesOf(data, size));

    check(CIDRv4::parseInteger(text) == referenceInteger(text), "a number piece was read otherwise", text);

    const auto quad = outcomeOf<qint64>([&text] { return CIDRv4::parseDottedQuad(text); });
    const auto expectedQuad = referenceDottedQuad(text);
    check(quad == expectedQuad, "a dotted quad was read otherwise",
        QStringLiteral("%1: %2, expected %3").arg(text, describe(quad), describe(expectedQuad)));

    // If the CIDRv4 constructor throws inside emplace, the optional stays empty, so membership is
    // only checked for ranges that were actually made.
    std::optional<CIDRv4> parsedRange;
    const auto range = outcomeOf<Range>([&text, &parsedRange] {
        const CIDRv4 &parsed = parsedRange.emplace(text);
        return Range { parsed.network(), parsed.maskBits() };
    });
    const auto expectedRange = referenceRange(text);
    check(range == expectedRange, "a range was read otherwise",
        QStringLiteral("%1: %2, expected %3").arg(text, describe(range), describe(expectedRange)));
    if (parsedRange)
        checkMembership(*parsedRange);
    return 0;
}
