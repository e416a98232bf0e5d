// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QImage>

namespace ondrel::test {

/// The icon drawn at `side` device pixels, as a premultiplied ARGB image.
inline QImage renderIcon(const QIcon &icon, int side, QIcon::Mode mode = QIcon::Normal)
{
    return icon.pixmap(QSize(side, side), 1.0, mode)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

/// Pixels with any ink.
inline int inkedPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
    return count;
}

} // namespace ondrel::test
