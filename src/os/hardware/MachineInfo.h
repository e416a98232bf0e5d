// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

namespace ondrel {

/// The machine's own identity as the firmware reports it.
class MachineInfo
{
public:
    virtual ~MachineInfo() = default;

    /// The machine's serial number; none when the firmware gives none or it cannot be read.
    virtual std::optional<QString> serialNumber() const = 0;
    /// The machine's model name; none when unknown.
    virtual std::optional<QString> model() const = 0;
};

} // namespace ondrel
