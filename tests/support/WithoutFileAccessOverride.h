// SPDX-License-Identifier: MIT
#pragma once

namespace ondrel::test {

/**
 * Lets file permissions apply to this thread while it lives, also when the tests run as
 * root: drops the effective capabilities that bypass them and restores them at the end.
 * Without root nothing needs dropping.
 */
class WithoutFileAccessOverride
{
public:
    WithoutFileAccessOverride();
    ~WithoutFileAccessOverride();

    WithoutFileAccessOverride(const WithoutFileAccessOverride &) = delete;
    WithoutFileAccessOverride &operator=(const WithoutFileAccessOverride &) = delete;

private:
    unsigned m_savedEffective[2] {};
    bool m_dropped = false;
};

} // namespace ondrel::test
