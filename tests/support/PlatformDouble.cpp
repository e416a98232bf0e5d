// SPDX-License-Identifier: MIT
#include "support/PlatformDouble.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "support/HttpResponder.h"

namespace ondrel::test {

namespace {

// These names are lowercase because handleRequest lowercases every incoming header name before
// lookups compare them.
const QByteArray timestampHeader = QByteArrayLiteral("x-ondrel-agent-timestamp");
const QByteArray hashHeader = QByteArrayLiteral("x-ondrel-agent-hash");
const QByteArray registrationKeyHeader = QByteArrayLiteral("x-ondrel-agent-registrationkey");
// The file is served at exactly this path; isFingerprintRequest compares the whole path, not a
// suffix.
const QString fingerprintFilePath = QStringLiteral("/files/fingerprintFile.json");

// A deleter that calls the OpenSSL free function given as a template argument, so each alias below
// releases its object with the matching call.
template<typename T, auto Free> struct OpenSslFree
{
    void operator()(T *object) const { Free(object); }
};
using Bio = std::unique_ptr<BIO, OpenSslFree<BIO, BIO_free_all>>;
using Key = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY, EVP_PKEY_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;

bool isNonEmptyString(const QJsonValue &value)
{
    return value.isString() && !value.toString().isEmpty();
}

QByteArray errorBody(int statusCode, const QString &message)
{
    // Error bodies are compact JSON such as {"statusCode":401,"message":"..."}.
    return QJsonDocument(
        QJsonObject { { QStringLiteral("statusCode"), statusCode }, { QStringLiteral("message"), message } })
        .toJson(QJsonDocument::Compact);
}

// How an endless header trickles in: 16 bytes every 20 ms.
constexpr int kHeaderTrickleMs = 20;
constexpr qsizetype kHeaderTrickleBytes = 16;

// Writes a status line and the start of a header that never ends, then keeps appending to it, so a
// client waiting for the end of headers never gets it. The connection is aborted when
// endingEndlessHeaders is emitted.
void startEndlessHeader(PlatformDouble *platform, QTcpSocket *socket)
{
    QObject::connect(platform, &PlatformDouble::endingEndlessHeaders, socket, &QTcpSocket::abort);
    socket->write("HTTP/1.1 200 OK\r\nX-Long: ");
    auto *timer = new QTimer(socket); // dies with the connection
    QObject::connect(
        timer, &QTimer::timeout, socket, [socket] { socket->write(QByteArray(kHeaderTrickleBytes, 'y')); });
    timer->start(kHeaderTrickleMs);
}

void writeAnswer(QHttpServerResponder &&responder, const PlatformDouble::Answer &answer)
{
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(answer.status));
    // A 304 carries no Content-Type; Content-Length is always written, 0 for an empty body.
    if (answer.status != 304 && !answer.contentType.isEmpty())
        responder.writeHeader(QByteArrayLiteral("Content-Type"), answer.contentType);
    for (const auto &[name, value] : answer.headers)
        responder.writeHeader(name, value);
    responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(answer.body.size()));
    responder.writeBody(answer.body);
}

bool isSignedPath(const QString &path)
{
    // Signed calls are recognised by path suffix alone. Any other path apart from the fingerprint
    // file, /registration included, is checked as a registration-key call.
    for (const char16_t *suffix : { u"/complete-registration", u"/check-in", u"/presence", u"/log" }) {
        if (path.endsWith(QString::fromUtf16(suffix)))
            return true;
    }
    return false;
}

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return QByteArrayLiteral("GET");
    case QHttpServerRequest::Method::Post:
        return QByteArrayLiteral("POST");
    case QHttpServerRequest::Method::Put:
        return QByteArrayLiteral("PUT");
    case QHttpServerRequest::Method::Delete:
        return QByteArrayLiteral("DELETE");
    default:
        // Any other method is recorded as OTHER, which then fails the POST or GET check.
        return QByteArrayLiteral("OTHER");
    }
}

} // namespace

