// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

#include "wire/Error.h"

namespace ondrel {

/// A range or address text that does not parse; carries the rejected piece of input. The
/// description is the case name followed by the text in double quotes inside parentheses.
class CIDRErrors : public Error
{
public:
    enum class Case { invalidDottedQuad, invalidCIDR, invalidCIDRMask };

    CIDRErrors(Case errorCase, QString text);

    Case errorCase() const { return m_case; }
    QString text() const { return m_text; }

private:
    Case m_case;
    QString m_text;
};

/// An IPv4 range in CIDR notation. Immutable.
class CIDRv4
{
public:
    /// Parses "a.b.c.d/n" (n from 1 to 32); host bits are cleared. Throws CIDRErrors.
    explicit CIDRv4(const QString &text);

    /// The network address, first octet in bits 24 to 31, host bits zero.
    qint64 network() const { return m_network; }
    qint64 maskBits() const { return m_maskBits; }

    /// Whether a 32-bit address value lies in the range.
    bool contains(qint64 address) const;

    /// "Network = <network> maskBits=<maskBits>", both in decimal.
    QString debugDescription() const;

    /// The 32-bit value of a dotted quad. Throws CIDRErrors.
    static qint64 parseDottedQuad(const QString &text);
    /// The mask whose top `bits` bits are set, for 1 to 32.
    static qint64 prefixMask(qint64 bits);
    /// An optional sign and ASCII digits only, fitting 64 bits; none for anything else.
    static std::optional<qint64> parseInteger(QStringView text);

private:
    qint64 m_network = 0;
    qint64 m_maskBits = 0;
};

} // namespace ondrel
