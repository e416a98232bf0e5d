// SPDX-License-Identifier: MIT
#include "app/views/ListCard.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/views/ViewStyle.h"

namespace ondrel {

namespace {

constexpr qreal kCornerRadius = 8;
constexpr qreal kBorderOpacity = 0.12;
constexpr qreal kSeparatorOpacity = 0.1;

} // namespace

ListCard::ListCard(QWidget *parent)
    : QFrame(parent)
{
    // Removing the frame leaves the border drawn in paintEvent as the card's only outline.
    setFrameShape(QFrame::NoFrame);
}

QWidget *ListCard::separator()
{
    auto *holder = new QWidget;
    auto *layout = new QHBoxLayout(holder);
    // The line is inset on the leading edge only, by the row padding, so it starts under the rows'
    // content and runs to the trailing edge.
    layout->setContentsMargins(ViewStyle::rowHorizontalPadding, 0, 0, 0);
    auto *line = new QFrame;
    line->setFixedHeight(1);
    // The 1-pixel frame shows its Window colour only because background filling is on; that colour
    // is the text colour at low opacity.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(
        QPalette::Window, ViewStyle::withOpacity(palette.color(QPalette::WindowText), kSeparatorOpacity));
    line->setPalette(palette);
    layout->addWidget(line);
    return holder;
}

void ListCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel puts the 1-pixel border stroke on pixel centres inside the widget,
    // so none of it is clipped at the edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(ViewStyle::withOpacity(palette().color(QPalette::WindowText), kBorderOpacity));
    // The card is filled with the palette's Base colour, inside a faint border drawn in the text
    // colour.
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(box, kCornerRadius, kCornerRadius);
}

} // namespace ondrel
