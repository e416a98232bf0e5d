// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

namespace ondrel {

/**
 * Which state of a file a problem was last reported for: a file that stays broken is
 * reported once, and again only after it changed (its inode, size, times or mode) or its
 * problem did. Usable from any thread.
 */
class FileProblemMemory
{
public:
    /// True when this problem with the file as it is now was not reported yet; remembers it.
    bool isNew(const QString &path, const QString &problem);
    /// The file is fine again: a later problem is new.
    void forget(const QString &path);

private:
    QMutex m_mutex;
    QHash<QString, QByteArray> m_reported; // path -> problem and file state
};

} // namespace ondrel