QList<QByteArray> PlatformDouble::Call::headerValues(const QByteArray &name) const
{
    QList<QByteArray> values;
    // Stored names are lowercase, so the wanted name is lowered to match without regard to case.
    // Every repeat is returned so checks can demand exactly one.
    const QByteArray wanted = name.toLower();
    for (const auto &[key, value] : headers) {
        if (key == wanted)
            values.append(value);
    }
    return values;
}

QByteArray PlatformDouble::Call::header(const QByteArray &name) const
{
    const QList<QByteArray> values = headerValues(name);
    // The first value, or an empty array when the header is absent.
    return values.isEmpty() ? QByteArray() : values.first();
}

QList<QByteArray> PlatformDouble::Call::ondrelHeaderNames() const
{
    QList<QByteArray> names;
    for (const auto &header : headers) {
        if (header.first.startsWith("x-ondrel-"))
            names.append(header.first);
    }
    // Sorted so tests can compare the platform headers regardless of the order they were sent in.
    std::sort(names.begin(), names.end());
    return names;
}

QJsonObject PlatformDouble::Call::json() const
{
    // A body that is not a JSON object gives an empty object, so field checks then report each
    // missing field.
    return QJsonDocument::fromJson(body).object();
}

PlatformDouble::PlatformDouble(QString secret, QString projectId, QString instanceId, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_secret(std::move(secret))
    , m_projectId(std::move(projectId))
    , m_instanceId(std::move(instanceId))
{
    // Port 0 lets the system pick a free loopback port; endpoint() builds URLs on the port
    // returned here.
    m_port = listen(QHostAddress::LocalHost, 0);
}

QUrl PlatformDouble::endpoint(const QString &basePath) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    url.setPath(basePath);
    return url;
}

void PlatformDouble::setIdentifiers(const QString &projectId, const QString &instanceId)
{
    m_projectId = projectId;
    m_instanceId = instanceId;
}

void PlatformDouble::setAnswer(const QString &pathSuffix, const Answer &answer)
{
    // Replaces any earlier answer for the same suffix.
    m_answers.insert(pathSuffix, answer);
}

QList<PlatformDouble::Call> PlatformDouble::calls(const QString &pathSuffix) const
{
    QList<Call> matching;
    for (const Call &call : m_calls) {
        // A suffix match, so "/check-in" selects calls under any base path and an empty suffix
        // selects every call.
        if (call.path.endsWith(pathSuffix))
            matching.append(call);
    }
    return matching;
}

