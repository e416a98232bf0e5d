// SPDX-License-Identifier: MIT
#include "app/views/LazyColumn.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace ondrel {

namespace {

/// Scroll bars hold ints; a column taller than this scrolls through its first part only.
constexpr qint64 kMaximumScroll = std::numeric_limits<int>::max() / 2;
/// Lines scrolled by one arrow or wheel step.
constexpr int kScrollStep = 24;

int itemHeight(QWidget *item, int width)
{
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

} // namespace

LazyColumn::LazyColumn(int spacing, QMargins margins, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_spacing(spacing)
    , m_margins(margins)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Window);
    verticalScrollBar()->setSingleStep(kScrollStep);
}

void LazyColumn::setItems(std::vector<int> heights, Factory factory)
{
    for (const auto &[index, item] : m_live)
        delete item;
    m_live.clear();
    m_heights = std::move(heights);
    m_factory = std::move(factory);
    computeOffsets(0);
    updateScrollBar();
    place();
    noteWidestItem(); // place() makes nothing for an empty column
}

QList<QWidget *> LazyColumn::liveItems() const
{
    QList<QWidget *> items;
    for (const auto &[index, item] : m_live)
        items += item;
    return items;
}

qint64 LazyColumn::contentHeight() const
{
    if (m_heights.empty())
        return m_margins.top() + m_margins.bottom();
    return m_offsets.back() + m_heights.back() + m_margins.bottom();
}

QSize LazyColumn::minimumSizeHint() const
{
    // Room for the vertical scroll bar is kept, as it may appear at any time.
    const QSize scrollArea = QAbstractScrollArea::minimumSizeHint();
    const int needed = m_widestItem + m_margins.left() + m_margins.right() + 2 * frameWidth()
        + verticalScrollBar()->sizeHint().width();
    return { std::max(scrollArea.width(), needed), scrollArea.height() };
}

void LazyColumn::computeOffsets(std::size_t from)
{
    m_offsets.resize(m_heights.size());
    for (std::size_t index = from; index < m_heights.size(); ++index)
        m_offsets[index]
            = index == 0 ? m_margins.top() : m_offsets[index - 1] + m_heights[index - 1] + m_spacing;
}

void LazyColumn::updateScrollBar()
{
    const qint64 range = std::clamp<qint64>(contentHeight() - viewport()->height(), 0, kMaximumScroll);
    verticalScrollBar()->setRange(0, static_cast<int>(range));
    verticalScrollBar()->setPageStep(viewport()->height());
}

void LazyColumn::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
    place();
}

void LazyColumn::scrollContentsBy(int, int)
{
    place();
}

int LazyColumn::firstItemAt(qint64 y) const
{
    // The last item that starts at or above y.
    const auto after = std::upper_bound(m_offsets.begin(), m_offsets.end(), y);
    return std::max(0, static_cast<int>(after - m_offsets.begin()) - 1);
}

bool LazyColumn::ensureItem(int index, int width)
{
    QWidget *&item = m_live[index];
    if (!item) {
        item = m_factory(index);
        item->setParent(viewport());
        item->show();
    }
    const int height = itemHeight(item, width);
    if (height == m_heights[index])
        return true;
    m_heights[index] = height;
    computeOffsets(index + 1);
    updateScrollBar();
    return false;
}

void LazyColumn::place()
{
    if (m_placing || m_heights.empty())
        return;
    m_placing = true;
    const int width = std::max(0, viewport()->width() - m_margins.left() - m_margins.right());
    const int viewHeight = viewport()->height();
    // Half a screen made ahead in each direction keeps scrolling smooth.
    const qint64 top = verticalScrollBar()->value();
    const qint64 from = std::max<qint64>(0, top - viewHeight / 2);
    const qint64 to = top + viewHeight + viewHeight / 2;
    for (int index = firstItemAt(from); index < count() && m_offsets[index] < to; ++index) {
        if (!ensureItem(index, width))
            index = firstItemAt(from) - 1; // the items below moved: look again
    }
    const qint64 scrolled = verticalScrollBar()->value(); // a shorter column may have clamped it
    for (const auto &[index, item] : m_live)
        item->setGeometry(
            m_margins.left(), static_cast<int>(m_offsets[index] - scrolled), width, m_heights[index]);
    // Items more than two screens away are dropped, so memory stays bounded while scrolling.
    releaseOutside(top - 2 * viewHeight, top + 3 * viewHeight);
    m_placing = false;
    noteWidestItem();
}

void LazyColumn::noteWidestItem()
{
    int widest = 0;
    for (const auto &[index, item] : m_live)
        widest = std::max(widest, item->minimumSizeHint().width());
    if (widest != m_widestItem) {
        m_widestItem = widest;
        updateGeometry();
    }
}

void LazyColumn::releaseOutside(qint64 top, qint64 bottom)
{
    for (auto it = m_live.begin(); it != m_live.end();) {
        const qint64 itemTop = m_offsets[it->first];
        if (itemTop + m_heights[it->first] < top || itemTop > bottom) {
            delete it->second;
            it = m_live.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace ondrel
