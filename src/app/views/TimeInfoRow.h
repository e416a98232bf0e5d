// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QTimer>

#include <optional>

#include "app/views/LabeledRow.h"
#include "app/views/ViewEnvironment.h"

namespace ondrel {

class TextLabel;

/// A row with a moment told relative to now, kept current while the row is shown; "Never"
/// when there is no moment.
class TimeInfoRow : public LabeledRow
{
    Q_OBJECT

public:
    /// `title` is shown as it is.
    TimeInfoRow(const QString &title, const QString &symbol, std::optional<QDateTime> date,
        const ViewEnvironment &environment, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    TimeInfoRow(TextLabel *value, const QString &title, const QString &symbol, std::optional<QDateTime> date,
        const ViewEnvironment &environment, QWidget *parent);
    void showTime();

    std::optional<QDateTime> m_date;
    std::shared_ptr<const Clock> m_clock;
    TextLabel *m_value;
    QTimer m_refresh;
};

} // namespace ondrel
