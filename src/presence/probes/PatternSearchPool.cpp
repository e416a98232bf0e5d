// SPDX-License-Identifier: MIT
#include "presence/probes/PatternSearchPool.h"

namespace ondrel {

PatternSearchPool::PatternSearchPool(int threads)
{
    m_threads.setMaxThreadCount(threads);
}

PatternSearchPool::~PatternSearchPool()
{
    // Raised first, so running searches stop at their next step rather than at their deadline.
    m_closing->store(true);
    m_threads.waitForDone();
}

} // namespace ondrel
