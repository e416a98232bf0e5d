// SPDX-License-Identifier: MIT
#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace ondrel {

/// One section of a list: an optional header above a rounded card of rows.
class ListSection : public QWidget
{
    Q_OBJECT

public:
    /// Without `header` (null) the section has none; `header` is shown as it is.
    explicit ListSection(QWidget *header, QWidget *parent = nullptr);
    /// A plain text header; none when empty.
    explicit ListSection(const QString &header, QWidget *parent = nullptr);

    /// Appends a row below the others, with a hairline between rows. Takes ownership.
    void addRow(QWidget *row);

private:
    void add(QWidget *widget);

    QFrame *m_card;
    QVBoxLayout *m_cardLayout;
    int m_rows = 0;
};

} // namespace ondrel
