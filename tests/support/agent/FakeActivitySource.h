// SPDX-License-Identifier: MIT
#pragma once

#include "os/desktop/UserActivitySource.h"

namespace ondrel::test {

/// An activity source the test drives; it reports clicks whatever its state, as a careless source might.
class FakeActivitySource final : public UserActivitySource
{
    Q_OBJECT

public:
    explicit FakeActivitySource(bool available = true)
        : m_available(available)
    { }

    bool start() override
    {
        ++starts;
        return m_available;
    }
    void stop() override { ++stops; }

    void click() { Q_EMIT activity(); }

    int starts = 0;
    int stops = 0;

private:
    bool m_available;
};

} // namespace ondrel::test
