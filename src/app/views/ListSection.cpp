// SPDX-License-Identifier: MIT
#include "app/views/ListSection.h"

#include <QVBoxLayout>

#include "app/views/ListCard.h"
#include "app/views/TextLabel.h"
#include "app/views/ViewStyle.h"

namespace ondrel {

namespace {

QWidget *textHeader(const QString &text)
{
    if (text.isEmpty())
        return nullptr;
    auto *header = new TextLabel(text, TextStyle::SectionHeader, Foreground::Secondary);
    header->setContentsMargins(ViewStyle::rowHorizontalPadding, 0, 0, 0);
    return header;
}

} // namespace

ListSection::ListSection(QWidget *header, QWidget *parent)
    : QWidget(parent)
    , m_card(new ListCard)
    , m_cardLayout(new QVBoxLayout(m_card))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (header)
        layout->addWidget(header);
    layout->addWidget(m_card);
    m_cardLayout->setContentsMargins(0, 2, 0, 2);
    m_cardLayout->setSpacing(0);
    // A section without rows shows its header alone.
    m_card->hide();
}

ListSection::ListSection(const QString &header, QWidget *parent)
    : ListSection(textHeader(header), parent)
{ }

void ListSection::add(QWidget *widget)
{
    m_cardLayout->addWidget(widget);
    widget->show(); // at once on a visible section, not at the next turn of the event loop
}

void ListSection::addRow(QWidget *row)
{
    if (m_rows > 0)
        add(ListCard::separator());
    add(row);
    ++m_rows;
    m_card->show();
}

} // namespace ondrel
