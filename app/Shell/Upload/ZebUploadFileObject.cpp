/*
 * Uploads one file in two steps and tells a delegate how it went. upload() asks the API for a
 * target with temporary credentials, onCredentials() starts a ZebAliyunUploader with them, and
 * report() settles the outcome. Each attempt carries a run number that is compared with m_run, so
 * callbacks of a settled attempt are ignored. The object must be owned by a shared_ptr, since its
 * callbacks hold weak or shared references to it.
 */
#include "Shell/Upload/ZebUploadFileObject.h"

#include "APIHelper/ZNAPIHelper.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Shell/Upload/ZebAliyunUploader.h"
#include "Shell/ZebApiResponse.h"
#include "Kit/ZebHelpers.h"
#include "Shell/Upload/ZebUploadLogFileInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

std::shared_ptr<ZebUploadFileObject> ZebUploadFileObject::create(ZebUploadFileType fileType, QVariant sign,
                                                                 std::optional<QString> filePath,
                                                                 std::optional<QByteArray> fileData,
                                                                 QVariantMap extraInfo, bool isLog)
{
    return std::shared_ptr<ZebUploadFileObject>(new ZebUploadFileObject(
        fileType, std::move(sign), std::move(filePath), std::move(fileData), std::move(extraInfo), isLog));
}

ZebUploadFileObject::ZebUploadFileObject(ZebUploadFileType fileType, QVariant sign, std::optional<QString> filePath,
                                         std::optional<QByteArray> fileData, QVariantMap extraInfo, bool isLog)
    : m_filePath(std::move(filePath)), m_fileData(std::move(fileData)), m_fileType(fileType), m_sign(std::move(sign)),
      m_extraInfo(std::move(extraInfo)), m_isLog(isLog)
{
    // A path takes precedence over data when both are given. The size is only passed on to the
    // delegate on success.
    if (m_filePath)
        m_size = double(folderSize(*m_filePath));
    else if (m_fileData)
        m_size = double(m_fileData->size());
}

ZebUploadFileObject::~ZebUploadFileObject()
{
    // The last reference may go from inside the transfer's own completion: the uploader is
    // released once that has unwound.
    if (m_aliyun)
        m_aliyun->deleteLater();
}

// A delegate that is also a QObject reads as null once m_delegateObject is null. Any other kind is
// returned as stored, so it must be unset with setDelegate(nullptr) before it is destroyed.
ZebUploadFileObjectDelegate *ZebUploadFileObject::delegate() const
{
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void ZebUploadFileObject::setDelegate(ZebUploadFileObjectDelegate *delegate)
{
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject *>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
}

// For a signed-in user with id 42, "app.log.zip" becomes "42_MAC_app.log": only the last extension
// goes, and a leading dot does not count as one. Without a user or path the name is the current
// time in milliseconds.
QString ZebUploadFileObject::objectName() const
{
    const std::shared_ptr<const ZebUserInfoModel> user = ZNUserInfoMgr::getInstance().userInfo();
    if (user && m_filePath) {
        QString base = QFileInfo(*m_filePath).fileName();
        const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
        if (dot > 0)
            base.truncate(dot);
        return user->uID + QStringLiteral("_MAC_") + base;
    }
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

// Returns false while an attempt is under way, which lasts until the queued delegate call in
// report() begins.
bool ZebUploadFileObject::upload()
{
    if (m_isUploading)
        return false;
    m_isUploading = true;
    const quint64 run = ++m_run;

    QVariantMap values = m_extraInfo;
    // Inserted after the extra values, so these two win over entries of the same name.
    values.insert(QStringLiteral("type"), ZebUploadFileTypeText(m_fileType));
    values.insert(QStringLiteral("name"), objectName());
    const QString command = m_isLog ? QStringLiteral("User.Aliyunsts.Uploadlog") : QStringLiteral("User.Aliyunsts.Upload");

    // A pending request does not keep this object alive; if the last owner lets go, the answer is
    // dropped and no delegate is called.
    const std::weak_ptr<ZebUploadFileObject> weak = weak_from_this();
    ZNAPIHelper::requestWithCommand(
        command, values,
        [weak, run](const ZNRequestItem &, bool success, const QVariantMap &answer) {
            if (const auto self = weak.lock())
                self->onCredentials(run, success, answer);
        },
        [weak, run](const ZNRequestItem &) {
            if (const auto self = weak.lock())
                self->report(run, false);
        });
    return true;
}

void ZebUploadFileObject::onCredentials(quint64 run, bool success, const QVariantMap &answer)
{
    if (run != m_run || !m_isUploading)
        return;
    const ZebApiResponse response = ZebApiResponse::fromJson(answer);
    // Besides a successful request, the answer must carry ret 0 and data, and there must be a file
    // path to send.
    if (!success || !response.v || response.v->ret != 0 || !response.v->data || !m_filePath) {
        report(run, false);
        return;
    }
    const ZebUploadLogFileInfo info = ZebUploadLogFileInfo::fromJson(*response.v->data);
    if (!info.fileUrl) {
        report(run, false);
        return;
    }

    if (m_aliyun)
        m_aliyun->deleteLater();
    m_aliyun = new ZebAliyunUploader(info, *m_filePath);
    const QPointer<ZebAliyunUploader> uploader = m_aliyun;
    // From here the transfer holds a strong reference, so the object outlives its owners until the
    // client has called the completion and released it.
    const std::shared_ptr<ZebUploadFileObject> self = shared_from_this();
    m_aliyun->upload([self, run, uploader](bool stored) {
        if (stored && uploader)
            self->report(run, true, uploader->info().fileUrl.value_or(QString()), uploader->info().fileID);
        else
            self->report(run, false);
    });
}

// Only the first report of a run counts. If upload() made m_run 1, settling raises it to 2, and a
// later callback with run 1 fails the check above all else.
void ZebUploadFileObject::report(quint64 run, bool success, const QString &finalUrl, const QString &fileID)
{
    if (run != m_run || !m_isUploading)
        return;
    // Settle the run now, so a second callback of it finds nothing to do, and tell the
    // delegate from the GUI thread's event loop, never from inside a caller's call.
    ++m_run;
    // Keeps the object alive until the queued call has run.
    const std::shared_ptr<ZebUploadFileObject> self = shared_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, success, finalUrl, fileID] {
            // Cleared before the delegate is told, so the delegate can call upload() again from
            // its callback. The delegate is looked up only now, so one replaced or unset in the
            // meantime is respected.
            self->m_isUploading = false;
            ZebUploadFileObjectDelegate *delegate = self->delegate();
            if (!delegate)
                return;
            if (success)
                delegate->uploadFileSuccess(self.get(), self->m_sign, finalUrl, fileID, self->m_size);
            else
                delegate->uploadFileTimeout(self.get(), self->m_sign);
        },
        Qt::QueuedConnection);
}
