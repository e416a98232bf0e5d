// SPDX-License-Identifier: MIT
// Looks up one item with AgentSecretStore and prints what it found, so a test can watch
// the store from a process whose session bus is missing.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

#include "platform/AgentSecretStore.h"

namespace {

QCoro::Task<> probe(QString service, QString key)
{
    // A named store: GCC 12 destroys some temporaries of a co_await expression twice.
    const ondrel::AgentSecretStore store(std::make_shared<ondrel::KeychainConnection>(), service);
    const ondrel::AgentSecretLookup lookup = co_await store.lookup(key);
    switch (lookup.status) {
    case ondrel::AgentSecretLookup::Status::found:
        std::printf("found\n");
        break;
    case ondrel::AgentSecretLookup::Status::notFound:
        std::printf("notFound\n");
        break;
    case ondrel::AgentSecretLookup::Status::unavailable:
        std::printf("unavailable %s\n", qPrintable(lookup.problem));
        break;
    }
    std::fflush(stdout);
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3)
        return 2;
    QTimer::singleShot(0, &app, [&arguments] { probe(arguments.at(1), arguments.at(2)); });
    return app.exec();
}
