// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractScrollArea>
#include <QList>

#include <functional>
#include <map>
#include <vector>

namespace ondrel {

/**
 * A scrolling column of many items of known heights that makes only the items in and near
 * the view, so a list of thousands opens at once. Items are made again when they come back
 * into view. An item whose real height differs from the one given moves the items below it.
 * The column scrolls up and down only: it asks to be as wide as the widest item made needs.
 */
class LazyColumn : public QAbstractScrollArea
{
    Q_OBJECT

public:
    /// Makes item `index`; the column takes ownership.
    using Factory = std::function<QWidget *(int index)>;

    explicit LazyColumn(int spacing, QMargins margins, QWidget *parent = nullptr);

    /// Replaces every item; the scroll position is kept as far as it still fits.
    void setItems(std::vector<int> heights, Factory factory);
    int count() const { return static_cast<int>(m_heights.size()); }
    /// The items that exist now, in order.
    QList<QWidget *> liveItems() const;
    /// The height of the whole column with every item in it.
    qint64 contentHeight() const;

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void computeOffsets(std::size_t from);
    void updateScrollBar();
    void place();
    /// Makes the item when needed; false when its height turned out other than expected.
    bool ensureItem(int index, int width);
    int firstItemAt(qint64 y) const;
    void releaseOutside(qint64 top, qint64 bottom);
    void noteWidestItem();

    int m_spacing;
    QMargins m_margins;
    std::vector<int> m_heights;
    std::vector<qint64> m_offsets; // top of each item within the content
    Factory m_factory;
    std::map<int, QWidget *> m_live;
    bool m_placing = false;
    int m_widestItem = 0; // the least width that every live item needs
};

} // namespace ondrel
