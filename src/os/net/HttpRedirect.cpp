// SPDX-License-Identifier: MIT
#include "os/net/HttpRedirect.h"

namespace ondrel {

namespace {

bool isWebScheme(const QString &scheme)
{
    return scheme == u"http" || scheme == u"https";
}

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme() == u"https" ? 443 : 80);
}

bool policyAllows(HttpRedirects policy, const QUrl &from, const QUrl &to)
{
    switch (policy) {
    case HttpRedirects::noLessSafe:
        return !(from.scheme() == u"https" && to.scheme() == u"http");
    case HttpRedirects::sameOrigin:
        return HttpRedirect::isSameOrigin(from, to);
    case HttpRedirects::anyWeb:
        return true;
    }
    // Reached only for a value outside the enum, which is then refused.
    return false;
}

} // namespace

bool HttpRedirect::isSameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && effectivePort(a) == effectivePort(b);
}

HttpRedirect HttpRedirect::decide(const HttpRequest &sent, int status, const QByteArray &location)
{
    const bool keepsVerb = status == 307 || status == 308;
    const bool changesToGet = status == 301 || status == 302 || status == 303;
    // Examples: a POST answered with 307 returns the default result (Step::answer), so the 3xx
    // comes back unchanged. A 304 also comes back as the answer.
    if ((!keepsVerb && !changesToGet) || location.isEmpty() || (keepsVerb && sent.hasBody()))
        return {};
    // Relative Location values are resolved against the URL of the current hop. A result that is
    // still relative or invalid is treated as an answer.
    const QUrl target = sent.url.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
    if (!target.isValid() || target.isRelative())
        return {};
    if (!isWebScheme(target.scheme()))
        return { sent.redirects == HttpRedirects::sameOrigin ? Step::answer : Step::refuse, {} };
    if (target.host().isEmpty() || !policyAllows(sent.redirects, sent.url, target))
        return {};

    HttpRedirect redirect { Step::follow, sent };
    redirect.next.url = target;
    // Example: a POST answered with 302 becomes a GET with no body and no Content-Type field.
    // Other headers are copied from the sent request.
    if (changesToGet && sent.hasBody()) {
        redirect.next.verb = QByteArrayLiteral("GET");
        redirect.next.body.clear();
        redirect.next.headers.removeIf(
            [](const auto &field) { return field.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
    }
    return redirect;
}

} // namespace ondrel
