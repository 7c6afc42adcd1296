#pragma once

// What the upload tests share: files to send, and a fixture with the fake service (over
// the real connection) and a loopback object store that hands out and checks one set of
// temporary credentials.

#include "../../ZebNetwork/WebSocketTestKit.h"
#include "MemoryCredentialStore.h"
#include "FakeObjectStorage.h"
#include "UserInfo/ZNUserInfoMgr.h"

#include <QFile>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace UploadTestKit {

inline QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(QRandomGenerator::global()->bounded(256));
    return data;
}

// Writes `data` to `name` in the test's data folder and returns the path.
inline QString writeFile(const QString &name, const QByteArray &data)
{
    const QString path = TestEnv::dataDir() + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

inline const QString kKeyId = QStringLiteral("STS.upload-key-id");
inline const QString kSecret = QStringLiteral("upload-secret-4c6e0a9b17d2");
inline const QString kToken = QStringLiteral("upload-token-CAIS-77e1b3f0");
inline const QString kBucket = QStringLiteral("orvalis-test");

class ServiceAndStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CredentialStore::setShared(std::make_shared<MemoryCredentialStore>());
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
        ASSERT_TRUE(service.listen()) << qPrintable(service.errorString());
        ZNWebSocketMgr::standard().close();
        ASSERT_TRUE(WebSocketTestKit::connectTo(ZNWebSocketMgr::standard(), service));
        // The target's endpoint "127.0.0.1" plus this suffix names the loopback store.
        qputenv("ORVALIS_OBJECT_STORAGE_DOMAIN", QStringLiteral(":%1").arg(store.port()).toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("ORVALIS_OBJECT_STORAGE_DOMAIN");
        ZNWebSocketMgr::standard().setTimings(WebSocketTestKit::fastTimings());
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
    }

    // An upload target in the store for `key`, with the store's credentials.
    static QJsonObject target(const QString &key, const QJsonValue &fileID = 42)
    {
        return QJsonObject{
            {QStringLiteral("bucket"), kBucket},
            {QStringLiteral("endpoint"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("path"), key},
            {QStringLiteral("fileUrl"), QStringLiteral("https://files.orvalis.example/") + key},
            {QStringLiteral("fileID"), fileID},
            {QStringLiteral("sts"),
             QJsonObject{{QStringLiteral("AccessKeyId"), kKeyId},
                         {QStringLiteral("AccessKeySecret"), kSecret},
                         {QStringLiteral("SecurityToken"), kToken},
                         {QStringLiteral("Expiration"), QStringLiteral("2030-01-01T00:00:00Z")},
                         {QStringLiteral("status"), 200}}}};
    }
    static FakeCourseService::Answer answerWith(const QJsonValue &data, int ret = 0, int delayMs = 0)
    {
        FakeCourseService::Answer a;
        a.ret = ret;
        a.data = data;
        a.delayMs = delayMs;
        return a;
    }

    FakeCourseService service;
    FakeObjectStorage store{kKeyId, kSecret, kToken};
};

} // namespace UploadTestKit
