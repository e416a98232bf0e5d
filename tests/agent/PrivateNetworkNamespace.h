// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ondrel::test {

/**
 * Runs one test function again in a child process inside fresh network and mount
 * namespaces (`unshare --net --mount`, needs root), where it may change links freely.
 */
class PrivateNetworkNamespace
{
public:
    struct Run
    {
        int exitCode = -1;
        QByteArray output;
    };

    /// True in the child process started by rerun().
    static bool isInside();
    /// Runs `testClass::testFunction` of this executable in the child and waits for it.
    static Run rerun(const char *testClass, const char *testFunction);
    /// Runs a command (such as `ip`) inside the namespace; true when it succeeded.
    static bool run(const QString &program, const QStringList &arguments);
    /// Mounts a sysfs that shows this namespace's interfaces on `path`.
    static bool mountSysfs(const QString &path);
};

} // namespace ondrel::test
