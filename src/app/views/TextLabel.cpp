// SPDX-License-Identifier: MIT
#include "app/views/TextLabel.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QResizeEvent>

#include <algorithm>

namespace ondrel {

namespace {

/// The widest a label asks to be; longer texts are cut off unless the layout offers more.
constexpr int kNaturalWidthLimit = 440;
/// Texts up to this many average characters wide are never cut off; longer ones down to it.
constexpr int kMinimumCharacters = 20;

} // namespace

// The style is applied before setFullText, so the first fitting is measured in the styled font.
TextLabel::TextLabel(const QString &text, TextStyle style, Foreground foreground, QWidget *parent)
    : QLabel(parent)
{
    // Plain text, so markup in a value shows literally.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // The vertical policy is fixed, so the label stays one line high.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    ViewStyle::apply(this, style, foreground);
    setFullText(text);
}

// updateGeometry makes layouts ask sizeHint again for the new text; showFitting refits it at the
// current width.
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
    // The I-beam cursor marks a selectable label.
    setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
}

void TextLabel::setItalic(bool italic)
{
    QFont italicFont = font();
    italicFont.setItalic(italic);
    setFont(italicFont);
}

// The natural width is the one-line text's width plus 2 px, capped at 440, plus margins; text
// measuring 600 px asks for 440.
QSize TextLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    const int width
        = std::min(metrics.horizontalAdvance(ViewStyle::singleLine(m_text)) + 2, kNaturalWidthLimit);
    return { width + margins.left() + margins.right(), metrics.height() + margins.top() + margins.bottom() };
}

// The minimum is the smaller of the natural width and 20 average characters. With 7 px characters
// that is 140 px, so a 100 px text keeps 100 and is never cut.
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
    // Each new width refits the text.
    showFitting();
}

void TextLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A new font changes both the text's width and its line height.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        showFitting();
    }
}

// m_shownWhole counts the leading characters that shown and full line share: "abcdefgh" shown as
// "abc…" gives 3, and a text shown whole gives its full length.
void TextLabel::showFitting()
{
    const QString line = ViewStyle::singleLine(m_text);
    const int available = contentsRect().width();
    const QFontMetrics metrics(font());
    // Before the first layout the label has no width yet: show it whole until then.
    const bool fits = available <= 0 || metrics.horizontalAdvance(line) <= available;
    const QString shown = fits ? line : metrics.elidedText(line, Qt::ElideRight, available);
    // What comes after the part kept whole is the ellipsis, whatever form the font gives it.
    m_shownWhole
        = std::mismatch(shown.cbegin(), shown.cend(), line.cbegin(), line.cend()).first - shown.cbegin();
    if (text() != shown)
        QLabel::setText(shown);
}

bool TextLabel::isSelectable() const
{
    // setSelectable sets the mouse and keyboard flags together, so the mouse flag stands for both.
    return textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
}

// Selection positions lie in the shown text. Up to m_shownWhole they match the full line; a
// selection reaching the ellipsis runs to the line's end. With "abcdefgh" shown as "abc…",
// selecting "c…" (2 to 4) yields "cdefgh".
QString TextLabel::selectedWholeText() const
{
    if (!hasSelectedText())
        return {};
    const QString line = ViewStyle::singleLine(m_text);
    const qsizetype start = selectionStart();
    const qsizetype end = start + selectedText().size();
    const qsizetype from = std::min(start, m_shownWhole);
    const qsizetype to = end <= m_shownWhole ? end : line.size();
    return line.mid(from, to - from);
}

void TextLabel::copy()
{
    if (hasSelectedText())
        QGuiApplication::clipboard()->setText(selectedWholeText());
}

void TextLabel::selectAll()
{
    // Selects the whole shown text, which selectedWholeText turns into the whole line.
    setSelection(0, static_cast<int>(text().size()));
    offerSelection();
}

void TextLabel::offerSelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // supportsSelection is true only where the system has a primary selection.
    if (clipboard->supportsSelection() && hasSelectedText())
        clipboard->setText(selectedWholeText(), QClipboard::Selection);
}

void TextLabel::keyPressEvent(QKeyEvent *event)
{
    // Qt's own copy takes the text as shown, ellipsis and all.
    if (isSelectable() && event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
    // Other keys may have moved the selection, so it is offered again.
    offerSelection();
}

void TextLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // A mouse drag may have ended a selection.
    offerSelection();
}

void TextLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    QLabel::mouseDoubleClickEvent(event);
    // A double-click may have selected a word.
    offerSelection();
}

void TextLabel::contextMenuEvent(QContextMenuEvent *event)
{
    if (!isSelectable()) {
        // A label that is not selectable keeps QLabel's own menu.
        QLabel::contextMenuEvent(event);
        return;
    }
    // Qt's own menu would copy the text as shown, ellipsis and all.
    auto *menu = new QMenu(this);
    // popup does not block, so the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copyAction = menu->addAction(tr("&Copy"), this, &TextLabel::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    // Copy is disabled while nothing is selected.
    copyAction->setEnabled(hasSelectedText());
    menu->addSeparator();
    menu->addAction(tr("Select All"), this, &TextLabel::selectAll)->setShortcut(QKeySequence::SelectAll);
    menu->popup(event->globalPos());
    event->accept();
}

} // namespace ondrel
