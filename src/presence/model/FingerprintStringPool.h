// SPDX-License-Identifier: MIT
#pragma once

#include <QSet>
#include <QString>

#include "presence/model/Fingerprint.h"

namespace ondrel {

/**
 * Makes equal texts of a fingerprint file share one copy. Most of a large file's texts
 * repeat (rule and argument names, location identifiers), and each copy of its own costs
 * far more than its characters. Identifiers and names of fingerprints are left alone:
 * they hardly ever repeat.
 */
class FingerprintStringPool
{
public:
    void share(Fingerprint &fingerprint);

private:
    void share(QString &text);
    void share(std::optional<QString> &text);
    void share(QList<FingerprintRule> &rules);

    QSet<QString> m_texts;
};

} // namespace ondrel
