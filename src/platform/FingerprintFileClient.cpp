// SPDX-License-Identifier: MIT
#include "platform/FingerprintFileClient.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>

#include "os/files/BoundedFileRead.h"
#include "os/files/PrivateFile.h"
#include "os/log/LogSubsystems.h"
#include "platform/FingerprintFileError.h"
#include "platform/OndrelClientError.h"
#include "platform/TransportError.h"
#include "wire/AbsoluteUrl.h"
#include "wire/JsonDecodeError.h"

namespace ondrel {

namespace {

/// Only web addresses: the network stack would also read local files for other schemes.
std::optional<QUrl> downloadUrl(const QString &text)
{
    const std::optional<QUrl> url = parseAbsoluteUrl(text);
    if (!url)
        return std::nullopt;
    const QString scheme = url->scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    return url;
}

HttpResponse responseOf(const HttpTransferResult &answer)
{
    return HttpResponse { answer.statusCode.value_or(0), answer.headers, answer.url };
}

/**
 * Whether an entity tag can be stored and sent back as it is: not empty, and no control
 * character (a CR or LF in it would add a header of its own) nor any character a header
 * cannot carry as one byte.
 */
bool isCleanEntityTag(QStringView tag)
{
    return !tag.isEmpty() && std::all_of(tag.begin(), tag.end(), [](QChar c) {
        const char16_t code = c.unicode();
        return (code >= 0x20 && code < 0x7f) || (code >= 0xa0 && code <= 0xff);
    });
}

/// A body over the cap still leaves an HTTP answer: its status counts, its body does not.
bool isOversized(const HttpTransferResult &answer)
{
    return answer.failure && answer.failure->tooLarge() && answer.statusCode;
}

} // namespace

FingerprintFileClient::FingerprintFileClient(
    HttpSession &session, Settings settings, QString directory, HttpTransferLimits limits)
    : m_session(&session)
    , m_settings(std::move(settings))
    , m_directory(std::move(directory))
    , m_limits(limits)
    , m_log(QString::fromLatin1(logSubsystems::fingerprintFile), QStringLiteral("FingerprintFileClient"))
{ }

QString FingerprintFileClient::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString FingerprintFileClient::filePath() const
{
    return QDir(m_directory).filePath(fileName);
}

QCoro::Task<FingerprintFetch> FingerprintFileClient::fetch(QString urlText) const
{
    return fetchWith(*this, std::move(urlText));
}

QCoro::Task<FingerprintFetch> FingerprintFileClient::fetchWith(FingerprintFileClient client, QString urlText)
{
    const std::optional<QUrl> url = downloadUrl(urlText);
    if (!url)
        throw OndrelClientError::urlError();

    HttpRequest request = HttpRequest::get(*url);
    if (const std::optional<QString> tag = client.storedTag()) {
        request.setHeader(QByteArrayLiteral("If-None-Match"), tag->toLatin1());
        // The revalidation must reach the server, never a cache on the way.
        request.bypassCaches();
    }
    HttpTransfer transfer(*client.m_session, std::move(request), client.m_limits);
    const HttpTransferResult answer = co_await transfer.result();
    if (answer.failure && !isOversized(answer))
        throw TransportError(answer.failure->code, answer.failure->description);
    co_return client.takeAnswer(answer);
}

FingerprintFetch FingerprintFileClient::takeAnswer(const HttpTransferResult &answer) const
{
    const HttpResponse response = responseOf(answer);
    // No status would mean no HTTP answer at all; only http(s) URLs get this far.
    const int status = answer.statusCode.value_or(200);
    m_log.debug(QStringLiteral("Fingerprint status code: %1").arg(status));

    if (status == 200)
        return takeDownload(answer);
    storeTag(response.header("ETag"));
    if (status == 403)
        throw OndrelClientError::httpError(response);
    return { loadFallback(), std::nullopt };
}

FingerprintFetch FingerprintFileClient::takeDownload(const HttpTransferResult &answer) const
{
    QString problem;
    if (isOversized(answer)) {
        problem = answer.failure->description;
    } else {
        try {
            FingerprintFile file
                = FingerprintFile::fromJsonBytes(answer.body, FingerprintDateRule::WithFraction);
            try {
                save(file);
            } catch (const FingerprintFileError &error) {
                // A good file is used all the same; without its tag the next fetch downloads it
                // again, as a 304 would point to a disk copy that is not there.
                storeTag(std::nullopt);
                return { std::move(file), error.description() };
            }
            // Only a file that is kept may be revalidated by its tag.
            storeTag(responseOf(answer).header("ETag"));
            return { std::move(file), std::nullopt };
        } catch (const JsonDecodeError &error) {
            problem = error.description();
        }
    }
    m_log.error(QStringLiteral("Error fetching fingerprint ") + problem);
    // A tag kept for a body we could not use would be answered 304 for ever.
    storeTag(std::nullopt);
    return { loadFallback(), std::nullopt };
}

std::optional<FingerprintFile> FingerprintFileClient::loadFallback() const
{
    // Without a usable copy, a 304 would leave the agent with nothing: ask in full next time.
    std::optional<FingerprintFile> copy;
    try {
        copy = load();
    } catch (...) {
        storeTag(std::nullopt);
        throw;
    }
    if (!copy)
        storeTag(std::nullopt);
    return copy;
}

std::optional<QString> FingerprintFileClient::storedTag() const
{
    const std::optional<QString> tag = m_settings.string(SettingsKey::FingerprintETag);
    if (!tag || isCleanEntityTag(*tag))
        return tag;
    // Stored by an earlier version, or written by hand: the download goes unconditional.
    m_log.error(QStringLiteral("Dropping the stored fingerprint entity tag: not a clean header value"));
    storeTag(std::nullopt);
    return std::nullopt;
}

void FingerprintFileClient::storeTag(const std::optional<QByteArray> &tag) const
{
    std::optional<QString> text = tag ? std::optional(QString::fromLatin1(*tag)) : std::nullopt;
    if (text && !isCleanEntityTag(*text)) {
        m_log.error(QStringLiteral("Not storing the fingerprint entity tag: not a clean header value"));
        text.reset();
    }
    const bool stored = text ? m_settings.setString(SettingsKey::FingerprintETag, *text)
                             : m_settings.remove(SettingsKey::FingerprintETag);
    if (!stored)
        m_log.error(QStringLiteral("Unable to store the fingerprint entity tag"));
}

std::optional<FingerprintFile> FingerprintFileClient::load() const
{
    if (m_directory.isEmpty())
        throw FingerprintFileError::directoryError();
    const QString path = filePath();
    // Read on the event loop: a FIFO in its place must not hold the agent, nor a huge file
    // its memory. No copy we wrote is larger than a download may be. The copy is ours alone:
    // a link in its place is not it.
    BoundedFileRead file = readBoundedFile(
        path, m_limits.maxBodySize.value_or(kFingerprintFileMaxBodySize), FileLinks::NotFollowed);
    if (file.state == BoundedFileRead::State::Missing)
        return std::nullopt;
    if (file.state == BoundedFileRead::State::Unreadable)
        throw FingerprintFileError::readError(path, file.problem);
    return FingerprintFile::fromJsonBytes(file.bytes, FingerprintDateRule::WholeSeconds);
}

void FingerprintFileClient::save(const FingerprintFile &file) const
{
    const QByteArray bytes = file.toJsonBytes(FingerprintDateRule::WholeSeconds);
    if (m_directory.isEmpty())
        throw FingerprintFileError::directoryError();
    // The organisation's rules are for this user alone. On a first start the data directory
    // usually does not exist yet: it is created with the file.
    const QString path = filePath();
    QString problem;
    if (!writePrivateFile(path, bytes, &problem, FileLinks::NotFollowed))
        throw FingerprintFileError::writeError(path, problem);
}

} // namespace ondrel
