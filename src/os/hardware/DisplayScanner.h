// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

namespace ondrel {

/**
 * Lists the attributes of the attached displays as text: one line per display, each of the
 * form `"DisplayAttributes" = {"ProductAttributes"={"ProductName"="...",
 * "AlphanumericSerialNumber"="...","SerialNumber"=<decimal>}`, keys left out when unknown.
 */
class DisplayScanner
{
public:
    virtual ~DisplayScanner() = default;

    /// The lines, UTF-8, each ended by a line feed; empty when no display is known.
    /// Throws DisplayScanError when the displays cannot be listed.
    virtual QByteArray scan() = 0;
};

} // namespace ondrel
