// SPDX-License-Identifier: MIT
#pragma once

namespace ondrel {

/// Why an HTTP exchange produced no usable answer.
enum class HttpError {
    unsafeHeader, // a header value held a control character: nothing was sent
    unsupportedUrl, // not an http or https URL (a redirect's target included)
    hostNotFound,
    connectionRefused,
    connectionFailed, // no connection for another reason (unreachable, reset while connecting)
    proxy,
    tls, // handshake or certificate verification
    timedOut,
    cancelled,
    tooLarge, // the decoded body passed the cap
    headerTooLarge,
    connectionLost, // the connection ended before the answer was complete
    notSentAgain, // the connection ended after the body went out; it is never sent twice
    badContent, // a body that could not be decoded (corrupt gzip or deflate)
    badAnswer, // not an HTTP answer
    tooManyRedirects,
    other,
};

} // namespace ondrel
