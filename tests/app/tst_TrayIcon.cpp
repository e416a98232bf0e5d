// SPDX-License-Identifier: MIT
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include "support/StateWait.h"
#include "support/TestRegistry.h"
#include "support/XvfbSession.h"

using ondrel::test::XvfbSession;

namespace {

/// Pixels that are nearly black in `after` and were not in `before`.
int newDarkPixels(const QImage &before, const QImage &after)
{
    const auto dark = [](QRgb pixel) { return qGray(pixel) < 40; };
    int count = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x)
            count += dark(after.pixel(x, y)) && !dark(before.pixel(x, y)) ? 1 : 0;
    }
    return count;
}

} // namespace

class TrayIconTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theLogoShowsInAnXEmbedTray()
    {
        ONDREL_START_XVFB(xvfb, XvfbSession::TrayHost::Trayer);
        // The tray host docks its panel along the top.
        const QRect panel(0, 0, xvfb.screenSize().width(), 40);
        const QImage before = xvfb.screenshot(panel);
        QVERIFY(!before.isNull());

        QProcess child;
        child.setProcessEnvironment(xvfb.environment());
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(ONDREL_TRAY_ICON_CHILD));
        QVERIFY(child.waitForStarted());
        const auto stopChild = qScopeGuard([&child] {
            child.terminate();
            child.waitForFinished(30'000);
        });
        // Taken while the child still shows its icon, pass or fail.
        const auto keepScreenshot = qScopeGuard([&xvfb] {
            const QString path = qEnvironmentVariable("ONDREL_TRAY_SCREENSHOT");
            if (!path.isEmpty())
                xvfb.screenshot(QRect(xvfb.screenSize().width() - 160, 0, 160, 40)).save(path);
        });

        QByteArray output;
        while (!output.contains('\n') && child.waitForReadyRead(30'000))
            output += child.readAllStandardOutput();
        QCOMPARE(output, QByteArray("tray available\n"));

        // The logo's disc is black; the white screen and the tray's panel are not.
        QTRY_VERIFY_WITH_TIMEOUT(
            newDarkPixels(before, xvfb.screenshot(panel)) > 100, ondrel::test::kStateWaitMs);
    }
};

ONDREL_TEST(TrayIconTest)
#include "tst_TrayIcon.moc"
