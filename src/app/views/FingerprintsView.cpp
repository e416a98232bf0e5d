// SPDX-License-Identifier: MIT
#include "app/views/FingerprintsView.h"

#include <QVBoxLayout>

#include "app/views/FingerprintSection.h"
#include "app/views/FingerprintSectionMetrics.h"
#include "app/views/LazyColumn.h"
#include "app/views/TextLabel.h"

namespace ondrel {

// The column's top margin is only the default spacing, because the page layout already adds the
// page margin above it.
FingerprintsView::FingerprintsView(const ViewEnvironment &environment, QWidget *parent)
    : StatusPage(environment, tr("Fingerprints"), QStringLiteral("list.number"), parent)
    , m_none(new TextLabel(tr("None")))
    , m_version(new TextLabel(QString()))
    , m_sections(new LazyColumn(ViewStyle::sectionSpacing,
          { ViewStyle::pageMargin, ViewStyle::defaultSpacing, ViewStyle::pageMargin, ViewStyle::pageMargin }))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, ViewStyle::pageMargin, 0, 0);
    layout->setSpacing(ViewStyle::defaultSpacing);
    // "None" and the column both take stretch 1, but only one of them is visible at a time. So
    // "None" is centred on the whole page, or the column fills it.
    layout->addWidget(m_none, 1, Qt::AlignCenter);
    layout->addWidget(m_version, 0, Qt::AlignHCenter);
    layout->addWidget(m_sections, 1);
    connect(&state(), &StatusViewState::fingerprintFileChanged, this, &FingerprintsView::stateChanged);
}

void FingerprintsView::rebuild()
{
    const std::optional<FingerprintFile> file = state().fingerprintFile();
    m_none->setVisible(!file);
    m_version->setVisible(file.has_value());
    m_sections->setVisible(file.has_value());
    if (!file) {
        // Passing no heights deletes every section that exists, so none outlives the file that was
        // removed.
        m_sections->setItems({}, {});
        return;
    }
    m_version->setFullText(tr("Fingerprint file version: %1").arg(file->fingerprintVersion));

    // The sample heights are measured again on each rebuild, using the current icons.
    const FingerprintSectionMetrics metrics(icons());
    std::vector<int> heights;
    heights.reserve(file->fingerprints.size());
    for (const Fingerprint &fingerprint : file->fingerprints)
        heights.push_back(metrics.sectionHeight(fingerprint));
    // Sections in file order; two fingerprints with one identifier both show.
    const QList<Fingerprint> fingerprints = file->fingerprints;
    const SymbolIcons &symbolIcons = icons();
    // The heights are estimates; if a section turns out to be a different height, the column moves
    // the sections below it.
    m_sections->setItems(std::move(heights), [fingerprints, &symbolIcons](int index) -> QWidget * {
        return new FingerprintSection(fingerprints.at(index), symbolIcons);
    });
}

} // namespace ondrel
