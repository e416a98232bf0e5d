// SPDX-License-Identifier: MIT
// A running Agent over the real keychain, in a process of its own and driven over standard
// input, so that a test can give it a session bus and a keyring daemon that it ends and
// starts again. One command a line, one answer a line:
//   store     -> stored | not stored         (the platform double's secret, through the Agent's store)
//   start     -> started                     (the Agent's own first check-in included)
//   checkin   -> accepted | failed <why>     (Agent::checkinCall)
//   presence  -> accepted | failed <why>     (Agent::sendPresence)
//   calls     -> <sound check-ins> <sound presence reports> <registrations> <unsound calls>
#include <QCoreApplication>

#include "async/Attempt.h"
#include "support/LineServer.h"
#include "support/agent/AgentFixture.h"
#include "wire/Error.h"

namespace {

using ondrel::test::AgentFixture;
using ondrel::test::PlatformDouble;

ondrel::test::AgentFixtureOptions withStore(const ondrel::AgentSecretStore &store)
{
    ondrel::test::AgentFixtureOptions options;
    options.secretStore = store;
    return options;
}

class AgentKeychainChild
{
public:
    explicit AgentKeychainChild(const QString &service)
        : m_store(std::make_shared<ondrel::KeychainConnection>(), service)
        , m_fixture(withStore(m_store))
        , m_server([this](QString command) { return replyTo(std::move(command)); })
    { }

private:
    QCoro::Task<QString> replyTo(QString command)
    {
        // Arguments as named values: GCC 12 destroys some temporaries of a co_await expression twice.
        if (command == u"store") {
            const QString key = QString::fromUtf16(ondrel::AgentSecretStore::agentSecretKey);
            const QString secret = m_fixture.platform.secret();
            const bool stored = co_await m_store.store(key, secret);
            co_return stored ? QStringLiteral("stored") : QStringLiteral("not stored");
        }
        if (command == u"start") {
            m_fixture.start();
            co_return QStringLiteral("started");
        }
        if (command == u"checkin")
            co_return outcome(co_await ondrel::attempt(m_fixture.agent->checkinCall()));
        if (command == u"presence") {
            const QStringList serials;
            co_return outcome(
                co_await ondrel::attempt(m_fixture.agent->sendPresence(std::nullopt, 0, serials)));
        }
        co_return calls();
    }

    static QString outcome(const ondrel::Attempt<void> &attempt)
    {
        return attempt.failed() ? QStringLiteral("failed ") + ondrel::describe(attempt.failure())
                                : QStringLiteral("accepted");
    }

    QString calls() const
    {
        const QList<PlatformDouble::Call> all = m_fixture.platform.calls();
        const auto sound = [&all](const QString &suffix) {
            return std::count_if(all.cbegin(), all.cend(), [&suffix](const PlatformDouble::Call &call) {
                return call.path.endsWith(suffix) && call.problems.isEmpty();
            });
        };
        const auto unsound = std::count_if(all.cbegin(), all.cend(),
            [](const PlatformDouble::Call &call) { return !call.problems.isEmpty(); });
        return QStringLiteral("%1 %2 %3 %4")
            .arg(sound(QStringLiteral("/check-in")))
            .arg(sound(QStringLiteral("/presence")))
            .arg(m_fixture.platform.calls(QStringLiteral("/registration")).size())
            .arg(unsound);
    }

    // A copy of the Agent's store, sharing its keychain connection: the secret is put there
    // as the Agent's registration would have.
    const ondrel::AgentSecretStore m_store;
    AgentFixture m_fixture;
    ondrel::test::LineServer m_server;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 2)
        return 2;
    AgentKeychainChild child(arguments.at(1));
    return app.exec();
}
