// SPDX-License-Identifier: MIT
#include "agent/PublicIPError.h"

namespace ondrel {

namespace {

QString descriptionOf(PublicIPError::Case errorCase, const QString &detail)
{
    // Every case other than timedOut, that is transport, reads "transport error".
    const QString kind = errorCase == PublicIPError::Case::timedOut ? QStringLiteral("timed out")
                                                                    : QStringLiteral("transport error");
    // timedOut with an empty detail gives "timed out"; transport with "host not found" gives
    // "transport error: host not found".
    return detail.isEmpty() ? kind : kind + QStringLiteral(": ") + detail;
}

} // namespace

PublicIPError::PublicIPError(Case errorCase, const QString &detail)
    : Error(descriptionOf(errorCase, detail))
    , m_case(errorCase)
{ }

} // namespace ondrel
