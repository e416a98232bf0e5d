// SPDX-License-Identifier: MIT
#include "support/TestRegistry.h"

namespace ondrel::test {

TestRegistry &TestRegistry::instance()
{
    // Test-only: the registrars of the linked test files fill it before main() runs.
    static TestRegistry registry;
    return registry;
}

void TestRegistry::add(const char *name, Factory create)
{
    m_entries.push_back({ name, std::move(create) });
}

} // namespace ondrel::test
