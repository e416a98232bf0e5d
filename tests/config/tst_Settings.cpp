// SPDX-License-Identifier: MIT
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "config/Settings.h"
#include "support/TempEnvironment.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using ondrel::test::TempEnvironment;

namespace {
// This returns an empty object if the text is not valid JSON or not a JSON object.
QJsonObject objectOf(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}
} // namespace

class SettingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // JSON texts below write "/" as "\/": moc misreads "//" inside raw strings.
    void managedString_data()
    {
        QTest::addColumn<QByteArray>("managed"); // empty: no file
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QString>("expected"); // "<none>" for no value
        // When both files hold a string, the managed one wins.
        QTest::newRow("managed wins")
            << QByteArray(R"({"agentEndpoint": "https:\/\/m"})")
            << QByteArray(R"({"agentEndpoint": "https:\/\/u"})") << QStringLiteral("https://m");
        QTest::newRow("no managed file") << QByteArray() << QByteArray(R"({"agentEndpoint": "https:\/\/u"})")
                                         << QStringLiteral("https://u");
        // A managed value of the wrong type is skipped and the user's string is used.
        QTest::newRow("managed number ignored")
            << QByteArray(R"({"agentEndpoint": 5})") << QByteArray(R"({"agentEndpoint": "https:\/\/u"})")
            << QStringLiteral("https://u");
        // Neither file gives a string here, so the result is no value at all.
        QTest::newRow("managed number, no user value")
            << QByteArray(R"({"agentEndpoint": 5})") << QByteArray("{}") << QStringLiteral("<none>");
        QTest::newRow("empty managed dictionary")
            << QByteArray("{}") << QByteArray(R"({"agentEndpoint": "https:\/\/u"})")
            << QStringLiteral("https://u");
        QTest::newRow("managed without the key")
            << QByteArray(R"({"username": "x"})") << QByteArray(R"({"agentEndpoint": "https:\/\/u"})")
            << QStringLiteral("https://u");
        // A user value of the wrong type also gives no value.
        QTest::newRow("user number is none")
            << QByteArray() << QByteArray(R"({"agentEndpoint": 3})") << QStringLiteral("<none>");
        // An empty managed string is still a string, so it wins: the result is an empty QString,
        // not no value.
        QTest::newRow("managed empty text wins")
            << QByteArray(R"({"agentEndpoint": ""})") << QByteArray(R"({"agentEndpoint": "https:\/\/u"})")
            << QString();
        // A managed file that cannot be parsed is treated as if it held no key.
        QTest::newRow("corrupt managed file")
            << QByteArray("{oops") << QByteArray(R"({"agentEndpoint": "https:\/\/u"})")
            << QStringLiteral("https://u");
    }

    void managedString()
    {
        QFETCH(QByteArray, managed);
        QFETCH(QByteArray, user);
        QFETCH(QString, expected);
        const TempEnvironment env;
        // An empty column writes no managed file at all, which differs from the "{}" rows that
        // write an empty one.
        if (!managed.isEmpty())
            env.writeManagedRaw(managed);
        env.writeDefaultsRaw(user);
        const std::optional<QString> value = Settings().managedString(SettingsKey::AgentEndpoint);
        if (expected == QStringLiteral("<none>"))
            QCOMPARE(value, std::nullopt);
        else
            QCOMPARE(value, std::optional(expected));
    }

    void managedBool_data()
    {
        QTest::addColumn<QByteArray>("managed");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<bool>("expected");
        QTest::newRow("managed false beats user true")
            << QByteArray(R"({"debugEnabled": false})") << QByteArray(R"({"debugEnabled": true})") << false;
        // Managed numbers count as booleans: 1 gives true, and 0 gives false even over a user
        // true.
        QTest::newRow("managed number 1") << QByteArray(R"({"debugEnabled": 1})") << QByteArray("{}") << true;
        QTest::newRow("managed number 0 beats user")
            << QByteArray(R"({"debugEnabled": 0})") << QByteArray(R"({"debugEnabled": true})") << false;
        // A managed string such as "true" is ignored, so the user's false decides.
        QTest::newRow("managed string ignored")
            << QByteArray(R"({"debugEnabled": "true"})") << QByteArray(R"({"debugEnabled": false})") << false;
        QTest::newRow("managed string, user true")
            << QByteArray(R"({"debugEnabled": "false"})") << QByteArray(R"({"debugEnabled": true})") << true;
        QTest::newRow("empty managed dictionary")
            << QByteArray("{}") << QByteArray(R"({"debugEnabled": true})") << true;
        // With the key absent from both files, the result is false.
        QTest::newRow("absent everywhere") << QByteArray() << QByteArray("{}") << false;
        // A user string "YES" reads as true.
        QTest::newRow("user string YES") << QByteArray() << QByteArray(R"({"debugEnabled": "YES"})") << true;
    }

    void managedBool()
    {
        QFETCH(QByteArray, managed);
        QFETCH(QByteArray, user);
        QFETCH(bool, expected);
        const TempEnvironment env;
        if (!managed.isEmpty())
            env.writeManagedRaw(managed);
        env.writeDefaultsRaw(user);
        QCOMPARE(Settings().managedBool(SettingsKey::DebugEnabled), expected);
    }

    void readsFollowChangesAtOnce()
    {
        const TempEnvironment env;
        const Settings settings;
        // The same Settings object sees a managed file written after it was made.
        QCOMPARE(settings.managedBool(SettingsKey::AllowQuit), false);
        env.writeManaged(objectOf(R"({"allowQuit": true})"));
        QCOMPARE(settings.managedBool(SettingsKey::AllowQuit), true);
    }

    void typedUserValues()
    {
        const TempEnvironment env;
        const Settings settings;
        // An absent integer reads as 0, which matches the key table's absent() value below.
        QCOMPARE(settings.integer(SettingsKey::FingerprintExpiry), 0);
        QVERIFY(settings.setInteger(SettingsKey::FingerprintExpiry, 1893456000));
        QVERIFY(settings.setBool(SettingsKey::IsRegistered, true));
        QVERIFY(settings.setString(SettingsKey::ProjectId, QStringLiteral("p")));
        // The exact object comparison shows that the writes used the JSON names and added no other
        // key.
        QCOMPARE(env.readDefaults(), objectOf(R"({"fingerprintExpiry": 1893456000, "isRegistered": true,
                                                  "projectID": "p"})"));
        QVERIFY(settings.remove(SettingsKey::ProjectId));
        QCOMPARE(settings.string(SettingsKey::ProjectId), std::nullopt);
    }

    void keyTableNamesAndStores()
    {
        // The JSON names keep their own capitals, "projectID" and "fingerprintURL", which differ
        // from the enum names.
        QCOMPARE(settingsKeyName(SettingsKey::ProjectId), QStringLiteral("projectID"));
        QCOMPARE(settingsKeyName(SettingsKey::FingerprintUrl), QStringLiteral("fingerprintURL"));
        QCOMPARE(settingsKeyInfo(SettingsKey::AgentId).store, SettingsStore::UserDefaults);
        QCOMPARE(settingsKeyInfo(SettingsKey::SerialMonitoring).store, SettingsStore::ManagedFirst);
        QCOMPARE(settingsKeyInfo(SettingsKey::FingerprintExpiry).absent(), QJsonValue(0));
    }
};

ONDREL_TEST(SettingsTest)
#include "tst_Settings.moc"
