// SPDX-License-Identifier: MIT
#include "StatusWindowRenderer.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>

#include "app/views/StatusWindow.h"

namespace ondrel::test {

QStringList renderTabs(StatusWindow &window, const QString &folder)
{
    QDir().mkpath(folder);
    if (!window.isVisible())
        window.show();
    QStringList written;
    QTabWidget *tabs = window.tabs();
    for (int index = 0; index < tabs->count(); ++index) {
        tabs->setCurrentIndex(index);
        // A page lays out what it built on showing at the next turn of the event loop.
        QCoreApplication::processEvents();
        const QString name = tabs->tabText(index).remove(u'&').toLower();
        const QString path = QDir(folder).filePath(QStringLiteral("status-%1.png").arg(name));
        if (!window.grab().save(path))
            return {};
        written += path;
    }
    return written;
}

} // namespace ondrel::test
