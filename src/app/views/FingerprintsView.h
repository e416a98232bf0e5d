// SPDX-License-Identifier: MIT
#pragma once

#include "app/views/StatusPage.h"

namespace ondrel {

class LazyColumn;
class TextLabel;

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

    /// The column of sections, hidden while there is no file.
    LazyColumn *sections() const { return m_sections; }

protected:
    void rebuild() override;

private:
    TextLabel *m_none;
    TextLabel *m_version;
    LazyColumn *m_sections;
};

} // namespace ondrel
