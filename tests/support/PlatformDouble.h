// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QUrl>

#include <optional>
#include <utility>

namespace ondrel::test {

/**
 * The organisation's platform, played on 127.0.0.1 (port chosen by the system).
 *
 * Every call is recorded. A signed call ("/complete-registration", "/check-in",
 * "/presence", "/log") is checked against what the double knows: exactly the query
 * items projectId then instanceId with its identifiers, one decimal timestamp header,
 * and a hash header equal to the HMAC-SHA256 of the raw body followed by the timestamp
 * under its secret (computed here with Qt's own HMAC, not the agent's code). A call that
 * fails the check gets 401 with a platform error body, and its problems are recorded.
 * The registration call must carry the registration-key header and no signing headers.
 *
 * The registration call ("/registration") is also checked for its body: the registration
 * key equal to the header's (and to the one set here, when one is), a public key in PEM,
 * the device type "mac", an agent version, fingerprint version 0 and no "lastCheckin".
 * A sound call is answered, unless an answer is set for it, with this double's secret,
 * identifiers and a fresh nonce, encrypted with OpenSSL (PKCS#1 v1.5) to the public key
 * the call carried; the following completion call must return that nonce.
 *
 * The fingerprint file is served at fingerprintFileUrl() to GET: 200 with the body and
 * its ETag, 304 (with the ETag) when If-None-Match matches it, 403 when forbidden.
 */
class PlatformDouble : public QAbstractHttpServer
{
    Q_OBJECT

public:
    struct Call
    {
        QByteArray method;
        /// Decoded path as received, the endpoint's own path included.
        QString path;
        QList<std::pair<QString, QString>> queryItems;
        /// Names lower-cased, in arrival order.
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        bool isSigned = false;
        /// What the check found wrong; empty for a sound call.
        QStringList problems;

        /// Every value under a header name (any case).
        QList<QByteArray> headerValues(const QByteArray &name) const;
        /// The first value, or empty.
        QByteArray header(const QByteArray &name) const;
        /// Names of the headers that begin with "x-ondrel-", sorted.
        QList<QByteArray> ondrelHeaderNames() const;
        /// The body as a JSON object (empty when it is none).
        QJsonObject json() const;
    };

    struct Answer
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = QByteArrayLiteral("application/json");
        QList<std::pair<QByteArray, QByteArray>> headers = {};
        /// Instead: a header line that never ends, "X-Long: yyy...", a few bytes at a time (it
        /// stays under any header bound for minutes), until the client closes the connection.
        bool endlessHeader = false;
    };

    explicit PlatformDouble(QString secret = QStringLiteral("test-secret"),
        QString projectId = QStringLiteral("project-1"), QString instanceId = QStringLiteral("instance-1"),
        QObject *parent = nullptr);

    bool isListening() const { return m_port != 0; }
    /// http://127.0.0.1:<port> followed by `basePath`.
    QUrl endpoint(const QString &basePath = QStringLiteral("/api")) const;

    QString secret() const { return m_secret; }
    QString projectId() const { return m_projectId; }
    QString instanceId() const { return m_instanceId; }
    void setSecret(const QString &secret) { m_secret = secret; }
    void setIdentifiers(const QString &projectId, const QString &instanceId);

    /// The answer to every later call whose path ends with `pathSuffix` ("/check-in").
    /// Without one, calls get 200 with "{}" (check-in: {"enableDebug":false}).
    void setAnswer(const QString &pathSuffix, const Answer &answer);

    /// From now on, calls whose path ends with `pathSuffix` are recorded (and `called` is
    /// emitted) as they come, but answered only by releaseHeldAnswers().
    void holdAnswers(const QString &pathSuffix) { m_heldSuffix = pathSuffix; }
    /// Sends the answers held so far, each closing its connection, and holds no more.
    void releaseHeldAnswers();

    /// The registration key the registration call must carry; any when empty.
    void setRegistrationKey(const QString &key) { m_registrationKey = key; }
    /// What the registration answer encrypts in place of the payload JSON (none: the payload).
    void setRegistrationPlaintext(std::optional<QByteArray> plaintext) { m_plaintext = std::move(plaintext); }
    /// The nonce of the last registration answer; empty before the first.
    QString issuedNonce() const { return m_nonce; }

    /// RSA PKCS#1 v1.5 encryption of `plaintext` to the public key in PEM text; empty on failure.
    static QByteArray encryptTo(const QString &publicKeyPem, const QByteArray &plaintext);

    /// Where the fingerprint file is served.
    QUrl fingerprintFileUrl() const;
    /// The file's raw body and entity tag (none sent when empty).
    void setFingerprintFile(const QByteArray &body, const QByteArray &etag = {});
    /// While set, the file is answered with 403.
    void setFingerprintForbidden(bool forbidden) { m_fingerprintForbidden = forbidden; }

    QList<Call> calls() const { return m_calls; }
    /// The calls whose path ends with `pathSuffix`.
    QList<Call> calls(const QString &pathSuffix) const;
    void clearCalls() { m_calls.clear(); }
    /// Closes the connections of the endless headers under way.
    void endEndlessHeaders() { Q_EMIT endingEndlessHeaders(); }

Q_SIGNALS:
    void called();
    void endingEndlessHeaders();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void check(Call &call) const;
    void checkRegistration(Call &call) const;
    void checkFingerprintRequest(Call &call) const;
    Answer answerFor(const Call &call);
    Answer registrationAnswer(const Call &call);
    Answer fingerprintAnswer(const Call &call) const;
    bool isFingerprintRequest(const Call &call) const;

    QString m_secret;
    QString m_projectId;
    QString m_instanceId;
    quint16 m_port = 0;
    QString m_registrationKey;
    std::optional<QByteArray> m_plaintext;
    QString m_nonce;
    QByteArray m_fingerprintBody;
    QByteArray m_fingerprintETag;
    bool m_fingerprintForbidden = false;
    QHash<QString, Answer> m_answers;
    QList<Call> m_calls;
    QString m_heldSuffix;
    QList<std::pair<QPointer<QTcpSocket>, Answer>> m_held;
};

} // namespace ondrel::test
