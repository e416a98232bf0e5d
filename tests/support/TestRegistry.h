// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace ondrel::test {

/// The test classes linked into one test executable, in registration order.
class TestRegistry
{
public:
    using Factory = std::function<std::unique_ptr<QObject>()>;
    // The name is what main() compares against a "-class" argument, and create builds a fresh
    // instance each time it is called.
    struct Entry
    {
        // Only the pointer is kept, so the text must outlive the registry; ONDREL_TEST passes the
        // string literal made by #Class.
        const char *name;
        Factory create;
    };

    static TestRegistry &instance();
    void add(const char *name, Factory create);
    const std::vector<Entry> &entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

// Its constructor adds one entry, so a static TestRegistrar registers its class during static
// initialization, before main() runs.
struct TestRegistrar
{
    TestRegistrar(const char *name, TestRegistry::Factory create)
    {
        TestRegistry::instance().add(name, std::move(create));
    }
};

} // namespace ondrel::test

// Makes one static registrar per class, named after the class so that several classes in one file
// don't clash; the lambda upcasts the new test object to QObject.
#define ONDREL_TEST(Class)                                               \
    static const ondrel::test::TestRegistrar ondrelTestRegistrar##Class( \
        #Class, [] { return std::unique_ptr<QObject>(std::make_unique<Class>()); });
