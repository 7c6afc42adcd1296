#pragma once

#include "Shell/Upload/ZebUploadFileObjectDelegate.h"
#include "Shell/Upload/ZebUploadFileType.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

class ZebAliyunUploader;

// One upload of one local file to object storage: asks the service for a target and
// temporary credentials ("User.Aliyunsts.Upload", or "User.Aliyunsts.Uploadlog" for a log
// job), then hands the file to the object-store transfer. Jobs are shared objects: until
// the credentials have arrived only their owner keeps them alive (a job released before
// the answer reports nothing); a running transfer keeps its job until it has reported.
// Each upload() that returns true ends in exactly one delegate call, on the GUI thread.
class ZebUploadFileObject : public std::enable_shared_from_this<ZebUploadFileObject>
{
public:
    static std::shared_ptr<ZebUploadFileObject> create(ZebUploadFileType fileType, QVariant sign,
                                                       std::optional<QString> filePath,
                                                       std::optional<QByteArray> fileData, QVariantMap extraInfo,
                                                       bool isLog);
    ~ZebUploadFileObject();
    ZebUploadFileObject(const ZebUploadFileObject &) = delete;
    ZebUploadFileObject &operator=(const ZebUploadFileObject &) = delete;

    const std::optional<QString> &filePath() const { return m_filePath; }
    const std::optional<QByteArray> &fileData() const { return m_fileData; }
    ZebUploadFileType fileType() const { return m_fileType; }
    const QVariant &sign() const { return m_sign; }
    const QVariantMap &extraInfo() const { return m_extraInfo; }
    double size() const { return m_size; }
    bool isUploading() const { return m_isUploading; }
    bool isLog() const { return m_isLog; }
    ZebAliyunUploader *aliyun() const { return m_aliyun; }

    ZebUploadFileObjectDelegate *delegate() const;
    void setDelegate(ZebUploadFileObjectDelegate *delegate);

    // False, sending nothing, while the job is uploading; true once the request for
    // credentials has gone out. Set the delegate first.
    bool upload();

    // The object name asked for: "<uID>_MAC_<file base name>" for a signed-in user with a
    // file path (only the last extension is dropped), else the time in milliseconds.
    QString objectName() const;

private:
    ZebUploadFileObject(ZebUploadFileType fileType, QVariant sign, std::optional<QString> filePath,
                        std::optional<QByteArray> fileData, QVariantMap extraInfo, bool isLog);

    void onCredentials(quint64 run, bool success, const QVariantMap &answer);
    void report(quint64 run, bool success, const QString &finalUrl = {}, const QString &fileID = {});

    std::optional<QString> m_filePath;
    std::optional<QByteArray> m_fileData;
    ZebUploadFileType m_fileType;
    QVariant m_sign;
    QVariantMap m_extraInfo;
    double m_size = 0;
    bool m_isUploading = false;
    bool m_isLog = false;
    ZebAliyunUploader *m_aliyun = nullptr;

    ZebUploadFileObjectDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    quint64 m_run = 0; // one number per upload(): late or repeated callbacks of a run are dropped
};