// Problems are collected rather than stopping at the first, except where later checks cannot run,
// so one 401 lists every deviation.
void PlatformDouble::check(Call &call) const
{
    if (isFingerprintRequest(call)) {
        checkFingerprintRequest(call);
        return;
    }
    if (call.method != "POST")
        call.problems.append(QStringLiteral("method is %1, not POST").arg(QString::fromLatin1(call.method)));
    if (call.header("content-type") != "application/json")
        call.problems.append(QStringLiteral("Content-Type is not application/json"));

    // An unsigned call must carry exactly one registration key and no signing headers or query
    // items; only /registration also has its body checked.
    if (!call.isSigned) {
        if (call.headerValues(registrationKeyHeader).size() != 1)
            call.problems.append(QStringLiteral("no single registration-key header"));
        if (!call.headerValues(timestampHeader).isEmpty() || !call.headerValues(hashHeader).isEmpty())
            call.problems.append(QStringLiteral("the registration call carries signing headers"));
        if (!call.queryItems.isEmpty())
            call.problems.append(QStringLiteral("the registration call carries query items"));
        if (call.path.endsWith(QStringLiteral("/registration")))
            checkRegistration(call);
        return;
    }

    // Checked only once a registration has issued a nonce; the completion must echo the nonce from
    // the most recent registration answer.
    if (call.path.endsWith(QStringLiteral("/complete-registration")) && !m_nonce.isEmpty()
        && call.json().value(QStringLiteral("nonce")) != QJsonValue(m_nonce))
        call.problems.append(QStringLiteral("the completion does not return the issued nonce"));

    // The query must be exactly projectId then instanceId, in that order, with the values last set
    // and nothing else.
    const QList<std::pair<QString, QString>> expectedQuery {
        { QStringLiteral("projectId"), m_projectId },
        { QStringLiteral("instanceId"), m_instanceId },
    };
    if (call.queryItems != expectedQuery)
        call.problems.append(
            QStringLiteral("query items are not projectId, instanceId with the known values"));
    if (!call.headerValues(registrationKeyHeader).isEmpty())
        call.problems.append(QStringLiteral("a signed call carries the registration key"));

    const QList<QByteArray> timestamps = call.headerValues(timestampHeader);
    const QList<QByteArray> hashes = call.headerValues(hashHeader);
    // Without exactly one of each there is no single pair to verify, so checking stops here.
    if (timestamps.size() != 1 || hashes.size() != 1) {
        call.problems.append(QStringLiteral("not exactly one timestamp and one hash header"));
        return;
    }
    // Accepts an optional minus sign and no leading zeros: "0" and "-12" pass, while "007" and
    // "+5" do not.
    static const QRegularExpression decimal(QStringLiteral("^-?(0|[1-9][0-9]*)$"));
    if (!decimal.match(QString::fromLatin1(timestamps.first())).hasMatch())
        call.problems.append(QStringLiteral("timestamp is not a plain decimal number"));
    // The expected hash is hex HMAC-SHA256 over the body followed directly by the timestamp bytes,
    // keyed with the secret's UTF-8. For example, body {} with timestamp 12 signs the bytes {}12.
    const QByteArray expected = QMessageAuthenticationCode::hash(
        call.body + timestamps.first(), m_secret.toUtf8(), QCryptographicHash::Sha256)
                                    .toHex();
    if (hashes.first() != expected)
        call.problems.append(QStringLiteral("hash does not match the body and timestamp under the secret"));
}

void PlatformDouble::checkRegistration(Call &call) const
{
    const QJsonObject body = call.json();
    const QString headerKey = QString::fromUtf8(call.header(registrationKeyHeader));
    // The key must appear in both the header and the body, with the same value.
    if (body.value(QStringLiteral("registrationKey")) != QJsonValue(headerKey))
        call.problems.append(QStringLiteral("the body's registration key differs from the header's"));
    // Compared only when an expected registration key is set; otherwise any key passes.
    if (!m_registrationKey.isEmpty() && headerKey != m_registrationKey)
        call.problems.append(QStringLiteral("not the expected registration key"));
    if (!isNonEmptyString(body.value(QStringLiteral("agentId"))))
        call.problems.append(QStringLiteral("no agentId"));
    if (!body.value(QStringLiteral("publicKey"))
             .toString()
             .startsWith(QStringLiteral("-----BEGIN PUBLIC KEY-----\n")))
        call.problems.append(QStringLiteral("publicKey is not a PEM public key"));

    const QJsonObject device = body.value(QStringLiteral("deviceInformation")).toObject();
    if (device.value(QStringLiteral("deviceType")) != QJsonValue(QStringLiteral("mac")))
        call.problems.append(QStringLiteral("deviceType is not mac"));
    for (const QString &key :
        { QStringLiteral("localUsername"), QStringLiteral("serialNumber"), QStringLiteral("name") }) {
        if (!isNonEmptyString(device.value(key)))
            call.problems.append(QStringLiteral("deviceInformation lacks ") + key);
    }

    const QJsonObject agent = body.value(QStringLiteral("agentInformation")).toObject();
    const QJsonValue version = agent.value(QStringLiteral("fingerprintVersion"));
    // Must be the JSON number 0; a string "0" or a missing field fails.
    if (!version.isDouble() || version.toDouble() != 0)
        call.problems.append(QStringLiteral("fingerprintVersion is not 0"));
    if (!isNonEmptyString(agent.value(QStringLiteral("agentVersion"))))
        call.problems.append(QStringLiteral("no agentVersion"));
    // A registration must leave lastCheckin out.
    if (agent.contains(QStringLiteral("lastCheckin")))
        call.problems.append(QStringLiteral("lastCheckin is written"));
}

