#pragma once

#include <QString>
#include <QVariant>

class ZebUploadFileObject;

// Receives the one outcome of an upload job, on the GUI thread. A delegate that is a
// QObject is held weakly by the job (a destroyed delegate is simply not called).
class ZebUploadFileObjectDelegate
{
public:
    virtual ~ZebUploadFileObjectDelegate() = default;
    virtual void uploadFileSuccess(ZebUploadFileObject *job, const QVariant &sign, const QString &finalUrl,
                                   const QString &fileID, double size) = 0;
    // Every failure ends here, whatever its cause.
    virtual void uploadFileTimeout(ZebUploadFileObject *job, const QVariant &sign) = 0;
};
