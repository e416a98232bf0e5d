// SPDX-License-Identifier: MIT
#include "app/views/SectionList.h"

#include <QEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "app/views/ListSection.h"
#include "app/views/ViewStyle.h"

namespace ondrel {

SectionList::SectionList(QWidget *parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Window);
    auto *content = new QWidget;
    m_layout = new QVBoxLayout(content);
    m_layout->setContentsMargins(
        ViewStyle::pageMargin, ViewStyle::pageMargin, ViewStyle::pageMargin, ViewStyle::pageMargin);
    m_layout->setSpacing(ViewStyle::sectionSpacing);
    m_layout->addStretch(1);
    setWidget(content);
}

void SectionList::clear()
{
    // Everything but the closing stretch.
    while (m_layout->count() > 1) {
        QLayoutItem *item = m_layout->takeAt(0);
        delete item->widget();
        delete item;
    }
}

ListSection *SectionList::addSection(const QString &header)
{
    auto *section = new ListSection(header);
    addWidget(section);
    return section;
}

ListSection *SectionList::addSection(QWidget *header)
{
    auto *section = new ListSection(header);
    addWidget(section);
    return section;
}

void SectionList::addWidget(QWidget *widget)
{
    m_layout->insertWidget(m_layout->count() - 1, widget);
    // A layout shows what it is given on a visible page only at the next turn of the event
    // loop; a rebuilt page is whole at once.
    widget->show();
}

QSize SectionList::minimumSizeHint() const
{
    // Room for the vertical scroll bar is kept, so that a list that grows taller than the
    // page does not cut its rows when the bar appears.
    const QSize scrollArea = QScrollArea::minimumSizeHint();
    const int content
        = widget()->minimumSizeHint().width() + 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    return { std::max(scrollArea.width(), content), scrollArea.height() };
}

bool SectionList::eventFilter(QObject *watched, QEvent *event)
{
    // The rows changed: so may the width they need, which the page's layout asks again.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

} // namespace ondrel
