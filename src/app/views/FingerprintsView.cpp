// SPDX-License-Identifier: MIT
#include "app/views/FingerprintsView.h"

#include <QVBoxLayout>

#include "app/views/FingerprintSection.h"
#include "app/views/FingerprintSectionMetrics.h"
#include "app/views/LazyColumn.h"
#include "app/views/TextLabel.h"

namespace ondrel {

FingerprintsView::FingerprintsView(const ViewEnvironment &environment, QWidget *parent)
    : StatusPage(environment, tr("Fingerprints"), QStringLiteral("list.number"), parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, ViewStyle::pageMargin, 0, 0);
    m_layout->setSpacing(ViewStyle::defaultSpacing);
    connect(&state(), &StatusViewState::fingerprintFileChanged, this, &FingerprintsView::stateChanged);
}

void FingerprintsView::clear()
{
    m_sections = nullptr;
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void FingerprintsView::add(QWidget *widget, int stretch, Qt::Alignment alignment)
{
    m_layout->addWidget(widget, stretch, alignment);
    widget->show(); // at once, not at the next turn of the event loop
}

void FingerprintsView::rebuild()
{
    clear();
    const std::optional<FingerprintFile> file = state().fingerprintFile();
    if (!file) {
        add(new TextLabel(tr("None")), 0, Qt::AlignCenter);
        return;
    }
    add(new TextLabel(tr("Fingerprint file version: %1").arg(file->fingerprintVersion)), 0, Qt::AlignHCenter);

    const FingerprintSectionMetrics metrics(icons());
    std::vector<int> heights;
    heights.reserve(file->fingerprints.size());
    for (const Fingerprint &fingerprint : file->fingerprints)
        heights.push_back(metrics.sectionHeight(fingerprint));

    m_sections = new LazyColumn(ViewStyle::sectionSpacing,
        { ViewStyle::pageMargin, ViewStyle::defaultSpacing, ViewStyle::pageMargin, ViewStyle::pageMargin });
    add(m_sections, 1);
    // Sections in file order; two fingerprints with one identifier both show.
    const QList<Fingerprint> fingerprints = file->fingerprints;
    const SymbolIcons &symbolIcons = icons();
    m_sections->setItems(std::move(heights), [fingerprints, &symbolIcons](int index) -> QWidget * {
        return new FingerprintSection(fingerprints.at(index), symbolIcons);
    });
}

} // namespace ondrel
