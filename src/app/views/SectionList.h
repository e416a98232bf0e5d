// SPDX-License-Identifier: MIT
#pragma once

#include <QScrollArea>
#include <QString>

class QVBoxLayout;

namespace ondrel {

class ListSection;

/// A page's scrolling column of sections over the window's background.
class SectionList : public QScrollArea
{
    Q_OBJECT

public:
    explicit SectionList(QWidget *parent = nullptr);

    /// Removes every section and widget; the scroll position is kept as far as it still fits.
    void clear();
    ListSection *addSection(const QString &header);
    /// Takes ownership of `header`, which may be null.
    ListSection *addSection(QWidget *header);
    /// Takes ownership.
    void addWidget(QWidget *widget);

private:
    QVBoxLayout *m_layout;
};

} // namespace ondrel
