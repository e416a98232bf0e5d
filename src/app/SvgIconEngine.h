// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QIconEngine>
#include <QImage>

#include <optional>

namespace ondrel {

/**
 * Draws one SVG at whatever size a view asks for.
 *
 * With a tint, the SVG is read as a stencil: black is ink, white and transparent are
 * empty (so artwork can cut gaps around a badge or a slash by painting white over it), and
 * the ink is drawn in the tint colour. Without a tint the SVG is drawn as it is.
 * Disabled mode draws at reduced opacity.
 */
class SvgIconEngine : public QIconEngine
{
public:
    SvgIconEngine(QByteArray svg, std::optional<QColor> tint);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize &pixels, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override;

    /// The drawing itself, `pixels` wide and high.
    QImage render(const QSize &pixels, QIcon::Mode mode) const;

private:
    QByteArray m_svg;
    std::optional<QColor> m_tint;
    QHash<QString, QPixmap> m_cache;
};

} // namespace ondrel
