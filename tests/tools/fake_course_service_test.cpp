// The test service itself, where other tests rely on how it behaves.
#include "FakeCourseService.h"
#include "TestEnv.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

#include <gtest/gtest.h>

// While refusing, connections to the service's port are refused, yet the port stays the
// service's: test programs running alongside must not be given it, or a client of one test
// would reach another test's server. Afterwards the service answers on the same port again.
TEST(FakeCourseServiceKit, RefusingKeepsThePortForTheService)
{
    FakeCourseService service;
    ASSERT_TRUE(service.listen());
    const quint16 port = service.port();
    service.setRefuseConnections(true);
    ASSERT_TRUE(service.errorString().isEmpty()) << qPrintable(service.errorString());

    QTcpServer other;
    EXPECT_FALSE(other.listen(QHostAddress::LocalHost, port)) << "the port was given away";
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(TestEnv::waitFor([&] {
        return probe.state() == QAbstractSocket::UnconnectedState || probe.state() == QAbstractSocket::ConnectedState;
    }));
    EXPECT_EQ(probe.error(), QAbstractSocket::ConnectionRefusedError);

    other.close();
    service.setRefuseConnections(false);
    ASSERT_TRUE(service.errorString().isEmpty()) << qPrintable(service.errorString());
    EXPECT_EQ(service.port(), port);
    QWebSocket client;
    client.open(QUrl(service.url()));
    ASSERT_TRUE(TestEnv::waitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    EXPECT_EQ(service.connectionCount(), 1);
}
