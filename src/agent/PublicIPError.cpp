// SPDX-License-Identifier: MIT
#include "agent/PublicIPError.h"

namespace ondrel {

namespace {

QString describe(PublicIPError::Case errorCase, const QString &detail)
{
    const QString kind = errorCase == PublicIPError::Case::timedOut ? QStringLiteral("timed out")
                                                                    : QStringLiteral("transport error");
    return detail.isEmpty() ? kind : kind + QStringLiteral(": ") + detail;
}

} // namespace

PublicIPError::PublicIPError(Case errorCase, const QString &detail)
    : std::runtime_error(describe(errorCase, detail).toStdString())
    , m_case(errorCase)
    , m_description(describe(errorCase, detail))
{ }

} // namespace ondrel