bool PlatformDouble::isFingerprintRequest(const Call &call) const
{
    return call.path == fingerprintFilePath;
}

void PlatformDouble::checkFingerprintRequest(Call &call) const
{
    if (call.method != "GET")
        call.problems.append(QStringLiteral("method is %1, not GET").arg(QString::fromLatin1(call.method)));
    // The file may live on another host: nothing of the platform's may travel with it.
    if (!call.ondrelHeaderNames().isEmpty())
        call.problems.append(QStringLiteral("the file request carries platform headers"));
}

QByteArray PlatformDouble::encryptTo(const QString &publicKeyPem, const QByteArray &plaintext)
{
    const QByteArray pem = publicKeyPem.toLatin1();
    // Each step runs only if the previous one produced an object. Any failure leaves a null
    // pointer and ends in an empty result, which registrationAnswer turns into a 400.
    const Bio bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    const Key key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    const KeyContext context(key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr) : nullptr);
    if (!context || EVP_PKEY_encrypt_init(context.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0)
        return {};
    const auto *input = reinterpret_cast<const unsigned char *>(plaintext.constData());
    size_t length = 0;
    // The first call, with a null output buffer, only asks how many bytes the ciphertext needs.
    if (EVP_PKEY_encrypt(context.get(), nullptr, &length, input, plaintext.size()) <= 0)
        return {};
    QByteArray ciphertext(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(context.get(), reinterpret_cast<unsigned char *>(ciphertext.data()), &length, input,
            plaintext.size())
        <= 0)
        return {};
    // The second call reports the length actually written, which can be less than the size asked
    // for first.
    ciphertext.resize(static_cast<qsizetype>(length));
    return ciphertext;
}

QUrl PlatformDouble::fingerprintFileUrl() const
{
    return endpoint(fingerprintFilePath);
}

void PlatformDouble::setFingerprintFile(const QByteArray &body, const QByteArray &etag)
{
    m_fingerprintBody = body;
    m_fingerprintETag = etag;
}

PlatformDouble::Answer PlatformDouble::registrationAnswer(const Call &call)
{
    // Every registration issues a fresh nonce, and completions are checked against the latest one,
    // so a second registration replaces the first nonce.
    m_nonce = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray payload = QJsonDocument(QJsonObject {
                                                 { QStringLiteral("secret"), m_secret },
                                                 { QStringLiteral("projectId"), m_projectId },
                                                 { QStringLiteral("instanceId"), m_instanceId },
                                                 { QStringLiteral("nonce"), m_nonce },
                                             })
                                   .toJson(QJsonDocument::Compact);
    // When m_plaintext is set, it is encrypted in place of the real payload, so a test can deliver
    // any contents it chooses.
    const QByteArray ciphertext
        = encryptTo(call.json().value(QStringLiteral("publicKey")).toString(), m_plaintext.value_or(payload));
    if (ciphertext.isEmpty())
        return Answer { 400, errorBody(400, QStringLiteral("cannot encrypt to the public key")) };
    // The ciphertext is sent base64-encoded in the payload field.
    return Answer { 200,
        QJsonDocument(
            QJsonObject { { QStringLiteral("payload"), QString::fromLatin1(ciphertext.toBase64()) } })
            .toJson(QJsonDocument::Compact) };
}

