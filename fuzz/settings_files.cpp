// SPDX-License-Identifier: MIT
// The two settings files (input: the user's file, then optionally a zero byte and the
// managed file). Every key reads without fault whatever the files hold, a managed text wins,
// and writing a key keeps every other key of the user's file, or keeps a file that is not a
// JSON object aside, byte for byte.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <iterator>
#include <optional>

#include "config/Settings.h"
#include "config/SettingsKey.h"
#include "wire/JsonText.h"
#include "support/FuzzCheck.h"

using namespace ondrel;
using namespace ondrel::fuzz;

namespace {

// Every key the reads walk over; the static_assert below fails the build if this list and
// kSettingsKeyCount differ in length, so a new key cannot go unread.
constexpr SettingsKey kKeys[] = { SettingsKey::AgentEndpoint, SettingsKey::RegistrationKey,
    SettingsKey::Username, SettingsKey::DebugEnabled, SettingsKey::SerialMonitoring, SettingsKey::AllowQuit,
    SettingsKey::AgentId, SettingsKey::IsRegistered, SettingsKey::ProjectId, SettingsKey::InstanceId,
    SettingsKey::FingerprintUrl, SettingsKey::FingerprintExpiry, SettingsKey::FingerprintETag };
static_assert(std::size(kKeys) == kSettingsKeyCount, "every settings key is read");

// All paths lie in one temporary directory, and directory is declared first because members are
// built in declaration order and the paths are derived from it. ManagedConfiguration is given
// managedRoot, and the managed file sits in its ondrel-agent folder.
struct Files
{
    QTemporaryDir directory;
    QString defaults = directory.filePath(QStringLiteral("defaults.json"));
    QString managedRoot = directory.filePath(QStringLiteral("xdg"));
    QString managed = managedRoot + QStringLiteral("/ondrel-agent/managed.json");

    Files()
    {
        check(
            QDir().mkpath(managedRoot + QStringLiteral("/ondrel-agent")), "cannot make the settings folders");
    }
};

// Made once per process and shared by every input, so each run must overwrite or remove both files
// itself before reading.
Files &files()
{
    static Files instance;
    return instance;
}

// Removes the file and its .corrupt copy so nothing from an earlier input survives; with no
// content the file stays absent, while an empty QByteArray still leaves an empty file.
void replace(const QString &path, const std::optional<QByteArray> &content)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".corrupt"));
    if (!content)
        return;
    QFile file(path);
    check(file.open(QIODevice::WriteOnly) && file.write(*content) == content->size(),
        "cannot write a settings file");
}

/// The object the agent reads from a settings file, if the file holds one.
std::optional<QJsonObject> objectIn(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = parseJsonText(bytes, &error);
    // A parse error, or a top level that is not an object such as [1], gives nullopt.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Reads each key through the getter for its type and discards the results, so a fault in any
// reader shows. The only value checked is a managed-first string whose managed object holds a
// string under that key; managedString must return that string.
void readEveryKey(const Settings &settings, const std::optional<QJsonObject> &managed)
{
    for (const SettingsKey key : kKeys) {
        const SettingsKeyInfo &info = settingsKeyInfo(key);
        switch (info.type) {
        case SettingsType::String:
            if (info.store == SettingsStore::ManagedFirst) {
                // With no managed object or no such key the value is undefined, and a non-string
                // such as 5 skips the check as well.
                const QJsonValue value = managed ? managed->value(settingsKeyName(key)) : QJsonValue();
                const std::optional<QString> read = settings.managedString(key);
                if (value.isString())
                    check(read == value.toString(), "a managed text did not win", settingsKeyName(key));
            }
            settings.string(key);
            break;
        case SettingsType::Boolean:
            if (info.store == SettingsStore::ManagedFirst)
                settings.managedBool(key);
            settings.boolean(key);
            break;
        case SettingsType::Integer:
            settings.integer(key);
            break;
        }
    }
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    check(file.open(QIODevice::ReadOnly), "a settings file is gone", path);
    return file.readAll();
}

void checkWrite(const Settings &settings, const QByteArray &original)
{
    const QString tag = QStringLiteral("W/\"fuzz\"");
    check(settings.setString(SettingsKey::FingerprintETag, tag), "a key could not be written");
    // The write must land in the user's file, which must then read back as an object holding
    // exactly the tag.
    const std::optional<QJsonObject> written = objectIn(contentOf(files().defaults));
    check(written && written->value(settingsKeyName(SettingsKey::FingerprintETag)) == tag,
        "a written key does not read back");

    const std::optional<QJsonObject> before = objectIn(original);
    // For a user's file that was not an object, such as [1] or bare text, the write is expected to
    // have moved the old bytes to the .corrupt file unchanged.
    if (!before) {
        check(contentOf(files().defaults + QStringLiteral(".corrupt")) == original,
            "a settings file that is not an object was not kept aside as it was");
        return;
    }
    // Every other key of the old object must keep its exact value; only the ETag key may differ.
    for (auto it = before->constBegin(); it != before->constEnd(); ++it) {
        if (it.key() != settingsKeyName(SettingsKey::FingerprintETag))
            check(written->value(it.key()) == it.value(), "writing a key changed another", it.key());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = bytesOf(data, size);
    // The bytes before the first zero byte are the user's file and the rest the managed file: {}
    // then a zero byte then [1] gives {} and [1]. With no zero byte there is no managed file at
    // all.
    const qsizetype split = input.indexOf('\0');
    const QByteArray defaults = split < 0 ? input : input.first(split);
    const std::optional<QByteArray> managed
        = split < 0 ? std::nullopt : std::optional(input.sliced(split + 1));
    replace(files().defaults, defaults);
    replace(files().managed, managed);

    // Made anew for each input: nothing read before may stand in for the files as they are now.
    const Settings settings(UserDefaults(files().defaults), ManagedConfiguration({ files().managedRoot }));
    const std::optional<QJsonObject> managedObject = managed ? objectIn(*managed) : std::nullopt;
    // An empty managed object is passed as none, like an absent one, since it holds no key to
    // check.
    readEveryKey(settings, managedObject && !managedObject->isEmpty() ? managedObject : std::nullopt);
    checkWrite(settings, defaults);
    return 0;
}
