// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

#include "config/Settings.h"
#include "os/net/HttpTransfer.h"
#include "os/log/SystemLog.h"
#include "platform/OndrelClientCore.h"
#include "presence/model/FingerprintFile.h"

namespace ondrel {

class HttpSession;

/// The largest fingerprint file accepted; a 10,000-fingerprint file is a few megabytes.
inline constexpr qint64 kFingerprintFileMaxBodySize = 32 * 1024 * 1024;
/// How long a whole download may take: a file at the cap still arrives over a link of about
/// 56 KB/s, while one that trickles in a byte at a time cannot hold the refresh for ever.
inline constexpr std::chrono::milliseconds kFingerprintDownloadTotalTimeout { 10 * 60'000 };

/// What a fetch gives its caller.
struct FingerprintFetch
{
    /// The download, or the disk copy, or none.
    std::optional<FingerprintFile> file;
    /// Why a download that is in `file` could not be kept on disk; none when it was (or
    /// when `file` is not a download).
    std::optional<QString> saveFailure;
};

/**
 * Downloads the fingerprint file with entity-tag revalidation ("fingerprintETag") and
 * keeps the last good download as "fingerprintFile.json" in the data directory, which
 * stands in whenever the server has nothing new or its answer cannot be used.
 *
 * Cheap to copy; a fetch may outlive the client (not the HTTP session).
 */
class FingerprintFileClient
{
public:
    static constexpr QLatin1StringView fileName { "fingerprintFile.json" };

    /// `directory` empty: no data directory is known, and the disk copy cannot be used.
    explicit FingerprintFileClient(HttpSession &session, Settings settings,
        QString directory = defaultDirectory(),
        HttpTransferLimits limits
        = { kPlatformRequestTimeout, kFingerprintDownloadTotalTimeout, kFingerprintFileMaxBodySize });

    /// The application's data directory ($XDG_DATA_HOME/...); empty when none is known.
    static QString defaultDirectory();

    QString directory() const { return m_directory; }

    /**
     * GETs the file. A 200 that decodes (dates with a fraction and a zone) is returned, and
     * its entity tag stored once it is saved; when it cannot be saved it is returned all
     * the same, with the reason. A 200 that cannot be used, and every other status but
     * 403, gives the disk copy (none when there is none). The stored tag is removed
     * whenever the answer leaves no usable copy on disk, so the next fetch downloads in full.
     * A tag with a control character is neither stored nor sent.
     *
     * Throws OndrelClientError urlError (not an http(s) URL; nothing sent), httpError
     * (status 403; response()->statusCode tells it apart), TransportError (no HTTP
     * answer), or what load() throws when the disk copy is needed.
     */
    QCoro::Task<FingerprintFetch> fetch(QString urlText) const;

    /// The disk copy (whole-second dates); none when it does not exist. Throws
    /// FingerprintFileError (directoryError, readError: also for a symbolic link in its
    /// place, which is never followed) or JsonDecodeError.
    std::optional<FingerprintFile> load() const;

    /// Replaces the disk copy atomically, mode 0600, creating the directory (0700) when
    /// missing; a symbolic link in its place is replaced, what it points at left alone.
    /// Throws FingerprintFileError (directoryError, writeError).
    void save(const FingerprintFile &file) const;

private:
    static QCoro::Task<FingerprintFetch> fetchWith(FingerprintFileClient client, QString urlText);
    FingerprintFetch takeAnswer(const HttpTransferResult &answer) const;
    FingerprintFetch takeDownload(const HttpTransferResult &answer) const;
    std::optional<FingerprintFile> loadFallback() const;
    /// The stored tag when it can be sent; a bad one is removed, with one error line.
    std::optional<QString> storedTag() const;
    /// Removes the stored tag when `tag` is none or not a clean value.
    void storeTag(const std::optional<QByteArray> &tag) const;
    QString filePath() const;

    HttpSession *m_session;
    Settings m_settings;
    QString m_directory;
    HttpTransferLimits m_limits;
    SystemLog m_log;
};

} // namespace ondrel
