// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <optional>

#include "os/hardware/DisplayScanError.h"
#include "os/hardware/DisplayScanner.h"

namespace ondrel::test {

/// Answers every scan with the output (or failure) the test set; counts the scans.
class FakeDisplayScanner final : public DisplayScanner
{
public:
    struct State
    {
        QByteArray output;
        std::optional<QString> failure; // when set, scans fail with this description
        int scanCount = 0;
    };

    explicit FakeDisplayScanner(std::shared_ptr<State> state)
        : m_state(std::move(state))
    { }

    QByteArray scan() override
    {
        ++m_state->scanCount;
        if (m_state->failure)
            throw DisplayScanError(*m_state->failure);
        return m_state->output;
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace ondrel::test
