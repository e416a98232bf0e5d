// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include "app/views/ViewEnvironment.h"

class QTabWidget;

namespace ondrel {

class StatusPage;

/**
 * The status window "Ondrel Agent" (object name "mainwindow"): five tabs, Agent, Machine,
 * Interfaces, Addresses and Fingerprints, each built from the environment's state and
 * rebuilt when its part of the state changes.
 */
class StatusWindow : public QWidget
{
    Q_OBJECT

public:
    explicit StatusWindow(const ViewEnvironment &environment, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }

    QSize sizeHint() const override;

private:
    void addPage(StatusPage *page, const QString &title);

    ViewEnvironment m_environment;
    QTabWidget *m_tabs;
};

} // namespace ondrel
