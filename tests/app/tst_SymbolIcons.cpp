// SPDX-License-Identifier: MIT
#include <QFont>
#include <QPainter>
#include <QSet>
#include <QTest>

#include "BuildInfo.h"
#include "IconRendering.h"
#include "app/BundledImages.h"
#include "app/SymbolIcons.h"
#include "support/LogCapture.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using test::inkedPixels;
using test::renderIcon;

// Tests SymbolIcons, which builds icons tinted from a palette: every name the views use has
// artwork, each symbol inks a sensible share of its square and differs from all others, tints give
// the expected colour and opacity, white artwork stays transparent, disabled and high-density
// renderings behave, and unknown names get a placeholder with one debug line. SymbolTint is
// declared a metatype so QFETCH can read tint rows. Setting ONDREL_ICON_SHEET also saves a contact
// sheet of every symbol to look at.
Q_DECLARE_METATYPE(SymbolTint)

namespace {

// Every symbol the menu and the status window name.
const QStringList viewSymbols = {
    QStringLiteral("person.fill"),
    QStringLiteral("location.fill"),
    QStringLiteral("location.slash.fill"),
    QStringLiteral("key"),
    QStringLiteral("macmini"),
    QStringLiteral("macbook"),
    QStringLiteral("desktopcomputer"),
    QStringLiteral("desktopcomputer.and.macbook"),
    QStringLiteral("display"),
    QStringLiteral("tv.slash"),
    QStringLiteral("cable.connector"),
    QStringLiteral("globe"),
    QStringLiteral("list.number"),
    QStringLiteral("bookmark"),
    QStringLiteral("doc.on.doc"),
    QStringLiteral("checkmark.seal"),
    QStringLiteral("hammer"),
    QStringLiteral("number"),
    QStringLiteral("flag.checkered"),
    QStringLiteral("person.fill.questionmark"),
    QStringLiteral("person.fill.checkmark"),
    QStringLiteral("wifi"),
    QStringLiteral("wifi.slash"),
    QStringLiteral("4.square"),
    QStringLiteral("6.square"),
    QStringLiteral("network"),
    QStringLiteral("network.slash"),
    QStringLiteral("arrow.left.arrow.right"),
    QStringLiteral("arrow.trianglehead.branch"),
    QStringLiteral("network.badge.shield.half.filled"),
    QStringLiteral("arrow.triangle.2.circlepath"),
    QStringLiteral("doc.text.magnifyingglass"),
    QStringLiteral("link"),
    QStringLiteral("plus.circle"),
};

// Known colours for the tint checks: primary ink should come out as this WindowText and accent ink
// as this Highlight.
QPalette testPalette()
{
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    palette.setColor(QPalette::Highlight, QColor(0x33, 0x66, 0xcc));
    return palette;
}

/// Every symbol in several sizes and tints, and the logo, on light and dark ground.
QImage contactSheet(const SymbolIcons &icons, const QStringList &names)
{
    constexpr int cellWidth = 230;
    constexpr int cellHeight = 84;
    constexpr int columns = 4;
    // Rows round up and one more holds the tint strip, placeholder and logo, e.g. 10 names give
    // (10 + 3) / 4 = 3 rows plus 1.
    const int rows = int((names.size() + columns - 1) / columns) + 1;
    QImage sheet(cellWidth * columns, cellHeight * rows, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    // A second set with near-white ink shows each symbol on the dark patch drawn in every cell.
    const SymbolIcons dark([] {
        QPalette palette;
        palette.setColor(QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0));
        return palette;
    }());
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Cells fill left to right: index i goes to column i % 4 and row i / 4, e.g. index 5 to
        // column 1, row 1.
        const QPoint origin(int(i % columns) * cellWidth, int(i / columns) * cellHeight);
        painter.fillRect(QRect(origin + QPoint(156, 0), QSize(74, 60)), QColor(0x30, 0x30, 0x34));
        int x = origin.x() + 6;
        // The four sizes with 8-pixel gaps run from 6 to 148 pixels into the cell, just short of
        // the dark patch at 156.
        for (const int side : { 16, 22, 32, 48 }) {
            icons.icon(names[i]).paint(&painter, QRect(x, origin.y() + 6, side, side));
            x += side + 8;
        }
        dark.icon(names[i]).paint(&painter, QRect(origin.x() + 162, origin.y() + 6, 22, 22));
        dark.icon(names[i]).paint(&painter, QRect(origin.x() + 190, origin.y() + 6, 32, 32));
        painter.setPen(Qt::black);
        painter.drawText(QRect(origin.x() + 4, origin.y() + 62, cellWidth - 8, 18), Qt::AlignLeft, names[i]);
    }
    const int lastRow = (rows - 1) * cellHeight;
    int x = 6;
    for (const SymbolTint tint : { SymbolTint::Primary, SymbolTint::Secondary, SymbolTint::Gray,
             SymbolTint::Accent, SymbolTint::Red, SymbolTint::Green, SymbolTint::Blue }) {
        icons.icon(QStringLiteral("network.badge.shield.half.filled"), tint)
            .paint(&painter, QRect(x, lastRow + 10, 32, 32));
        x += 40;
    }
    icons.icon(QStringLiteral("no.such.symbol")).paint(&painter, QRect(x, lastRow + 10, 32, 32));
    x += 56;
    const QIcon logo = BundledImages().image(BundledImages::logoName);
    // The logo at three sizes, first on a light ground and then on a dark one, each ground 100
    // pixels wide.
    for (const QColor &ground : { QColor(0xee, 0xee, 0xee), QColor(0x22, 0x22, 0x26) }) {
        painter.fillRect(QRect(x - 6, lastRow + 4, 100, 44), ground);
        for (const int side : { 16, 22, 32 }) {
            logo.paint(&painter, QRect(x, lastRow + 10, side, side));
            x += side + 6;
        }
        x += 30;
    }
    painter.setPen(Qt::black);
    painter.drawText(QRect(4, lastRow + 62, cellWidth * columns - 8, 18), Qt::AlignLeft,
        QStringLiteral("tints: primary, secondary, gray, accent, red, green, blue; placeholder; "
                       "tray logo on light and dark panels"));
    return sheet;
}

} // namespace

class SymbolIconsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everySymbolTheViewsNameHasArtwork()
    {
        const SymbolIcons icons(testPalette());
        for (const QString &name : viewSymbols)
            QVERIFY2(icons.hasSymbol(name), qPrintable(name));
    }

    void everySymbolDrawsAPictureOfItsOwn()
    {
        const SymbolIcons icons(testPalette());
        // Every name SymbolIcons reports is checked, whether or not a view uses it.
        const QStringList names = SymbolIcons::symbolNames();
        QSet<QByteArray> pictures;
        for (const QString &name : names) {
            for (const int side : { 16, 48 }) {
                // The inked share in whole percent, e.g. 100 inked pixels of 16 x 16 = 256 gives
                // 39; 10 to 75 at both sizes rules out near-empty marks and solid blocks.
                const int share = inkedPixels(renderIcon(icons.icon(name), side)) * 100 / (side * side);
                QVERIFY2(share >= 10 && share <= 75,
                    qPrintable(QStringLiteral("%1 at %2 px: %3% inked").arg(name).arg(side).arg(share)));
            }
            // The raw bytes of a 32-pixel render are kept, so a symbol drawing the same picture as
            // an earlier one is caught.
            const QImage picture = renderIcon(icons.icon(name), 32);
            const QByteArray bytes(
                reinterpret_cast<const char *>(picture.constBits()), picture.sizeInBytes());
            QVERIFY2(
                !pictures.contains(bytes), qPrintable(name + QStringLiteral(" looks like another symbol")));
            pictures.insert(bytes);
        }

        // The sheet is written only when the variable is set, so ordinary runs leave no file.
        const QString sheetPath = qEnvironmentVariable("ONDREL_ICON_SHEET");
        if (!sheetPath.isEmpty())
            QVERIFY(contactSheet(icons, names).save(sheetPath));
    }

    void tintsColourTheInk_data()
    {
        QTest::addColumn<SymbolTint>("tint");
        QTest::addColumn<QColor>("expected"); // invalid: not from the palette
        QTest::addColumn<int>("hue"); // -1: a gray
        QTest::addColumn<int>("alpha");

        // Primary ink is WindowText at full alpha and secondary the same colour at 140; gray, red,
        // green and blue do not come from the palette, so only their grayness or hue is checked.
        QTest::newRow("primary") << SymbolTint::Primary << QColor(0x20, 0x20, 0x20) << -1 << 255;
        QTest::newRow("secondary") << SymbolTint::Secondary << QColor(0x20, 0x20, 0x20) << -1 << 140;
        QTest::newRow("gray") << SymbolTint::Gray << QColor() << -1 << 255;
        // Highlight #3366cc has blue as its largest channel and a hue of 240 - 60 * 0.2 / 0.6 =
        // 220.
        QTest::newRow("accent") << SymbolTint::Accent << QColor(0x33, 0x66, 0xcc) << 220 << 255;
        QTest::newRow("red") << SymbolTint::Red << QColor() << 0 << 255;
        QTest::newRow("green") << SymbolTint::Green << QColor() << 140 << 255;
        QTest::newRow("blue") << SymbolTint::Blue << QColor() << 215 << 255;
    }

    void tintsColourTheInk()
    {
        QFETCH(SymbolTint, tint);
        QFETCH(QColor, expected);
        QFETCH(int, hue);
        QFETCH(int, alpha);

        // Converted to unpremultiplied ARGB32 so colours compare with the palette even where alpha
        // is below 255.
        const QImage image
            = renderIcon(SymbolIcons(testPalette()).icon(QStringLiteral("plus.circle"), tint), 32)
                  .convertToFormat(QImage::Format_ARGB32);
        // The strongest alpha marks the solid ink; the next pass keeps only pixels at that alpha,
        // which must all share one colour.
        int maxAlpha = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                maxAlpha = qMax(maxAlpha, qAlpha(image.pixel(x, y)));
        }
        QSet<QRgb> solidColours; // edges lose colour precision to their low alpha
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y); // unpremultiplied
                if (qAlpha(pixel) == maxAlpha)
                    solidColours.insert(pixel);
            }
        }
        // Within 2 of the expected alpha, e.g. 138 to 142 for the secondary tint.
        QVERIFY(qAbs(maxAlpha - alpha) <= 2);
        QCOMPARE(solidColours.size(), 1);
        const QColor colour = QColor::fromRgba(*solidColours.cbegin());
        if (expected.isValid()) {
            // Stored premultiplied: a translucent colour comes back within rounding.
            const bool close = qAbs(colour.red() - expected.red()) <= 2
                && qAbs(colour.green() - expected.green()) <= 2 && qAbs(colour.blue() - expected.blue()) <= 2;
            QVERIFY2(close, qPrintable(colour.name() + QStringLiteral(" for ") + expected.name()));
        }
        if (hue < 0) {
            // Saturation below 30 of 255 counts as gray.
            QVERIFY(colour.hsvSaturation() < 30);
        } else {
            // Hue distance wraps round the circle: 350 against 0 gives 350, and min(350, 10) = 10
            // is within 25.
            const int distance = qAbs(colour.hsvHue() - hue) % 360;
            QVERIFY2(qMin(distance, 360 - distance) <= 25, qPrintable(colour.name()));
            QVERIFY(colour.hsvSaturation() > 120);
        }
    }

    void whiteInTheArtworkIsAGap()
    {
        // The pin's hole is painted white: it must stay see-through, not take the tint.
        const QImage pin = renderIcon(SymbolIcons(testPalette()).icon(QStringLiteral("location.fill")), 48);
        // At 48 pixels the test expects (24, 19) in the pin's hole to be clear, (24, 32) in its
        // body to be opaque, and the corner (2, 2) to be empty.
        QCOMPARE(qAlpha(pin.pixel(24, 19)), 0);
        QCOMPARE(qAlpha(pin.pixel(24, 32)), 255);
        QCOMPARE(qAlpha(pin.pixel(2, 2)), 0);
    }

    void disabledIconsAreFaded()
    {
        const QIcon icon = SymbolIcons(testPalette()).icon(QStringLiteral("plus.circle"));
        int maxAlpha = 0;
        const QImage image = renderIcon(icon, 32, QIcon::Disabled);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                maxAlpha = qMax(maxAlpha, qAlpha(image.pixel(x, y)));
        }
        // A disabled icon must be drawn faded: its strongest alpha has to fall between 80 and 120.
        QVERIFY2(maxAlpha > 80 && maxAlpha < 120, qPrintable(QString::number(maxAlpha)));
    }

    void highDensityScreensGetSharpPixels()
    {
        const QIcon icon = SymbolIcons(testPalette()).icon(QStringLiteral("wifi"));
        // Asking for 16 x 16 at ratio 2 must give 32 x 32 pixels tagged with ratio 2 whose pixels
        // equal a direct 32-pixel render.
        const QPixmap pixmap = icon.pixmap(QSize(16, 16), 2.0);
        QCOMPARE(pixmap.size(), QSize(32, 32));
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        QImage pixels = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        pixels.setDevicePixelRatio(1.0);
        QCOMPARE(pixels, renderIcon(icon, 32));
    }

    void anUnknownNameGivesAPlaceholderAndOneDebugLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown") << QStringLiteral("no.such.symbol");
        QTest::newRow("empty") << QString();
        // A path-like name pointing at the bundled logo must still count as unknown.
        QTest::newRow("a path") << QStringLiteral("../images/") + BundledImages::logoName;
    }

    void anUnknownNameGivesAPlaceholderAndOneDebugLine()
    {
        QFETCH(QString, name);
        const test::LogCapture logs;
        const SymbolIcons icons(testPalette());
        QVERIFY(!icons.hasSymbol(name));
        const QImage first = renderIcon(icons.icon(name), 24);
        const QImage second = renderIcon(icons.icon(name, SymbolTint::Red), 24);
        QVERIFY(inkedPixels(first) > 0);
        // Unknown names share one placeholder, and a red tint keeps its shape, so the inked counts
        // match.
        QCOMPARE(first, renderIcon(icons.icon(QStringLiteral("another.unknown.symbol")), 24));
        QCOMPARE(inkedPixels(second), inkedPixels(first));
        const QStringList lines = logs.messages(QStringLiteral("SymbolIcons"), QtDebugMsg);
        // Two icons were asked for under this name, yet exactly one debug line may quote it.
        QCOMPARE(lines.filter(QStringLiteral("\"%1\"").arg(name)).size(), 1);
    }
};

ONDREL_TEST(SymbolIconsTest)
#include "tst_SymbolIcons.moc"
