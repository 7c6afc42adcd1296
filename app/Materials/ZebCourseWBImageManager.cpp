/*
 * Finds, reads and writes the picture files in a course's folder and keeps the QR picture of its
 * share link in the application's image cache. Both stored snapshots and newly placed pictures are
 * decoded by readCapped, which limits side length and memory. The path functions create folders as
 * they go, so merely asking for a path can change the disk. The share link itself is the cache
 * key, so once the link changes, a picture stored under the old one is no longer found.
 */
#include "Materials/ZebCourseWBImageManager.h"

#include "Materials/CourseMaterialsLog.h"
#include "DataRoot.h"
#include "Common/ZNConfig.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Kit/ZebImageLoader.h"
#include "Shell/ZebPathManager.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

namespace {

// Caps for pictures read here: the placed picture comes from any file the teacher picks.
constexpr qint64 kMaxImageBytes = 32 * 1024 * 1024;
constexpr int kMaxImageSide = 10000;
// Given to Qt in megabytes. A picture of 10000 by 10000 at 4 bytes a pixel needs about 381 of
// them, so the largest permitted sides still fit at that depth.
constexpr int kAllocationLimitMb = 400;

std::optional<QString> makeFolder(const QString &path)
{
    // mkpath creates missing parents and also succeeds when the folder already exists, so callers
    // need no check of their own.
    if (!QDir().mkpath(path))
        return std::nullopt;
    return path;
}

std::optional<QImage> readCapped(QIODevice *device, QByteArray *format = nullptr)
{
    QImageReader reader(device);
    // The content picks the decoder, so a misleading file extension does not matter.
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(kAllocationLimitMb);
    // The size is asked for before decoding, so an oversized picture is refused without being
    // unpacked. If the format cannot tell its size in advance, the allocation limit alone applies.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxImageSide || size.height() > kMaxImageSide))
        return std::nullopt;
    // Must come before read(): once the picture has been read, the reader may no longer name a
    // format.
    if (format)
        *format = reader.format();
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

std::optional<QString> snapshotPath(const ZebCourseModel &course, const ZebWbVecSwitchPage &page)
{
    const auto folder = ZebPathManager::coursePath(course);
    if (!folder)
        return std::nullopt;
    const auto snap = makeFolder(*folder + QStringLiteral("/snap/") + QString::number(page.WBID));
    if (!snap)
        return std::nullopt;
    return *snap + QLatin1Char('/') + QString::number(page.curPage) + QStringLiteral(".jpg");
}

std::optional<QImage> loadSnapshot(const ZebCourseModel &course, const ZebWbVecSwitchPage &page)
{
    const auto path = snapshotPath(course, page);
    if (!path || !QFileInfo(*path).isFile())
        return std::nullopt;
    QFile file(*path);
    // This caps the bytes as stored; a small file can still unpack into a huge picture, which
    // readCapped limits separately.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxImageBytes)
        return std::nullopt;
    return readCapped(&file);
}

std::optional<QString> insertedImageFolder(const ZebCourseModel &course)
{
    const auto folder = ZebPathManager::coursePath(course);
    if (!folder)
        return std::nullopt;
    return makeFolder(*folder + QStringLiteral("/image"));
}

std::optional<QImage> saveInsertedImage(const ZebCourseModel &course, ZebWbVecFile &vector, const QByteArray &data)
{
    // The ID names a file: it must be one plain name, never a path.
    if (!DataRoot::isSafeComponent(vector.ID) || data.isEmpty() || data.size() > kMaxImageBytes)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QByteArray format;
    const auto image = readCapped(&buffer, &format);
    if (!image)
        return std::nullopt;
    const auto folder = insertedImageFolder(course);
    if (!folder)
        return std::nullopt;

    // Stays the input unless the format has to be encoded again. An animated GIF therefore keeps
    // all its frames on disk, while the returned image is the first one.
    QByteArray bytes = data;
    QString extension;
    format = format.toLower();
    if (format == "png") {
        extension = QStringLiteral(".png");
    } else if (format == "gif") {
        extension = QStringLiteral(".gif");
    } else if (format == "jpeg" || format == "jpg") {
        extension = QStringLiteral(".jpg");
    } else {
        // Other formats are encoded again, so the name always tells what the bytes are.
        const bool alpha = image->hasAlphaChannel();
        // Emptied because the buffer writes into this same array. JPEG cannot hold transparency,
        // so an alpha channel selects PNG with default quality (-1), and other pictures become
        // JPEG at 90.
        bytes.clear();
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        if (!image->save(&out, alpha ? "PNG" : "JPEG", alpha ? -1 : 90))
            return std::nullopt;
        extension = alpha ? QStringLiteral(".png") : QStringLiteral(".jpg");
    }
    const QString path = *folder + QLatin1Char('/') + vector.ID + extension;
    QSaveFile file(path);
    // Until commit() the data sits in a temporary file, so a failed write leaves an earlier
    // picture at this path untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcCourseMaterials).noquote() << QStringLiteral("image: could not write %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Set last, after the commit, so the vector never points at a file that was not written.
    vector.url = path;
    return image;
}

std::optional<QString> courseShareLink(const ZebCourseModel &course)
{
    // Checked first, so without a signed-in user even a course with its own shareUrl has no link,
    // and the QR functions below find and store nothing.
    const auto user = ZNUserInfoMgr::getInstance().userInfo();
    if (!user)
        return std::nullopt;
    if (course.shareUrl.size() >= 5)
        return course.shareUrl;
    // One arg() call fills all three places in a single pass, so a percent sign and digit inside a
    // value are not mistaken for a place marker.
    return QStringLiteral("%1/?#/course/pre/live/%2/%3").arg(ZNConfig::webHost(), user->uID, QString::number(course.roomID));
}

std::optional<QImage> cachedShareQRCode(const ZebCourseModel &course)
{
    const auto link = courseShareLink(course);
    if (!link)
        return std::nullopt;
    return ZebImageLoader::shared().cachedImage(*link);
}

void cacheShareQRCode(const QImage &image, const ZebCourseModel &course)
{
    if (const auto link = courseShareLink(course))
        ZebImageLoader::shared().storeImage(image, *link);
}
