// SPDX-License-Identifier: MIT
#include "FakeViewState.h"

namespace ondrel::test {

QCoro::Task<std::optional<QString>> FakeViewState::computerName() const
{
    co_return m_computerName;
}

} // namespace ondrel::test
