// SPDX-License-Identifier: MIT
#include "platform/OndrelClientError.h"

namespace ondrel {

// Scans the fields in their stored order and ignores case, so "content-type" finds "Content-Type";
// when a name repeats, the first occurrence wins.
std::optional<QByteArray> HttpResponse::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

namespace {

// Dereferences serverError or response without checking, so each case must arrive with its
// payload, as the factory functions below supply it.
QString descriptionOf(OndrelClientError::Case errorCase, const std::optional<ServerError> &serverError,
    const std::optional<HttpResponse> &response, const QString &headerName)
{
    switch (errorCase) {
    case OndrelClientError::Case::serverError:
        return QStringLiteral("serverError(statusCode: %1, message: \"%2\")")
            .arg(serverError->statusCode)
            .arg(serverError->message);
    case OndrelClientError::Case::httpError:
        return QStringLiteral("httpError(status %1 from %2)")
            .arg(response->statusCode)
            .arg(response->url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
    case OndrelClientError::Case::headerError:
        // Only the header's name enters the text; its value is never passed in.
        return QStringLiteral("headerError(the value of %1 holds a control character; nothing was sent)")
            .arg(headerName);
    case OndrelClientError::Case::urlError:
        // Leaves the switch for the return below, which also covers any value outside the
        // enumerators.
        break;
    }
    return QStringLiteral("urlError");
}

} // namespace

// The base description is computed from the parameters while they are still intact, before they
// are moved into the members.
OndrelClientError::OndrelClientError(Case errorCase, std::optional<ServerError> serverError,
    std::optional<HttpResponse> response, QString headerName)
    : Error(descriptionOf(errorCase, serverError, response, headerName))
    , m_case(errorCase)
    , m_serverError(std::move(serverError))
    , m_response(std::move(response))
    , m_headerName(std::move(headerName))
{ }

OndrelClientError OndrelClientError::serverError(ServerError error)
{
    // ServerError converts implicitly to the optional; the header name defaults to empty.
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

} // namespace ondrel
