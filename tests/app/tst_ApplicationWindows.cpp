// SPDX-License-Identifier: MIT
#include <QGuiApplication>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include "app/ApplicationWindows.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace Qt::StringLiterals;

class ApplicationWindowsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Only windows and menus that are currently shown are reported. Both are waited on until
    // exposed before the ids are read, and both must drop out once hidden.
    void shownWindowsAndOpenMenusAreOwn()
    {
        const ApplicationWindows own;
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QMenu menu;
        menu.addAction(u"Refresh"_s);
        menu.popup(window.geometry().center());
        QVERIFY(QTest::qWaitForWindowExposed(&menu));

        QList<quintptr> ids = own.windowIds();
        // Ids are compared with winId() as quintptr values.
        QVERIFY(ids.contains(window.winId()));
        QVERIFY(ids.contains(menu.winId()));

        menu.hide();
        window.hide();
        ids = own.windowIds();
        QVERIFY(!ids.contains(window.winId()));
        QVERIFY(!ids.contains(menu.winId()));
    }

    void onlyX11WindowIdsAreHandedOn()
    {
        // Offscreen ids are counters that may equal some X window's id on the display.
        QCOMPARE(QGuiApplication::platformName(), u"offscreen"_s);
        // The tests run on the offscreen platform, so its ids must not be treated as X11 ids.
        QVERIFY(!ApplicationWindows::onX11());
    }
};

ONDREL_TEST(ApplicationWindowsTest)

#include "tst_ApplicationWindows.moc"
