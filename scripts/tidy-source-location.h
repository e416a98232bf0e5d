// SPDX-License-Identifier: MIT
// Read by clang-tidy only (scripts/check-tidy). GCC 12's <source_location> needs a compiler
// builtin that clang 14 lacks, so under clang-tidy std::source_location would not exist and
// every test that reports its caller's line would fail to parse. This stands in for it; the
// build itself (GCC) never sees this file.
#pragma once

#if !__has_builtin(__builtin_source_location)
namespace std {
struct source_location
{
    static constexpr source_location current() noexcept { return {}; }
    constexpr unsigned line() const noexcept { return 0; }
    constexpr unsigned column() const noexcept { return 0; }
    constexpr const char *file_name() const noexcept { return ""; }
    constexpr const char *function_name() const noexcept { return ""; }
};
} // namespace std
#endif
