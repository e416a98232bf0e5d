// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include "os/net/HttpRequest.h"

namespace ondrel {

/// What an exchange does with a redirect answer under its request's redirect policy.
struct HttpRedirect
{
    enum class Step {
        answer, // the 3xx is the answer: not a redirect, or one the policy does not follow
        follow, // send `next`
        refuse, // a target that is no web address: the exchange fails
    };

    Step step = Step::answer;
    HttpRequest next;

    /**
     * For an answer with `status` and a Location header `location` (empty: none) to `sent`.
     * A request with a body follows only 301, 302 and 303, as a GET without the body; a 307 or
     * 308 would send the body a second time, so it is left to the caller.
     */
    static HttpRedirect decide(const HttpRequest &sent, int status, const QByteArray &location);

    static bool isSameOrigin(const QUrl &a, const QUrl &b);
};

} // namespace ondrel
