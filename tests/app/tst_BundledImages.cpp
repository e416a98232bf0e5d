// SPDX-License-Identifier: MIT
#include <QPainter>
#include <QTest>

#include "IconRendering.h"
#include "app/BundledImages.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using test::inkedPixels;
using test::renderIcon;

namespace {

/// The share of pixels, in percent, that the logo at `side` pixels changes on `ground` clearly.
int contrastingShare(const QIcon &logo, int side, const QColor &ground)
{
    // An opaque RGB32 square filled with the panel colour stands in for the tray panel behind the
    // logo.
    QImage panel(side, side, QImage::Format_RGB32);
    panel.fill(ground);
    QPainter painter(&panel);
    logo.paint(&painter, panel.rect());
    painter.end();
    int contrasting = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            contrasting += qAbs(qGray(panel.pixel(x, y)) - ground.lightness()) > 100 ? 1 : 0;
    }
    // Integer percent of all pixels. At 22 px there are 484 pixels, and 97 contrasting ones give
    // 9700 / 484 = 20, just enough for the 20% threshold.
    return contrasting * 100 / (side * side);
}

} // namespace

class BundledImagesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theTrayLogoReadsOnLightAndDarkPanels_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<QColor>("panel");
        // Six rows: sizes 16 and 22 px, each on a light, a mid-gray and a dark panel.
        for (const int side : { 16, 22 }) {
            QTest::addRow("%d px, light", side) << side << QColor(0xf2, 0xf2, 0xf2);
            QTest::addRow("%d px, mid gray", side) << side << QColor(0x80, 0x80, 0x80);
            QTest::addRow("%d px, dark", side) << side << QColor(0x1e, 0x1e, 0x22);
        }
    }

    void theTrayLogoReadsOnLightAndDarkPanels()
    {
        QFETCH(int, side);
        QFETCH(QColor, panel);
        const BundledImages images;
        QVERIFY(images.hasImage(BundledImages::logoName));
        const QIcon logo = images.image(BundledImages::logoName);
        const int share = contrastingShare(logo, side, panel);
        // On failure, the message gives the share that was reached.
        QVERIFY2(share >= 20, qPrintable(QStringLiteral("%1% of the pixels stand out").arg(share)));
    }

    void theTrayLogoIsBlackAndWhite()
    {
        const QImage logo = renderIcon(BundledImages().image(BundledImages::logoName), 22);
        for (int y = 0; y < logo.height(); ++y) {
            for (int x = 0; x < logo.width(); ++x) {
                const QRgb pixel = logo.pixel(x, y);
                // Every pixel must have equal red, green and blue. Alpha is not checked.
                QVERIFY(qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel));
            }
        }
    }

    void anUnknownImageGivesAPlaceholder()
    {
        const BundledImages images;
        QVERIFY(!images.hasImage(QStringLiteral("NoSuchImage")));
        // An unknown name still yields an icon that draws some pixels at 22 px.
        QVERIFY(inkedPixels(renderIcon(images.image(QStringLiteral("NoSuchImage")), 22)) > 0);
    }
};

ONDREL_TEST(BundledImagesTest)
#include "tst_BundledImages.moc"
