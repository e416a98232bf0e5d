// SPDX-License-Identifier: MIT
// Shows the tray logo on the X display it is given; says whether a tray is there. For each
// line on standard input it prints the X ids of the windows it counts as its own.
#include <QApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <QSystemTrayIcon>

#include <cstdio>
#include <unistd.h>

#include "app/ApplicationWindows.h"
#include "app/BundledImages.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QSystemTrayIcon tray(ondrel::BundledImages().image(ondrel::BundledImages::logoName));
    std::printf("%s\n", QSystemTrayIcon::isSystemTrayAvailable() ? "tray available" : "no tray");
    std::fflush(stdout);
    tray.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0) {
            input.setEnabled(false);
            return;
        }
        QStringList ids;
        for (const quintptr id : ondrel::ApplicationWindows().windowIds())
            ids << QString::number(id);
        std::printf("own windows: %s\n", qPrintable(ids.join(u' ')));
        std::fflush(stdout);
    });
    return app.exec();
}
