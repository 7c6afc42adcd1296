#pragma once

#include <QImage>
#include <QString>

#include <functional>

class QObject;

// Reads a picture file chosen as a course cover, for both course forms. A photo can be large
// enough to stall the window while it decodes, and a file can claim any size: the file is
// decoded on a worker thread, within an allocation limit, and pictures wider or higher than
// kMaxPictureSide are refused before their pixels are read.
class CoverPictureLoader
{
public:
    static constexpr int kMaxPictureSide = 10000;
    static constexpr int kAllocationLimitMb = 400;
    // What a form tells the teacher when the picture is refused.
    static inline const QString kRefusedMessage = QStringLiteral("无法使用该图片：图片无法读取，或长宽超过10000像素");

    // Decodes `path` on a worker; `done` runs on the GUI thread with the picture, or a null
    // image when the file is unreadable or too large. Nothing runs once `context` is gone.
    static void load(QObject *context, const QString &path, std::function<void(const QImage &picture)> done);

    // The decoding itself, on the calling thread.
    static QImage decode(const QString &path);

    // Where the picture choice opens: the user's pictures folder when there is one, else the
    // home folder (never the folder the program happened to be started in).
    static QString startFolder();

    // Called on the decoding thread as each decode starts (tests check where it runs).
    static void setDecodeObserver(std::function<void(const QString &path)> observer);
};
