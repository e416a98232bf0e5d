// SPDX-License-Identifier: MIT
#include "presence/model/FingerprintStringPool.h"

namespace ondrel {

// The four location identifiers and every rule reached from the fingerprint are shared; the pool
// keeps growing across calls, so one pool serves a whole file.
void FingerprintStringPool::share(Fingerprint &fingerprint)
{
    share(fingerprint.locationPoint.locationId);
    share(fingerprint.locationPoint.levelId);
    share(fingerprint.locationPoint.zoneId);
    share(fingerprint.locationPoint.placeId);
    share(fingerprint.rules);
}

// Conditions hold rules of their own, so this recurses through condition.rules to any depth,
// sharing names and argument texts at each level.
void FingerprintStringPool::share(QList<FingerprintRule> &rules)
{
    for (FingerprintRule &rule : rules) {
        share(rule.name);
        for (FingerprintCondition &condition : rule.conditions) {
            for (FingerprintConditionArgument &argument : condition.arguments) {
                share(argument.name);
                share(argument.value);
            }
            share(condition.rules);
        }
    }
}

// QSet::insert returns the stored equal text when one exists, and assigning it makes `text` use
// that copy's data; empty texts are skipped.
void FingerprintStringPool::share(QString &text)
{
    if (!text.isEmpty())
        text = *m_texts.insert(text);
}

void FingerprintStringPool::share(std::optional<QString> &text)
{
    if (text)
        share(*text);
}

} // namespace ondrel
