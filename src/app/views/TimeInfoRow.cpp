// SPDX-License-Identifier: MIT
#include "app/views/TimeInfoRow.h"

#include "app/views/RelativeTime.h"
#include "app/views/TextLabel.h"

namespace ondrel {

namespace {

// Picks the value label before the row exists. With a date it is an empty secondary label that
// showTime() fills. Without one it is an italic tertiary "Never" that is never rewritten, because
// showTime() does nothing when the date is absent.
TextLabel *valueLabel(const std::optional<QDateTime> &date)
{
    if (date)
        return new TextLabel(QString(), TextStyle::Body, Foreground::Secondary);
    auto *never = new TextLabel(TimeInfoRow::tr("Never"), TextStyle::Body, Foreground::Tertiary);
    never->setItalic(true);
    return never;
}

} // namespace

// Delegates so that the one label built by valueLabel() can be both handed to LabeledRow and kept
// in m_value.
TimeInfoRow::TimeInfoRow(const QString &title, const QString &symbol, std::optional<QDateTime> date,
    const ViewEnvironment &environment, QWidget *parent)
    : TimeInfoRow(valueLabel(date), title, symbol, date, environment, parent)
{ }

TimeInfoRow::TimeInfoRow(TextLabel *value, const QString &title, const QString &symbol,
    std::optional<QDateTime> date, const ViewEnvironment &environment, QWidget *parent)
    : LabeledRow(environment.icons, symbol, title, value, parent)
    , m_date(std::move(date))
    , m_clock(environment.clock)
    , m_value(value)
{
    m_refresh.setInterval(environment.relativeTimeRefresh);
    connect(&m_refresh, &QTimer::timeout, this, &TimeInfoRow::showTime);
    // Fills the label at construction, so the row has text before its first show event.
    showTime();
}

void TimeInfoRow::showEvent(QShowEvent *event)
{
    LabeledRow::showEvent(event);
    showTime();
    // The timer runs only for a present date and hideEvent stops it, so hidden rows never redraw.
    // The showTime() call above catches up on time that passed while hidden.
    if (m_date)
        m_refresh.start();
}

void TimeInfoRow::hideEvent(QHideEvent *event)
{
    LabeledRow::hideEvent(event);
    m_refresh.stop();
}

void TimeInfoRow::showTime()
{
    if (m_date)
        m_value->setFullText(RelativeTime::text(*m_date, m_clock->now()));
}

} // namespace ondrel
