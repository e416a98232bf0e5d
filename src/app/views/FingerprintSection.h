// SPDX-License-Identifier: MIT
#pragma once

#include "app/views/ListSection.h"
#include "app/SymbolIcons.h"
#include "presence/model/Fingerprint.h"

namespace ondrel {

/// One fingerprint in the Fingerprints tab: its name and location above a row per rule.
class FingerprintSection : public ListSection
{
    Q_OBJECT

public:
    FingerprintSection(const Fingerprint &fingerprint, const SymbolIcons &icons, QWidget *parent = nullptr);
};

} // namespace ondrel
