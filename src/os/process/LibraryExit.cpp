// SPDX-License-Identifier: MIT
#include "os/process/LibraryExit.h"

#include <memory>
#include <stdlib.h>

#include "os/process/ExitImmediately.h"

namespace ondrel {

namespace {

using Handler = std::function<void()>;

[[noreturn]] void endInstead(const Handler &handler)
{
    handler();
    exitImmediately(0);
}

/// Armed on the main thread; destroyed only when that thread calls exit().
class MainThreadExit
{
public:
    MainThreadExit() = default;
    MainThreadExit(const MainThreadExit &) = delete;
    MainThreadExit &operator=(const MainThreadExit &) = delete;

    ~MainThreadExit()
    {
        if (m_handler)
            endInstead(m_handler);
    }

    bool isArmed() const { return static_cast<bool>(m_handler); }
    void arm(Handler handler) { m_handler = std::move(handler); }

private:
    Handler m_handler;
};

void endOnOtherThread(int, void *argument)
{
    endInstead(*static_cast<const Handler *>(argument));
}

} // namespace

bool catchLibraryExit(std::function<void()> handler)
{
    thread_local MainThreadExit mainThread;
    if (mainThread.isArmed())
        return false;
    auto kept = std::make_unique<Handler>(handler);
    if (::on_exit(&endOnOtherThread, kept.get()) != 0)
        return false;
    // Owned by the C library's list of exit handlers from here on, which lasts as long as the process.
    kept.release();
    mainThread.arm(std::move(handler));
    return true;
}

} // namespace ondrel
