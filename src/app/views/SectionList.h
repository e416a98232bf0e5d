// SPDX-License-Identifier: MIT
#pragma once

#include <QScrollArea>
#include <QString>

class QVBoxLayout;

namespace ondrel {

class ListSection;

/**
 * A page's scrolling column of sections over the window's background. It scrolls up and
 * down only, so it asks to be at least as wide as its widest row needs.
 */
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

    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QVBoxLayout *m_layout;
};

} // namespace ondrel
