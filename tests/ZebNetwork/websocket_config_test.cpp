/*
 * Checks which addresses ZNConfig accepts, first by handing URLs straight to its check and then by
 * overriding the service and web addresses through environment variables.
 */
#include "Common/ZNConfig.h"

#include <gtest/gtest.h>

// Plain ws:// (http://) only reaches loopback hosts; anything else must be wss:// (https://).
TEST(ServiceConfig, PlainSchemesOnlyForLoopbackHosts)
{
    const struct {
        const char *url;
        bool accepted;
    } cases[] = {
        {"wss://service.example.org/", true},    {"ws://127.0.0.1:18765/", true},  {"ws://localhost:1/", true},
        {"ws://[::1]:80/", true},                {"ws://127.9.9.9/", true},        {"ws://service.example.org/", false},
        {"ws://10.0.0.1/", false},               {"http://127.0.0.1/", false},      {"wss:///nohost", false},
        {"ws://127.0.0.1.example.org/", false},  {"not a url", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZNConfig::isAcceptableUrl(QUrl(QString::fromLatin1(c.url)), QStringLiteral("wss"), QStringLiteral("ws")),
                  c.accepted)
            << c.url;

    // A refused override falls back to the built-in address and fills `error`.
    qputenv("ORVALIS_SERVICE_URL", "ws://service.example.org/");
    QString error;
    EXPECT_EQ(ZNConfig::serviceUrl(&error), QString::fromLatin1(ZNConfig::kServiceUrl));
    EXPECT_FALSE(error.isEmpty());
    qputenv("ORVALIS_SERVICE_URL", "ws://127.0.0.1:18765/");
    EXPECT_EQ(ZNConfig::serviceUrl(), QStringLiteral("ws://127.0.0.1:18765/"));
    // The web host loses its trailing slash, while the service address above keeps its own.
    qputenv("ORVALIS_WEB_HOST", "http://localhost:8080/");
    EXPECT_EQ(ZNConfig::webHost(), QStringLiteral("http://localhost:8080"));
    // The environment belongs to the whole process, so later tests would otherwise see these
    // overrides.
    qunsetenv("ORVALIS_SERVICE_URL");
    qunsetenv("ORVALIS_WEB_HOST");
    EXPECT_EQ(ZNConfig::serviceUrl(), QString::fromLatin1(ZNConfig::kServiceUrl));
}
