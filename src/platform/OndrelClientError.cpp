// SPDX-License-Identifier: MIT
#include "platform/OndrelClientError.h"

namespace ondrel {

std::optional<QByteArray> HttpResponse::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

OndrelClientError::OndrelClientError(Case errorCase, std::optional<ServerError> serverError,
    std::optional<HttpResponse> response, QString headerName)
    : m_case(errorCase)
    , m_serverError(std::move(serverError))
    , m_response(std::move(response))
    , m_headerName(std::move(headerName))
{
    m_what = description().toUtf8();
}

OndrelClientError OndrelClientError::serverError(ServerError error)
{
    return OndrelClientError(Case::serverError, std::move(error), std::nullopt);
}

OndrelClientError OndrelClientError::httpError(HttpResponse response)
{
    return OndrelClientError(Case::httpError, std::nullopt, std::move(response));
}

OndrelClientError OndrelClientError::urlError()
{
    return OndrelClientError(Case::urlError, std::nullopt, std::nullopt);
}

OndrelClientError OndrelClientError::headerError(QString headerName)
{
    return OndrelClientError(Case::headerError, std::nullopt, std::nullopt, std::move(headerName));
}

QString OndrelClientError::description() const
{
    switch (m_case) {
    case Case::serverError:
        return QStringLiteral("serverError(statusCode: %1, message: \"%2\")")
            .arg(m_serverError->statusCode)
            .arg(m_serverError->message);
    case Case::httpError:
        return QStringLiteral("httpError(status %1 from %2)")
            .arg(m_response->statusCode)
            .arg(m_response->url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
    case Case::headerError:
        return QStringLiteral("headerError(the value of %1 holds a control character; nothing was sent)")
            .arg(m_headerName);
    case Case::urlError:
        break;
    }
    return QStringLiteral("urlError");
}

} // namespace ondrel
