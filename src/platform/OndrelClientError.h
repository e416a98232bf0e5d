// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

#include "platform/ServerError.h"
#include "wire/Error.h"

namespace ondrel {

/// An HTTP answer as a failure reports it: status code, header fields and URL.
struct HttpResponse
{
    int statusCode = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QUrl url;

    /// The first header field of that name (case-insensitive); none when absent.
    std::optional<QByteArray> header(QByteArrayView name) const;
};

/// Why a platform call was answered with a failure, or could not be formed.
class OndrelClientError : public Error
{
public:
    enum class Case {
        serverError, // status >= 300 with a platform error body
        httpError, // status >= 300 with an empty or other body
        urlError, // no URL could be formed; nothing was sent
        headerError, // a header value holds a control character; nothing was sent
    };

    static OndrelClientError serverError(ServerError error);
    static OndrelClientError httpError(HttpResponse response);
    static OndrelClientError urlError();
    /// Names the header, never its value.
    static OndrelClientError headerError(QString headerName);

    Case errorCase() const { return m_case; }
    /// With serverError only.
    const std::optional<ServerError> &serverErrorBody() const { return m_serverError; }
    /// With httpError only.
    const std::optional<HttpResponse> &response() const { return m_response; }
    /// With headerError only.
    const QString &headerName() const { return m_headerName; }

private:
    OndrelClientError(Case errorCase, std::optional<ServerError> serverError,
        std::optional<HttpResponse> response, QString headerName = {});

    Case m_case;
    std::optional<ServerError> m_serverError;
    std::optional<HttpResponse> m_response;
    QString m_headerName;
};

} // namespace ondrel
