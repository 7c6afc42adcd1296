#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThread>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <functional>
#include <optional>

// One capture format of a camera: a resolution, a pixel layout and the range of frame
// rates the camera offers for it.
struct CameraFormatInfo {
    QSize resolution;
    QVideoFrameFormat::PixelFormat pixelFormat = QVideoFrameFormat::Format_Invalid;
    double minFrameRate = 0.0;
    double maxFrameRate = 0.0;
    int index = -1; // position in the device's own list, for the source that made it
};

// A camera as the capture classes see it. Cameras are the same when their uniqueID is.
struct CameraDeviceInfo {
    QByteArray uniqueID;
    QString description;
    bool isConnected = true;
    QList<CameraFormatInfo> formats;
};

// Where camera frames come from: the system's cameras, or a stand-in. A source is used
// from one thread, the one it lives on; frames are delivered on that thread, and only valid
// ones. A frame is read only through its source (toImage), so that code outside the media
// module never calls into Qt Multimedia.
class CameraSource : public QObject
{
    Q_OBJECT
public:
    using FrameSink = std::function<void(const QVideoFrame &frame)>;

    ~CameraSource() override = default;

    // The cameras in the system's order.
    virtual QList<CameraDeviceInfo> devices() const = 0;
    virtual std::optional<CameraDeviceInfo> defaultDevice() const = 0;
    // Opens `device` in `format` (none: the camera's own choice) and starts delivering
    // frames to `sink`. False, with the reason in `error`, when the camera cannot run.
    // An open source is closed first.
    virtual bool open(const CameraDeviceInfo &device, const std::optional<CameraFormatInfo> &format, FrameSink sink,
                      QString *error) = 0;
    // Stops the frames; no frame reaches the sink after this returns.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // A frame this source delivered as 32-bit pixels, B G R X in memory (QImage::Format_RGB32);
    // a null image when it cannot be read. On the source's thread.
    virtual QImage toImage(const QVideoFrame &frame) = 0;

    // For an owner that runs `source` on its own `worker` thread: closes the camera on that
    // thread, hands the source back to the owner's thread (so the owner destroys it) and
    // ends the worker, waiting for it.
    static void closeAndReturnFrom(CameraSource *source, QThread &worker, QThread *home)
    {
        QMetaObject::invokeMethod(
            source,
            [source, home] {
                source->close();
                source->moveToThread(home);
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
        worker.wait();
    }

signals:
    // The open camera failed while running (unplugged, taken by another program).
    void runtimeError(const QString &text);
};
