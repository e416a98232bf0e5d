// SPDX-License-Identifier: MIT
#include "os/net/HttpRequest.h"

namespace ondrel {

namespace {

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

HttpRequest HttpRequest::get(QUrl url)
{
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

HttpRequest HttpRequest::post(QUrl url, QByteArray body, QByteArray contentType)
{
    HttpRequest request;
    request.url = std::move(url);
    request.verb = QByteArrayLiteral("POST");
    request.body = std::move(body);
    // Even an empty contentType adds the field, with an empty value.
    request.setHeader(QByteArrayLiteral("Content-Type"), contentType);
    return request;
}

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    // Every field with the same name is removed first, so the new one is appended at the end
    // rather than keeping the old one's position.
    headers.removeIf([&name](const auto &field) { return sameName(field.first, name); });
    headers.append({ name, value });
}

QByteArray HttpRequest::header(QByteArrayView name) const
{
    // Only the first match is returned. An empty value and a missing field both give an empty
    // result.
    for (const auto &[fieldName, value] : headers) {
        if (sameName(fieldName, name))
            return value;
    }
    return {};
}

void HttpRequest::bypassCaches()
{
    setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    setHeader(QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache"));
}

} // namespace ondrel
