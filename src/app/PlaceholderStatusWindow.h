// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

namespace ondrel {

/// A minimal status window ("Ondrel Agent", object name "mainwindow") that only says what it is.
class PlaceholderStatusWindow : public QWidget
{
    Q_OBJECT

public:
    explicit PlaceholderStatusWindow(QWidget *parent = nullptr);
};

} // namespace ondrel
