// SPDX-License-Identifier: MIT
// Every answer the agent reads from the platform, the registration payload inside one, and
// the public-address answer: only JSON may be accepted (a JSON object where fields are
// read), fields read must write out and read back as themselves, the payload's Base64 must
// be the strict alphabet with its padding, its ciphertext must decrypt or be refused with a
// decryption error, and the file address must be an absolute URL.
#include <QByteArray>
#include <QRegularExpression>

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <optional>

#include "agent/IPResponse.h"
#include "logging/AgentLogResponse.h"
#include "platform/AgentCheckinResponse.h"
#include "platform/AgentPresenceResponse.h"
#include "platform/KeyManager.h"
#include "platform/KeyPair.h"
#include "platform/RegistrationCompletionResponse.h"
#include "platform/RegistrationResponse.h"
#include "platform/RegistrationResponsePayload.h"
#include "platform/ServerError.h"
#include "support/FuzzCheck.h"
#include "support/ReferenceJson.h"
#include "wire/AbsoluteUrl.h"
#include "wire/JsonDecodeError.h"
#include "wire/StrictBase64.h"

using namespace ondrel;
using namespace ondrel::fuzz;

namespace {

template<typename Answer> std::optional<Answer> decode(const QByteArray &body)
{
    try {
        return Answer::fromJsonBytes(body);
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    }
}

bool isObject(const ReferenceJson &reference)
{
    return reference.wellFormed && reference.top == ReferenceJson::Top::object;
}

/// A record with fields: accepted only as an object, and the same once written and read.
template<typename Answer>
std::optional<Answer> checkRecord(const QByteArray &body, const ReferenceJson &reference, const char *name)
{
    const std::optional<Answer> answer = decode<Answer>(body);
    if (!answer)
        return std::nullopt;
    check(isObject(reference), "an answer that is not a JSON object was read", QString::fromLatin1(name));
    check(Answer::fromJson(answer->toJson()) == *answer, "an answer changed when written and read again",
        QString::fromLatin1(name));
    return answer;
}

/// An answer without fields: accepted exactly when it is JSON.
template<typename Answer>
void checkAnyJson(const QByteArray &body, const ReferenceJson &reference, const char *name)
{
    if (decode<Answer>(body))
        check(reference.wellFormed, "an answer that is not JSON was read", QString::fromLatin1(name));
}

std::optional<QByteArray> checkBase64(const QString &text)
{
    static const QRegularExpression strict(QRegularExpression::anchoredPattern(
        QStringLiteral("(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?")));
    const std::optional<QByteArray> decoded = decodeStrictBase64(text);
    check(decoded.has_value() == strict.match(text).hasMatch(),
        decoded ? "text outside strict Base64 was decoded" : "strict Base64 was refused", text);
    if (decoded)
        check(decoded->size() == text.size() / 4 * 3 - text.count(u'='), "Base64 decoded to the wrong length",
            text);
    return decoded;
}

// A short key: the private operation on every ciphertext stays cheap, and the reading
// around it does not depend on the key's size.
const EvpKey &privateKey()
{
    static const EvpKey key(EVP_RSA_gen(512));
    check(key != nullptr, "cannot make the key of the fuzz run");
    return key;
}

// Whatever the platform sent as ciphertext: plain text to read as the payload, or a
// decryption error.
void checkCiphertext(const QByteArray &ciphertext)
{
    QByteArray plain;
    try {
        plain = KeyManager::decrypt(ciphertext, privateKey());
    } catch (const KeyManagerError &error) {
        check(error.errorCase() == KeyManagerError::Case::decryptionError,
            "a ciphertext was refused other than as one that does not decrypt",
            QString::fromLatin1(ciphertext.toHex()));
        return;
    }
    checkRecord<RegistrationResponsePayload>(plain, ReferenceJson::read(plain), "decrypted payload");
}

// The file address a check-in hands out: taken only as an absolute URL with a host, and one
// that reads back as itself once written.
void checkUrl(const QString &text)
{
    const std::optional<QUrl> url = parseAbsoluteUrl(text);
    if (!url)
        return;
    check(!url->scheme().isEmpty() && !url->host().isEmpty() && !url->isRelative(),
        "a URL without a scheme or host was taken", text);
    check(parseAbsoluteUrl(url->toString(QUrl::FullyEncoded)) == url,
        "a URL changed when written and read again", text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceMessages();
    privateKey(); // made before the first run, not inside its time
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body = bytesOf(data, size);
    const ReferenceJson reference = ReferenceJson::read(body);

    if (const auto checkin = checkRecord<AgentCheckinResponse>(body, reference, "check-in"))
        checkUrl(checkin->fingerprintFileUrl.value_or(QString()));
    checkRecord<ServerError>(body, reference, "server error");
    checkRecord<RegistrationResponsePayload>(body, reference, "registration payload");
    if (const auto registration = checkRecord<RegistrationResponse>(body, reference, "registration")) {
        if (const std::optional<QByteArray> ciphertext = checkBase64(registration->payload))
            checkCiphertext(*ciphertext);
    }
    checkAnyJson<AgentPresenceResponse>(body, reference, "presence");
    checkAnyJson<RegistrationCompletionResponse>(body, reference, "registration completion");
    checkAnyJson<AgentLogResponse>(body, reference, "log upload");
    if (decode<IPResponse>(body))
        check(isObject(reference), "a public-address answer that is not a JSON object was read");

    checkBase64(QString::fromLatin1(body));
    return 0;
}
