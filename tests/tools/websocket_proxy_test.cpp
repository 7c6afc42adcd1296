// The proxy that plays the network between the application and the test service, where the
// end-to-end tests rely on how it behaves: what it holds while the link is quiet arrives late
// and in order, and a cut link refuses connections until it passes again.
#include "FakeCourseService.h"
#include "TestEnv.h"
#include "WebSocketProxy.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QWebSocket>

#include <gtest/gtest.h>

namespace {

QString request(const QString &command, int s)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("c"), command}, {QStringLiteral("s"), QString::number(s)}}).toJson(QJsonDocument::Compact));
}

TEST(WebSocketProxyKit, HoldsWhileQuietDeliversInOrderAndRefusesWhileCut)
{
    FakeCourseService service;
    ASSERT_TRUE(service.listen());
    WebSocketProxy proxy(service.url());
    ASSERT_TRUE(proxy.listen()) << qPrintable(proxy.errorString());

    QWebSocket client;
    QStringList answers;
    QObject::connect(&client, &QWebSocket::textMessageReceived, &client, [&answers](const QString &text) {
        answers << QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("s")).toString();
    });
    client.open(QUrl(proxy.url()));
    ASSERT_TRUE(TestEnv::waitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.sendTextMessage(request(QStringLiteral("A"), 1));
    ASSERT_TRUE(TestEnv::waitFor([&] { return answers == QStringList{QStringLiteral("1")}; }));

    // Quiet: the requests are held on the way, the connection stays open.
    proxy.swallow();
    client.sendTextMessage(request(QStringLiteral("B"), 2));
    client.sendTextMessage(request(QStringLiteral("C"), 3));
    ASSERT_TRUE(TestEnv::waitFor([&] { return proxy.heldTowardsService().size() == 2; }));
    EXPECT_EQ(service.requestCount(QStringLiteral("B")) + service.requestCount(QStringLiteral("C")), 0);
    // What the service sends meanwhile is held too.
    service.push(QStringLiteral("Rooms.Push.Message"), QJsonObject());
    ASSERT_TRUE(TestEnv::waitFor([&] { return proxy.heldTowardsClient().size() == 1; }));
    EXPECT_EQ(answers.size(), 1);
    EXPECT_EQ(client.state(), QAbstractSocket::ConnectedState);

    // Back: late, in order, on the same connection.
    proxy.pass();
    ASSERT_TRUE(TestEnv::waitFor([&] { return answers.size() == 4; }));
    EXPECT_EQ(answers, (QStringList{QStringLiteral("1"), QString(), QStringLiteral("2"), QStringLiteral("3")}));
    const auto received = service.requests();
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received.at(1).command, QStringLiteral("B"));
    EXPECT_EQ(received.at(2).command, QStringLiteral("C"));
    EXPECT_EQ(service.connectionCount(), 1);

    // Cut: the connection ends, and new ones are refused until the link passes again.
    proxy.cut();
    ASSERT_TRUE(TestEnv::waitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    QWebSocket refused;
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    QObject::connect(&refused, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &refused,
                     [&error](QAbstractSocket::SocketError e) { error = e; });
    refused.open(QUrl(proxy.url()));
    ASSERT_TRUE(TestEnv::waitFor([&] { return error != QAbstractSocket::UnknownSocketError; }));
    EXPECT_EQ(error, QAbstractSocket::ConnectionRefusedError);
    proxy.pass();
    client.open(QUrl(proxy.url()));
    ASSERT_TRUE(TestEnv::waitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.sendTextMessage(request(QStringLiteral("D"), 4));
    ASSERT_TRUE(TestEnv::waitFor([&] { return answers.size() == 5; }));
    EXPECT_EQ(answers.last(), QStringLiteral("4"));
    EXPECT_EQ(proxy.linkCount(), 2);
}

} // namespace
