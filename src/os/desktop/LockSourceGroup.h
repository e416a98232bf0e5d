// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <vector>

#include "os/desktop/ScreenLockSource.h"

namespace ondrel {

/// Several lock sources heard as one: every lock and unlock any of them reports is passed on.
class LockSourceGroup final : public ScreenLockSource
{
    Q_OBJECT

public:
    explicit LockSourceGroup(
        std::vector<std::unique_ptr<ScreenLockSource>> sources, QObject *parent = nullptr);

    void start() override;
    void stop() override;

private:
    std::vector<std::unique_ptr<ScreenLockSource>> m_sources;
};

} // namespace ondrel
