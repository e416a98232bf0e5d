// SPDX-License-Identifier: MIT
// One long-lived AgentSecretStore in a process of its own, driven over standard input, so
// that a test can give it a session bus and a keyring daemon that it ends and starts again.
// One command a line, one answer a line:
//   store <secret>                               -> stored | not stored
//   lookup                                       -> found <secret> | notFound | unavailable <problem>
//   checkin <endpoint> <projectId> <instanceId>  -> accepted | the look-up's answer | failed <why>
#include <QCoreApplication>
#include <QUrl>

#include "os/net/HttpSession.h"
#include "support/LoopbackSession.h"
#include "async/Attempt.h"
#include "platform/AgentSecretStore.h"
#include "platform/OndrelCheckinClient.h"
#include "support/LineServer.h"
#include "wire/Error.h"

namespace {

using ondrel::AgentSecretLookup;

QString describe(const AgentSecretLookup &lookup)
{
    switch (lookup.status) {
    case AgentSecretLookup::Status::found:
        return QStringLiteral("found ") + lookup.secret;
    case AgentSecretLookup::Status::notFound:
        return QStringLiteral("notFound");
    case AgentSecretLookup::Status::unavailable:
        return QStringLiteral("unavailable ") + lookup.problem;
    }
    return {};
}

class KeychainChild
{
public:
    explicit KeychainChild(QString service)
        : m_store(std::make_shared<ondrel::KeychainConnection>(), std::move(service))
        , m_server([this](const QString &line) { return replyTo(line.split(u' ')); })
    { }

private:
    QCoro::Task<QString> replyTo(QStringList words)
    {
        const QString command = words.value(0);
        const QString key = QString::fromUtf16(ondrel::AgentSecretStore::agentSecretKey);
        if (command == u"store") {
            // A named value: GCC 12 destroys some temporaries of a co_await expression twice.
            const QString secret = words.value(1);
            const bool stored = co_await m_store.store(key, secret);
            co_return stored ? QStringLiteral("stored") : QStringLiteral("not stored");
        }
        const AgentSecretLookup lookup = co_await m_store.lookupAgentSecret();
        if (command == u"lookup" || lookup.status != AgentSecretLookup::Status::found)
            co_return describe(lookup);
        co_return co_await checkin(lookup.secret, QUrl(words.value(1)), words.value(2), words.value(3));
    }

    QCoro::Task<QString> checkin(QString secret, QUrl endpoint, QString projectId, QString instanceId)
    {
        const ondrel::OndrelCheckinClient client(m_session, endpoint, secret);
        const QString agent = QStringLiteral("agent-1");
        const ondrel::AgentCheckinRequest request;
        const auto answer
            = co_await ondrel::attempt(client.postCheckin(agent, request, projectId, instanceId));
        co_return answer.failed() ? QStringLiteral("failed ") + ondrel::describe(answer.failure())
                                  : QStringLiteral("accepted");
    }

    ondrel::AgentSecretStore m_store;
    ondrel::HttpSession m_session { ondrel::test::loopbackSessionOptions() };
    ondrel::test::LineServer m_server;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 2)
        return 2;
    KeychainChild child(arguments.at(1));
    return app.exec();
}
