// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>

#include "os/files/FileProblemMemory.h"
#include "os/log/SystemLog.h"

namespace ondrel {

/**
 * A file that holds one JSON object. Reads are fresh every time: nothing is cached.
 * A missing file reads as an empty object; a file that is not a JSON object reads as
 * empty too, with an error line, and so does one that cannot be read, is not a regular
 * file (a FIFO, say) or is larger than 1 MiB. That line is written once for the file as it
 * is (`reported`, which copies share), not at every read. A read never blocks.
 */
class JsonObjectFile
{
public:
    explicit JsonObjectFile(
        QString path, std::shared_ptr<FileProblemMemory> reported = std::make_shared<FileProblemMemory>());

    QString path() const { return m_path; }

    QJsonObject read() const;

    /// True when the file exists but does not hold a JSON object.
    bool isCorrupt() const;

    /**
     * Replaces the file atomically, with mode 0600 (its folder, when missing, 0700). A file
     * that exists but cannot be read, is not a regular file or is too large is left as it
     * is: it read as empty, and replacing it would lose what it holds. A corrupt file is
     * first moved aside to "<path>.corrupt" so its contents are not lost.
     * Returns false, with an error line, when the file could not be written.
     */
    [[nodiscard]] bool write(const QJsonObject &object) const;

private:
    enum class State { Missing, Valid, Corrupt, Unreadable };
    State load(QJsonObject *object, QString *problem) const;

    QString m_path;
    std::shared_ptr<FileProblemMemory> m_reported;
    SystemLog m_log;
};

} // namespace ondrel
