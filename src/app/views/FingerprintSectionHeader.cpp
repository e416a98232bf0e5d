// SPDX-License-Identifier: MIT
#include "app/views/FingerprintSectionHeader.h"

#include <QVBoxLayout>

#include "app/views/LabeledRow.h"
#include "app/views/TextLabel.h"
#include "app/views/ViewStyle.h"

namespace ondrel {

// The header shows two label and value lines, both in the Title3 style. Each line is left aligned,
// so it keeps its natural width instead of spreading across the section.
FingerprintSectionHeader::FingerprintSectionHeader(const Fingerprint &fingerprint, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    // Only a leading margin is set, matching the row padding, so the header text lines up with the
    // rows' content below.
    layout->setContentsMargins(ViewStyle::rowHorizontalPadding, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(LabeledRow::row({ new TextLabel(tr("name:"), TextStyle::Title3),
                                          new TextLabel(fingerprint.name, TextStyle::Title3) },
                          ViewStyle::defaultSpacing),
        0, Qt::AlignLeft);
    layout->addWidget(
        LabeledRow::row({ new TextLabel(tr("Location:"), TextStyle::Title3),
                            new TextLabel(locationText(fingerprint.locationPoint), TextStyle::Title3) },
            ViewStyle::defaultSpacing),
        0, Qt::AlignLeft);
}

// Each missing optional identifier becomes the empty text. For example, locationId "loc" with
// levelId "L2" and no zone or place gives "loc:L2:: ". The pattern goes through tr, so a
// translation can change the separators.
QString FingerprintSectionHeader::locationText(const LocationPoint &point)
{
    // All four are arguments of one call, so a "%1" inside an identifier stays text.
    return tr("%1:%2:%3:%4 ")
        .arg(point.locationId, point.levelId.value_or(QString()), point.zoneId.value_or(QString()),
            point.placeId.value_or(QString()));
}

} // namespace ondrel
