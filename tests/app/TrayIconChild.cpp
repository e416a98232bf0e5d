// SPDX-License-Identifier: MIT
// Shows the tray logo on the X display it is given; says whether a tray is there.
#include <QApplication>
#include <QSystemTrayIcon>

#include <cstdio>

#include "app/BundledImages.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QSystemTrayIcon tray(ondrel::BundledImages().image(ondrel::BundledImages::logoName));
    std::printf("%s\n", QSystemTrayIcon::isSystemTrayAvailable() ? "tray available" : "no tray");
    std::fflush(stdout);
    tray.show();
    return app.exec();
}
