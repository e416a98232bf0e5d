// SPDX-License-Identifier: MIT
#include "presence/probes/CIDRv4.h"

#include <QStringList>

#include <limits>

namespace ondrel {

namespace {

// Gives the name used in the error description; the empty fallback is only reached for a value
// outside the three cases.
QString caseName(CIDRErrors::Case errorCase)
{
    switch (errorCase) {
    case CIDRErrors::Case::invalidDottedQuad:
        return QStringLiteral("invalidDottedQuad");
    case CIDRErrors::Case::invalidCIDR:
        return QStringLiteral("invalidCIDR");
    case CIDRErrors::Case::invalidCIDRMask:
        return QStringLiteral("invalidCIDRMask");
    }
    return {};
}

} // namespace

CIDRErrors::CIDRErrors(Case errorCase, QString text)
    : Error(caseName(errorCase) + QStringLiteral("(\"") + text + QStringLiteral("\")"))
    , m_case(errorCase)
    , m_text(std::move(text))
{ }

CIDRv4::CIDRv4(const QString &text)
{
    const QStringList pieces = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        throw CIDRErrors(CIDRErrors::Case::invalidCIDR, text);
    // A mask that is not an integer is invalidCIDRMask; one outside 1 to 32 (such as 0 or 33) is
    // invalidCIDR. A leading "+" is accepted.
    const auto bits = parseInteger(pieces[1]);
    if (!bits)
        throw CIDRErrors(CIDRErrors::Case::invalidCIDRMask, pieces[1]);
    if (*bits < 1 || *bits > 32)
        throw CIDRErrors(CIDRErrors::Case::invalidCIDR, pieces[1]);
    m_maskBits = *bits;
    m_network = parseDottedQuad(pieces[0]) & prefixMask(m_maskBits);
}

bool CIDRv4::contains(qint64 address) const
{
    return (address & prefixMask(m_maskBits)) == m_network;
}

QString CIDRv4::debugDescription() const
{
    return QStringLiteral("Network = ") + QString::number(m_network) + QStringLiteral(" maskBits=")
        + QString::number(m_maskBits);
}

qint64 CIDRv4::parseDottedQuad(const QString &text)
{
    // Empty pieces are dropped here as well, so "10..1.2.3" still yields four pieces.
    const QStringList pieces = text.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() != 4)
        throw CIDRErrors(CIDRErrors::Case::invalidDottedQuad, text);
    qint64 value = 0;
    for (const QString &piece : pieces) {
        const auto number = parseInteger(piece);
        if (!number)
            throw CIDRErrors(CIDRErrors::Case::invalidDottedQuad, text);
        // An octet that is an integer but out of range reports invalidCIDR, not invalidDottedQuad.
        // A "-0" octet parses as 0 and is accepted.
        if (*number < 0 || *number > 255)
            throw CIDRErrors(CIDRErrors::Case::invalidCIDR, text);
        value = (value << 8) | *number;
    }
    return value;
}

qint64 CIDRv4::prefixMask(qint64 bits)
{
    Q_ASSERT(bits >= 1 && bits <= 32);
    // The shift is done in 64 bits so that bits = 32 gives 4294967295 without overflow. Example:
    // bits = 24 gives (2^24 − 1) << 8 = 4294967040.
    return ((qint64(1) << bits) - 1) << (32 - bits);
}

// Accepts an optional sign followed by decimal digits only, with no spaces. Empty text, or a sign
// with nothing after it, gives none.
std::optional<qint64> CIDRv4::parseInteger(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Accumulated as a negative number, whose range holds the most negative value too.
    constexpr qint64 minimum = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (const QChar character : text) {
        if (character < u'0' || character > u'9')
            return std::nullopt;
        const int digit = character.unicode() - u'0';
        // Checks that value·10 − digit would not fall below the minimum before computing it; for
        // example, a twentieth digit on a nineteen-digit value fails here.
        if (value < (minimum + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // "9223372036854775808" without a minus accumulates to the minimum, and negating that would
    // overflow, so it gives none. "-9223372036854775808" is returned as it is.
    if (value == minimum)
        return std::nullopt;
    return -value;
}

} // namespace ondrel
