// SPDX-License-Identifier: MIT
#include "app/views/TextLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>

#include <algorithm>

namespace ondrel {

namespace {

/// The widest a label asks to be; longer texts are cut off unless the layout offers more.
constexpr int kNaturalWidthLimit = 440;
/// Texts up to this many average characters wide are never cut off; longer ones down to it.
constexpr int kMinimumCharacters = 20;

} // namespace

TextLabel::TextLabel(const QString &text, TextStyle style, Foreground foreground, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    ViewStyle::apply(this, style, foreground);
    setFullText(text);
}

void TextLabel::setFullText(const QString &text)
{
    m_text = text;
    updateGeometry();
    showFitting();
}

void TextLabel::setSelectable(bool selectable)
{
    setTextInteractionFlags(
        selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard : Qt::NoTextInteraction);
    setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
}

void TextLabel::setItalic(bool italic)
{
    QFont italicFont = font();
    italicFont.setItalic(italic);
    setFont(italicFont);
}

QSize TextLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    const int width
        = std::min(metrics.horizontalAdvance(ViewStyle::singleLine(m_text)) + 2, kNaturalWidthLimit);
    return { width + margins.left() + margins.right(), metrics.height() + margins.top() + margins.bottom() };
}

QSize TextLabel::minimumSizeHint() const
{
    const QSize natural = sizeHint();
    const QMargins margins = contentsMargins();
    const int narrowest
        = QFontMetrics(font()).averageCharWidth() * kMinimumCharacters + margins.left() + margins.right();
    return { std::min(natural.width(), narrowest), natural.height() };
}

void TextLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    showFitting();
}

void TextLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        showFitting();
    }
}

void TextLabel::showFitting()
{
    const QString line = ViewStyle::singleLine(m_text);
    const int available = contentsRect().width();
    const QFontMetrics metrics(font());
    // Before the first layout the label has no width yet: show it whole until then.
    const bool fits = available <= 0 || metrics.horizontalAdvance(line) <= available;
    const QString shown = fits ? line : metrics.elidedText(line, Qt::ElideRight, available);
    if (text() != shown)
        QLabel::setText(shown);
}

} // namespace ondrel
