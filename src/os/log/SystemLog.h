// SPDX-License-Identifier: MIT
#pragma once

#include <QLoggingCategory>
#include <QString>

#include <memory>

namespace ondrel {

/**
 * A handle on the system log for one component: a subsystem and a category.
 *
 * Lines go through Qt's message logging under the category "<subsystem>/<category>";
 * the handler that SystemLogHandler installs sends them to the journal (or standard
 * error), and tests capture them with a message handler of their own. Cheap to copy.
 */
class SystemLog
{
public:
    SystemLog(const QString &subsystem, const QString &category);

    /// The agent's own log for one component: the application identifier as the subsystem.
    static SystemLog agent(const QString &category);

    void debug(const QString &message) const;
    void info(const QString &message) const;
    void warning(const QString &message) const;
    void error(const QString &message) const;

    QString subsystem() const { return m_subsystem; }
    QString category() const { return m_category; }

    /// The Qt logging category name for a subsystem and category.
    static QByteArray categoryName(const QString &subsystem, const QString &category);

private:
    QString m_subsystem;
    QString m_category;
    std::shared_ptr<const QByteArray> m_name; // QLoggingCategory keeps a pointer to it
    std::shared_ptr<const QLoggingCategory> m_logCategory;
};

} // namespace ondrel
