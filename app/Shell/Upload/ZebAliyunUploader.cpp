/*
 * Checks that the service's answer names a complete upload target, then passes one file to an
 * ObjectStorageClient and turns its error text into a plain success flag. The settings shared by
 * all uploaders sit behind a mutex and are copied when a transfer starts, so a change affects
 * later transfers only.
 */
#include "Shell/Upload/ZebAliyunUploader.h"

#include "Shell/OrvalisConfig.h"

#include <QTimer>

#include <mutex>

namespace {
std::mutex settingsMutex;
ObjectStorageSettings currentSettings;
} // namespace

ObjectStorageSettings ZebAliyunUploader::transferSettings()
{
    std::lock_guard lock(settingsMutex);
    return currentSettings;
}

void ZebAliyunUploader::setTransferSettings(const ObjectStorageSettings &settings)
{
    std::lock_guard lock(settingsMutex);
    currentSettings = settings;
}

ZebAliyunUploader::ZebAliyunUploader(ZebUploadLogFileInfo info, QString filePath, QObject *parent)
    : QObject(parent), m_info(std::move(info)), m_filePath(std::move(filePath))
{
}

ZebAliyunUploader::~ZebAliyunUploader() = default;

void ZebAliyunUploader::upload(std::function<void(bool success)> completion)
{
    const auto present = [](const std::optional<QString> &v) { return v && !v->isEmpty(); };
    const std::optional<ZebUploadLogFileSts> &sts = m_info.sts;
    if (!present(m_info.bucket) || !present(m_info.endpoint) || !present(m_info.path) || !sts
        || !present(sts->AccessKeyId) || !present(sts->AccessKeySecret) || !present(sts->SecurityToken)
        || !present(sts->Expiration)) {
        // The timer keeps the callback from running inside upload(), and is dropped if the
        // uploader is destroyed first.
        QTimer::singleShot(0, this, [completion] {
            if (completion)
                completion(false);
        });
        return;
    }

    // The same four values each time the client asks; there is no refresh from the service.
    const ObjectStorageCredentials credentials{*sts->AccessKeyId, *sts->AccessKeySecret, *sts->SecurityToken,
                                               *sts->Expiration};
    delete m_aliClient;
    m_aliClient = new ObjectStorageClient(*m_info.endpoint + OrvalisConfig::objectStorageDomainSuffix(),
                                          [credentials] { return credentials; }, transferSettings(), this);
    m_aliRequest = ResumableUploadRequest{*m_info.bucket, *m_info.path, 524288, m_filePath};
    // The result can be ignored: only a busy client returns false, and this one is new.
    m_aliClient->resumableUpload(*m_aliRequest, [completion](const QString &error) {
        if (completion)
            completion(error.isEmpty());
    });
}
