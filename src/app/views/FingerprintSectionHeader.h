// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QWidget>

#include "presence/model/Fingerprint.h"

namespace ondrel {

/// The header of one fingerprint's section: its name and its location point.
class FingerprintSectionHeader : public QWidget
{
    Q_OBJECT

public:
    explicit FingerprintSectionHeader(const Fingerprint &fingerprint, QWidget *parent = nullptr);

    /// The four identifiers joined by colons, with one blank at the end; a missing
    /// identifier is the empty text.
    static QString locationText(const LocationPoint &point);
};

} // namespace ondrel
