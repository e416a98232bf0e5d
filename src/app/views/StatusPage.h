// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QWidget>

#include "app/views/ViewEnvironment.h"

namespace ondrel {

/**
 * One tab of the status window. A page builds its content whole from the state and the
 * settings each time it is shown, and again on every change signal it follows while it is
 * shown; a hidden page only notes the change and rebuilds at its next show.
 */
class StatusPage : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString symbol READ symbol)

public:
    /// `navigationTitle` becomes the page's window title; `symbol` names its tab's icon.
    StatusPage(const ViewEnvironment &environment, const QString &navigationTitle, const QString &symbol,
        QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }

protected:
    virtual void rebuild() = 0;
    /// For change signals: rebuilds now when shown, else at the next show.
    void stateChanged();

    void showEvent(QShowEvent *event) override;

    const ViewEnvironment &environment() const { return m_environment; }
    StatusViewState &state() const { return m_environment.state; }
    const SymbolIcons &icons() const { return m_environment.icons; }

private:
    ViewEnvironment m_environment;
    QString m_symbol;
};

} // namespace ondrel
