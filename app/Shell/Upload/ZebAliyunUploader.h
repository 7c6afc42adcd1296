#pragma once

#include "Shell/Upload/ObjectStorageClient.h"
#include "Shell/Upload/ZebUploadLogFileInfo.h"

#include <QObject>

#include <functional>
#include <optional>

// The transfer of one file to object storage with the target and temporary credentials
// the service handed out: a multipart upload in 512 KiB parts through the object store
// client, which it keeps (`aliClient`, `aliRequest`) while the transfer runs.
class ZebAliyunUploader : public QObject
{
public:
    ZebAliyunUploader(ZebUploadLogFileInfo info, QString filePath, QObject *parent = nullptr);
    ~ZebAliyunUploader() override;

    const ZebUploadLogFileInfo &info() const { return m_info; }
    QString filePath() const { return m_filePath; }
    ObjectStorageClient *aliClient() const { return m_aliClient; }
    const std::optional<ResumableUploadRequest> &aliRequest() const { return m_aliRequest; }

    // Runs the transfer; `completion` gets true when the object is stored. It runs exactly
    // once, on this object's thread and after this call has returned, unless the uploader
    // is destroyed first. A target lacking bucket, endpoint, object key or any of the four
    // credential values fails without contacting the store.
    void upload(std::function<void(bool success)> completion);

    // Retries and time-outs of every transfer (3 retries, 30 s per request, 600 s in all);
    // tests shorten the time-outs.
    static ObjectStorageSettings transferSettings();
    static void setTransferSettings(const ObjectStorageSettings &settings);

private:
    ZebUploadLogFileInfo m_info;
    QString m_filePath;
    ObjectStorageClient *m_aliClient = nullptr;
    std::optional<ResumableUploadRequest> m_aliRequest;
};
