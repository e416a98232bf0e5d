// SPDX-License-Identifier: MIT
#include "app/views/ConditionPresentation.h"

#include <QCoreApplication>

namespace ondrel {

namespace {

// Must match the context given to each QT_TRANSLATE_NOOP below, or translate() finds no entry.
const char *const context = "ConditionView";

// QT_TRANSLATE_NOOP only marks each verb for extraction and stores the source text. Translation
// happens later in translatedVerb.
const ArgumentRow cidrRangeArgumentRow { QT_TRANSLATE_NOOP("ConditionView", "in"),
    QStringLiteral("cidrRange") };
// Shares the verb "to" with hostportArgumentRow but reads the "address" argument.
const ArgumentRow addressArgumentRow { QT_TRANSLATE_NOOP("ConditionView", "to"), QStringLiteral("address") };
const ArgumentRow urlArgumentRow { QT_TRANSLATE_NOOP("ConditionView", "at"), QStringLiteral("url") };
const ArgumentRow hostportArgumentRow { QT_TRANSLATE_NOOP("ConditionView", "to"),
    QStringLiteral("hostport") };
const ArgumentRow matchArgumentRow { QT_TRANSLATE_NOOP("ConditionView", "contains"),
    QStringLiteral("match") };

} // namespace

// Maps each condition type to a symbol, an untranslated title, its argument rows and two flags.
// webContent and connection set the first flag; orGroup sets the second and has no rows.
ConditionPresentation ConditionPresentation::of(FingerprintConditionType type)
{
    switch (type) {
    case FingerprintConditionType::internalIp:
        return { QStringLiteral("network.badge.shield.half.filled"),
            QT_TRANSLATE_NOOP("ConditionView", "Internal IP"), { cidrRangeArgumentRow } };
    case FingerprintConditionType::externalIp:
        return { QStringLiteral("globe"), QT_TRANSLATE_NOOP("ConditionView", "External IP"),
            { cidrRangeArgumentRow } };
    case FingerprintConditionType::ping:
        return { QStringLiteral("arrow.triangle.2.circlepath"),
            QT_TRANSLATE_NOOP("ConditionView", "Ping Check"), { addressArgumentRow } };
    case FingerprintConditionType::webContent:
        return { QStringLiteral("doc.text.magnifyingglass"),
            QT_TRANSLATE_NOOP("ConditionView", "Web Content"), { urlArgumentRow, matchArgumentRow }, true };
    case FingerprintConditionType::connection:
        return { QStringLiteral("link"), QT_TRANSLATE_NOOP("ConditionView", "Connection"),
            { hostportArgumentRow, matchArgumentRow }, true };
    case FingerprintConditionType::orGroup:
        return { QStringLiteral("plus.circle"), QT_TRANSLATE_NOOP("ConditionView", "Or Condition"), {}, false,
            true };
    }
    // Every enumerator returns above, so any other value is marked unreachable. The return that
    // follows only satisfies the compiler.
    Q_UNREACHABLE();
    return {};
}

QString ConditionPresentation::translatedTitle() const
{
    // The title is kept untranslated and translated on each call, so the currently installed
    // translator applies.
    return QCoreApplication::translate(context, title);
}

QString ConditionPresentation::translatedVerb(const ArgumentRow &row)
{
    return QCoreApplication::translate(context, row.verb);
}

QString ConditionPresentation::value(const FingerprintCondition &condition, const ArgumentRow &row)
{
    return argumentValue(condition.arguments, row.key).value_or(QStringLiteral("???"));
}

} // namespace ondrel
