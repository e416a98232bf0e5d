// SPDX-License-Identifier: MIT
#pragma once

#include "os/hardware/MachineInfo.h"

namespace ondrel {

/**
 * The DMI product serial and name under <sysfs root>/class/dmi/id, with the device tree's
 * serial number (<sysfs root>/firmware/devicetree/base) for machines without DMI. The DMI
 * serial is usually readable by root only. A firmware placeholder ("To Be Filled By O.E.M.",
 * "0000000") is no serial, and no model. Read anew at every call.
 */
class SysfsMachineInfo final : public MachineInfo
{
public:
    explicit SysfsMachineInfo(QString sysfsRoot = QStringLiteral("/sys"));

    std::optional<QString> serialNumber() const override;
    std::optional<QString> model() const override;

private:
    std::optional<QString> readText(const QString &relativePath) const;

    QString m_sysfsRoot;
};

} // namespace ondrel
