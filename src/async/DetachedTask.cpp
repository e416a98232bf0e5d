// SPDX-License-Identifier: MIT
#include "async/DetachedTask.h"

#include <exception>

namespace ondrel {

namespace {

QCoro::Task<> guarded(QCoro::Task<> task, SystemLog log, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        log.error(what + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        log.error(what + QStringLiteral(" failed with an unknown error"));
    }
}

} // namespace

void startDetached(QCoro::Task<> task, const SystemLog &log, const QString &what)
{
    // The returned task is dropped on purpose: QCoro keeps the frame alive until it ends.
    [[maybe_unused]] const QCoro::Task<> running = guarded(std::move(task), log, what);
}

} // namespace ondrel
