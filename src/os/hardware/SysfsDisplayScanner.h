// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "os/hardware/DisplayScanner.h"
#include "os/log/SystemLog.h"

namespace ondrel {

struct Edid;

/**
 * Reads the EDID of every connected display connector under <sysfs root>/class/drm, in
 * connector-name order, and renders each one as a display-attributes line. Files only: no
 * shell, no process.
 *
 * A system without DRM (virtual machines, containers) has no displays. A connector whose
 * files cannot be read or whose EDID is broken is left out with a debug line.
 */
class SysfsDisplayScanner final : public DisplayScanner
{
public:
    explicit SysfsDisplayScanner(SystemLog log, QString sysfsRoot = QStringLiteral("/sys"));

    QByteArray scan() override;

    /// The line for one display, its texts stripped of what would end a key or the line.
    static QByteArray renderLine(const Edid &edid);

private:
    std::optional<QByteArray> connectorLine(const QString &path, const QString &name) const;

    SystemLog m_log;
    QString m_sysfsRoot;
};

} // namespace ondrel
