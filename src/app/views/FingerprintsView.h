// SPDX-License-Identifier: MIT
#pragma once

#include "app/views/StatusPage.h"

class QVBoxLayout;

namespace ondrel {

class LazyColumn;

/**
 * The Fingerprints tab: the fingerprint file's version, then one section per fingerprint
 * with a row per rule; "None" before the first file. Sections are made as they scroll into
 * view, so a file of thousands of fingerprints opens without holding up the agent.
 */
class FingerprintsView : public StatusPage
{
    Q_OBJECT

public:
    explicit FingerprintsView(const ViewEnvironment &environment, QWidget *parent = nullptr);

    /// The column of sections; null while no file is shown.
    LazyColumn *sections() const { return m_sections; }

protected:
    void rebuild() override;

private:
    void clear();
    void add(QWidget *widget, int stretch, Qt::Alignment alignment = {});

    QVBoxLayout *m_layout;
    LazyColumn *m_sections = nullptr;
};

} // namespace ondrel
