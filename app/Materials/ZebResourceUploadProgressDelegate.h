#pragma once

class ZebResourceUploadObject;

// Listens to one material upload; called on the GUI thread. A delegate that is a QObject is
// held weakly (a destroyed delegate is simply not called).
class ZebResourceUploadProgressDelegate
{
public:
    virtual ~ZebResourceUploadProgressDelegate() = default;
    // Percent from 0 to 100.
    virtual void uploadProgress(ZebResourceUploadObject *upload, double progress) = 0;
    // True when the service has confirmed the material, false when the upload stopped.
    virtual void uploadFinished(ZebResourceUploadObject *upload, bool success) = 0;
};
