// SPDX-License-Identifier: MIT
#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>

#include "platform/KeyManager.h"
#include "platform/Signing.h"
#include "support/AwaitTask.h"
#include "support/PlatformDouble.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using test::PlatformDouble;

namespace {

using Headers = QList<std::pair<QByteArray, QByteArray>>;
using QueryItems = QList<std::pair<QString, QString>>;

// Sends one POST with exactly the given query items, headers and body, bypassing the typed
// clients, so each test row can hand the double a request that those clients would never build. It
// resolves to the HTTP status code, or 0 when the reply carries no status attribute.
QCoro::Task<int> postRaw(
    QNetworkAccessManager *network, QUrl url, QueryItems query, Headers headers, QByteArray body)
{
    // setQueryItems keeps the list order, so the "query reversed" row reaches the double with
    // instanceId before projectId. setQuery also replaces any query already on the URL.
    QUrlQuery urlQuery;
    urlQuery.setQueryItems(query);
    url.setQuery(urlQuery);
    QNetworkRequest request(url);
    // Every request is labelled as JSON whatever the row's body holds, so no row fails on content
    // type alone.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // The reply is owned here and deleted when the coroutine ends, after its status has been read.
    std::unique_ptr<QNetworkReply> reply(co_await network->post(request, body));
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

// These registrations let QTest::addColumn and QFETCH carry the pair-list aliases as column types.
Q_DECLARE_METATYPE(QueryItems)
Q_DECLARE_METATYPE(Headers)

// The double must refuse what a real platform refuses, or tests against it prove nothing.
class PlatformDoubleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row below takes the one well-signed call and changes a single part of it. The "sound"
    // row expects 200 from a default-constructed double, so "test-secret", "project-1" and
    // "instance-1" must match that double's defaults. Every other row must come back 401.
    void checksSignedCalls_data()
    {
        const QByteArray body = QByteArrayLiteral(R"({"nonce":"n1"})");
        // The hash covers these exact body bytes and the timestamp 1700000000, the same digits the
        // timestamp header carries. Any change to either one must break the match.
        const QByteArray hash = signBody(QStringLiteral("test-secret"), body, 1700000000).toLatin1();
        const QueryItems query { { QStringLiteral("projectId"), QStringLiteral("project-1") },
            { QStringLiteral("instanceId"), QStringLiteral("instance-1") } };
        const Headers signedHeaders { { "x-ondrel-agent-timestamp", "1700000000" },
            { "x-ondrel-agent-hash", hash } };

        QTest::addColumn<QueryItems>("query");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("sound");
        QTest::newRow("sound") << query << signedHeaders << body << true;
        QTest::newRow("body changed after signing")
            << query << signedHeaders << QByteArray(R"({"nonce":"n2"})") << false;
        QTest::newRow("other timestamp")
            << query
            << Headers { { "x-ondrel-agent-timestamp", "1700000001" }, { "x-ondrel-agent-hash", hash } }
            << body << false;
        // The double accepts only the lower-case hex that signBody produces, so the same digits in
        // upper case must be refused.
        QTest::newRow("upper-case hash") << query
                                         << Headers { { "x-ondrel-agent-timestamp", "1700000000" },
                                                { "x-ondrel-agent-hash", hash.toUpper() } }
                                         << body << false;
        QTest::newRow("no timestamp")
            << query << Headers { { "x-ondrel-agent-hash", hash } } << body << false;
        // Same items in a different order: the double checks the order of the query, not just the
        // set of items.
        QTest::newRow("query reversed")
            << QueryItems { query.at(1), query.at(0) } << signedHeaders << body << false;
        QTest::newRow("extra query item")
            << QueryItems { query.at(0), query.at(1), { QStringLiteral("x"), QStringLiteral("1") } }
            << signedHeaders << body << false;
        QTest::newRow("wrong project")
            << QueryItems { { QStringLiteral("projectId"), QStringLiteral("p2") }, query.at(1) }
            << signedHeaders << body << false;
    }

    // A fresh double for each row keeps calls() down to this row's single request.
    void checksSignedCalls()
    {
        QFETCH(QueryItems, query);
        QFETCH(Headers, headers);
        QFETCH(QByteArray, body);
        QFETCH(bool, sound);
        PlatformDouble platform;
        QVERIFY(platform.isListening());
        QNetworkAccessManager network;
        // The relative reference is resolved against the double's endpoint. The path check below
        // confirms that it lands on /api/agent/complete-registration.
        const QUrl url
            = platform.endpoint().resolved(QUrl(QStringLiteral("api/agent/complete-registration")));
        const auto status = test::awaitValue(postRaw(&network, url, query, headers, body));
        // Every refused row must be refused with 401 specifically, not with some other failure
        // status.
        QCOMPARE(status, std::optional<int>(sound ? 200 : 401));
        // Refused calls are recorded too. Their problems list is non-empty exactly when the status
        // is 401.
        QCOMPARE(platform.calls().size(), 1);
        QCOMPARE(platform.calls().first().problems.isEmpty(), sound);
        QCOMPARE(platform.calls().first().path, QStringLiteral("/api/agent/complete-registration"));
    }

    // The public key is PEM text from a freshly generated key pair, so only the "no PEM" row sends
    // a key the double can reject for its format. The registration key "rk" appears both in the
    // header and in the body, and it matches setRegistrationKey in the test.
    void checksRegistrationCalls_data()
    {
        const KeyPair pair = KeyManager::generateKeyPair(QStringLiteral("tag"));
        const QJsonObject sound {
            { QStringLiteral("agentId"), QStringLiteral("a1") },
            { QStringLiteral("publicKey"), KeyManager::publicKeyPEM(pair.publicKey) },
            { QStringLiteral("registrationKey"), QStringLiteral("rk") },
            { QStringLiteral("deviceInformation"),
                QJsonObject { { QStringLiteral("localUsername"), QStringLiteral("u") },
                    { QStringLiteral("deviceType"), QStringLiteral("mac") },
                    { QStringLiteral("serialNumber"), QStringLiteral("unknown") },
                    { QStringLiteral("name"), QStringLiteral("n") } } },
            { QStringLiteral("agentInformation"),
                QJsonObject { { QStringLiteral("fingerprintVersion"), 0 },
                    { QStringLiteral("agentVersion"), QStringLiteral("1.0.0") } } },
        };
        // Returns compact JSON bytes of the sound body with one key set. An empty object name sets
        // the key at the top level; otherwise the key is set inside the named nested object. An
        // existing key is overwritten, so {"fingerprintVersion":0} becomes
        // {"fingerprintVersion":1}.
        const auto changed = [&sound](const QString &object, const QString &key, const QJsonValue &value) {
            QJsonObject body = sound;
            if (object.isEmpty()) {
                body.insert(key, value);
            } else {
                // value() hands back a copy of the nested object, so it is edited and then
                // reinserted to take effect.
                QJsonObject inner = body.value(object).toObject();
                inner.insert(key, value);
                body.insert(object, inner);
            }
            return QJsonDocument(body).toJson(QJsonDocument::Compact);
        };
        const Headers keyHeader { { "x-ondrel-agent-registrationkey", "rk" } };

        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("sound") << keyHeader << QJsonDocument(sound).toJson(QJsonDocument::Compact) << 200;
        QTest::newRow("no key header")
            << Headers() << QJsonDocument(sound).toJson(QJsonDocument::Compact) << 401;
        QTest::newRow("other key in the body")
            << keyHeader << changed({}, QStringLiteral("registrationKey"), QStringLiteral("rk2")) << 401;
        QTest::newRow("no PEM") << keyHeader
                                << changed({}, QStringLiteral("publicKey"), QStringLiteral("MIIB")) << 401;
        // RegistrationModelsTest shows that the model accepts "windows", yet the double must
        // refuse it on registration.
        QTest::newRow("windows") << keyHeader
                                 << changed(QStringLiteral("deviceInformation"), QStringLiteral("deviceType"),
                                        QStringLiteral("windows"))
                                 << 401;
        // A lastCheckin key is refused even when its value is null, because the registration body
        // must not carry the key at all.
        QTest::newRow("lastCheckin written")
            << keyHeader
            << changed(QStringLiteral("agentInformation"), QStringLiteral("lastCheckin"), QJsonValue::Null)
            << 401;
        QTest::newRow("fingerprint version 1")
            << keyHeader
            << changed(QStringLiteral("agentInformation"), QStringLiteral("fingerprintVersion"), 1) << 401;
    }

    // The registration call carries no query and no signing headers. It is checked only through
    // the registration-key header and the body.
    void checksRegistrationCalls()
    {
        QFETCH(Headers, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        PlatformDouble platform;
        platform.setRegistrationKey(QStringLiteral("rk"));
        QNetworkAccessManager network;
        // This endpoint overload takes the absolute path directly, unlike the resolved URL in
        // checksSignedCalls.
        const QUrl url = platform.endpoint(QStringLiteral("/api/registration"));
        QCOMPARE(test::awaitValue(postRaw(&network, url, {}, headers, body)), std::optional<int>(status));
        // first() relies on the double having recorded the call whatever its outcome.
        QCOMPARE(platform.calls().first().problems.isEmpty(), status == 200);
    }
};

ONDREL_TEST(PlatformDoubleTest)
#include "tst_PlatformDouble.moc"