PlatformDouble::Answer PlatformDouble::fingerprintAnswer(const Call &call) const
{
    // A forbidden file gets a 403 with an empty plain-text body, whatever ETag is sent.
    if (m_fingerprintForbidden)
        return Answer { 403, {}, QByteArrayLiteral("text/plain") };
    QList<std::pair<QByteArray, QByteArray>> headers;
    if (!m_fingerprintETag.isEmpty())
        headers.append({ QByteArrayLiteral("ETag"), m_fingerprintETag });
    // A matching If-None-Match gets a 304 with the ETag and no body; with no ETag set, the file is
    // always sent in full.
    if (!m_fingerprintETag.isEmpty() && call.header("if-none-match") == m_fingerprintETag)
        return Answer { 304, {}, {}, headers };
    return Answer { 200, m_fingerprintBody, QByteArrayLiteral("application/json"), headers };
}

PlatformDouble::Answer PlatformDouble::answerFor(const Call &call)
{
    // Any problem found by check() overrides every configured answer, and the call gets a 401
    // listing the problems joined by "; ".
    if (!call.problems.isEmpty())
        return Answer { 401, errorBody(401, call.problems.join(QStringLiteral("; "))) };
    // The first stored suffix that matches, in the container's iteration order, wins over every
    // built-in answer, the fingerprint file's included.
    for (auto it = m_answers.constBegin(); it != m_answers.constEnd(); ++it) {
        if (call.path.endsWith(it.key()))
            return it.value();
    }
    if (isFingerprintRequest(call))
        return fingerprintAnswer(call);
    if (call.path.endsWith(QStringLiteral("/registration")))
        return registrationAnswer(call);
    if (call.path.endsWith(QStringLiteral("/check-in")))
        return Answer { 200, QByteArrayLiteral(R"({"enableDebug":false})") };
    // Any other path, such as /presence or /log, gets an empty JSON object.
    return Answer { 200, QByteArrayLiteral("{}") };
}

bool PlatformDouble::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Call call;
    call.method = methodName(request.method());
    call.path = request.url().path();
    call.queryItems = QUrlQuery(request.url()).queryItems(QUrl::FullyDecoded);
    for (const auto &[name, value] : request.headers())
        call.headers.append({ name.toLower(), value });
    call.body = request.body();
    // Whether a call counts as signed comes from its path, so check() judges a call by where it
    // went, not by which headers it carries.
    call.isSigned = isSignedPath(call.path);
    check(call);

    const Answer answer = answerFor(call);
    // Every call is recorded, including those rejected with 401 and those whose answer is held.
    m_calls.append(call);
    // An endless header takes precedence over holding; held answers wait with their socket until
    // releaseHeldAnswers.
    if (answer.endlessHeader)
        startEndlessHeader(this, socket);
    else if (!m_heldSuffix.isEmpty() && call.path.endsWith(m_heldSuffix))
        m_held.append({ socket, answer });
    else
        writeAnswer(makeResponder(request, socket), answer);
    // Emitted after the answer is written or held, so a test that wakes on called() already finds
    // the call in calls().
    Q_EMIT called();
    // Returning true marks every request as handled.
    return true;
}

void PlatformDouble::releaseHeldAnswers()
{
    // Cleared first, so requests that arrive after the release are answered at once.
    m_heldSuffix.clear();
    // Written on the connection itself: a responder may not outlive its request.
    for (const auto &[socket, answer] : std::exchange(m_held, {})) {
        // Held entries whose socket is null are skipped.
        if (!socket)
            continue;
        RawHeaders headers;
        if (answer.status != 304 && !answer.contentType.isEmpty())
            headers.append({ QByteArrayLiteral("Content-Type"), answer.contentType });
        headers.append(answer.headers);
        socket->write(rawAnswerHead(answer.status, headers, answer.body.size()));
        socket->write(answer.body);
        // The answer was written on the raw connection, so the connection is closed here once the
        // body is out.
        socket->disconnectFromHost();
    }
}

void PlatformDouble::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

} // namespace ondrel::test
