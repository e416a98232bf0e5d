// SPDX-License-Identifier: MIT
#include "app/SvgIconEngine.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace ondrel {

namespace {

constexpr qreal disabledOpacity = 0.4;

/// Ink coverage of a premultiplied pixel: opaque black is full, white or clear is none.
int inkCoverage(QRgb pixel)
{
    // Works on premultiplied values. Opaque black (alpha 255, rgb 0) gives 255, opaque white gives
    // 0 and fully clear gives 0. Half-transparent black (alpha 128, rgb 0) gives 128.
    const int lightness = (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3;
    return qMax(0, qAlpha(pixel) - lightness);
}

// Replaces every pixel's colour with the tint and keeps only its ink coverage as alpha, scaled by
// the tint's own alpha. It writes scanlines as QRgb, so the image must be 32-bit premultiplied, as
// render makes it.
void applyTint(QImage &image, const QColor &tint)
{
    const QRgb colour = tint.rgba();
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Example: coverage 255 with tint alpha 128 gives alpha 128. Coverage 0 leaves the
            // pixel fully transparent.
            const int alpha = inkCoverage(line[x]) * qAlpha(colour) / 255;
            // Premultiplied again because the image format stores premultiplied pixels.
            line[x] = qPremultiply(qRgba(qRed(colour), qGreen(colour), qBlue(colour), alpha));
        }
    }
}

// Draws the image into a fresh transparent image at the given opacity, then replaces the original
// with it.
void fade(QImage &image, qreal opacity)
{
    QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    painter.setOpacity(opacity);
    painter.drawImage(0, 0, image);
    painter.end();
    image = faded;
}

} // namespace

SvgIconEngine::SvgIconEngine(QByteArray svg, std::optional<QColor> tint)
    : m_svg(std::move(svg))
    , m_tint(std::move(tint))
{ }

QImage SvgIconEngine::render(const QSize &pixels, QIcon::Mode mode) const
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // An empty size returns the transparent image without creating a renderer or a painter.
    if (pixels.isEmpty())
        return image;
    QSvgRenderer renderer(m_svg);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The artwork is square: centre it in a non-square request.
    const int side = qMin(pixels.width(), pixels.height());
    // Example: a 40x24 request gives side 24, drawn at x 8, y 0.
    renderer.render(
        &painter, QRectF((pixels.width() - side) / 2.0, (pixels.height() - side) / 2.0, side, side));
    // The painter must end before applyTint writes the pixels directly.
    painter.end();
    // The tint comes before the fade, so the disabled opacity applies to the tinted ink.
    if (m_tint)
        applyTint(image, *m_tint);
    if (mode == QIcon::Disabled)
        fade(image, disabledOpacity);
    return image;
}

// QIcon passes the size in device pixels already; `scale` only labels the result.
QPixmap SvgIconEngine::scaledPixmap(const QSize &pixels, QIcon::Mode mode, QIcon::State, qreal scale)
{
    // The key holds only the pixel size and the mode, so one entry serves every state and scale at
    // that pixel size.
    const QString cacheKey
        = QStringLiteral("%1x%2/%3").arg(pixels.width()).arg(pixels.height()).arg(int(mode));
    auto cached = m_cache.constFind(cacheKey);
    if (cached == m_cache.constEnd())
        cached = m_cache.insert(cacheKey, QPixmap::fromImage(render(pixels, mode)));
    QPixmap pixmap = *cached;
    // The cached pixmap is implicitly shared, so setting the ratio on this copy leaves the cache
    // entry unchanged.
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

QPixmap SvgIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

void SvgIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    // With no device the ratio is 1. Example: a 16x16 rect on a ratio-2 device asks for 32x32
    // pixels labelled ratio 2.
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, scaledPixmap(rect.size() * scale, mode, state, scale));
}

QSize SvgIconEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State)
{
    return size;
}

QIconEngine *SvgIconEngine::clone() const
{
    // Only the SVG and the tint are passed on, so the clone starts with an empty cache.
    return new SvgIconEngine(m_svg, m_tint);
}

QString SvgIconEngine::key() const
{
    return QStringLiteral("OndrelSvgIconEngine");
}

} // namespace ondrel
