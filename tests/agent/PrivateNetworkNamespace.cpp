// SPDX-License-Identifier: MIT
#include "PrivateNetworkNamespace.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

namespace ondrel::test {

namespace {
// The variable set for the child; isInside() reads the same name.
const QString insideVariable = QStringLiteral("ONDREL_TEST_IN_PRIVATE_NETNS");
} // namespace

bool PrivateNetworkNamespace::isInside()
{
    return qEnvironmentVariableIsSet("ONDREL_TEST_IN_PRIVATE_NETNS");
}

// The child runs this same executable under unshare, with the variable set so that isInside() is
// true there; stdout and stderr are merged into one output.
PrivateNetworkNamespace::Run PrivateNetworkNamespace::rerun(const char *testClass, const char *testFunction)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(insideVariable, QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // A private mount namespace lets the child mount a sysfs of its own network namespace.
    child.start(QStringLiteral("unshare"),
        { QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("--"),
            QCoreApplication::applicationFilePath(), QStringLiteral("-class"), QString::fromLatin1(testClass),
            QString::fromLatin1(testFunction) });
    Run result;
    // After 120 seconds the child is killed and reaped before the output is read, and exitCode
    // keeps its -1.
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        result.output = "child did not finish: " + child.readAll();
        return result;
    }
    result.output = child.readAll();
    // A crash also gives -1, so a caller cannot tell it from a timeout by the code alone.
    result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return result;
}

bool PrivateNetworkNamespace::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // The command's output goes straight to the test's own output rather than being captured.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    // True only for a normal exit with code 0 within 30 seconds; a timeout or a crash gives false.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool PrivateNetworkNamespace::mountSysfs(const QString &path)
{
    // This mount(2) call mounts sysfs on the path; errno is reported when it fails, and false is
    // returned.
    if (::mount("sysfs", QFile::encodeName(path).constData(), "sysfs", 0, nullptr) != 0) {
        qWarning("mounting sysfs failed: %s", std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace ondrel::test
