// SPDX-License-Identifier: MIT
// A local platform for trying the agent: writes the managed settings that point the agent at
// it, then reports every call it answers on standard output until it is ended.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include "DemoPlatform.h"

using namespace ondrel;

// Exits with 2 when --managed is missing and 1 when listening or writing fails. Otherwise it runs
// the event loop.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ondrel-demo-platform"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays the organisation's platform on 127.0.0.1 for an agent on this machine."));
    parser.addHelpOption();
    const QCommandLineOption managed(QStringLiteral("managed"),
        QStringLiteral("Where to write the managed settings (ondrel-agent/managed.json in a configuration "
                       "folder of $XDG_CONFIG_DIRS)."),
        QStringLiteral("path"));
    const QCommandLineOption range(QStringLiteral("range"),
        QStringLiteral("The IPv4 range of the demo location (default: this machine's network)."),
        QStringLiteral("cidr"));
    parser.addOption(managed);
    parser.addOption(range);
    // process() handles --help and unknown options itself and ends the program.
    parser.process(application);

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!parser.isSet(managed)) {
        err << "ondrel-demo-platform: --managed <path> is required\n";
        return 2;
    }

    // When --range is absent, value() is empty, and the constructor replaces an empty range with
    // the machine's network.
    demo::DemoPlatform platform({ .cidrRange = parser.value(range) });
    // Listening is checked before the settings are written, so no file is left pointing an agent
    // at a port nobody serves.
    if (!platform.isListening()) {
        err << "ondrel-demo-platform: cannot listen on 127.0.0.1\n";
        return 1;
    }
    QString error;
    if (!platform.writeManagedSettings(parser.value(managed), &error)) {
        err << "ondrel-demo-platform: cannot write " << parser.value(managed) << ": " << error << "\n";
        return 1;
    }
    out << "platform: listening at " << platform.endpoint().toString() << Qt::endl;
    out << "platform: location \"" << platform.locationName() << "\" is the range " << platform.cidrRange()
        << Qt::endl;
    out << "platform: managed settings written to " << parser.value(managed) << Qt::endl;
    // The platform is also the context object, so the connection ends with it. `out` outlives the
    // platform, so the lambda's reference to it stays valid.
    QObject::connect(
        &platform, &demo::DemoPlatform::called, &platform, [&out](const test::PlatformDouble::Call &call) {
            out << "platform: " << demo::DemoPlatform::describe(call) << Qt::endl;
        });
    // The return code comes from the event loop, which keeps answering calls until the application
    // quits.
    return QCoreApplication::exec();
}
