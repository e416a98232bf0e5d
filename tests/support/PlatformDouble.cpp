// SPDX-License-Identifier: MIT
#include "support/PlatformDouble.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>

namespace ondrel::test {

namespace {

const QByteArray timestampHeader = QByteArrayLiteral("x-ondrel-agent-timestamp");
const QByteArray hashHeader = QByteArrayLiteral("x-ondrel-agent-hash");
const QByteArray registrationKeyHeader = QByteArrayLiteral("x-ondrel-agent-registrationkey");

bool isSignedPath(const QString &path)
{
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
        return QByteArrayLiteral("OTHER");
    }
}

} // namespace

QList<QByteArray> PlatformDouble::Call::headerValues(const QByteArray &name) const
{
    QList<QByteArray> values;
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
    return values.isEmpty() ? QByteArray() : values.first();
}

QList<QByteArray> PlatformDouble::Call::ondrelHeaderNames() const
{
    QList<QByteArray> names;
    for (const auto &header : headers) {
        if (header.first.startsWith("x-ondrel-"))
            names.append(header.first);
    }
    std::sort(names.begin(), names.end());
    return names;
}

QJsonObject PlatformDouble::Call::json() const
{
    return QJsonDocument::fromJson(body).object();
}

PlatformDouble::PlatformDouble(QString secret, QString projectId, QString instanceId, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_secret(std::move(secret))
    , m_projectId(std::move(projectId))
    , m_instanceId(std::move(instanceId))
{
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
    m_answers.insert(pathSuffix, answer);
}

QList<PlatformDouble::Call> PlatformDouble::calls(const QString &pathSuffix) const
{
    QList<Call> matching;
    for (const Call &call : m_calls) {
        if (call.path.endsWith(pathSuffix))
            matching.append(call);
    }
    return matching;
}

void PlatformDouble::check(Call &call) const
{
    if (call.method != "POST")
        call.problems.append(QStringLiteral("method is %1, not POST").arg(QString::fromLatin1(call.method)));
    if (call.header("content-type") != "application/json")
        call.problems.append(QStringLiteral("Content-Type is not application/json"));

    if (!call.isSigned) {
        if (call.headerValues(registrationKeyHeader).size() != 1)
            call.problems.append(QStringLiteral("no single registration-key header"));
        if (!call.headerValues(timestampHeader).isEmpty() || !call.headerValues(hashHeader).isEmpty())
            call.problems.append(QStringLiteral("the registration call carries signing headers"));
        if (!call.queryItems.isEmpty())
            call.problems.append(QStringLiteral("the registration call carries query items"));
        return;
    }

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
    if (timestamps.size() != 1 || hashes.size() != 1) {
        call.problems.append(QStringLiteral("not exactly one timestamp and one hash header"));
        return;
    }
    static const QRegularExpression decimal(QStringLiteral("^-?(0|[1-9][0-9]*)$"));
    if (!decimal.match(QString::fromLatin1(timestamps.first())).hasMatch())
        call.problems.append(QStringLiteral("timestamp is not a plain decimal number"));
    const QByteArray expected = QMessageAuthenticationCode::hash(
        call.body + timestamps.first(), m_secret.toUtf8(), QCryptographicHash::Sha256)
                                    .toHex();
    if (hashes.first() != expected)
        call.problems.append(QStringLiteral("hash does not match the body and timestamp under the secret"));
}

PlatformDouble::Answer PlatformDouble::answerFor(const Call &call) const
{
    if (!call.problems.isEmpty()) {
        return Answer { 401,
            QJsonDocument(QJsonObject { { QStringLiteral("statusCode"), 401 },
                              { QStringLiteral("message"), call.problems.join(QStringLiteral("; ")) } })
                .toJson(QJsonDocument::Compact) };
    }
    for (auto it = m_answers.constBegin(); it != m_answers.constEnd(); ++it) {
        if (call.path.endsWith(it.key()))
            return it.value();
    }
    if (call.path.endsWith(QStringLiteral("/check-in")))
        return Answer { 200, QByteArrayLiteral(R"({"enableDebug":false})") };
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
    call.isSigned = isSignedPath(call.path);
    check(call);

    const Answer answer = answerFor(call);
    m_calls.append(call);
    makeResponder(request, socket)
        .write(answer.body, answer.contentType, static_cast<QHttpServerResponder::StatusCode>(answer.status));
    Q_EMIT called();
    return true;
}

void PlatformDouble::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

} // namespace ondrel::test
