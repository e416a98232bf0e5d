// SPDX-License-Identifier: MIT
#pragma once

#include <QFrame>

namespace ondrel {

/// The rounded background of a list section's rows, in the palette's base colour.
class ListCard : public QFrame
{
    Q_OBJECT

public:
    explicit ListCard(QWidget *parent = nullptr);

    /// The hairline between two rows, inset from the leading edge like the rows' text.
    static QWidget *separator();

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace ondrel
