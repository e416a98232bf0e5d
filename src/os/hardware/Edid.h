// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace ondrel {

/// What the agent reads of a display's EDID base block. The texts are raw: a display may
/// put anything in them.
struct Edid
{
    static constexpr qsizetype blockSize = 128;

    QString productName; ///< monitor-name descriptor; empty when there is none
    QString serialText; ///< serial-text descriptor; empty when there is none
    quint32 serialNumber = 0; ///< ID serial number; 0 when not given

    /// None, with the reason in `problem`, when `bytes` holds no valid base block.
    static std::optional<Edid> parse(QByteArrayView bytes, QString *problem = nullptr);
};

} // namespace ondrel
