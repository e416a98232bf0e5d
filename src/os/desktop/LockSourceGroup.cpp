// SPDX-License-Identifier: MIT
#include "os/desktop/LockSourceGroup.h"

namespace ondrel {

// Owns its sources and forwards each screenLocked and screenUnlocked from any of them, connected
// here before start(). start() and stop() go to every source in vector order.
LockSourceGroup::LockSourceGroup(std::vector<std::unique_ptr<ScreenLockSource>> sources, QObject *parent)
    : ScreenLockSource(parent)
    , m_sources(std::move(sources))
{
    for (const auto &source : m_sources) {
        connect(source.get(), &ScreenLockSource::screenLocked, this, &ScreenLockSource::screenLocked);
        connect(source.get(), &ScreenLockSource::screenUnlocked, this, &ScreenLockSource::screenUnlocked);
    }
}

void LockSourceGroup::start()
{
    for (const auto &source : m_sources)
        source->start();
}

void LockSourceGroup::stop()
{
    for (const auto &source : m_sources)
        source->stop();
}

} // namespace ondrel
