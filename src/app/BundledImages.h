// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QString>

#include "os/log/SystemLog.h"

namespace ondrel {

/// Named images of the application ("OndrelLogoBW", the tray icon), drawn as they are.
class BundledImages
{
public:
    BundledImages();

    /// The image; a neutral placeholder with a debug line when there is none by that name.
    QIcon image(const QString &name) const;
    bool hasImage(const QString &name) const;

    /// The tray icon: a black and white logo that reads on light and dark panels.
    static inline const QString logoName = QStringLiteral("OndrelLogoBW");

private:
    SystemLog m_log;
};

} // namespace ondrel
