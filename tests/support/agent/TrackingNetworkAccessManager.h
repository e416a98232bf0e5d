// SPDX-License-Identifier: MIT
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace ondrel::test {

/// A network access manager that knows how many of its requests are still under way, so a
/// test can let them end before it tears down what they report to.
class TrackingNetworkAccessManager final : public QNetworkAccessManager
{
    Q_OBJECT

public:
    using QNetworkAccessManager::QNetworkAccessManager;

    int inFlight() const { return m_inFlight; }

protected:
    QNetworkReply *createRequest(
        Operation operation, const QNetworkRequest &request, QIODevice *outgoingData) override
    {
        QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
        ++m_inFlight;
        connect(reply, &QNetworkReply::finished, this, [this] { --m_inFlight; });
        return reply;
    }

private:
    int m_inFlight = 0;
};

} // namespace ondrel::test
