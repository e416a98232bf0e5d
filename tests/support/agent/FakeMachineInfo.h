// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "os/hardware/MachineInfo.h"

namespace ondrel::test {

/// Machine facts the test sets; the state is shared so the test can change them later.
class FakeMachineInfo final : public MachineInfo
{
public:
    struct State
    {
        std::optional<QString> serialNumber;
        std::optional<QString> model;
    };

    explicit FakeMachineInfo(std::shared_ptr<State> state)
        : m_state(std::move(state))
    { }

    std::optional<QString> serialNumber() const override { return m_state->serialNumber; }
    std::optional<QString> model() const override { return m_state->model; }

private:
    std::shared_ptr<State> m_state;
};

} // namespace ondrel::test
