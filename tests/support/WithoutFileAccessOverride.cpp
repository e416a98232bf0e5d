// SPDX-License-Identifier: MIT
#include "support/WithoutFileAccessOverride.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ondrel::test {

namespace {

// Both bits lie below 32, so only the first of the two capability words (data[0]) holds them.
constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool capabilities(__user_cap_data_struct (&data)[2], bool write)
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    // With the version 3 header the kernel reads or writes two 32-bit data words, and pid 0 means
    // the calling thread; capget and capset are called through syscall directly.
    return syscall(write ? SYS_capset : SYS_capget, &header, &data) == 0;
}

} // namespace

WithoutFileAccessOverride::WithoutFileAccessOverride()
{
    __user_cap_data_struct data[2] {};
    // Returns with m_dropped still false when the read fails or neither override is effective, as
    // for a non-root run, so the destructor does nothing.
    if (!capabilities(data, false) || (data[0].effective & kOverrides) == 0)
        return;
    m_savedEffective[0] = data[0].effective;
    m_savedEffective[1] = data[1].effective;
    data[0].effective &= ~kOverrides;
    m_dropped = capabilities(data, true);
}

WithoutFileAccessOverride::~WithoutFileAccessOverride()
{
    if (!m_dropped)
        return;
    __user_cap_data_struct data[2] {};
    if (!capabilities(data, false))
        return;
    // Only the effective sets are put back; the permitted and inheritable sets keep the values
    // just read.
    data[0].effective = m_savedEffective[0];
    data[1].effective = m_savedEffective[1];
    capabilities(data, true);
}

} // namespace ondrel::test
