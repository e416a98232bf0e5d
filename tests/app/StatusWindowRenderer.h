// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

namespace ondrel {
class StatusWindow;
}

namespace ondrel::test {

/// Renders every tab of `window` to "<folder>/status-<tab>.png"; returns the files written,
/// empty when one could not be written.
QStringList renderTabs(StatusWindow &window, const QString &folder);

} // namespace ondrel::test
