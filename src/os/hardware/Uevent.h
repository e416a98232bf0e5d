// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>

#include <optional>

namespace ondrel {

/// One kernel device event as the kernel sends it on its uevent netlink group:
/// "ACTION@DEVPATH", then KEY=VALUE fields, each ended by a zero byte.
struct Uevent
{
    QByteArray action;
    QByteArray devpath;
    QMap<QByteArray, QByteArray> fields;

    QByteArray subsystem() const { return fields.value("SUBSYSTEM"); }

    /// None when `message` is not such an event (or disagrees with itself).
    static std::optional<Uevent> parse(QByteArrayView message);
};

} // namespace ondrel
