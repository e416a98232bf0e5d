// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace ondrel {

/// One serial number found in a display's attributes. Its identity is the serial number:
/// the same serial under two product names is one peripheral.
struct PeripheralInfo
{
    QString serialNumber;
    QString productName;
    QString icon;

    QString id() const { return serialNumber; }
    /// Compares the serial numbers only.
    bool operator==(const PeripheralInfo &other) const;
};

/// Covers the serial number only.
size_t qHash(const PeripheralInfo &info, size_t seed = 0);

/// The serial numbers of `peripherals`, in their order.
QStringList serialNumbersOf(const QList<PeripheralInfo> &peripherals);

} // namespace ondrel
